// The two ways of reading arguments give the same answers: every input is read in place (the fast path,
// falling back to the checked reader when it is not sure) and by the checked reader alone, and the two
// outcomes must match byte for byte: the values taken (values kept unchecked put in stored form as
// their stores do, a value that is not JSON refusing the call as their commands do), or the one
// rejection message. The same holds for the message envelopes of the window's channel and of the
// harness, checked against the plain parse of the whole message, for the stored form written straight
// from JSON text against the text parsed and written by the general path, and for file contents the
// table decoder of base64 (whole, piece by piece and with each of its kernels) against the exact one.
// The first byte picks what is read; the rest is the text.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "database_cache/records.hpp"
#include "page_cache/favorites.hpp"
#include "page_cache/page_records.hpp"
#include "page_cache/workspaces.hpp"
#include "file_cache/base64.hpp"
#include "framework/call.hpp"
#include "framework/channel.hpp"
#include "framework/ipc_key.hpp"
#include "json/compact.hpp"
#include "json/fast.hpp"
#include "tools/harness_input.hpp"

namespace {

using namespace tamri;
using namespace tamri::framework;
using namespace tamri::page_cache;
using namespace tamri::database_cache;

[[noreturn]] void differ(const std::string& what, const std::string& a, const std::string& b) {
  std::fprintf(stderr, "%s differ:\n  in place: %s\n  checked:  %s\n", what.c_str(), a.c_str(), b.c_str());
  std::abort();
}

// ---- values as comparable text ----

std::string describe(const std::string& s) { return json::quoted(s); }
std::string describe(std::int64_t n) { return std::to_string(n); }
std::string describe(bool b) { return b ? "true" : "false"; }
std::string describe(double d) {
  std::uint64_t bits = 0;
  std::memcpy(&bits, &d, sizeof bits);
  return std::to_string(bits);
}
std::string describe(const json::Value& v) { return json::to_text(v); }
std::string describe(const TextArg& t) { return std::string(t.view()); }
// A value kept unchecked is described by its stored form, as its store writes it.
json::CompactText stored_copy(const json::CompactText& value) {
  std::string scratch;
  const auto stored = value.stored(scratch);
  return json::CompactText::written(stored ? std::string(*stored) : std::string("not JSON"));
}

std::string describe(const PageRecord& p) {
  PageRecord copy = p;
  if (copy.content) copy.content = stored_copy(*copy.content);
  std::string out;
  write_page_record(out, copy);
  return out;
}
std::string describe(const PageSummaryRecord& s) {
  std::string out;
  write_page_summary_record(out, s);
  return out;
}
std::string describe(const PagePatch& p) {
  return json::to_text(page_patch_to_value(p, false)) + (p.content ? std::string(p.content->text()) : "-");
}
std::string describe(const RowRecord& r) {
  RowRecord copy = r;
  copy.cells = stored_copy(copy.cells);
  return record_text(copy);
}
std::string describe(const DatabaseRecord& r) { return record_text(r); }
std::string describe(const PropertyPatch& p) {
  return (p.name ? *p.name : "-") + "|" + (p.type ? *p.type : "-") + "|" + (p.config ? json::to_text(*p.config) : "-");
}
std::string describe(const ViewPatch& p) {
  return (p.name ? *p.name : "-") + "|" + (p.config ? json::to_text(*p.config) : "-");
}
std::string describe(const FavoriteRecord& f) {
  std::string out;
  write_favorite_record(out, f);
  return out;
}
std::string describe(const WorkspaceRecord& w) {
  std::string out;
  write_workspace_record(out, w);
  return out;
}
std::string describe(const UserRecord& u) {
  std::string out;
  write_user_record(out, u);
  return out;
}
template <class T>
std::string describe(const std::optional<T>& v) {
  return v ? "some " + describe(*v) : "none";
}
template <class T>
std::string describe(const std::vector<T>& list) {
  std::string out = "[";
  for (const auto& item : list) out += describe(item) + ",";
  return out + "]";
}
template <class T>
std::string describe(const std::shared_ptr<T>& state) {
  return state ? "state" : "no state";
}

// Whether the values kept unchecked are JSON: the commands that store them refuse the call otherwise.
template <class T>
bool values_are_json(const T&) {
  return true;
}
bool values_are_json(const PageRecord& p) { return content_is_json(p); }
bool values_are_json(const std::vector<PageRecord>& pages) { return contents_are_json(pages); }
bool values_are_json(const RowRecord& r) { return cells_are_json({r}); }
bool values_are_json(const std::vector<RowRecord>& rows) { return cells_are_json(rows); }

// ---- one set of parameters, taken both ways ----

AppHandle& app() {
  static AppHandle handle = [] {
    auto core = std::make_shared<AppCore>();
    core->identifier = "fuzz.arguments";
    core->state.manage(std::make_shared<int>(1));
    return AppHandle(core);
  }();
  return handle;
}

template <class... P>
std::string take_once(std::string_view text, bool in_place) {
  Call::read_in_place_first(in_place);
  std::string answer;
  Invocation inv;
  inv.command = "cmd";
  inv.payload = Arguments(std::string(text)).nested(1);
  inv.responder = Responder([&](Answer a) { answer = (a.ok ? "ok " : "err ") + a.text; });
  Call call(std::move(inv), app());
  auto taken = call.take<P...>();
  if (!taken) return "rejected: " + answer;
  if (!answer.empty()) return "taken and answered: " + answer;
  const bool json = std::apply([](const auto&... v) { return (values_are_json(v) && ...); }, *taken);
  if (!json) {
    call.refuse_arguments();
    return "rejected: " + answer;
  }
  return std::apply([](const auto&... v) { return ((describe(v) + "\n") + ...); }, *taken);
}

template <class... P>
void compare_takes(std::string_view text) {
  const std::string fast = take_once<P...>(text, true);
  const std::string checked = take_once<P...>(text, false);
  Call::read_in_place_first(true);
  if (fast != checked) differ("taken arguments", fast, checked);
}

// ---- envelopes, against the plain parse of the whole message ----

// Arguments the envelope leaves in the text are checked when taken: a command taking none refuses them
// exactly when the whole message would not have parsed, with `refused`.
std::string describe_payload(const std::string& command, const Payload& payload, const std::string& refused) {
  if (const auto* bytes = std::get_if<Bytes>(&payload)) {
    return command + " bytes " + std::string(bytes->begin(), bytes->end());
  }
  auto parsed = std::get<Arguments>(payload).parse();
  return parsed ? command + " args " + json::to_text(*parsed) : refused;
}

constexpr std::string_view KEY = "00000000000000000000";

std::string channel_in_place(std::string_view text) {
  auto request = accept_channel_message(std::string(text), KEY, "tamri://localhost/", "tamri://localhost");
  if (!request) return "refused " + request.error().message;
  return describe_payload(request->command, request->payload, "refused invocation refused: malformed message");
}

// The envelope's checks over the whole message parsed at once, as they read before arguments were read
// in place: the arguments are then part of the message and must parse with it.
std::string channel_checked(std::string_view text) {
  auto parsed = json::parse(text);
  if (!parsed || !parsed->is_object()) return "refused invocation refused: malformed message";
  const json::Value& m = *parsed;
  auto key = m.find("key");
  if (key == m.end() || !key->is_string() || !keys_equal(key->get_ref<const std::string&>(), KEY)) {
    return "refused invocation refused: invalid message channel key";
  }
  auto cmd = m.find("cmd");
  if (cmd == m.end() || !cmd->is_string()) return "refused invocation refused: malformed message";
  if (auto bytes = m.find("bytes"); bytes != m.end()) {
    if (!bytes->is_array()) return "refused invocation refused: malformed message";
    std::string data;
    for (const auto& b : *bytes) {
      if (!b.is_number_unsigned() || b.get<std::uint64_t>() > 255)
        return "refused invocation refused: malformed message";
      data.push_back(static_cast<char>(b.get<std::uint64_t>()));
    }
    return cmd->get<std::string>() + " bytes " + data;
  }
  auto args = m.find("args");
  return cmd->get<std::string>() + " args " + (args != m.end() ? json::to_text(*args) : "{}");
}

std::string harness_in_place(std::string_view text) {
  auto copy = std::make_shared<std::string>();
  copy->reserve(text.size() + json::TEXT_PADDING);
  copy->assign(text);
  auto inv = tools::read_invocation(copy, *copy);
  if (!inv) return "refused";
  return describe_payload(inv->command, inv->payload, "refused");
}

std::string harness_checked(std::string_view text) {
  auto parsed = json::parse(text);
  if (!parsed || !parsed->is_object() || !parsed->contains("cmd") || !(*parsed)["cmd"].is_string()) return "refused";
  const std::string cmd = (*parsed)["cmd"].get<std::string>();
  if (auto b = parsed->find("bytes"); b != parsed->end() && b->is_string())
    return cmd + " bytes " + b->get<std::string>();
  auto args = parsed->find("args");
  return cmd + " args " + (args != parsed->end() ? json::to_text(*args) : "{}");
}

using RowsArg = Arg<"rows", std::vector<RowRecord>, read_row_records, fast_row_records>;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 13) {
    case 0: compare_takes<Str<"s">, OptStr<"o">, I64<"n">, OptF64<"x">, Bool<"b">, Any<"v">, StrView<"t">>(text); break;
    case 1:
      compare_takes<State<int, "state">, Arg<"page", PageRecord, read_page_record, fast_page_record>>(text);
      break;
    case 2:
      compare_takes<Str<"workspace_id">, Arg<"pages", std::vector<PageRecord>, read_page_records, fast_page_records>>(
          text);
      break;
    case 3:
      compare_takes<
          Arg<"summaries", std::vector<PageSummaryRecord>, read_page_summary_records, fast_page_summary_records>>(text);
      break;
    case 4: compare_takes<Str<"page_id">, Arg<"params", PagePatch, read_page_patch, fast_page_patch>>(text); break;
    case 5:
      compare_takes<Str<"database_id">, RowsArg, Arg<"row", RowRecord, read_row_record, fast_row_record>>(text);
      break;
    case 6: compare_takes<Arg<"database", DatabaseRecord, read_database_record, fast_database_record>>(text); break;
    case 7:
      compare_takes<Arg<"property", PropertyPatch, read_property_patch, fast_property_patch>,
                    Arg<"view", ViewPatch, read_view_patch, fast_view_patch>>(text);
      break;
    case 8:
      compare_takes<Arg<"favorites", std::vector<FavoriteRecord>, read_favorite_records, fast_favorite_records>,
                    Arg<"favorite", FavoriteRecord, read_favorite_record, fast_favorite_record>>(text);
      break;
    case 9:
      compare_takes<Arg<"workspaces", std::vector<WorkspaceRecord>, read_workspace_records, fast_workspace_records>,
                    Arg<"user", UserRecord, read_user_record, fast_user_record>>(text);
      break;
    case 10: {
      const std::string fast = channel_in_place(text), checked = channel_checked(text);
      if (fast != checked) differ("channel messages", fast, checked);
      break;
    }
    case 11: {
      const std::string fast = harness_in_place(text), checked = harness_checked(text);
      if (fast != checked) differ("harness lines", fast, checked);
      break;
    }
    default: {
      // File contents: the table decoder and the exact one give the same bytes or the same message.
      const auto fast = file_cache::base64_decode(text), exact = file_cache::base64_decode_exact(text);
      const auto show = [](const Result<std::string>& r) {
        return r ? "ok " + describe(*r) : "err " + r.error().message;
      };
      if (show(fast) != show(exact)) differ("base64 decodings", show(fast), show(exact));
      // Every kernel the processor runs, the vector ones with their blocks of 16 and 32 symbols.
      for (const auto kernel : file_cache::base64_kernels()) {
        const auto with = file_cache::base64_decode_using(kernel, text);
        if (show(with) != show(exact)) {
          differ("base64 decodings (kernel " + std::to_string(static_cast<int>(kernel)) + ")", show(with), show(exact));
        }
      }
      // Decoded piece by piece (small pieces, so that long inputs cross many): the same bytes or message.
      std::string joined;
      const auto each = file_cache::base64_decode_each(
          text,
          [&](std::string_view piece) {
            joined.append(piece);
            return ok();
          },
          3 * (1 + data[0] % 7));
      const std::string pieces = each ? "ok " + describe(joined) : "err " + each.error().message;
      if (pieces != show(fast)) differ("base64 decodings in pieces", pieces, show(fast));
      // The stored form straight from the text, when the direct writer takes it on, and always through
      // stored_form, against the general parser and writer (none when the text does not parse).
      const auto parsed = json::parse(text, 16);
      const std::string general = parsed ? json::to_text(*parsed) : "not JSON";
      std::string direct;
      if (json::write_stored_form(text, 16, direct) && direct != general) differ("stored forms", direct, general);
      std::string scratch;
      const auto stored = json::stored_form(text, 16, scratch);
      const std::string through = stored ? std::string(*stored) : "not JSON";
      if (through != general) differ("stored forms", through, general);
      break;
    }
  }
  return 0;
}
