#include "page_cache/page_records.hpp"

#include <algorithm>
#include <array>

#include "db/row_reader.hpp"
#include "json/fast.hpp"

namespace tamri::page_cache {
namespace {

using json::Field;
using json::field;
using json::Value;

using R = PageRecord;
const std::array<Field<R>, 18> PAGE_FIELDS = {{
    field<&R::id>("id", true),
    field<&R::workspace_id>("workspace_id", true),
    field<&R::parent_id>("parent_id"),
    field<&R::title>("title"),
    field<&R::icon>("icon"),
    field<&R::cover_image>("cover_image"),
    json::unchecked_field<&R::content>("content"),
    field<&R::position>("position"),
    field<&R::page_type>("page_type"),
    field<&R::page_width>("page_width"),
    field<&R::page_font>("page_font"),
    field<&R::created_by>("created_by"),
    field<&R::created_at>("created_at"),
    field<&R::updated_at>("updated_at"),
    field<&R::locked_by>("locked_by"),
    field<&R::locked_at>("locked_at"),
    field<&R::locked_by_name>("locked_by_name"),
    field<&R::has_collab_doc>("has_collab_doc"),
}};

using S = PageSummaryRecord;
const std::array<Field<S>, 18> SUMMARY_FIELDS = {{
    field<&S::id>("id", true),
    field<&S::workspace_id>("workspace_id", true),
    field<&S::parent_id>("parent_id"),
    field<&S::title>("title"),
    field<&S::icon>("icon"),
    field<&S::cover_image>("cover_image"),
    field<&S::position>("position"),
    field<&S::page_type>("page_type"),
    field<&S::page_width>("page_width"),
    field<&S::page_font>("page_font"),
    field<&S::created_by>("created_by"),
    field<&S::created_at>("created_at"),
    field<&S::updated_at>("updated_at"),
    field<&S::locked_by>("locked_by"),
    field<&S::locked_at>("locked_at"),
    field<&S::locked_by_name>("locked_by_name"),
    field<&S::content_bytes>("content_bytes"),
    field<&S::has_collab_doc>("has_collab_doc"),
}};

using P = PagePatch;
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

template <class Rec>
void write_common_head(json::ObjectWriter& w, const Rec& r) {
  w.str("id", r.id)
      .str("workspace_id", r.workspace_id)
      .opt_str("parent_id", r.parent_id)
      .str("title", r.title)
      .str("icon", r.icon)
      .str("cover_image", r.cover_image);
}

}  // namespace

json::Read<PageRecord> read_page_record(const Value& v) { return json::read_record(v, "PageRecord", PAGE_FIELDS); }

bool fast_page_record(json::FastValue& v, PageRecord& out) { return json::fast_record(v, PAGE_FIELDS, out); }

bool content_is_json(const PageRecord& page) {
  std::string scratch;
  return !page.content || page.content->stored(scratch).has_value();
}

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

void write_page_record(std::string& out, const PageRecord& page) {
  json::ObjectWriter w(out);
  write_common_head(w, page);
  if (page.content) {
    w.raw("content", page.content->text());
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
Result<void> fill_page_columns(const db::Row& row, PageRecord& r) {
  return db::RowReader(row)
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
  auto content = row.opt_text(6);
  if (!content) return std::unexpected(content.error());
  PageRecord r;
  r.content = json::CompactText::written(*content ? content_answer_text(**content) : std::string("{}"));
  if (auto filled = fill_page_columns(row, r); !filled) return std::unexpected(filled.error());
  return r;
}

Result<void> append_page_answer(const db::Row& row, std::string& out) {
  std::string_view content_json = "{}";
  std::string converted;
  if (!row.is_null(6)) {
    // Compact stored text is valid UTF-8 and reads back as itself; anything else takes the checked read
    // (with its column errors) and the parse-and-write round trip.
    const std::string_view stored = row.text_view(6).value_or(std::string_view());
    if (!stored.empty() && json::is_compact_canonical(stored)) {
      content_json = stored;
    } else {
      auto text = row.opt_text(6);
      if (!text) return std::unexpected(text.error());
      converted = json::to_text(json::parse_json_or_empty_object(**text));
      content_json = converted;
    }
  }
  PageRecord r;
  if (auto filled = fill_page_columns(row, r); !filled) return std::unexpected(filled.error());
  r.content = json::CompactText::viewing(content_json);
  write_page_record(out, r);
  return ok();
}

Result<PageSummaryRecord> page_summary_record_from_row(const db::Row& row) {
  PageSummaryRecord r;
  auto done = db::RowReader(row)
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

}  // namespace tamri::page_cache
