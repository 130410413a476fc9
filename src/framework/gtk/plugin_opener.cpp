// The opener plugin: opens URLs with the desktop's default handler (the launcher program, never a
// shell), limited to the opener scope (mailto:, tel:, http:, https:), and reveals files in the file
// manager over D-Bus. Its page script sends link clicks that would leave the page to open_url.
#include <filesystem>

#include "base/log.hpp"
#include "framework/call.hpp"
#include "framework/gtk/plugin.hpp"
#include "framework/plugin_args.hpp"
#include "framework/gtk/shell.hpp"

namespace tamri::framework::gtk {
namespace {

constexpr std::string_view LOG_TARGET = "tamri::opener";

// A primary click, without Meta or Alt and not handled already, on a link that opens a new window
// (target "_blank", or Ctrl or Shift held) to an http, https, mailto or tel address.
constexpr std::string_view CLICK_SCRIPT = R"JS((function () {
  var internals = window.__TAMRI_INTERNALS__;
  if (!internals) return;
  window.addEventListener("click", function (event) {
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
    var path = event.composedPath();
    var anchor = null;
    for (var i = 0; i < path.length; i++) {
      if (path[i] instanceof HTMLAnchorElement && path[i].href) {
        anchor = path[i];
        break;
      }
    }
    if (!anchor) return;
    if (!(anchor.target === "_blank" || event.ctrlKey || event.shiftKey)) return;
    var url;
    try {
      url = new URL(anchor.href);
    } catch (error) {
      return;
    }
    if (["http:", "https:", "mailto:", "tel:"].indexOf(url.protocol) < 0) return;
    event.preventDefault();
    internals.invoke("plugin:opener|open_url", { url: url.href }).catch(function () {});
  });
})();
)JS";

struct RevealRequest {
  AppHandle app;
  Responder responder;
  std::string folder;  // opened with the launcher when no file manager answers on the bus
};

// Opens the folder with the launcher, on the runtime (the launcher may take a while).
void open_folder(std::unique_ptr<RevealRequest> request) {
  request->app.runtime().spawn([app = request->app, responder = request->responder, folder = request->folder] {
    GCharPtr uri(g_filename_to_uri(folder.c_str(), nullptr, nullptr));
    auto opened = app.opener().open_url(uri ? uri.get() : folder);
    if (opened) {
      responder.resolve("null");
    } else {
      responder.reject(opened.error().message);
    }
  });
}

void on_show_items(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<RevealRequest> request(static_cast<RevealRequest*>(data));
  GErrorPtr error;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, error.out());
  if (reply != nullptr) {
    g_variant_unref(reply);
    request->responder.resolve("null");
    return;
  }
  log::debug(LOG_TARGET, "opener: file manager did not answer ({}); opening the folder", error.message());
  open_folder(std::move(request));
}

class OpenerPlugin final : public ShellPlugin {
 public:
  std::string_view name() const override { return "opener"; }
  std::vector<std::string> page_scripts() const override { return {std::string(CLICK_SCRIPT)}; }

  bool invoke_shell(std::string_view command, Invocation& invocation, Shell& shell) override {
    if (command == "open_url") {
      open_url(Call(std::move(invocation), shell.app), shell);
      return true;
    }
    if (command == "reveal_item_in_dir") {
      reveal(Call(std::move(invocation), shell.app));
      return true;
    }
    return false;
  }

 private:
  static void open_url(Call call, Shell& shell) {
    auto args = call.take<Str<"url">>();
    if (!args) return;
    auto* url = &std::get<0>(*args);
    if (!scope_allows(shell.context.scopes, "opener", "url", *url)) {
      call.reject("Not allowed to open url " + *url);
      return;
    }
    // The launcher may take a while to hand the URL over; the main thread does not wait for it.
    shell.app.runtime().spawn([app = call.app(), responder = call.responder(), url = std::move(*url)] {
      auto opened = app.opener().open_url(url);
      if (opened) {
        responder.resolve("null");
      } else {
        responder.reject(opened.error().message);
      }
    });
  }

  static void reveal(Call call) {
    auto args = call.take<Str<"path">>();
    if (!args) return;
    const auto* path = &std::get<0>(*args);
    std::error_code ec;
    const std::filesystem::path p(*path);
    if (!p.is_absolute() || !std::filesystem::exists(p, ec)) {
      call.reject("path does not exist: " + *path);
      return;
    }
    auto request = std::make_unique<RevealRequest>(
        RevealRequest{call.app(), call.responder(), p.parent_path().string()});
    GErrorPtr error;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, error.out());
    if (bus == nullptr) {
      log::debug(LOG_TARGET, "opener: no session bus ({}); opening the folder", error.message());
      open_folder(std::move(request));
      return;
    }
    GCharPtr uri(g_filename_to_uri(p.c_str(), nullptr, nullptr));
    const gchar* uris[] = {uri ? uri.get() : p.c_str(), nullptr};
    g_dbus_connection_call(bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                           "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr,
                           G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, on_show_items, request.release());
    g_object_unref(bus);
  }
};

}  // namespace

std::unique_ptr<Plugin> opener_plugin() { return std::make_unique<OpenerPlugin>(); }

}  // namespace tamri::framework::gtk
