#include "config/app_context.hpp"

#include "config/app_config.hpp"
#include "config/permissions.hpp"
#include "config/updater_config.hpp"

namespace tamri::config {
namespace {

constexpr std::string_view DEV_URL = "http://localhost:5173";
constexpr std::string_view FRONTEND_DIST = "../../frontend/dist";
// GitHub's authorization page, where the front end sends the window for a GitHub sign-in.
constexpr std::string_view SIGN_IN_ENDPOINT = TAMRI_SIGN_IN_ENDPOINT;

}  // namespace

framework::MainWindowSettings main_window_settings() {
  framework::MainWindowSettings w;
  w.label = "main";
  w.url = "index.html";
  w.title = std::string(PRODUCT_NAME);
  w.width = 1200;
  w.height = 800;
  w.min_width = 800;
  w.min_height = 600;
  w.center = false;
  w.decorations = false;
  w.drag_drop_enabled = false;
  return w;
}

framework::CspDirectives content_security_policy() {
  // Scripts only from the app's own assets (plus the entry page's inline theme script, by hash);
  // the workspace server, its collaboration socket and cached files over the program's own scheme
  // for data, and the page's own blob: addresses (a picture pasted into a page reaches the page only
  // as one and is read back to be uploaded); no plugins, no foreign base URL. The app frames nothing (a
  // sign-in provider opens in the view itself), so no page of another origin can be put inside it.
  return {
      {"default-src", "'self'"},
      {"script-src", "'self'"},
      {"style-src", "'self' 'unsafe-inline'"},
      {"img-src", "'self' data: blob: tamri-local: https: http:"},
      {"media-src", "'self' blob: tamri-local: https: http:"},
      {"font-src", "'self' data:"},
      {"connect-src", "'self' tamri-local: blob: https: http: wss: ws:"},
      {"frame-src", "'none'"},
      {"worker-src", "'self' blob:"},
      {"object-src", "'none'"},
      {"base-uri", "'self'"},
      {"form-action", "'self' https:"},
  };
}

framework::AppConfiguration app_configuration() {
  framework::AppConfiguration c;
  c.product_name = std::string(PRODUCT_NAME);
  c.version = std::string(VERSION);
  c.identifier = std::string(IDENTIFIER);
  c.windows = {main_window_settings()};
  c.security.content_security_policy = content_security_policy();
  c.security.freeze_prototype = false;
  c.security.sign_in_endpoint = std::string(SIGN_IN_ENDPOINT);
  c.build.dev_url = std::string(DEV_URL);
  c.build.frontend_dist = std::string(FRONTEND_DIST);
  c.bundle.icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns", "icons/icon.ico"};
  const auto updater = updater_settings();
  json::Value settings = json::Value::object();
  settings["endpoints"] = updater.endpoints;
  settings["pubkey"] = updater.pubkey;
  c.plugins["updater"] = std::move(settings);
  return c;
}

framework::PackageMetadata package_metadata() {
  framework::PackageMetadata m;
  m.name = std::string(PRODUCT_NAME);
  m.version = tamri::SemVer::parse(VERSION).value_or(tamri::SemVer{});
  m.authors = "Tamri";
  m.description = "Tamri Desktop App";
  m.package_name = "tamri-desktop";
  return m;
}

Result<framework::AppContext> build_app_context(framework::AssetTable assets) {
  framework::AppContext context;
  context.config = app_configuration();
  auto version = tamri::SemVer::parse(VERSION);
  if (!version) return std::unexpected(version.error());
  context.package = package_metadata();
  context.package.version = *version;
  context.grants = command_grants();
  context.scopes = global_scopes();
  context.assets = std::move(assets);
  context.default_window_icon = default_window_icon();
  return context;
}

Result<framework::AppContext> build_app_context_entry(framework::AssetTable assets) {
  return build_app_context(std::move(assets));
}

}  // namespace tamri::config
