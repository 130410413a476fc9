// tamri_shell_probe: the real application (same builder, plugins, setup, dispatcher, embedded front end)
// with a page driver for window tests. It runs a script in the loaded page, one phase per page load
// (phases separated by a line "//-- next load --", each an async function body; "@KEY@" stands for
// the launch's channel key), and prints each phase's result as "RESULT <n> <json>". It adds commands
// only tests use: probe_worker_emit (emits an event and answers from a worker thread), probe_count,
// probe_glib_log (logs through GLib at three levels), probe_runs, probe_resize, probe_screenshot (the
// display's root window into a PNG file), probe_memory (this process's resident and peak resident
// size), probe_responses (status and type of every tamri-local response the view received, frames
// included, as WebKit saw them), probe_print (prints its line as "PAGE <line>", so a test can follow
// what the page sees as it happens), probe_tooltip (whether the window shows the engine's tooltip for
// what is in the middle of the page) and probe_wait_log (answers once a log record containing its text
// has been written since start, or fails after 30 s); and the schemes probe-remote (a page of another origin;
// /attempt.html tries the message channel and reports to its parent, /reader.html?ids= tries to read
// cached files and reports what it got) and probe-files (the file named
// by PROBE_FILE, with ?offset=&length=). Open dialogs are answered from PROBE_DIALOG_RESPONSES
// ("ok,cancel,..."; file dialogs choose PROBE_FILE_CHOICE) and printed as "DIALOG <kind> <text>". With
// PROBE_SYNC_INTERVAL_MS the sync engine cycles at that interval (and probes with a 2 s time-out)
// instead of the program's 15 s. With PROBE_SIGN_IN_ENDPOINT the window's in-window sign-in page is that
// address instead of the program's. The page's policy also lets it fetch probe-files and frame cached
// files and probe-remote pages. The probe gives up after 90 s, or after PROBE_GIVE_UP_S seconds.
//   tamri_shell_probe SCRIPT [MARKER]   (MARKER: a file that gets one line per start, "finished" at the end)
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/run.hpp"
#include "base/log.hpp"
#include "app/setup.hpp"
#include "commands/dispatch.hpp"
#include "framework/call.hpp"
#include "json/writer.hpp"
#include "sync_engine/engine.hpp"

using namespace tamri;

namespace {

std::vector<std::string> phases;
std::size_t next_phase = 0;
std::string key;
std::string marker;
GtkWindow* main_window = nullptr;
WebKitWebView* main_view = nullptr;
std::vector<std::string> dialog_responses;
std::size_t next_response = 0;
std::thread::id main_thread_id;
std::atomic<int> counted{0};
json::Value responses = json::Value::array();  // tamri-local responses seen by the view, main thread only
log::Capture* records = nullptr;               // every log record since start

// A wait of probe_wait_log: polled on the main loop until the text is logged or the deadline passes.
struct LogWait {
  std::string text;
  framework::Responder responder;
  gint64 deadline;
};

bool logged(const std::string& text) {
  for (const auto& record : records->records()) {
    if (record.message.find(text) != std::string::npos) return true;
  }
  return false;
}

gboolean poll_log(gpointer data) {
  auto* wait = static_cast<LogWait*>(data);
  if (logged(wait->text)) {
    wait->responder.resolve("null");
  } else if (g_get_monotonic_time() > wait->deadline) {
    wait->responder.reject("not logged: " + wait->text);
  } else {
    return G_SOURCE_CONTINUE;
  }
  delete wait;
  return G_SOURCE_REMOVE;
}

// One write, so a log record from another thread never lands between the line and its end.
void print_line(const std::string& line) {
  const std::string whole = line + "\n";
  std::fwrite(whole.data(), 1, whole.size(), stdout);
  std::fflush(stdout);
}

[[noreturn]] void finish(int status) {
  if (!marker.empty()) std::ofstream(marker, std::ios::app) << "finished\n";
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(status);
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::vector<std::string> split(const std::string& text, const std::string& separator) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (auto pos = text.find(separator); pos != std::string::npos; pos = text.find(separator, start)) {
    parts.push_back(text.substr(start, pos - start));
    start = pos + separator.size();
  }
  parts.push_back(text.substr(start));
  return parts;
}

void on_phase_done(GObject* source, GAsyncResult* result, gpointer data) {
  const auto index = GPOINTER_TO_SIZE(data);
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
  if (value == nullptr) {
    print_line("ERROR " + std::to_string(index) + " " + (error != nullptr ? error->message : "unknown"));
    if (error != nullptr) g_error_free(error);
    finish(1);
  }
  char* json = jsc_value_is_undefined(value) ? nullptr : jsc_value_to_json(value, 0);
  print_line("RESULT " + std::to_string(index) + " " + (json != nullptr ? json : "null"));
  g_free(json);
  g_object_unref(value);
  if (index + 1 == phases.size()) finish(0);
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
  if (event != WEBKIT_LOAD_FINISHED || next_phase >= phases.size()) return;
  const std::size_t index = next_phase++;
  std::string body = phases[index];
  for (auto pos = body.find("@KEY@"); pos != std::string::npos; pos = body.find("@KEY@")) body.replace(pos, 5, key);
  webkit_web_view_call_async_javascript_function(view, body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                                 on_phase_done, GSIZE_TO_POINTER(index));
}

gboolean answer_dialogs(gpointer) {
  GList* windows = gtk_window_list_toplevels();
  for (GList* w = windows; w != nullptr; w = w->next) {
    GtkWidget* widget = GTK_WIDGET(w->data);
    if (!gtk_widget_get_mapped(widget) || g_object_get_data(G_OBJECT(widget), "probe-answered") != nullptr) continue;
    const std::string response = next_response < dialog_responses.size() ? dialog_responses[next_response] : "ok";
    if (GTK_IS_MESSAGE_DIALOG(widget)) {
      gchar* text = nullptr;
      g_object_get(widget, "text", &text, nullptr);
      print_line("DIALOG message " + std::string(gtk_window_get_title(GTK_WINDOW(widget))) + ": " + (text ? text : ""));
      g_free(text);
      ++next_response;
      g_object_set_data(G_OBJECT(widget), "probe-answered", GINT_TO_POINTER(1));
      gtk_dialog_response(GTK_DIALOG(widget), response == "ok"    ? GTK_RESPONSE_OK
                                              : response == "yes" ? GTK_RESPONSE_YES
                                              : response == "no"  ? GTK_RESPONSE_NO
                                                                  : GTK_RESPONSE_CANCEL);
    } else if (GTK_IS_FILE_CHOOSER_DIALOG(widget)) {
      // A chooser takes the chosen file only once its folder has loaded: keep accepting until it closes.
      auto polls = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(widget), "probe-polls"));
      g_object_set_data(G_OBJECT(widget), "probe-polls", GINT_TO_POINTER(polls + 1));
      const char* choice = std::getenv("PROBE_FILE_CHOICE");
      if (polls == 0) {
        const char* title = gtk_window_get_title(GTK_WINDOW(widget));
        print_line("DIALOG file " + std::string(title != nullptr ? title : ""));
        g_object_set_data_full(G_OBJECT(widget), "probe-response", g_strdup(response.c_str()), g_free);
        ++next_response;
        if (response == "ok" && choice != nullptr) gtk_file_chooser_set_filename(GTK_FILE_CHOOSER(widget), choice);
        continue;
      }
      const std::string chosen = static_cast<const char*>(g_object_get_data(G_OBJECT(widget), "probe-response"));
      if (chosen == "ok" && choice != nullptr) {
        if (polls >= 4) gtk_dialog_response(GTK_DIALOG(widget), GTK_RESPONSE_ACCEPT);
      } else {
        gtk_dialog_response(GTK_DIALOG(widget), GTK_RESPONSE_CANCEL);
      }
    }
  }
  g_list_free(windows);
  return G_SOURCE_CONTINUE;
}

void on_resource_finished(WebKitWebResource* resource, gpointer) {
  json::Value entry = json::Value::object();
  entry["uri"] = webkit_web_resource_get_uri(resource);
  WebKitURIResponse* response = webkit_web_resource_get_response(resource);
  entry["status"] = response != nullptr ? webkit_uri_response_get_status_code(response) : 0;
  const char* type = response != nullptr ? webkit_uri_response_get_mime_type(response) : nullptr;
  entry["type"] = type != nullptr ? type : "";
  responses.push_back(std::move(entry));
}

void on_resource_started(WebKitWebView*, WebKitWebResource* resource, WebKitURIRequest*, gpointer) {
  const char* uri = webkit_web_resource_get_uri(resource);
  if (uri != nullptr && g_str_has_prefix(uri, "tamri-local:")) {
    g_signal_connect(resource, "finished", G_CALLBACK(on_resource_finished), nullptr);
  }
}

gboolean give_up(gpointer) {
  print_line("TIMEOUT");
  finish(3);
}

int count_runs() {
  std::ifstream in(marker);
  int runs = 0;
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("run ")) ++runs;
  }
  return runs;
}

// probe_tooltip: the pointer moves to the middle of the page; once the engine has a tooltip for what is
// there (it marks the view as having one), the view is asked, as the toolkit asks it before it shows a
// tooltip, whether it shows one. Answers {engine, shown}.
struct TooltipQuery {
  framework::Responder responder;
  int polls = 0;
};

gboolean poll_tooltip(gpointer data) {
  auto* query = static_cast<TooltipQuery*>(data);
  GtkWidget* view = GTK_WIDGET(main_view);
  const bool engine = gtk_widget_get_has_tooltip(view) != FALSE;
  if (!engine && ++query->polls < 200) return G_SOURCE_CONTINUE;
  gboolean shown = FALSE;
  if (engine) {
    GtkTooltip* tooltip = GTK_TOOLTIP(g_object_new(GTK_TYPE_TOOLTIP, nullptr));
    g_signal_emit_by_name(view, "query-tooltip", gtk_widget_get_allocated_width(view) / 2,
                          gtk_widget_get_allocated_height(view) / 2, FALSE, tooltip, &shown);
    g_object_unref(tooltip);
  }
  query->responder.resolve(std::string("{\"engine\":") + (engine ? "true" : "false") +
                           ",\"shown\":" + (shown ? "true" : "false") + "}");
  delete query;
  return G_SOURCE_REMOVE;
}

void move_pointer_to_middle() {
  GtkWidget* view = GTK_WIDGET(main_view);
  GdkWindow* window = gtk_widget_get_window(view);
  GdkEvent* event = gdk_event_new(GDK_MOTION_NOTIFY);
  event->motion.window = GDK_WINDOW(g_object_ref(window));
  event->motion.send_event = TRUE;
  event->motion.time = GDK_CURRENT_TIME;
  event->motion.x = gtk_widget_get_allocated_width(view) / 2.0;
  event->motion.y = gtk_widget_get_allocated_height(view) / 2.0;
  gdk_event_set_device(event, gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default())));
  gtk_widget_event(view, event);
  gdk_event_free(event);
}

bool probe_commands(framework::Invocation& invocation, const framework::AppHandle& app) {
  const std::string& name = invocation.command;
  if (name == "probe_worker_emit") {
    framework::Call call(std::move(invocation), app);
    auto args = call.take<framework::Str<"event">, framework::Any<"payload">>();
    if (!args) return true;
    auto& [event, payload] = *args;
    app.runtime().spawn([app, responder = call.responder(), event = event, payload = payload]() mutable {
      const bool on_main = std::this_thread::get_id() == main_thread_id;
      payload["from_main_thread"] = on_main;
      (void)app.emit(event, json::to_text(payload));
      responder.resolve(std::string("{\"answered_from_main_thread\":") + (on_main ? "true" : "false") + "}");
    });
    return true;
  }
  if (name == "probe_print") {
    framework::Call call(std::move(invocation), app);
    auto line = call.take<framework::Str<"line">>();
    if (!line) return true;
    print_line("PAGE " + std::get<0>(*line));
    call.resolve_null();
    return true;
  }
  if (name == "probe_wait_log") {
    framework::Call call(std::move(invocation), app);
    auto text = call.take<framework::Str<"text">>();
    if (!text) return true;
    auto* wait = new LogWait{std::get<0>(*text), call.responder(), g_get_monotonic_time() + 30 * G_USEC_PER_SEC};
    g_timeout_add(50, poll_log, wait);
    return true;
  }
  if (name == "probe_count") {
    invocation.responder.resolve(std::to_string(++counted));
    return true;
  }
  if (name == "probe_glib_log") {
    // One message of each level through GLib, as the toolkit's own would come.
    g_log("Gtk", G_LOG_LEVEL_WARNING, "probe warning %d", 1);
    g_log("Gtk", G_LOG_LEVEL_MESSAGE, "probe message %d", 2);
    g_log("Gtk", G_LOG_LEVEL_DEBUG, "probe debug %d", 3);
    invocation.responder.resolve("null");
    return true;
  }
  if (name == "probe_runs") {
    invocation.responder.resolve(std::to_string(count_runs()));
    return true;
  }
  if (name == "probe_resize") {
    framework::Call call(std::move(invocation), app);
    auto size = call.take<framework::I64<"width">, framework::I64<"height">>();
    if (!size) return true;
    const auto [width, height] = *size;
    gtk_window_resize(main_window, static_cast<gint>(width), static_cast<gint>(height));
    call.resolve_null();
    return true;
  }
  if (name == "probe_screenshot") {
    framework::Call call(std::move(invocation), app);
    auto args = call.take<framework::Str<"path">>();
    if (!args) return true;
    // The X server takes the picture: run it off the main loop, which keeps painting meanwhile.
    app.runtime().spawn([responder = call.responder(), path = std::get<0>(*args)]() mutable {
      const gchar* argv[] = {"import", "-window", "root", path.c_str(), nullptr};
      gint status = -1;
      const gboolean ran = g_spawn_sync(nullptr, const_cast<gchar**>(argv), nullptr, G_SPAWN_SEARCH_PATH, nullptr,
                                        nullptr, nullptr, nullptr, &status, nullptr);
      responder.resolve(ran && g_spawn_check_wait_status(status, nullptr) ? "true" : "false");
    });
    return true;
  }
  if (name == "probe_memory") {
    std::ifstream in("/proc/self/status");
    long long rss = -1;
    long long peak = -1;
    for (std::string line; std::getline(in, line);) {
      if (line.starts_with("VmRSS:")) rss = std::stoll(line.substr(6));
      if (line.starts_with("VmHWM:")) peak = std::stoll(line.substr(6));
    }
    invocation.responder.resolve("{\"rss_kb\":" + std::to_string(rss) + ",\"peak_kb\":" + std::to_string(peak) + "}");
    return true;
  }
  if (name == "probe_tooltip") {
    move_pointer_to_middle();
    g_timeout_add(25, poll_tooltip, new TooltipQuery{invocation.responder});
    return true;
  }
  if (name == "probe_responses") {
    invocation.responder.resolve(json::to_text(responses));
    return true;
  }
  return commands::handle_invoke(invocation, app);
}

// The script a framed page runs to reach the app's message channel: with a guessed key and without one.
// It reports what it got to its parent (a page that cannot run scripts reports nothing).
constexpr std::string_view ATTEMPT_SCRIPT = R"JS(<!doctype html><script>
  const channel = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.ipc;
  const tries = channel ? [
    channel.postMessage(JSON.stringify({ cmd: "probe_count", key: "00000000000000000000", args: {} })),
    channel.postMessage(JSON.stringify({ cmd: "probe_count", args: {} })),
  ] : [];
  Promise.allSettled(tries).then((r) => parent.postMessage(
    { from: location.href, hasChannel: !!channel, replies: r.map((x) => x.value || String(x.reason)) }, "*"));
</script>)JS";

// /reader.html?ids=a,b tries every way a page can read a cached file, for each id, and reports to its
// parent what it got: a fetch (CORS and not), an XMLHttpRequest, an image loaded for CORS, and a plain
// image drawn into a canvas whose pixels it then asks for.
constexpr std::string_view READER_SCRIPT = R"JS(<!doctype html><script>
  const settle = (p) => p.then((ok) => ({ ok }), (err) => ({ err: String(err && err.name || err) }));
  const image = (src, cors) => new Promise((resolve) => {
    const img = new Image();
    if (cors) img.crossOrigin = "anonymous";
    img.onload = () => resolve(img);
    img.onerror = () => resolve(null);
    img.src = src;
  });
  (async () => {
    const out = {};
    for (const id of new URLSearchParams(location.search).get("ids").split(",")) {
      const url = "tamri-local://localhost/" + id;
      const r = {};
      r.fetch = await settle(fetch(url).then((x) => x.text()));
      r.opaque = await settle(fetch(url, { mode: "no-cors" }).then(async (x) => x.type + ":" + (await x.text()).length));
      r.xhr = await new Promise((resolve) => {
        const x = new XMLHttpRequest();
        x.open("GET", url);
        x.onloadend = () => resolve(x.status + ":" + x.responseText.length);
        x.send();
      });
      r.corsImage = (await image(url, true)) ? "loaded" : "error";
      const plain = await image(url, false);
      r.pixels = plain ? await settle(Promise.resolve().then(() => {
        const c = document.createElement("canvas");
        c.width = c.height = 1;
        const g = c.getContext("2d");
        g.drawImage(plain, 0, 0);
        return Array.from(g.getImageData(0, 0, 1, 1).data);
      })) : "no image";
      out[id] = r;
    }
    parent.postMessage({ from: location.href, read: out }, "*");
  })();
</script>)JS";

void serve_remote_page(const framework::AppHandle&, framework::SchemeRequest request,
                       framework::SchemeResponder responder) {
  if (request.uri.find("/reader.html") != std::string::npos) {
    responder.respond(framework::SchemeResponse{
        .status = 200, .headers = {{"Content-Type", "text/html"}}, .body = std::string(READER_SCRIPT)});
    return;
  }
  if (request.uri.ends_with("/attempt.html")) {
    responder.respond(framework::SchemeResponse{
        .status = 200, .headers = {{"Content-Type", "text/html"}}, .body = std::string(ATTEMPT_SCRIPT)});
    return;
  }
  responder.respond(
      framework::SchemeResponse{.status = 200,
                                .headers = {{"Content-Type", "text/html"}},
                                .body = "<!doctype html><title>elsewhere</title><p>a page of another origin</p>"});
}

// probe-files://localhost/any?offset=N&length=M streams PROBE_FILE (or part of it) from disk.
void serve_file(const framework::AppHandle&, framework::SchemeRequest request, framework::SchemeResponder responder) {
  framework::SchemeResponse response;
  response.headers = {{"Content-Type", "application/octet-stream"}, {"Access-Control-Allow-Origin", "*"}};
  response.file = std::getenv("PROBE_FILE") != nullptr ? std::getenv("PROBE_FILE") : "/nonexistent";
  auto number = [&](const std::string& name) -> std::optional<std::uint64_t> {
    const auto pos = request.uri.find(name + "=");
    if (pos == std::string::npos) return std::nullopt;
    return std::stoull(request.uri.substr(pos + name.size() + 1));
  };
  if (auto offset = number("offset")) response.file_offset = *offset;
  response.file_length = number("length");
  // Answered from a worker thread: the response still reaches the page on the main thread.
  std::thread([responder, response] { responder.respond(response); }).detach();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: tamri_shell_probe SCRIPT [MARKER]\n");
    return 2;
  }
  main_thread_id = std::this_thread::get_id();
  phases = split(read_file(argv[1]), "//-- next load --");
  if (argc > 2) {
    marker = argv[2];
    std::string line = "run";
    for (int i = 0; i < argc; ++i) line += std::string(" ") + argv[i];
    std::ofstream(marker, std::ios::app) << line << "\n";
  }
  if (const char* responses = std::getenv("PROBE_DIALOG_RESPONSES")) dialog_responses = split(responses, ",");
  records = new log::Capture();  // lives as long as the process

  framework::gtk::Builder builder = app::default_builder();
  builder.invoke_handler(probe_commands)
      .register_uri_scheme("probe-remote", serve_remote_page)
      .register_uri_scheme("probe-files", serve_file);
  if (const char* interval = std::getenv("PROBE_SYNC_INTERVAL_MS")) {
    // The program's own setup, with an engine that cycles sooner (so a test sees several cycles).
    const sync_engine::EngineSettings settings{.interval = std::chrono::milliseconds(std::atoll(interval)),
                                               .http_timeout = std::chrono::seconds(2),
                                               .fallback_url = app::initial_server_url()};
    builder.setup([settings](const framework::AppHandle& app) {
      app::SetupOptions options = app::default_setup_options();
      options.start_sync_engine = [settings](const framework::AppHandle& handle) -> Result<void> {
        std::thread(sync_engine::run_sync_engine, handle, settings).detach();
        return ok();
      };
      return app::setup_app(app, options);
    });
  }
  framework::AppContext context = app::build_context_on_context_thread();
  if (const char* endpoint = std::getenv("PROBE_SIGN_IN_ENDPOINT")) context.config.security.sign_in_endpoint = endpoint;
  for (auto& [directive, sources] : context.config.security.content_security_policy) {
    if (directive == "connect-src") sources += " probe-files:";
    if (directive == "frame-src") sources = "tamri-local: probe-remote:";
  }
  auto built = builder.build(std::move(context));
  if (!built) {
    std::fprintf(stderr, "error while running Tamri desktop app: %s\n", built.error().message.c_str());
    return 101;
  }
  key = built->ipc_key();
  main_window = built->window();
  main_view = built->webview();
  g_signal_connect(built->webview(), "load-changed", G_CALLBACK(on_load_changed), nullptr);
  g_signal_connect(built->webview(), "resource-load-started", G_CALLBACK(on_resource_started), nullptr);
  g_timeout_add(50, answer_dialogs, nullptr);
  const char* give_up_after = std::getenv("PROBE_GIVE_UP_S");
  g_timeout_add_seconds(give_up_after != nullptr ? std::atoi(give_up_after) : 90, give_up, nullptr);
  built->run();
}
