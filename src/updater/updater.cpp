#include "updater/updater.hpp"

#include "updater/install.hpp"
#include "updater/manifest.hpp"

namespace tamri::updater {
namespace {

Result<void> require_https(const Url& url) {
  if (url.scheme != "https") return fail(std::string(INSECURE_ENDPOINT_MESSAGE));
  return ok();
}

}  // namespace

Result<void> UpdaterBuilder::endpoints(const std::vector<Url>& urls) {
  for (const auto& url : urls) {
    if (auto secure = require_https(url); !secure) return secure;
  }
  settings_.endpoints.clear();
  for (const auto& url : urls) settings_.endpoints.push_back(url.text);
  return ok();
}

Result<Updater> UpdaterBuilder::build() const {
  Updater u;
  if (settings_.endpoints.empty()) return fail("the updater has no endpoint configured");
  for (const auto& text : settings_.endpoints) {
    auto url = Url::parse(text);
    if (!url) return fail("invalid updater endpoint: " + url.error().message);
    if (auto secure = require_https(*url); !secure) return std::unexpected(secure.error());
    u.endpoints_.push_back(std::move(*url));
  }
  auto key = MinisignPublicKey::from_base64_file(settings_.pubkey);
  if (!key) return std::unexpected(key.error());
  auto current = SemVer::parse(options_.current_version);
  if (!current) return std::unexpected(current.error());
  u.key_ = *key;
  u.current_ = std::move(*current);
  u.options_ = options_;
  u.timeout_ = timeout_;
  return u;
}

Result<std::optional<Update>> Updater::check() const {
  const HttpsClient client(options_.ca_bundle, "tamri-desktop/" + options_.current_version);
  // The endpoints are tried in order; the first manifest that reads wins.
  Result<ReleaseManifest> manifest = fail("the updater has no endpoint configured");
  for (const auto& endpoint : endpoints_) {
    auto body = client.get(endpoint.text, timeout_);
    manifest = body ? ReleaseManifest::parse(*body) : std::unexpected(body.error());
    if (manifest) break;
  }
  if (!manifest) return std::unexpected(manifest.error());
  if (manifest->version <= current_) return std::optional<Update>();

  auto bundle = options_.bundle ? options_.bundle : detect_bundle();
  if (!bundle) {
    return fail(
        "cannot update: the running program was not installed from an AppImage, a Debian package or an RPM package");
  }
  const auto key = platform_key(bundle->type);
  const auto entry = manifest->platforms.find(key);
  if (entry == manifest->platforms.end()) return fail("the release manifest has no package for " + key);
  auto url = Url::parse(entry->second.url);
  if (!url) return fail("invalid package URL for " + key + ": " + url.error().message);
  if (url->scheme != "https") return fail("the package URL for " + key + " must use https");

  Update update;
  update.current_version = options_.current_version;
  update.version = manifest->version_text;
  update.notes = manifest->notes;
  update.pub_date = manifest->pub_date;
  update.download_url = url->text;
  update.signature = entry->second.signature;
  update.bundle = *bundle;
  update.key_ = key_;
  update.options_ = options_;
  return std::optional<Update>(std::move(update));
}

Result<void> Update::download_and_install(const HttpsClient::ChunkCallback& on_chunk,
                                          const std::function<void()>& on_finished) const {
  const HttpsClient client(options_.ca_bundle, "tamri-desktop/" + options_.current_version);
  auto bytes = client.download(download_url, timeout_, on_chunk);
  if (!bytes) return std::unexpected(bytes.error());
  if (on_finished) on_finished();
  // The bytes move into the verified package; the installer takes nothing else.
  auto verified = verify_package(std::move(*bytes), signature, key_);
  if (!verified) return std::unexpected(verified.error());
  return install_package(*verified, bundle, options_);
}

}  // namespace tamri::updater
