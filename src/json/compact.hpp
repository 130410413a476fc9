// The stored form of JSON values: compact text (no whitespace, object members in ascending byte order
// of the key at every depth, numbers as the compact writer writes them). A value read from outside is
// stored in this form; text that is already in it is stored as it came, without being written again.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tamri::json {

// True only when the text parses as exactly one JSON value nested at most `max_depth` levels deep and
// writing that value compactly gives the text back byte for byte. It may answer false for some such
// texts (keys with escapes, very long integers); callers then parse and write, which gives the same text.
bool is_compact_canonical(std::string_view text, int max_depth = 128);

// Stored text as it is answered: the compact text of parse_json_or_empty_object(text), which is the text
// itself when it is already compact.
std::string compact_or_empty_object(std::string_view text);

// A JSON value in its stored form: a view of text that already has that form (the viewed text must
// outlive it), or text written from a value.
class CompactText {
 public:
  CompactText() = default;
  static CompactText viewing(std::string_view text) {
    CompactText t;
    t.view_ = text;
    return t;
  }
  static CompactText written(std::string text) {
    CompactText t;
    t.owned_ = std::move(text);
    return t;
  }
  std::string_view text() const { return owned_ ? std::string_view(*owned_) : view_; }

 private:
  std::string_view view_ = "{}";
  std::optional<std::string> owned_;
};

}  // namespace tamri::json
