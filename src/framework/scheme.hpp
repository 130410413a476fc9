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

}  // namespace tamri::framework
