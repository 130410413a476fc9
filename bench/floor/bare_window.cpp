// The floor of the start-up benchmark: a bare GTK window with a WebKitGTK view and nothing of the
// program around it. It serves the front end's built files from the same compiled-in asset table,
// through the same "tamri" scheme with the same content types and content-security policy, installs
// the same message bridge in the page, and prints "first command NAME" on standard output when the
// page's first message arrives. No database, no setup, no plugins, no sync.
//   bare_window DATA_DIR    (website data and cache under DATA_DIR, as the program keeps them)
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "config/app_context.hpp"
#include "config/embedded_assets.hpp"
#include "framework/asset_server.hpp"
#include "framework/channel.hpp"

namespace {

using namespace tamri;

constexpr const char* ORIGIN = "tamri://localhost";
// Goes into both the injected bridge and the check in on_message, so the two ends agree.
constexpr const char* KEY = "floor-key";

// Lives on main's stack, and both callbacks receive it as a raw pointer; it stays valid because
// main does not return until gtk_main ends.
struct Floor {
  framework::AssetTable assets;
  framework::CspDirectives csp;
  bool seen = false;
};

void on_asset(WebKitURISchemeRequest* request, gpointer data) {
  auto& floor = *static_cast<Floor*>(data);
  const char* path = webkit_uri_scheme_request_get_path(request);
  auto served = framework::serve_asset(floor.assets, path != nullptr ? path : "/");
  if (!served) {
    // WebKit keeps its own copy of the error, so it is freed here.
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  // Copies the asset, because WebKit may read the stream after this function has returned and
  // `served` is gone.
  GBytes* bytes = g_bytes_new(served->bytes.data(), served->bytes.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  g_bytes_unref(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(served->bytes.size()));
  g_object_unref(stream);
  webkit_uri_scheme_response_set_status(response, 200, nullptr);
  webkit_uri_scheme_response_set_content_type(response, served->content_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", served->content_type.c_str());
  // Script hashes are looked up by rooted path: a served path of "index.html" is asked for as
  // "/index.html".
  const std::string csp = framework::render_csp(floor.csp, floor.assets.inline_script_hashes("/" + served->path));
  if (!csp.empty()) soup_message_headers_append(headers, "Content-Security-Policy", csp.c_str());
  // Takes ownership of the headers, so they are not released here, unlike the response below.
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
  auto& floor = *static_cast<Floor*>(data);
  std::string text;
  // A value that is not a string leaves the text empty and still goes through the acceptance
  // check.
  if (jsc_value_is_string(value)) {
    gchar* chars = jsc_value_to_string(value);
    text = chars != nullptr ? chars : "";
    g_free(chars);
  }
  auto request = framework::accept_channel_message(std::move(text), KEY, std::string(ORIGIN) + "/", ORIGIN);
  if (!floor.seen) {
    floor.seen = true;
    // A refused message counts as the first too and prints "first command (refused)".
    std::printf("first command %s\n", request ? request->command.c_str() : "(refused)");
    // Standard output into a pipe is block-buffered; without the flush the line would reach a
    // waiting reader late.
    std::fflush(stdout);
  }
  // Each message, not just the first, gets an error reply, so the page's promise rejects instead
  // of staying pending.
  webkit_script_message_reply_return_error_message(reply, "the floor answers nothing");
  return TRUE;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DATA_DIR\n", argv[0]);
    return 2;
  }
  gtk_init(&argc, &argv);
  Floor floor{config::embedded_asset_table(), config::content_security_policy()};

  const std::filesystem::path dir = argv[1];
  WebKitWebsiteDataManager* data_manager = webkit_website_data_manager_new(
      "base-data-directory", (dir / "webview").c_str(), "base-cache-directory", (dir / "cache").c_str(), nullptr);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data_manager);
  g_object_unref(data_manager);
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  webkit_web_context_register_uri_scheme(context, "tamri", on_asset, &floor, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, "tamri");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "tamri");

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  // "ipc" must match the signal detail and the handler name registered below.
  const std::string bridge = framework::channel_init_script("ipc", KEY, "main");
  const std::string pattern = std::string(ORIGIN) + "/*";
  const gchar* allow[] = {pattern.c_str(), nullptr};
  // Injection at document start puts the bridge in place before the page's own scripts run.
  WebKitUserScript* script = webkit_user_script_new(bridge.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
  // Connected before the handler is registered, so that no message can arrive unheard.
  g_signal_connect(content, "script-message-with-reply-received::ipc", G_CALLBACK(on_message), &floor);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "ipc", nullptr);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1200, 800);
  gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
  // Both properties can only be set at construction, hence g_object_new.
  GtkWidget* view = GTK_WIDGET(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content, nullptr));
  gtk_container_add(GTK_CONTAINER(window), view);
  // Closing the window ends the loop; the first message does not.
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(window);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), (std::string(ORIGIN) + "/index.html").c_str());
  gtk_main();
  return 0;
}
