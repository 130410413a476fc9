// The updater plugin's compiled settings: the release-manifest endpoint and the public key that
// verifies update packages. The key is the public half of the release signing key pair; only the
// release signer holds the private half. No environment variable replaces the key.
#pragma once

#include <string_view>

#include "config/app_config.hpp"
#include "updater/settings.hpp"

namespace tamri::config {

inline constexpr std::string_view UPDATER_ENDPOINT = "https://releases.tamri.app/desktop/latest.json";

// Base64 of the minisign public-key file (key id 0A0B6F6B20BBFD92).
inline constexpr std::string_view UPDATER_PUBKEY =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXk6IDBBMEI2RjZCMjBCQkZEOTIKUldTUy9ic2dhMjhMQ3JPZ3ZsT0dWdktm"
    "amI4MkpsV2cxTXdjbno2RXo5TUsrMG5WaW9vNTROdjkK";

inline updater::UpdaterSettings updater_settings() {
  return {.endpoints = {std::string(UPDATER_ENDPOINT)}, .pubkey = std::string(UPDATER_PUBKEY)};
}

inline updater::UpdaterOptions updater_options() {
  return {.current_version = std::string(VERSION)};
}

}  // namespace tamri::config
