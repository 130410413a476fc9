// The release manifest served at the updater endpoint, a JSON object:
//
//   {
//     "version": "0.3.0",                       semantic version of the release (required)
//     "notes": "What changed",                  release notes (optional)
//     "pub_date": "2025-05-01T12:00:00Z",       publication time, RFC 3339 (optional)
//     "platforms": {                            one entry per package (required)
//       "linux-x86_64-appimage": {"url": "https://…/Tamri_0.3.0_amd64.AppImage", "signature": "…"},
//       "linux-x86_64-deb":      {"url": "https://…/tamri-desktop_0.3.0_amd64.deb", "signature": "…"},
//       "linux-x86_64-rpm":      {"url": "https://…/tamri-desktop-0.3.0-1.x86_64.rpm", "signature": "…"}
//     }
//   }
//
// Platform keys are "linux-{arch}-{bundle}" with arch x86_64, aarch64, i686 or armv7 and bundle
// appimage, deb or rpm. "signature" is the base64 text of the package's .minisig file as the minisign
// tool writes it (`minisign -S -m PACKAGE`; `base64 -w0 PACKAGE.minisig`). Unknown keys are ignored.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "base/semver.hpp"
#include "updater/settings.hpp"

namespace tamri::updater {

struct PlatformEntry {
  std::string url;
  std::string signature;
};

struct ReleaseManifest {
  std::string version_text;
  SemVer version;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  std::map<std::string, PlatformEntry> platforms;

  // Fails with "invalid release manifest: {}" and the JSON reader's text.
  static Result<ReleaseManifest> parse(std::string_view text);
};

// "linux-x86_64-appimage" and so on, for the architecture this program was built for.
std::string platform_key(BundleType bundle);

}  // namespace tamri::updater
