// The updater: checks the release manifest, downloads the package for the running bundle type,
// verifies its minisign signature and installs it.
//
// Used in this order: an `UpdaterBuilder` from the settings and options, `timeout` for the check,
// optionally `endpoints` to replace the configured ones, `build`, `check`; on an update, its
// `set_timeout` for the download, then `download_and_install`. Endpoints and package URLs must be
// https; the builder refuses others with "The configured updater endpoint must use a secure protocol
// like `https`.".
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "updater/https_client.hpp"
#include "updater/minisign.hpp"
#include "base/semver.hpp"
#include "updater/settings.hpp"
#include "updater/url.hpp"

namespace tamri::updater {

inline constexpr std::string_view INSECURE_ENDPOINT_MESSAGE =
    "The configured updater endpoint must use a secure protocol like `https`.";

class Update {
 public:
  std::string current_version;
  std::string version;  // the version the manifest offers
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  std::string download_url;
  std::string signature;  // base64 of the package's .minisig file
  Bundle bundle;

  void set_timeout(std::chrono::milliseconds timeout) { timeout_ = timeout; }

  // Downloads the package (reporting each chunk), calls `on_finished` once all of it is received,
  // verifies the signature of the received bytes and installs exactly those bytes.
  Result<void> download_and_install(const HttpsClient::ChunkCallback& on_chunk,
                                    const std::function<void()>& on_finished) const;

 private:
  friend class Updater;
  MinisignPublicKey key_;
  UpdaterOptions options_;
  std::chrono::milliseconds timeout_{std::chrono::seconds(600)};
};

class Updater {
 public:
  // None when the manifest's version is not newer than the running one.
  Result<std::optional<Update>> check() const;

 private:
  friend class UpdaterBuilder;
  std::vector<Url> endpoints_;
  MinisignPublicKey key_;
  SemVer current_;
  UpdaterOptions options_;
  std::chrono::milliseconds timeout_{std::chrono::seconds(30)};
};

class UpdaterBuilder {
 public:
  UpdaterBuilder(UpdaterSettings settings, UpdaterOptions options)
      : settings_(std::move(settings)), options_(std::move(options)) {}

  UpdaterBuilder& timeout(std::chrono::milliseconds t) {
    timeout_ = t;
    return *this;
  }
  // Replaces the configured endpoints; refuses any that is not https.
  Result<void> endpoints(const std::vector<Url>& urls);
  Result<Updater> build() const;

 private:
  UpdaterSettings settings_;
  UpdaterOptions options_;
  std::chrono::milliseconds timeout_{std::chrono::seconds(30)};
};

}  // namespace tamri::updater
