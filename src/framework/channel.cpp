/*
 * Carries invocations from the page to native code and answers and events back as text. The init
 * script gives the page an invoke function that posts a JSON message holding the launch key.
 * Acceptance compares the page's origin first, then tries a quick in-place reading and falls back
 * to a full parse whenever that reading gives no request, so error texts after the origin check
 * come from one place. The answer text is what the script's invoke unpacks, and event scripts call
 * back through the callback ids the same script handed out.
 */
#include "framework/channel.hpp"

#include "framework/ipc_key.hpp"
#include "json/fast.hpp"
#include "json/reader.hpp"

namespace tamri::framework {
namespace {

// A template: each @NAME@ mark is replaced by a quoted literal in channel_init_script, so the
// marks stand here without quotes. postMessage and the JSON functions are captured when the script
// runs, so a page that later reassigns them does not change invoke. The first check makes a second
// run harmless, as the property cannot be redefined. A once entry is deleted before its callback
// runs, so a callback that triggers its own id again finds nothing.
constexpr std::string_view BRIDGE_SCRIPT = R"JS((function () {
  "use strict";
  if (window.__TAMRI_INTERNALS__) return;
  var handlers = window.webkit && window.webkit.messageHandlers;
  var channel = handlers && handlers[@HANDLER@];
  if (!channel) return;
  var post = channel.postMessage.bind(channel);
  var stringify = JSON.stringify;
  var parse = JSON.parse;
  var key = @KEY@;
  var callbacks = new Map();
  var nextCallback = 1;
  function bytesOf(args) {
    if (args instanceof ArrayBuffer) return Array.from(new Uint8Array(args));
    if (ArrayBuffer.isView(args)) return Array.from(new Uint8Array(args.buffer, args.byteOffset, args.byteLength));
    return null;
  }
  function invoke(cmd, args) {
    var message = { cmd: String(cmd), key: key };
    var bytes = bytesOf(args);
    if (bytes) message.bytes = bytes;
    else message.args = args === undefined ? {} : args;
    var text;
    try {
      text = stringify(message);
    } catch (error) {
      return Promise.reject(String(error));
    }
    return post(text).then(
      function (reply) {
        var answer = parse(reply);
        if (Object.prototype.hasOwnProperty.call(answer, "ok")) return answer.ok;
        throw answer.err;
      },
      function (error) {
        throw error && error.message ? error.message : String(error);
      }
    );
  }
  function transformCallback(callback, once) {
    var id = nextCallback++;
    callbacks.set(id, { callback: callback, once: !!once });
    return id;
  }
  function unregisterCallback(id) {
    callbacks.delete(id);
  }
  function runCallback(id, data) {
    var entry = callbacks.get(id);
    if (!entry) return;
    if (entry.once) callbacks.delete(id);
    entry.callback(data);
  }
  Object.defineProperty(window, "__TAMRI_INTERNALS__", {
    value: Object.freeze({
      invoke: invoke,
      transformCallback: transformCallback,
      unregisterCallback: unregisterCallback,
      runCallback: runCallback,
      metadata: Object.freeze({ currentWindow: Object.freeze({ label: @LABEL@ }) })
    }),
    enumerable: false,
    configurable: false,
    writable: false
  });
})();
)JS";

// The search resumes after the inserted text, so a replacement that contains the mark itself is
// not expanded again and the loop ends. `from` must not be empty, since an empty mark matches
// everywhere.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (auto pos = text.find(from); pos != std::string::npos; pos = text.find(from, pos + to.size())) {
    text.replace(pos, from.size(), to);
  }
}

}  // namespace

bool is_on_origin(std::string_view uri, std::string_view origin) {
  if (!uri.starts_with(origin)) return false;
  if (uri.size() == origin.size()) return true;
  const char next = uri[origin.size()];
  return next == '/' || next == '?' || next == '#';
}

namespace {

// The envelope read in place: the command, the key, the raw bytes or the arguments' text (checked
// later, as the command takes them). None when the fast reading is not sure of the message.
std::optional<ChannelRequest> accept_in_place(const std::shared_ptr<const std::string>& text,
                                              std::string_view expected_key) {
  std::optional<std::string> cmd, key;
  std::optional<std::string_view> args;
  std::optional<Bytes> bytes;
  const bool read = json::read_in_place(*text, 128, [&](json::FastValue& root) {
    return json::fast_members(root, [&](std::string_view name, json::FastValue& value) {
      if (name == "cmd" || name == "key") {
        auto& slot = name == "cmd" ? cmd : key;
        // A second "cmd" or "key" finds its slot filled and ends the quick reading, which leaves
        // repeated names to the full parse.
        return !slot && json::fast_string(value, slot.emplace());
      }
      if (name == "args") {
        std::string_view span;
        // The span points into the message's text and is not copied, so it is usable only while
        // that text lives.
        if (args || !json::fast_span(value, span)) return false;
        args = span;
        return true;
      }
      if (name == "bytes") {
        if (bytes) return false;
        auto& data = bytes.emplace();
        return json::fast_elements(value, [&](json::FastValue& b) {
          std::uint64_t n = 0;
          // `get` returns an error code, true on failure, so negative numbers, fractions and
          // non-numbers stop the reading here, as does 256.
          if (b.value.get_uint64().get(n) || n > 255) return false;
          data.push_back(static_cast<std::uint8_t>(n));
          return true;
        });
      }
      // Members with other names are ignored, but their values still have to pass the check.
      return json::fast_check(value);
    });
  });
  // Arguments beside bytes would still have to be checked: left to the checked reading.
  if (!read || !cmd || !key || !keys_equal(*key, expected_key) || (bytes && args)) return std::nullopt;
  ChannelRequest request;
  request.command = std::move(*cmd);
  if (bytes) {
    request.payload = std::move(*bytes);
  } else if (args) {
    // The shared text goes along with the span, which is a view into it.
    request.payload = Arguments(text, *args).nested(1).refused_with(std::string(MALFORMED_MESSAGE));
  }
  return request;
}

}  // namespace

Result<ChannelRequest> accept_channel_message(std::string message, std::string_view expected_key,
                                              std::string_view page_uri, std::string_view app_origin) {
  if (!is_on_origin(page_uri, app_origin)) return fail("invocation refused: the page is not the app's own");
  // The extra capacity is for the in-place reader, which may look past the last character. It is
  // reserved now because the string becomes const on the next line and cannot grow afterwards.
  message.reserve(message.size() + json::TEXT_PADDING);
  const auto text = std::make_shared<const std::string>(std::move(message));
  if (auto request = accept_in_place(text, expected_key)) return std::move(*request);

  // The checked reading decides every refusal.
  auto parsed = json::parse(*text);
  if (!parsed || !parsed->is_object()) return fail(std::string(MALFORMED_MESSAGE));
  Value& envelope = *parsed;
  auto key = envelope.find("key");
  // The key is compared before the command is looked at, so a message with a wrong key gets the
  // key error even when its command is missing too.
  if (key == envelope.end() || !key->is_string() || !keys_equal(key->get_ref<const std::string&>(), expected_key)) {
    return fail("invocation refused: invalid message channel key");
  }
  auto cmd = envelope.find("cmd");
  if (cmd == envelope.end() || !cmd->is_string()) return fail(std::string(MALFORMED_MESSAGE));
  ChannelRequest request;
  request.command = cmd->get<std::string>();
  // When a message has both members, the bytes win and "args" is ignored. With neither, the
  // payload keeps its default value.
  if (auto bytes = envelope.find("bytes"); bytes != envelope.end()) {
    if (!bytes->is_array()) return fail(std::string(MALFORMED_MESSAGE));
    Bytes data;
    data.reserve(bytes->size());
    for (const auto& b : *bytes) {
      // The type test comes first, so -1 and 1.5 are refused before the conversion; 255 is the
      // largest value taken.
      if (!b.is_number_unsigned() || b.get<std::uint64_t>() > 255) return fail(std::string(MALFORMED_MESSAGE));
      data.push_back(static_cast<std::uint8_t>(b.get<std::uint64_t>()));
    }
    request.payload = std::move(data);
  } else if (auto args = envelope.find("args"); args != envelope.end()) {
    request.payload = Arguments(*args);
  }
  return request;
}

std::string channel_reply_text(const Answer& answer) {
  // A successful answer's text must already be JSON, as it is inserted unchanged: 5 gives
  // {"ok":5}. An error is plain text and gets quoted and escaped: no key gives {"err":"no key"}.
  if (answer.ok) return "{\"ok\":" + answer.text + "}";
  std::string out = "{\"err\":";
  json::write_string(out, answer.text);
  out += "}";
  return out;
}

std::string channel_init_script(std::string_view handler_name, std::string_view key, std::string_view window_label) {
  std::string script(BRIDGE_SCRIPT);
  // The key goes in last, so no later replacement can touch its characters.
  replace_all(script, "@HANDLER@", json::quoted(handler_name));
  replace_all(script, "@LABEL@", json::quoted(window_label));
  replace_all(script, "@KEY@", json::quoted(key));
  return script;
}

std::string event_delivery_script(std::string_view event, std::string_view payload_json,
                                  std::span<const EventDelivery> listeners) {
  // A document without the bridge has no callbacks to run, so the script returns at once.
  std::string script = "(function(){var i=window.__TAMRI_INTERNALS__;if(!i)return;var e=";
  script += json::quoted(event);
  script += ";var t=";
  // The payload travels as a string literal and is parsed in the page, so no text of it runs as code.
  script += json::quoted(payload_json);
  script += ";";
  for (const auto& l : listeners) {
    // Each call has its own try, so a listener that throws is logged and the following ones still
    // run. The payload is parsed again for each, so one listener changing its object does not
    // affect the next. An id the page has already dropped is passed over by runCallback.
    script += "try{i.runCallback(" + std::to_string(l.handler) + ",{event:e,id:" + std::to_string(l.event_id) +
              ",payload:JSON.parse(t)})}catch(x){console.error(x)}";
  }
  script += "})();";
  return script;
}

}  // namespace tamri::framework
