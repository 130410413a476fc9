// The page records exchanged with the front end: PageRecord (one cached page with its content),
// PageSummaryRecord (its metadata and the byte size of its content) and PagePatch (a partial local
// change). Readers take command arguments with the JSON reader's messages; writers give compact
// JSON in declared field order; the row mappers read PAGE_COLUMNS / PAGE_SUMMARY_COLUMNS rows.
// Stored content is the content's compact JSON text (keys in byte order at every depth).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/connection.hpp"
#include "db/record_table.hpp"
#include "json/compact.hpp"
#include "json/reader.hpp"

namespace tamri::page_cache {

inline std::string default_page_type() { return "document"; }
inline std::string default_page_width() { return "lg"; }
inline std::string default_page_font() { return "default"; }

struct PageRecord {
  std::string id;
  std::string workspace_id;
  std::optional<std::string> parent_id;
  std::string title;
  std::string icon;
  std::string cover_image;
  // None: the page holds no content. Read from an argument, it views the argument's text (which then
  // must outlive it), and when read in place it is left unchecked: stored() checks it and gives its
  // stored form where it is stored.
  std::optional<json::CompactText> content;
  double position = 0;
  std::string page_type = default_page_type();
  std::string page_width = default_page_width();
  std::string page_font = default_page_font();
  std::string created_by;
  std::string created_at;
  std::string updated_at;
  std::optional<std::string> locked_by;
  std::optional<std::string> locked_at;
  std::optional<std::string> locked_by_name;
  bool has_collab_doc = false;
};

struct PageSummaryRecord {
  std::string id;
  std::string workspace_id;
  std::optional<std::string> parent_id;
  std::string title;
  std::string icon;
  std::string cover_image;
  double position = 0;
  std::string page_type = default_page_type();
  std::string page_width = default_page_width();
  std::string page_font = default_page_font();
  std::string created_by;
  std::string created_at;
  std::string updated_at;
  std::optional<std::string> locked_by;
  std::optional<std::string> locked_at;
  std::optional<std::string> locked_by_name;
  std::int64_t content_bytes = 0;
  bool has_collab_doc = false;
};

struct PagePatch {
  std::optional<std::string> title;
  std::optional<std::string> icon;
  std::optional<std::string> cover_image;
  std::optional<json::CompactText> content;  // never the JSON null
  std::optional<double> position;
  std::optional<std::string> page_width;
  std::optional<std::string> parent_id;
  std::optional<bool> clear_parent;
};

// The descriptions of the two stored records: their fields in answer order, which is also the order
// of their columns in PAGE_COLUMNS / PAGE_SUMMARY_COLUMNS (a field's JSON key is its column's name).
// Content is read from its column by the page's own mappers (NULL reads as {}).
inline constexpr auto PAGE_TABLE = db::record_table<PageRecord>(
    db::column<&PageRecord::id, db::REQUIRED>("id"),
    db::column<&PageRecord::workspace_id, db::REQUIRED>("workspace_id"),
    db::column<&PageRecord::parent_id>("parent_id"), db::column<&PageRecord::title>("title"),
    db::column<&PageRecord::icon>("icon"), db::column<&PageRecord::cover_image>("cover_image"),
    db::column<&PageRecord::content, db::UNCHECKED | db::OWN_MAPPER>("content"),
    db::column<&PageRecord::position>("position"), db::column<&PageRecord::page_type>("page_type"),
    db::column<&PageRecord::page_width>("page_width"), db::column<&PageRecord::page_font>("page_font"),
    db::column<&PageRecord::created_by>("created_by"), db::column<&PageRecord::created_at>("created_at"),
    db::column<&PageRecord::updated_at>("updated_at"), db::column<&PageRecord::locked_by>("locked_by"),
    db::column<&PageRecord::locked_at>("locked_at"), db::column<&PageRecord::locked_by_name>("locked_by_name"),
    db::column<&PageRecord::has_collab_doc>("has_collab_doc"));

inline constexpr auto PAGE_SUMMARY_TABLE = db::record_table<PageSummaryRecord>(
    db::column<&PageSummaryRecord::id, db::REQUIRED>("id"),
    db::column<&PageSummaryRecord::workspace_id, db::REQUIRED>("workspace_id"),
    db::column<&PageSummaryRecord::parent_id>("parent_id"), db::column<&PageSummaryRecord::title>("title"),
    db::column<&PageSummaryRecord::icon>("icon"), db::column<&PageSummaryRecord::cover_image>("cover_image"),
    db::column<&PageSummaryRecord::position>("position"), db::column<&PageSummaryRecord::page_type>("page_type"),
    db::column<&PageSummaryRecord::page_width>("page_width"), db::column<&PageSummaryRecord::page_font>("page_font"),
    db::column<&PageSummaryRecord::created_by>("created_by"), db::column<&PageSummaryRecord::created_at>("created_at"),
    db::column<&PageSummaryRecord::updated_at>("updated_at"), db::column<&PageSummaryRecord::locked_by>("locked_by"),
    db::column<&PageSummaryRecord::locked_at>("locked_at"),
    db::column<&PageSummaryRecord::locked_by_name>("locked_by_name"),
    db::column<&PageSummaryRecord::content_bytes>("content_bytes"),
    db::column<&PageSummaryRecord::has_collab_doc>("has_collab_doc"));

inline constexpr std::string_view PAGE_COLUMNS = db::column_list<PAGE_TABLE>;
inline constexpr std::string_view PAGE_SUMMARY_COLUMNS = db::column_list<PAGE_SUMMARY_TABLE>;
// The index of content in PAGE_COLUMNS.
inline constexpr int PAGE_CONTENT_COLUMN = 6;

// Argument readers: the checked one (with the JSON reader's messages) and the one that reads in place
// or gives up (json/fast.hpp).
json::Read<PageRecord> read_page_record(const json::Value& v);
bool fast_page_record(json::FastValue& v, PageRecord& out);
// Whether every page's content is JSON: a store that failed asks this before answering, because content
// read in place is checked only where it is stored, and content that is not JSON refuses the whole call.
bool content_is_json(const PageRecord& page);
bool contents_are_json(const std::vector<PageRecord>& pages);
json::Read<std::vector<PageRecord>> read_page_records(const json::Value& v);
bool fast_page_records(json::FastValue& v, std::vector<PageRecord>& out);
json::Read<std::vector<PageSummaryRecord>> read_page_summary_records(const json::Value& v);
bool fast_page_summary_records(json::FastValue& v, std::vector<PageSummaryRecord>& out);
json::Read<PageSummaryRecord> read_page_summary_record(const json::Value& v);
json::Read<PagePatch> read_page_patch(const json::Value& v);
bool fast_page_patch(json::FastValue& v, PagePatch& out);

// Content written as null when there is none.
void write_page_record(std::string& out, const PageRecord& page);
void write_page_summary_record(std::string& out, const PageSummaryRecord& summary);
// The patch's present fields as a JSON object (absent fields left out, never null); content only
// when asked for.
json::Value page_patch_to_value(const PagePatch& patch, bool with_content = true);

// The answer form of stored content text: the text itself when reading it back and writing it again
// would give the same bytes, else the compact text of parse_json_or_empty_object(text).
std::string content_answer_text(std::string_view stored);

Result<PageRecord> page_record_from_row(const db::Row& row);
// Appends the answer text of the PAGE_COLUMNS row that `stmt` stands on: the same text as writing
// page_record_from_row's record (and failing the same way), with stored content that is already
// compact copied over unchanged.
Result<void> append_page_answer(const db::Row& row, std::string& out);
Result<PageSummaryRecord> page_summary_record_from_row(const db::Row& row);

}  // namespace tamri::page_cache
