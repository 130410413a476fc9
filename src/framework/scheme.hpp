// Requests of a custom URI scheme and the responses the program's handler gives them. The platform layer
// calls the handler on the main thread; the handler answers through the responder exactly once, before
// or after returning.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/unique_fd.hpp"
#include "framework/app.hpp"

namespace tamri::framework {

using Headers = std::vector<std::pair<std::string, std::string>>;

struct SchemeRequest {
  std::string method = "GET";
  std::string uri;
  Headers headers;
  std::vector<std::uint8_t> body;
};

struct SchemeResponse {
  int status = 200;
  Headers headers;
  // The body: these bytes, or, when `file` is set, that file's bytes streamed from disk (from
  // `file_offset`, `file_length` bytes or to the end), so large files are never held in memory.
  // With `opened`, the file is read through that descriptor (the file the handler opened and
  // checked), and `file` only names it.
  std::string body;
  std::optional<std::filesystem::path> file;
  std::shared_ptr<const UniqueFd> opened;
  std::uint64_t file_offset = 0;
  std::optional<std::uint64_t> file_length;
};

class SchemeResponder {
 public:
  using Sink = std::function<void(SchemeResponse)>;
  SchemeResponder() = default;
  explicit SchemeResponder(Sink sink) : sink_(std::make_shared<Sink>(std::move(sink))) {}
  // Answers the request; later calls do nothing.
  void respond(SchemeResponse response) const {
    if (!sink_ || !*sink_) return;
    auto sink = std::move(*sink_);
    *sink_ = nullptr;
    sink(std::move(response));
  }

 private:
  std::shared_ptr<Sink> sink_;
};

using SchemeHandler = std::function<void(const AppHandle& app, SchemeRequest request, SchemeResponder responder)>;

// The origin the app's own pages are served from.
inline constexpr std::string_view APP_ORIGIN = "tamri://localhost";

// Whether a request of a scheme that answers only the app's pages comes from one. The web engine tells
// a scheme handler the request's headers and the view, not the frame: a fetch or an XMLHttpRequest
// (CORS or not) and an image or medium loaded for CORS carry the requesting document's Origin and/or
// Referer, while a plain image, medium or frame load carries neither. So: an Origin, when there is one,
// must be `app_origin` ("null", a sandboxed document, is not); else a Referer, when there is one, must be
// a page of `app_origin`; else the view must be showing a page of `app_origin`. A document of another
// origin framed in the app's page can then read nothing: what it could load without either header is
// answered without a CORS grant for its origin, so its bytes stay out of its reach (it can only show).
bool requested_by_app_page(const Headers& request_headers, std::string_view view_uri, std::string_view app_origin);

}  // namespace tamri::framework
