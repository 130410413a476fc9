/*
 * Parses version text by peeling it from the right: build part first, then pre-release, then the
 * three core numbers, each checked before it is stored. Comparison walks the parsed fields from
 * major down to the pre-release identifiers and stops at the first difference. Pre-release
 * identifiers stay text after parsing, and the comparison relies on parsing having refused leading
 * zeros in the numeric ones.
 */
#include "base/semver.hpp"

#include <charconv>
#include <optional>

namespace tamri {
namespace {

bool all_digits(std::string_view s) {
  return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
}

bool identifier_chars(std::string_view s) {
  return !s.empty() && s.find_first_not_of("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz-") ==
                           std::string_view::npos;
}

// "0" is accepted and "01" is not. Digits too large for 64 bits make from_chars report an error,
// so they give no value instead of a wrapped one.
std::optional<std::uint64_t> number(std::string_view s) {
  if (!all_digits(s) || (s.size() > 1 && s[0] == '0')) return std::nullopt;
  std::uint64_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

// Empty parts are kept, so "a..b" gives "a", "" and "b", and empty text gives one empty part. The
// identifier checks in parse depend on this to refuse doubled or trailing dots.
std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    const auto at = s.find(sep, start);
    parts.push_back(s.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) return parts;
    start = at + 1;
  }
}

}  // namespace

Result<SemVer> SemVer::parse(std::string_view text) {
  const auto bad = [&](std::string_view why) {
    return fail("invalid version `" + std::string(text) + "`: " + std::string(why));
  };
  SemVer v;
  std::string_view rest = text;
  // The build part must go first because it may contain hyphens: in "1.0.0+a-b" the search for '-'
  // would otherwise find a pre-release.
  if (const auto plus = rest.find('+'); plus != std::string_view::npos) {
    for (auto id : split(rest.substr(plus + 1), '.')) {
      if (!identifier_chars(id)) return bad("empty or invalid build identifier");
    }
    v.build = std::string(rest.substr(plus + 1));
    rest = rest.substr(0, plus);
  }
  // Only the first hyphen separates; later ones belong to identifiers, so "1.0.0-x-y.1" gives
  // "x-y" and "1".
  if (const auto dash = rest.find('-'); dash != std::string_view::npos) {
    for (auto id : split(rest.substr(dash + 1), '.')) {
      if (!identifier_chars(id)) return bad("empty or invalid pre-release identifier");
      if (all_digits(id) && id.size() > 1 && id[0] == '0') return bad("leading zero in a pre-release number");
      v.prerelease.emplace_back(id);
    }
    rest = rest.substr(0, dash);
  }
  const auto core = split(rest, '.');
  if (core.size() != 3) return bad("expected MAJOR.MINOR.PATCH");
  std::uint64_t* fields[] = {&v.major, &v.minor, &v.patch};
  for (int i = 0; i < 3; ++i) {
    auto n = number(core[i]);
    if (!n) return bad("version numbers are digits without leading zeros");
    *fields[i] = *n;
  }
  return v;
}

std::strong_ordering SemVer::operator<=>(const SemVer& o) const {
  if (auto c = major <=> o.major; c != 0) return c;
  if (auto c = minor <=> o.minor; c != 0) return c;
  if (auto c = patch <=> o.patch; c != 0) return c;
  // A release ranks above any of its pre-releases.
  if (prerelease.empty() != o.prerelease.empty()) {
    return prerelease.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  }
  for (std::size_t i = 0; i < prerelease.size() && i < o.prerelease.size(); ++i) {
    const auto& a = prerelease[i];
    const auto& b = o.prerelease[i];
    const bool an = all_digits(a), bn = all_digits(b);
    if (an && bn) {
      // Equal-length digit strings without leading zeros compare like their numbers.
      if (auto c = a.size() <=> b.size(); c != 0) return c;
      if (auto c = a <=> b; c != 0) return c;
    } else if (an != bn) {
      return an ? std::strong_ordering::less : std::strong_ordering::greater;  // numbers rank lower
    } else if (auto c = a <=> b; c != 0) {
      return c;
    }
  }
  // All shared identifiers are equal here, so the longer list ranks higher: "1.0.0-alpha" sorts
  // before "1.0.0-alpha.1".
  return prerelease.size() <=> o.prerelease.size();
}

}  // namespace tamri
