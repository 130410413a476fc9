// The application context built once at start-up from the compiled configuration, the permission
// grants and the embedded asset table. Nothing of it is read from a file at run time.
#pragma once

#include <string>
#include <vector>

#include "base/result.hpp"
#include "framework/context.hpp"

namespace tamri::config {

// The one window: "main", "index.html", titled with the product name, 1200 x 800, at least 800 x 600,
// without native decorations, not intercepting dropped files.
framework::MainWindowSettings main_window_settings();

// The content-security policy the app's assets are served with.
framework::CspDirectives content_security_policy();

framework::AppConfiguration app_configuration();
framework::PackageMetadata package_metadata();

// The default window icon: 32 x 32 RGBA, the product's logo (a dark glyph on an off-white rounded
// square with transparent corners).
framework::WindowIcon default_window_icon();

// Assembles the whole context around the asset table; with these constants it cannot fail.
Result<framework::AppContext> build_app_context(framework::AssetTable assets);
// The entry the context thread runs; it only forwards to build_app_context.
Result<framework::AppContext> build_app_context_entry(framework::AssetTable assets);

}  // namespace tamri::config
