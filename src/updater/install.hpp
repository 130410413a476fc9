// Installing a verified update for the running bundle type.
//
// AppImage: the new file is written beside the old one, flushed to disk with the old file's mode,
// then renamed over it (atomic: the old or the new AppImage is there at every moment).
// Debian and RPM packages: the package is written into a private temporary folder and handed to the
// package tool (`dpkg -i` / `rpm -U`, through `pkexec` when not running as root), started without a
// shell; the folder is removed afterwards.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "updater/minisign.hpp"
#include "updater/settings.hpp"

namespace tamri::updater {

// How the running program was installed: $APPIMAGE names the AppImage; otherwise the package database
// that owns the executable (dpkg, then rpm). None for a program run from a build folder.
std::optional<Bundle> detect_bundle();

Result<void> install_package(const VerifiedPackage& package, const Bundle& bundle, const UpdaterOptions& options);

// Replaces `target` by a file holding `bytes`, keeping its permission bits.
Result<void> replace_file_atomically(const std::filesystem::path& target, std::string_view bytes);

}  // namespace tamri::updater
