// The message channel between the app's page and the native side, apart from the platform: the script
// that installs the page's bridge, the message it posts, the checks every message passes before it is
// dispatched, the answer text it gets back and the script that delivers events to its listeners.
//
// The bridge is installed only in the top frame of the app's own origin and holds the launch's key;
// a message is accepted only while the web view shows a page of the app's origin and only with that
// key, so pages of other origins and frames that did not get the bridge are refused before dispatch.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "framework/invocation.hpp"

namespace tamri::framework {

// One posted message: {"cmd": NAME, "key": KEY, "args": VALUE} or {"cmd", "key", "bytes": [0..255]}.
struct ChannelRequest {
  std::string command;
  Payload payload;
};

// True when the URI is on the origin ("tamri://localhost"): the origin itself, or followed by "/",
// "?" or "#".
bool is_on_origin(std::string_view uri, std::string_view origin);

// Accepts a message posted while the web view shows `page_uri`; refuses it when the page is not on
// `app_origin`, when the key is not `expected_key`, or when the text is not a message. The request's
// arguments stay in the message's text, checked as the command takes them.
Result<ChannelRequest> accept_channel_message(std::string message, std::string_view expected_key,
                                              std::string_view page_uri, std::string_view app_origin);

// The reply to a message: {"ok": VALUE} or {"err": "MESSAGE"}.
std::string channel_reply_text(const Answer& answer);

// The page's bridge: window.__TAMRI_INTERNALS__ with invoke(cmd, args), transformCallback(fn, once),
// unregisterCallback(id), runCallback(id, data) and metadata.currentWindow.label.
std::string channel_init_script(std::string_view handler_name, std::string_view key, std::string_view window_label);

struct EventDelivery {
  std::uint64_t event_id;  // the listener's id, as answered to its listen
  std::int64_t handler;    // the page's callback id
};

// Calls each listener's callback with {event, id, payload}; `payload_json` is JSON text.
std::string event_delivery_script(std::string_view event, std::string_view payload_json,
                                  std::span<const EventDelivery> listeners);

}  // namespace tamri::framework
