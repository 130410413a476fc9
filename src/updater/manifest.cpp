/*
 * Turns the manifest's JSON text into a ReleaseManifest and names the platform key of this build.
 * Parsing goes in two steps: the first field table fills a RawManifest in which platforms stays a
 * JSON value, then the version is parsed and each platform entry is read with the second table.
 * The first problem ends the parse, so one bad entry rejects the whole manifest, even when it
 * belongs to another platform.
 */
#include "updater/manifest.hpp"

#include "json/reader.hpp"

namespace tamri::updater {
namespace {

struct RawManifest {
  std::string version;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  json::Value platforms;
};

constexpr std::array<json::Field<RawManifest>, 4> MANIFEST_FIELDS = {{
    {"version", true, json::string_field<RawManifest, &RawManifest::version>},
    {"notes", false, json::opt_string_field<RawManifest, &RawManifest::notes>},
    {"pub_date", false, json::opt_string_field<RawManifest, &RawManifest::pub_date>},
    {"platforms", true, json::value_field<RawManifest, &RawManifest::platforms>},
}};

constexpr std::array<json::Field<PlatformEntry>, 2> ENTRY_FIELDS = {{
    {"url", true, json::string_field<PlatformEntry, &PlatformEntry::url>},
    {"signature", true, json::string_field<PlatformEntry, &PlatformEntry::signature>},
}};

// Fixed by the compiler's target, not by the machine at run time: a 32-bit x86 build asks for i686
// on a 64-bit system too.
constexpr std::string_view ARCH =
#if defined(__x86_64__)
    "x86_64";
#elif defined(__aarch64__)
    "aarch64";
#elif defined(__i386__)
    "i686";
#elif defined(__arm__)
    "armv7";
#else
#error "unsupported architecture for the updater"
#endif

}  // namespace

Result<ReleaseManifest> ReleaseManifest::parse(std::string_view text) {
  const auto bad = [](std::string_view why) { return fail("invalid release manifest: " + std::string(why)); };
  const auto value = json::parse(text);
  if (!value) return bad("not JSON");
  if (!value->is_object()) return bad(json::invalid_type(*value, "struct ReleaseManifest"));
  auto raw = json::read_record(*value, "ReleaseManifest", MANIFEST_FIELDS);
  if (!raw) return bad(raw.error());
  if (!raw->platforms.is_object()) return bad("platforms: " + json::invalid_type(raw->platforms, "a map"));

  ReleaseManifest m;
  auto version = SemVer::parse(raw->version);
  if (!version) return bad(version.error().message);
  m.version_text = raw->version;
  m.version = std::move(*version);
  m.notes = std::move(raw->notes);
  m.pub_date = std::move(raw->pub_date);
  for (const auto& [key, item] : raw->platforms.items()) {
    auto entry = json::read_record(item, "PlatformEntry", ENTRY_FIELDS);
    // The key leads to the faulty entry: the text starts "invalid release manifest:
    // platforms.linux-x86_64-deb: " when that one is bad.
    if (!entry) return bad("platforms." + key + ": " + entry.error());
    m.platforms.emplace(key, std::move(*entry));
  }
  return m;
}

std::string platform_key(BundleType bundle) {
  // Whatever is neither AppImage nor Deb becomes "rpm", so a new bundle type needs its own branch
  // here.
  const char* kind = bundle == BundleType::AppImage ? "appimage" : bundle == BundleType::Deb ? "deb" : "rpm";
  return "linux-" + std::string(ARCH) + "-" + kind;
}

}  // namespace tamri::updater
