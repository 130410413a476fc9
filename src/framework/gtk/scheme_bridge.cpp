// URI schemes of the web view: every request of a registered scheme goes, on the main thread, to its
// handler with a responder; the response (status, headers, body from memory or streamed from a file)
// is sent on the main thread, whichever thread answers. The app's own scheme serves the asset table.
#include <fcntl.h>
#include <gio/gunixinputstream.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/log.hpp"
#include "framework/gtk/bounded_stream.hpp"
#include "framework/gtk/main_thread.hpp"
#include "framework/gtk/shell.hpp"

namespace tamri::framework::gtk {

SchemeHandler asset_scheme_handler(Shell& shell);  // asset_scheme.cpp

namespace {

constexpr std::string_view LOG_TARGET = "tamri::scheme";

// One request in flight; answered with an error if its responder is dropped without a response.
struct PendingRequest {
  // The extra reference keeps the request alive after `on_request` returns, so a handler may
  // answer later.
  explicit PendingRequest(WebKitURISchemeRequest* r) : request(GObjectPtr<WebKitURISchemeRequest>::retain(r)) {}
  // Runs when the last copy of the responder's function lets go of the request. Without it a
  // handler that forgets to answer would leave the page's load pending for good.
  ~PendingRequest() {
    if (answered) return;
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, "the request was not answered");
    webkit_uri_scheme_request_finish_error(request.get(), error);
    g_error_free(error);
  }
  GObjectPtr<WebKitURISchemeRequest> request;
  // Set by `finish` as its first step, so the destructor does not finish the same request a second
  // time.
  bool answered = false;
};

// The user data of one registered scheme. `register_schemes` allocates it and the web context
// deletes it; the shell is only borrowed and has to outlive it.
struct SchemeRoute {
  Shell* shell;
  SchemeHandler handler;
  // Cached files answer only the app's pages: a remote page shown in the view (a sign-in provider) or
  // framed in it gets 404 for whatever it asks with its own origin (see requested_by_app_page).
  bool app_pages_only = false;
};

// The address of the view's top-level document, even when a frame inside it made the request;
// empty when there is no view or nothing is loaded yet.
std::string view_uri(WebKitURISchemeRequest* request) {
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
  const char* shown = view != nullptr ? webkit_web_view_get_uri(view) : nullptr;
  return shown != nullptr ? shown : "";
}

// A CR or LF would end the header line early and let the rest pass as another header; a NUL would
// cut the C string short. Empty text passes, so `finish` tests for an empty name itself.
bool valid_header_text(std::string_view text) {
  for (unsigned char c : text) {
    if (c == '\r' || c == '\n' || c == '\0') return false;
  }
  return true;
}

// Copies everything out of the WebKit request, so the result stays valid on whatever thread the
// handler uses. Absent parts keep their defaults, and a repeated header keeps one entry per
// occurrence.
SchemeRequest read_request(WebKitURISchemeRequest* request) {
  SchemeRequest out;
  if (const char* method = webkit_uri_scheme_request_get_http_method(request)) out.method = method;
  if (const char* uri = webkit_uri_scheme_request_get_uri(request)) out.uri = uri;
  if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
    SoupMessageHeadersIter iter;
    soup_message_headers_iter_init(&iter, headers);
    const char* name = nullptr;
    const char* value = nullptr;
    while (soup_message_headers_iter_next(&iter, &name, &value)) out.headers.emplace_back(name, value);
  }
  // WebKit hands over a reference to the body stream, hence adopt and not retain. The reads block
  // the main thread until the whole body is in memory.
  if (auto body = GObjectPtr<GInputStream>::adopt(webkit_uri_scheme_request_get_http_body(request))) {
    char buffer[65536];
    for (;;) {
      const gssize n = g_input_stream_read(body.get(), buffer, sizeof buffer, nullptr, nullptr);
      if (n <= 0) break;
      out.body.insert(out.body.end(), buffer, buffer + n);
    }
  }
  return out;
}

void finish_with_error(WebKitURISchemeRequest* request, const char* message) {
  GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, message);
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

// The body stream and its length: the bytes in memory, or the file's part streamed from disk.
Result<std::pair<GObjectPtr<GInputStream>, gint64>> body_stream(const SchemeResponse& response) {
  // `g_bytes_new` copies the body and the stream takes its own reference to the bytes, so neither
  // depends on `response` after the return.
  if (!response.file) {
    GBytes* bytes = g_bytes_new(response.body.data(), response.body.size());
    auto stream = GObjectPtr<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(bytes));
    g_bytes_unref(bytes);
    return std::pair{std::move(stream), static_cast<gint64>(response.body.size())};
  }
  if (response.opened) {
    // The file the handler opened and checked: read through a descriptor of the stream's own.
    const int fd = ::fcntl(response.opened->get(), F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return fail(std::strerror(errno));
    struct stat st {};
    // The size comes from the open descriptor and not from the path, so it belongs to the file
    // being sent even if the path now names another one.
    if (::fstat(fd, &st) != 0) {
      // `close` may overwrite errno, so the reason for the failure is saved first.
      const int err = errno;
      ::close(fd);
      return fail(std::strerror(err));
    }
    const auto size = static_cast<std::uint64_t>(st.st_size);
    // An offset past the end becomes the end, which keeps `size - offset` from wrapping around:
    // size 1000 with offset 1500 gives offset 1000 and length 0, an empty body.
    const std::uint64_t offset = std::min(response.file_offset, size);
    if (::lseek(fd, static_cast<off_t>(offset), SEEK_SET) < 0) {
      const int err = errno;
      ::close(fd);
      return fail(std::strerror(err));
    }
    std::uint64_t length = size - offset;
    // The requested length can only shorten the part: size 1000 and offset 900 leave 100 bytes, so
    // a request for 500 yields 100 and a request for 50 yields 50.
    if (response.file_length && *response.file_length < length) length = *response.file_length;
    // TRUE gives the descriptor to the stream, which closes it; the error paths above had to close
    // it by hand.
    auto in = GObjectPtr<GInputStream>::adopt(g_unix_input_stream_new(fd, TRUE));
    auto stream = GObjectPtr<GInputStream>::adopt(bounded_input_stream_new(in.get(), length));
    return std::pair{std::move(stream), static_cast<gint64>(length)};
  }
  // With only a path, the file is opened here through GIO; offset and length are then limited by
  // the same rules as above.
  auto file = GObjectPtr<GFile>::adopt(g_file_new_for_path(response.file->c_str()));
  GErrorPtr error;
  auto in = GObjectPtr<GFileInputStream>::adopt(g_file_read(file.get(), nullptr, error.out()));
  if (!in) return fail(error.message());
  auto info = GObjectPtr<GFileInfo>::adopt(
      g_file_input_stream_query_info(in.get(), G_FILE_ATTRIBUTE_STANDARD_SIZE, nullptr, error.out()));
  if (!info) return fail(error.message());
  const auto size = static_cast<std::uint64_t>(g_file_info_get_size(info.get()));
  const std::uint64_t offset = std::min(response.file_offset, size);
  // A newly opened stream already stands at 0, so only a later start needs a seek.
  if (offset > 0 &&
      !g_seekable_seek(G_SEEKABLE(in.get()), static_cast<goffset>(offset), G_SEEK_SET, nullptr, error.out())) {
    return fail(error.message());
  }
  std::uint64_t length = size - offset;
  if (response.file_length && *response.file_length < length) length = *response.file_length;
  auto stream = GObjectPtr<GInputStream>::adopt(bounded_input_stream_new(G_INPUT_STREAM(in.get()), length));
  return std::pair{std::move(stream), static_cast<gint64>(length)};
}

// Sends the response, or fails the load if its body cannot be opened. The body comes first because
// WebKit's response object is built from the stream and its exact length.
void finish(PendingRequest& pending, const SchemeResponse& response) {
  pending.answered = true;
  WebKitURISchemeRequest* request = pending.request.get();
  auto body = body_stream(response);
  if (!body) {
    log::warn(LOG_TARGET, "scheme: cannot read response body {}: {}", response.file ? response.file->string() : "",
              body.error().message);
    finish_with_error(request, body.error().message.c_str());
    return;
  }
  auto scheme_response = GObjectPtr<WebKitURISchemeResponse>::adopt(
      webkit_uri_scheme_response_new(body->first.get(), body->second));
  webkit_uri_scheme_response_set_status(scheme_response.get(), static_cast<guint>(response.status), nullptr);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : response.headers) {
    // A bad header is left out and the rest of the response still goes out.
    if (name.empty() || !valid_header_text(name) || !valid_header_text(value)) {
      log::warn(LOG_TARGET, "scheme: dropped an invalid response header");
      continue;
    }
    // WebKit takes the MIME type from its own property, so Content-Type is set there as well as
    // among the headers. The comparison ignores case, since handlers may write "content-type".
    if (g_ascii_strcasecmp(name.c_str(), "Content-Type") == 0) {
      webkit_uri_scheme_response_set_content_type(scheme_response.get(), value.c_str());
    }
    // Append, not replace, so a name that occurs twice is sent twice.
    soup_message_headers_append(headers, name.c_str(), value.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(scheme_response.get(), headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, scheme_response.get());
}

// Entry point for all registered schemes; `data` tells which route was hit. The request is wrapped
// before anything else, so every way out of here either responds or ends in the destructor of
// `PendingRequest`.
void on_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* route = static_cast<SchemeRoute*>(data);
  auto pending = make_main_thread_shared<PendingRequest>(request);
  SchemeResponder responder([pending](SchemeResponse response) {
    // The queued closure holds its own share of `pending`, so the request survives until `finish`
    // has run even if the handler drops its responder at once.
    run_on_main([pending, response = std::move(response)] { finish(*pending, response); });
  });
  SchemeRequest read = read_request(request);
  // Needs the headers, so it comes after the read and before `read` is moved into the handler.
  if (route->app_pages_only && !requested_by_app_page(read.headers, view_uri(request), APP_ORIGIN)) {
    log::warn(LOG_TARGET, "scheme: refused a request from a page outside the app");
    responder.respond(SchemeResponse{.status = 404, .headers = {{"Content-Type", "text/plain"}}, .body = "not found"});
    return;
  }
  // An exception must not unwind into WebKit's C code, which called this function. The details go
  // to the log and the page gets a plain 500.
  try {
    route->handler(route->shell->app, std::move(read), responder);
  } catch (const std::exception& e) {
    log::error(LOG_TARGET, "scheme: handler failed: {}", e.what());
    responder.respond(SchemeResponse{.status = 500, .headers = {{"Content-Type", "text/plain"}}, .body = "error"});
  }
}

}  // namespace

// Called while the web context is being created, before pages load. Each route keeps the address
// of `shell`, so the shell must not move afterwards.
void register_schemes(Shell& shell) {
  WebKitWebContext* context = shell.web_context.get();
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  auto add = [&](const std::string& name, SchemeHandler handler, bool app_pages_only) {
    webkit_web_context_register_uri_scheme(context, name.c_str(), on_request,
                                           new SchemeRoute{&shell, std::move(handler), app_pages_only},
                                           [](gpointer route) { delete static_cast<SchemeRoute*>(route); });
    webkit_security_manager_register_uri_scheme_as_secure(security, name.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, name.c_str());
  };
  add(std::string(APP_SCHEME), asset_scheme_handler(shell), false);
  // The handler is copied into its route, so later changes to `shell.schemes` have no effect on
  // the context.
  for (const auto& scheme : shell.schemes) add(scheme.name, scheme.handler, scheme.app_pages_only);
}

}  // namespace tamri::framework::gtk
