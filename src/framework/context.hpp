// What the application is built from: the compiled configuration (identity, the one window, security
// settings, build and packaging data, plugin settings), the package metadata, the default window icon,
// the permission grants and the embedded asset table. Built once before the application exists and
// kept, unchanged, as long as it lives.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "base/semver.hpp"
#include "framework/asset_server.hpp"
#include "framework/asset_table.hpp"
#include "framework/permissions.hpp"
#include "json/writer.hpp"

namespace tamri::framework {

struct MainWindowSettings {
  std::string label = "main";
  std::string url = "index.html";  // resolved against the app's own origin
  std::string title;
  int width = 800;
  int height = 600;
  int min_width = 0;
  int min_height = 0;
  bool center = false;
  bool decorations = true;
  bool drag_drop_enabled = true;  // false: drops reach the page as ordinary drag-and-drop events
  bool resizable = true;
  bool visible = true;
};

struct SecuritySettings {
  // Served with every asset of the app's origin; the page's inline-script hashes join script-src.
  CspDirectives content_security_policy;
  bool freeze_prototype = false;
  // The provider's sign-in page that runs inside the window (scheme, host and path): the window may
  // leave the app's origin for it, and for the pages of its origin until it comes back. Empty: never.
  std::string sign_in_endpoint;
};

struct BuildSettings {
  std::string dev_url;        // where the front end's sources are served during development
  std::string frontend_dist;  // the folder compiled into the asset table
};

struct BundleSettings {
  std::vector<std::string> icons;
};

struct AppConfiguration {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::vector<MainWindowSettings> windows;
  SecuritySettings security;
  BuildSettings build;
  BundleSettings bundle;
  std::map<std::string, json::Value> plugins;  // plugin name -> its settings
};

struct PackageMetadata {
  std::string name;
  SemVer version;
  std::string authors;
  std::string description;
  std::string package_name;
};

struct WindowIcon {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;  // width * height * 4 bytes, rows from the top
};

struct AppContext {
  AppConfiguration config;
  PackageMetadata package;
  WindowIcon default_window_icon;
  CommandGrantTable grants;
  GlobalScopeTable scopes;
  AssetTable assets;
};

}  // namespace tamri::framework
