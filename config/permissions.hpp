// The permissions granted to the front end: which framework and plugin commands the main window may
// invoke from the app's own origin, and the opener's scope of URLs.
#pragma once

#include "framework/permissions.hpp"

namespace tamri::config {

// 107 command keys "plugin:<module>|<command>", each granted to the window "main" on the local origin.
framework::CommandGrantTable command_grants();

// "opener": allows mailto:*, tel:*, http://* and https://*; denies nothing.
framework::GlobalScopeTable global_scopes();

}  // namespace tamri::config
