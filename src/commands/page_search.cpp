#include "commands/page_search.hpp"

#include <sqlite3.h>
#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "commands/row_reader.hpp"
#include "json/writer.hpp"

namespace tamri::commands {
namespace {

bool is_ascii(std::string_view text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

// Appends the lower-case form of `text` to `out`. With the root locale, every character's full
// lower-case mapping is its simple one-to-one mapping except for two: U+0130 (İ, which becomes two
// characters) and U+03A3 (Σ, whose form depends on its place in the word). Text without them (and
// well-formed) is mapped character by character; everything else goes through the full mapping.
void append_lower(std::string_view text, std::string& out) {
  if (is_ascii(text)) {
    for (const char c : text) out.push_back((c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c);
    return;
  }
  if (text.find("\xC4\xB0") == std::string_view::npos && text.find("\xCE\xA3") == std::string_view::npos) {
    const std::size_t start = out.size();
    // A character's lower-case form never takes more than twice its bytes (at most 3 for every 2).
    out.resize(start + text.size() * 2 + U8_MAX_LENGTH);
    auto* dest = reinterpret_cast<std::uint8_t*>(out.data() + start);
    const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    int32_t written = 0;
    bool well_formed = true;
    for (int32_t i = 0; i < length;) {
      const std::uint8_t b = s[i];
      if (b < 0x80) {
        dest[written++] = (b >= 'A' && b <= 'Z') ? static_cast<std::uint8_t>(b + ('a' - 'A')) : b;
        ++i;
        continue;
      }
      UChar32 c;
      U8_NEXT(s, i, length, c);
      if (c < 0) {
        well_formed = false;
        break;
      }
      U8_APPEND_UNSAFE(dest, written, u_tolower(c));
    }
    if (well_formed) {
      out.resize(start + static_cast<std::size_t>(written));
      return;
    }
    out.resize(start);
  }
  out += unicode_lower_full(text);
}

void unicode_lower_sql(sqlite3_context* ctx, int /*argc*/, sqlite3_value** argv) {
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
    sqlite3_result_null(ctx);
    return;
  }
  const auto* data = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
  const auto size = static_cast<std::size_t>(sqlite3_value_bytes(argv[0]));
  // Runs once per title compared, so the buffer is kept from call to call.
  thread_local std::string lowered;
  lowered.clear();
  append_lower(std::string_view(data ? data : "", size), lowered);
  sqlite3_result_text64(ctx, lowered.data(), lowered.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

}  // namespace

std::string unicode_lower(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  append_lower(text, out);
  return out;
}

std::string unicode_lower_full(std::string_view text) {
  std::string out;
  UErrorCode status = U_ZERO_ERROR;
  icu::StringByteSink<std::string> sink(&out, static_cast<int32_t>(text.size()));
  // "" is the root locale: no language-specific rules, the same result everywhere.
  icu::CaseMap::utf8ToLower("", 0, icu::StringPiece(text.data(), static_cast<int32_t>(text.size())), sink, nullptr,
                            status);
  if (U_FAILURE(status)) return std::string(text);
  return out;
}

std::string escape_like_pattern(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    if (c == '\\' || c == '%' || c == '_') out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

Result<void> register_unicode_lower(db::Connection& conn) {
  const int rc = sqlite3_create_function_v2(conn.handle(), "unicode_lower", 1,
                                            SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS, nullptr,
                                            unicode_lower_sql, nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) return std::unexpected(db::sqlite_error(conn.handle(), rc));
  return ok();
}

Result<std::vector<PageSearchHit>> search_cached_pages(db::Connection& conn, std::string_view workspace_id,
                                                       std::string_view query) {
  if (auto r = register_unicode_lower(conn); !r) return std::unexpected(r.error());
  const std::string pattern = "%" + escape_like_pattern(unicode_lower(query)) + "%";
  return conn.query_list<PageSearchHit>(
      "SELECT id, workspace_id, title, icon FROM pages WHERE workspace_id = ?1 AND unicode_lower(title) LIKE ?2 "
      "ESCAPE '\\' ORDER BY title ASC LIMIT 50",
      {workspace_id, pattern}, [](const db::Row& row) -> Result<PageSearchHit> {
        PageSearchHit hit;
        auto done = RowReader(row).text(0, hit.id).text(1, hit.workspace_id).text(2, hit.title).text(3, hit.icon).done();
        if (!done) return std::unexpected(done.error());
        return hit;
      });
}

void write_page_search_hit(std::string& out, const PageSearchHit& hit) {
  json::ObjectWriter(out)
      .str("id", hit.id)
      .str("workspace_id", hit.workspace_id)
      .str("title", hit.title)
      .str("icon", hit.icon)
      .str("headline", hit.headline)
      .f64("rank", hit.rank)
      .close();
}

}  // namespace tamri::commands
