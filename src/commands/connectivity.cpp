/*
 * Stores the server URL the user gives and probes whether a server answers. Setting trims the text
 * and refuses an empty result before touching the shared state. The probe takes its URL as an
 * argument and does not read that state; its failures become a log line and false. URLs are
 * redacted before they are logged.
 */
#include "commands/connectivity.hpp"

#include "base/log.hpp"
#include "base/url_text.hpp"
#include "commands/command_support.hpp"
#include "sync_engine/server_url.hpp"
#include "json/writer.hpp"
#include "sync_engine/health_probe.hpp"

namespace tamri::commands {
namespace {

constexpr std::string_view TARGET = "tamri_desktop_lib::commands::connectivity";

// U+200B, the zero width space, is not in this set and so is not trimmed.
bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Decodes the code point that starts at `i` (valid UTF-8 is given); returns it and its length.
std::pair<char32_t, std::size_t> decode_at(std::string_view s, std::size_t i) {
  const auto b = static_cast<unsigned char>(s[i]);
  if (b < 0x80) return {b, 1};
  std::size_t len = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
  // The mask keeps the lead byte's payload bits: 0x1F, 0x0F or 0x07 for lengths 2, 3 and 4. E3 80
  // 80 thus starts as 3 and ends as U+3000.
  char32_t c = b & (0x3F >> (len - 1));
  for (std::size_t k = 1; k < len && i + k < s.size(); ++k)
    c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  return {c, len};
}

// The start of the code point that ends just before `end`.
std::size_t previous_start(std::string_view s, std::size_t end) {
  // Needs end above 0, or the subtraction wraps; the trimming loop ensures it by running only
  // while end exceeds begin.
  std::size_t i = end - 1;
  while (i > 0 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) --i;
  return i;
}

}  // namespace

// The result is a view into the argument, so it must not outlive that text. Text of white space
// alone gives an empty view, as begin has already reached the end.
std::string_view trim_unicode_whitespace(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    auto [c, len] = decode_at(text, begin);
    if (!is_white_space(c)) break;
    begin += len;
  }
  std::size_t end = text.size();
  while (end > begin) {
    const std::size_t start = previous_start(text, end);
    if (!is_white_space(decode_at(text, start).first)) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

bool check_server_reachable(std::string_view server_url, std::chrono::milliseconds timeout) {
  auto client = sync_engine::HealthProbe::build(timeout);
  if (!client) {
    log::error(TARGET, "connectivity: failed to build HTTP client: {}", client.error().message);
    return false;
  }
  const std::string url = sync_engine::health_url(server_url);
  const auto outcome = client->get(url);
  switch (outcome.kind) {
    case sync_engine::ProbeOutcome::Kind::Reachable: return true;
    case sync_engine::ProbeOutcome::Kind::Status:
      log::warn(TARGET, "connectivity: {} returned HTTP {}", redact_url(url), sync_engine::status_text(outcome.status));
      return false;
    case sync_engine::ProbeOutcome::Kind::Failed:
      log::warn(TARGET, "connectivity: request to {} failed: {}", redact_url(url), outcome.error);
      return false;
  }
  return false;
}

namespace {

void set_server_url(Call& c, ServerUrlState& state, const std::string& server_url) {
  const std::string trimmed(trim_unicode_whitespace(server_url));
  // Rejecting before the state is set leaves the earlier URL in place.
  if (trimmed.empty()) return c.reject("server_url cannot be empty");
  log::info(TARGET, "connectivity: server URL set to {}", redact_url(trimmed));
  state.set(trimmed);
  c.resolve_null();
}

// Runs on a worker of the shared runtime.
void check_server_reachable_task(Call& c, const std::string& server_url) {
  // An unreachable server is a normal answer, "false" as JSON text, and not a rejected call.
  c.resolve(check_server_reachable(server_url, CONNECTIVITY_TIMEOUT) ? "true" : "false");
}

constexpr CommandEntry COMMANDS[] = {
    {"set_server_url", command<set_server_url, State<ServerUrlState, "state">, Str<"server_url">>},
    {"check_server_reachable", command<check_server_reachable_task, Str<"server_url">>, true},
};

}  // namespace

// The span stays valid for the whole run because the table has static storage.
std::span<const CommandEntry> connectivity_commands() { return COMMANDS; }

}  // namespace tamri::commands
