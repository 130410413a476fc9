// The loopback listener of the browser sign-in: it waits on 127.0.0.1 for the provider's redirect,
// answers the browser with a small page and hands back the redirect's code, state and error.
//
// `authorize` checks that the authorization URL is https, binds the listener, opens the URL through the
// opener and waits, under one deadline counted from the opening, for a request whose query carries
// `code` or `error`. Connections are served side by side, so a socket that a browser opens and never
// uses does not hold up the real redirect: a connection that sends nothing for the idle time-out is
// closed, and when every slot is taken a new connection makes the one idle the longest give way, so no
// number of silent sockets can keep the redirect out. The listener is bound to 127.0.0.1 only (never a setting)
// and is closed when `authorize` returns, on every path. Neither the code, the state nor the URL is
// ever logged.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "framework/opener.hpp"

namespace tamri::sign_in {

// The listener's log records keep the target they have always had, so log readers find them.
inline constexpr std::string_view LOG_TARGET = "tamri_desktop_lib::commands::oauth";

inline constexpr std::string_view LOOPBACK_HOST = "127.0.0.1";
inline constexpr std::uint16_t LOOPBACK_PORT = 44567;
inline constexpr long long SIGN_IN_TIMEOUT_SECS = 300;
inline constexpr std::size_t REDIRECT_READ_CHUNK = 1024;
inline constexpr std::size_t REDIRECT_MAX_REQUEST_BYTES = 8192;

// The listener's tunables. The application uses the defaults; a host may register its own value as
// managed state (tests do, for another port and short deadlines).
struct LoopbackSettings {
  std::uint16_t port = LOOPBACK_PORT;
  // One deadline for the whole wait, counted from the moment the browser was opened.
  std::chrono::milliseconds sign_in_timeout = std::chrono::seconds(SIGN_IN_TIMEOUT_SECS);
  // Connections served at the same time; a new one beyond them closes the one idle the longest.
  std::size_t max_open_connections = 16;
  // A connection that sends nothing for this long is closed without a reply.
  std::chrono::milliseconds idle_timeout = std::chrono::seconds(5);
};

// What the redirect carried; at least one of code and error is present.
struct OAuthLoopbackResult {
  std::optional<std::string> code;
  std::optional<std::string> state;
  std::optional<std::string> error;

  bool operator==(const OAuthLoopbackResult&) const = default;
};

// {"code":..,"state":..,"error":..}, each a string or null, in this order.
std::string to_json(const OAuthLoopbackResult& result);

// "http://127.0.0.1:44567/auth/callback/{provider}"; the provider must be non-empty ASCII a-z and 0-9,
// else "unsupported OAuth provider: {provider}".
Result<std::string> loopback_redirect_uri(std::string_view provider);

// Percent-decodes one query value ('+' is a space; a '%' without two hex digits stays), then reads
// the bytes as UTF-8 with U+FFFD for every invalid sequence.
std::string percent_decode_component(std::string_view bytes);

// The result carried by the query of the request line's target, if it has `code` or `error`.
std::optional<OAuthLoopbackResult> parse_redirect_request(std::string_view request_text);

// The whole HTTP reply for a request: the sign-in page (signed in, or not completed when the result
// has an error) in a 200, or an empty 404 when there is no result.
std::string redirect_reply(const std::optional<OAuthLoopbackResult>& result);

// The HTML page sent back to the browser.
std::string reply_page(bool signed_in);

// Runs one sign-in wait; fails with the command's message.
Result<OAuthLoopbackResult> authorize(std::string_view auth_url, framework::Opener& opener,
                                      const LoopbackSettings& settings = {});

}  // namespace tamri::sign_in
