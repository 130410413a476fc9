// The front end's built files, compiled into the executable by the build (each file one brotli
// stream, with the script chunks' and the pages' inline-script hashes).
#pragma once

#include "framework/asset_table.hpp"

namespace tamri::config {

framework::AssetTable embedded_asset_table();

}  // namespace tamri::config
