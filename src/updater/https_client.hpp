// HTTPS requests of the updater (libcurl): https only, redirects only to https, the server's
// certificate checked against the system's trusted roots or the given CA bundle, a time-out for the
// whole request. A status of 400 or more is an error. Messages never carry URL user info.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "base/result.hpp"

namespace tamri::updater {

class HttpsClient {
 public:
  // `user_agent`: the User-Agent header of every request.
  explicit HttpsClient(std::optional<std::filesystem::path> ca_bundle, std::string user_agent);

  // The body of a GET request.
  Result<std::string> get(const std::string& url, std::chrono::milliseconds timeout) const;

  // Called for every received chunk with its length and the size the server announced (none when
  // it announced none).
  using ChunkCallback = std::function<void(std::uint64_t length, std::optional<std::uint64_t> total)>;
  // The body of a GET request, reporting each chunk as it arrives.
  Result<std::string> download(const std::string& url, std::chrono::milliseconds timeout,
                               const ChunkCallback& on_chunk) const;

 private:
  std::optional<std::filesystem::path> ca_bundle_;
  std::string user_agent_;
};

}  // namespace tamri::updater
