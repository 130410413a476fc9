/*
 * Converts pages, page summaries and page patches between JSON values, C++ records and database
 * rows. Incoming JSON is read by json::read_record from a field table, rows are read by column
 * number through RowReader, and output goes field by field through json::ObjectWriter. Page
 * content gets separate treatment on each path, so that it can be borrowed from the parsed
 * argument or copied as stored text without a parse. Field tables and row readers rely on the same
 * column order, so a new field has to be added to the table, the row reader, the writer and the
 * queries together.
 */
#include "commands/page_records.hpp"

#include <array>

#include "commands/row_reader.hpp"
#include "page_cache/content_text.hpp"

namespace tamri::commands {
namespace {

using json::Field;
using json::Value;

template <class R>
using F = Field<R>;

// The PageRecord fields in declared order; `ContentReader` reads the content field.
template <class R, auto ContentReader>
constexpr std::array<F<R>, 18> page_fields() {
  // The order counts as well as the names: read_borrowed_page finds content at index 6 when a
  // record arrives in positional form, and fill_page_columns uses the same numbering for row
  // columns. A field inserted above content would shift both.
  return {{
      {"id", true, json::string_field<R, &R::id>},
      {"workspace_id", true, json::string_field<R, &R::workspace_id>},
      {"parent_id", false, json::opt_string_field<R, &R::parent_id>},
      {"title", false, json::string_field<R, &R::title>},
      {"icon", false, json::string_field<R, &R::icon>},
      {"cover_image", false, json::string_field<R, &R::cover_image>},
      {"content", false, ContentReader},
      {"position", false, json::f64_field<R, &R::position>},
      {"page_type", false, json::string_field<R, &R::page_type>},
      {"page_width", false, json::string_field<R, &R::page_width>},
      {"page_font", false, json::string_field<R, &R::page_font>},
      {"created_by", false, json::string_field<R, &R::created_by>},
      {"created_at", false, json::string_field<R, &R::created_at>},
      {"updated_at", false, json::string_field<R, &R::updated_at>},
      {"locked_by", false, json::opt_string_field<R, &R::locked_by>},
      {"locked_at", false, json::opt_string_field<R, &R::locked_at>},
      {"locked_by_name", false, json::opt_string_field<R, &R::locked_by_name>},
      {"has_collab_doc", false, json::bool_field<R, &R::has_collab_doc>},
  }};
}

// Content is any value; the borrowing reader looks it up afterwards instead of copying it.
std::optional<std::string> skip_content(PageRecord&, const Value&) { return std::nullopt; }

// Both tables have the same eighteen fields and differ in the content reader alone. This one
// stores the value in PageRecord::content; the other accepts the field and leaves the member
// unset, for read_borrowed_page.
const auto PAGE_FIELDS = page_fields<PageRecord, json::opt_value_field<PageRecord, &PageRecord::content>>();
const auto PAGE_FIELDS_NO_CONTENT = page_fields<PageRecord, skip_content>();

using S = PageSummaryRecord;
// A summary has no content, so position moves up to index 6, and content_bytes at index 16 brings
// the count back to eighteen. This is also the column order that page_summary_record_from_row
// expects.
const std::array<F<S>, 18> SUMMARY_FIELDS = {{
    {"id", true, json::string_field<S, &S::id>},
    {"workspace_id", true, json::string_field<S, &S::workspace_id>},
    {"parent_id", false, json::opt_string_field<S, &S::parent_id>},
    {"title", false, json::string_field<S, &S::title>},
    {"icon", false, json::string_field<S, &S::icon>},
    {"cover_image", false, json::string_field<S, &S::cover_image>},
    {"position", false, json::f64_field<S, &S::position>},
    {"page_type", false, json::string_field<S, &S::page_type>},
    {"page_width", false, json::string_field<S, &S::page_width>},
    {"page_font", false, json::string_field<S, &S::page_font>},
    {"created_by", false, json::string_field<S, &S::created_by>},
    {"created_at", false, json::string_field<S, &S::created_at>},
    {"updated_at", false, json::string_field<S, &S::updated_at>},
    {"locked_by", false, json::opt_string_field<S, &S::locked_by>},
    {"locked_at", false, json::opt_string_field<S, &S::locked_at>},
    {"locked_by_name", false, json::opt_string_field<S, &S::locked_by_name>},
    {"content_bytes", false, json::i64_field<S, &S::content_bytes>},
    {"has_collab_doc", false, json::bool_field<S, &S::has_collab_doc>},
}};

using P = PagePatch;
// A patch holds just the fields to change, so no entry here is marked true as id and workspace_id
// are above, and page_patch_to_value tests each member for presence before using it.
const std::array<F<P>, 8> PATCH_FIELDS = {{
    {"title", false, json::patch_string_field<P, &P::title>},
    {"icon", false, json::patch_string_field<P, &P::icon>},
    {"cover_image", false, json::patch_string_field<P, &P::cover_image>},
    {"content", false, json::opt_value_field<P, &P::content>},
    {"position", false, json::patch_f64_field<P, &P::position>},
    {"page_width", false, json::patch_string_field<P, &P::page_width>},
    {"parent_id", false, json::patch_string_field<P, &P::parent_id>},
    {"clear_parent", false, json::patch_bool_field<P, &P::clear_parent>},
}};

// Writes the six leading fields that pages and summaries share. The object stays open: the caller
// goes on with the same writer, adding content or position next, and has to close it.
template <class R>
void write_common_head(json::ObjectWriter& w, const R& r) {
  w.str("id", r.id)
      .str("workspace_id", r.workspace_id)
      .opt_str("parent_id", r.parent_id)
      .str("title", r.title)
      .str("icon", r.icon)
      .str("cover_image", r.cover_image);
}

}  // namespace

json::Read<PageRecord> read_page_record(const Value& v) { return json::read_record(v, "PageRecord", PAGE_FIELDS); }

// Reads a page without copying its content. The returned content pointer refers into `v`, so `v`
// must outlive the result and stay unchanged while it is used. Content that is missing or null
// gives a null pointer, while a failed read of the other fields returns the error.
json::Read<BorrowedPage> read_borrowed_page(const Value& v) {
  auto page = json::read_record(v, "PageRecord", PAGE_FIELDS_NO_CONTENT);
  if (!page) return std::unexpected(std::move(page.error()));
  BorrowedPage out{std::move(*page), nullptr};
  // The skipping reader has left content aside, so it is looked up here in either form the record
  // can take: by name in an object, by index in an array. An array of six items has no index 6,
  // fails the size test and leaves the pointer null.
  if (v.is_object()) {
    if (auto it = v.find("content"); it != v.end() && !it->is_null()) out.content = &*it;
  } else if (v.size() > 6 && !v[6].is_null()) {
    out.content = &v[6];
  }
  return out;
}

json::Read<PageSummaryRecord> read_page_summary_record(const Value& v) {
  return json::read_record(v, "PageSummaryRecord", SUMMARY_FIELDS);
}

json::Read<PagePatch> read_page_patch(const Value& v) { return json::read_record(v, "PagePatch", PATCH_FIELDS); }

// Writes the fields in the order of page_fields. `content_json` is inserted raw, so it must
// already be complete JSON text; with no value the field is still written, as null.
void write_page_record(std::string& out, const PageRecord& page, std::optional<std::string_view> content_json) {
  json::ObjectWriter w(out);
  write_common_head(w, page);
  if (content_json) {
    w.raw("content", *content_json);
  } else {
    w.null("content");
  }
  w.f64("position", page.position)
      .str("page_type", page.page_type)
      .str("page_width", page.page_width)
      .str("page_font", page.page_font)
      .str("created_by", page.created_by)
      .str("created_at", page.created_at)
      .str("updated_at", page.updated_at)
      .opt_str("locked_by", page.locked_by)
      .opt_str("locked_at", page.locked_at)
      .opt_str("locked_by_name", page.locked_by_name)
      .boolean("has_collab_doc", page.has_collab_doc);
  w.close();
}

void write_page_record(std::string& out, const PageRecord& page) {
  if (page.content) {
    // The text made by to_text is a temporary that lives until this whole call has ended, which
    // keeps the view valid while it is written. Keeping the view in a variable for a later
    // statement would leave it dangling.
    write_page_record(out, page, std::string_view(json::to_text(*page.content)));
  } else {
    write_page_record(out, page, std::nullopt);
  }
}

void write_page_summary_record(std::string& out, const PageSummaryRecord& s) {
  json::ObjectWriter w(out);
  write_common_head(w, s);
  w.f64("position", s.position)
      .str("page_type", s.page_type)
      .str("page_width", s.page_width)
      .str("page_font", s.page_font)
      .str("created_by", s.created_by)
      .str("created_at", s.created_at)
      .str("updated_at", s.updated_at)
      .opt_str("locked_by", s.locked_by)
      .opt_str("locked_at", s.locked_at)
      .opt_str("locked_by_name", s.locked_by_name)
      .i64("content_bytes", s.content_bytes)
      .boolean("has_collab_doc", s.has_collab_doc);
  w.close();
}

// Builds an object with just the fields the patch sets. With `with_content` false, content is left
// out even when the patch has it: a patch with title "A" and some content gives {"title":"A"}.
// parent_id and clear_parent are copied independently, so both can appear in the result.
Value page_patch_to_value(const PagePatch& patch, bool with_content) {
  Value out = Value::object();
  if (patch.title) out["title"] = *patch.title;
  if (patch.icon) out["icon"] = *patch.icon;
  if (patch.cover_image) out["cover_image"] = *patch.cover_image;
  if (patch.content && with_content) out["content"] = *patch.content;
  if (patch.position) out["position"] = *patch.position;  // the writer turns a non-finite double into null
  if (patch.page_width) out["page_width"] = *patch.page_width;
  if (patch.parent_id) out["parent_id"] = *patch.parent_id;
  if (patch.clear_parent) out["clear_parent"] = *patch.clear_parent;
  return out;
}

std::string stored_content_text(const Value& content) { return json::to_text(content); }

// Text already in compact canonical form is returned as a copy, which saves parsing a possibly
// large document. Other text is parsed and written again, so the answer has the writer's form
// rather than the stored spelling.
std::string content_answer_text(std::string_view stored) {
  if (page_cache::is_compact_canonical(stored)) return std::string(stored);
  return json::to_text(json::parse_json_or_empty_object(stored));
}

namespace {

// Every column but content, which the callers read first.
Result<void> fill_page_columns(const db::Row& row, PageRecord& r) {
  // The numbers are column positions in the caller's SELECT, and 6 is left out because it is
  // content. A query used with this function must therefore keep content between cover_image and
  // position.
  return RowReader(row)
      .text(0, r.id)
      .text(1, r.workspace_id)
      .opt_text(2, r.parent_id)
      .text(3, r.title)
      .text(4, r.icon)
      .text(5, r.cover_image)
      .f64(7, r.position)
      .text(8, r.page_type)
      .text(9, r.page_width)
      .text(10, r.page_font)
      .text(11, r.created_by)
      .text(12, r.created_at)
      .text(13, r.updated_at)
      .opt_text(14, r.locked_by)
      .opt_text(15, r.locked_at)
      .opt_text(16, r.locked_by_name)
      .boolean(17, r.has_collab_doc)
      .done();
}

}  // namespace

Result<PageRecord> page_record_from_row(const db::Row& row) {
  // Content is read before the other columns, so when several columns are bad its error is the one
  // returned. append_page_answer keeps the same order.
  auto content = row.opt_text(6);
  if (!content) return std::unexpected(content.error());
  PageRecord r;
  // A NULL column becomes an empty object rather than an unset member, so write_page_record later
  // prints {} for it and not null.
  r.content = *content ? json::parse_json_or_empty_object(**content) : Value::object();
  if (auto filled = fill_page_columns(row, r); !filled) return std::unexpected(filled.error());
  return r;
}

// Writes a row directly as JSON, without building a parsed value for content that is already
// compact. Both error returns come before the write, so `out` is unchanged when this fails.
Result<void> append_page_answer(const db::Row& row, std::string& out) {
  // This default stands for a NULL column and matches the empty object in page_record_from_row.
  // The view may later point at the row's text or at `converted`, which is declared out here so
  // that it outlives the branch that fills it.
  std::string_view content_json = "{}";
  std::string converted;
  if (!row.is_null(6)) {
    // Compact stored text is valid UTF-8 and reads back as itself; anything else takes the checked read
    // (with its column errors) and the parse-and-write round trip.
    const std::string_view stored = row.text_view(6).value_or(std::string_view());
    // A failed text_view was turned into an empty view above, so the empty test sends both
    // failures and empty text to the checked read, where a column error can be reported.
    if (!stored.empty() && page_cache::is_compact_canonical(stored)) {
      content_json = stored;
    } else {
      auto text = row.opt_text(6);
      if (!text) return std::unexpected(text.error());
      // The double dereference relies on the is_null test above: the column is known to hold a
      // value, so the inner optional is filled.
      converted = json::to_text(json::parse_json_or_empty_object(**text));
      content_json = converted;
    }
  }
  PageRecord r;
  if (auto filled = fill_page_columns(row, r); !filled) return std::unexpected(filled.error());
  write_page_record(out, r, content_json);
  return ok();
}

Result<PageSummaryRecord> page_summary_record_from_row(const db::Row& row) {
  PageSummaryRecord r;
  // From position on, the numbers are one lower than in fill_page_columns, as there is no content
  // column: position is 6 instead of 7 and locked_by_name 15 instead of 16. content_bytes then
  // takes 16, and has_collab_doc is 17 in both.
  auto done = RowReader(row)
                  .text(0, r.id)
                  .text(1, r.workspace_id)
                  .opt_text(2, r.parent_id)
                  .text(3, r.title)
                  .text(4, r.icon)
                  .text(5, r.cover_image)
                  .f64(6, r.position)
                  .text(7, r.page_type)
                  .text(8, r.page_width)
                  .text(9, r.page_font)
                  .text(10, r.created_by)
                  .text(11, r.created_at)
                  .text(12, r.updated_at)
                  .opt_text(13, r.locked_by)
                  .opt_text(14, r.locked_at)
                  .opt_text(15, r.locked_by_name)
                  .i64(16, r.content_bytes)
                  .boolean(17, r.has_collab_doc)
                  .done();
  if (!done) return std::unexpected(done.error());
  return r;
}

}  // namespace tamri::commands
