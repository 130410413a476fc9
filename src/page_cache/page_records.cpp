/*
 * Turns page records, summaries and patches from JSON arguments or database rows into structs, and
 * back into JSON text. The field lists come from the same tables that map the columns, so one
 * declaration fixes JSON keys, column order and answer order. Arguments have a checked reader and
 * an in-place one over the same list. Rows take two routes: a record that owns its content, or
 * answer text appended directly, where content already in compact form skips the parse.
 */
#include "page_cache/page_records.hpp"

#include <algorithm>
#include <array>

#include "db/record_fields.hpp"
#include "json/fast.hpp"

namespace tamri::page_cache {
namespace {

using json::Field;
using json::field;
using json::Value;

// Both page readers, checked and in place, share this list, so a field added to the table reaches
// them together.
constexpr auto PAGE_FIELDS = db::json_fields(PAGE_TABLE);
constexpr auto SUMMARY_FIELDS = db::json_fields(PAGE_SUMMARY_TABLE);
// Counting from 0, content follows id, workspace_id, parent_id, title, icon and cover_image, which
// makes it 6. Moving a column without changing the constant stops the build here instead of
// letting the mappers read another column as content.
static_assert(PAGE_TABLE.names()[PAGE_CONTENT_COLUMN] == "content");

using P = PagePatch;
// Patches have no table behind them, so this list is kept by hand: a new patch member needs an
// entry here, a larger array size and a line in page_patch_to_value.
const std::array<Field<P>, 8> PATCH_FIELDS = {{
    field<&P::title>("title"),
    field<&P::icon>("icon"),
    field<&P::cover_image>("cover_image"),
    field<&P::content>("content"),
    field<&P::position>("position"),
    field<&P::page_width>("page_width"),
    field<&P::parent_id>("parent_id"),
    field<&P::clear_parent>("clear_parent"),
}};

}  // namespace

json::Read<PageRecord> read_page_record(const Value& v) { return json::read_record(v, "PageRecord", PAGE_FIELDS); }

bool fast_page_record(json::FastValue& v, PageRecord& out) { return json::fast_record(v, PAGE_FIELDS, out); }

// A page without content passes. The stored form is built in the scratch buffer only to learn
// whether it exists, then dropped.
bool content_is_json(const PageRecord& page) {
  std::string scratch;
  return !page.content || page.content->stored(scratch).has_value();
}

// Stops at the first page that fails; an empty list passes.
bool contents_are_json(const std::vector<PageRecord>& pages) {
  return std::all_of(pages.begin(), pages.end(), content_is_json);
}

json::Read<std::vector<PageRecord>> read_page_records(const Value& v) {
  return json::read_list<PageRecord>(v, read_page_record);
}

bool fast_page_records(json::FastValue& v, std::vector<PageRecord>& out) {
  return json::fast_list(v, out, fast_page_record);
}

json::Read<PageSummaryRecord> read_page_summary_record(const Value& v) {
  return json::read_record(v, "PageSummaryRecord", SUMMARY_FIELDS);
}

json::Read<std::vector<PageSummaryRecord>> read_page_summary_records(const Value& v) {
  return json::read_list<PageSummaryRecord>(v, read_page_summary_record);
}

bool fast_page_summary_records(json::FastValue& v, std::vector<PageSummaryRecord>& out) {
  return json::fast_list(v, out, [](json::FastValue& item, PageSummaryRecord& summary) {
    return json::fast_record(item, SUMMARY_FIELDS, summary);
  });
}

json::Read<PagePatch> read_page_patch(const Value& v) { return json::read_record(v, "PagePatch", PATCH_FIELDS); }

bool fast_page_patch(json::FastValue& v, PagePatch& out) { return json::fast_record(v, PATCH_FIELDS, out); }

void write_page_record(std::string& out, const PageRecord& page) { PAGE_TABLE.write(out, page); }

void write_page_summary_record(std::string& out, const PageSummaryRecord& summary) {
  PAGE_SUMMARY_TABLE.write(out, summary);
}

// A present but empty string is still written, since only presence is tested. With with_content
// false, a patch of title "A" and content gives {"title":"A"}, and one of content alone gives {},
// which is how a caller can tell that nothing else changed.
Value page_patch_to_value(const PagePatch& patch, bool with_content) {
  Value out = Value::object();
  if (patch.title) out["title"] = *patch.title;
  if (patch.icon) out["icon"] = *patch.icon;
  if (patch.cover_image) out["cover_image"] = *patch.cover_image;
  if (patch.content && with_content) out["content"] = json::parse_json_or_empty_object(patch.content->text());
  if (patch.position) out["position"] = *patch.position;  // the writer turns a non-finite double into null
  if (patch.page_width) out["page_width"] = *patch.page_width;
  if (patch.parent_id) out["parent_id"] = *patch.parent_id;
  if (patch.clear_parent) out["clear_parent"] = *patch.clear_parent;
  return out;
}

std::string content_answer_text(std::string_view stored) { return json::compact_or_empty_object(stored); }

namespace {

// Every column but content, which the callers read first.
Result<void> fill_page_columns(const db::Row& row, PageRecord& r) { return PAGE_TABLE.read_row(row, r); }

}  // namespace

// Content is read ahead of the other columns, so its error is the one reported when several are
// bad; append_page_answer keeps the same order.
Result<PageRecord> page_record_from_row(const db::Row& row) {
  auto content = row.opt_text(PAGE_CONTENT_COLUMN);
  if (!content) return std::unexpected(content.error());
  PageRecord r;
  // A NULL column becomes {}, so a record built from a row always has content, unlike one read
  // from an argument.
  r.content = json::CompactText::written(*content ? content_answer_text(**content) : std::string("{}"));
  if (auto filled = fill_page_columns(row, r); !filled) return std::unexpected(filled.error());
  return r;
}

Result<void> append_page_answer(const db::Row& row, std::string& out) {
  std::string_view content_json = "{}";
  std::string converted;
  if (!row.is_null(PAGE_CONTENT_COLUMN)) {
    // Compact stored text is valid UTF-8 and reads back as itself; anything else takes the checked read
    // (with its column errors) and the parse-and-write round trip.
    const std::string_view stored = row.text_view(PAGE_CONTENT_COLUMN).value_or(std::string_view());
    // A failed view became empty text above, so it also lands in the else branch, where the
    // checked read reports the error.
    if (!stored.empty() && json::is_compact_canonical(stored)) {
      content_json = stored;
    } else {
      auto text = row.opt_text(PAGE_CONTENT_COLUMN);
      if (!text) return std::unexpected(text.error());
      converted = json::to_text(json::parse_json_or_empty_object(**text));
      content_json = converted;
    }
  }
  PageRecord r;
  if (auto filled = fill_page_columns(row, r); !filled) return std::unexpected(filled.error());
  // The record only borrows the text, from the row or from the local buffer, so it must be written
  // before the row moves on or this function returns.
  r.content = json::CompactText::viewing(content_json);
  write_page_record(out, r);
  return ok();
}

Result<PageSummaryRecord> page_summary_record_from_row(const db::Row& row) {
  PageSummaryRecord r;
  if (auto done = PAGE_SUMMARY_TABLE.read_row(row, r); !done) return std::unexpected(done.error());
  return r;
}

}  // namespace tamri::page_cache
