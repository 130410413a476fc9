// The app's own origin ("tamri://localhost"): every path is answered from the asset table, with its
// fallbacks, its content type and the configured content-security policy (the page's inline-script
// hashes added to script-src). Other hosts of the scheme get 404.
#include "base/log.hpp"
#include "framework/asset_server.hpp"
#include "framework/gtk/shell.hpp"

namespace tamri::framework::gtk {

SchemeHandler asset_scheme_handler(Shell& shell) {
  return [&shell](const AppHandle&, SchemeRequest request, SchemeResponder responder) {
    gchar* host = nullptr;
    gchar* path = nullptr;
    const bool parsed = g_uri_split(request.uri.c_str(), G_URI_FLAGS_NONE, nullptr, nullptr, &host, nullptr, &path,
                                    nullptr, nullptr, nullptr) != FALSE;
    const std::string host_text = host != nullptr ? host : "";
    const std::string path_text = path != nullptr ? path : "";
    g_free(host);
    g_free(path);
    std::optional<ServedAsset> served;
    if (parsed && host_text == "localhost") served = serve_asset(shell.context.assets, path_text);
    if (!served) {
      responder.respond(
          SchemeResponse{.status = 404, .headers = {{"Content-Type", "text/plain"}}, .body = "not found"});
      return;
    }
    SchemeResponse response;
    response.headers.emplace_back("Content-Type", served->content_type);
    const std::string csp = render_csp(shell.context.config.security.content_security_policy,
                                       shell.context.assets.inline_script_hashes("/" + served->path));
    if (!csp.empty()) response.headers.emplace_back("Content-Security-Policy", csp);
    response.body = std::move(served->bytes);
    responder.respond(std::move(response));
  };
}

}  // namespace tamri::framework::gtk
