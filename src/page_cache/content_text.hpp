// Stored page content text. Content is stored as its compact JSON text (no whitespace, object
// members in ascending byte order of the key at every depth). Reading it back for an answer means
// parsing it and writing it compactly again; for text this program wrote, that gives the same bytes,
// so answers can carry such text unchanged and skip the round trip.
#pragma once

#include <string_view>

namespace tamri::page_cache {

// True only when the text parses as exactly one JSON value and writing that value compactly gives
// the text back byte for byte. It may answer false for some such texts (keys with escapes, very
// long integers); callers then take the parse-and-write path, which gives the same answer.
bool is_compact_canonical(std::string_view text);

}  // namespace tamri::page_cache
