// What the updater is configured with: the compiled plugin settings (release-manifest endpoints and
// the public key that verifies packages) and the options of one run (running version, trust store,
// bundle of the running program, package tools). Tests give their own key, CA bundle and bundle here.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tamri::updater {

// The updater plugin's settings as compiled into the program.
struct UpdaterSettings {
  // Release-manifest URLs, tried in order; each must be https.
  std::vector<std::string> endpoints;
  // Base64 of a two-line minisign public-key file (comment line, key line).
  std::string pubkey;
};

// How the running program was installed, and so how an update is installed.
enum class BundleType { AppImage, Deb, Rpm };

struct Bundle {
  BundleType type = BundleType::AppImage;
  // The AppImage file that an update replaces (unused for deb and rpm).
  std::filesystem::path appimage;
};

struct UpdaterOptions {
  // The version the manifest's version is compared with.
  std::string current_version;
  // CA certificates (PEM file) to trust instead of the system's roots; none uses the system's.
  std::optional<std::filesystem::path> ca_bundle;
  // The running bundle; none detects it when an update is offered.
  std::optional<Bundle> bundle;
  // Package tools, started without a shell with the package path appended. When the program does
  // not run as root, "pkexec" is put in front so the desktop asks for the administrator's consent.
  std::vector<std::string> deb_install = {"dpkg", "-i"};
  std::vector<std::string> rpm_install = {"rpm", "-U"};
};

}  // namespace tamri::updater
