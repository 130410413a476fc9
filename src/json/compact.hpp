// The stored form of JSON values: compact text (no whitespace, object members in ascending byte order
// of the key at every depth, numbers as the compact writer writes them). A value read from outside is
// stored in this form; text that is already in it is stored as it came, without being written again.
#pragma once

#include <cassert>
#include <optional>
#include <string>
#include <string_view>

namespace tamri::json {

// True only when the text parses as exactly one JSON value nested at most `max_depth` levels deep and
// writing that value compactly gives the text back byte for byte. It may answer false for some such
// texts (keys with escapes, very long integers); callers then parse and write, which gives the same text.
// `utf8_known`: the text is already known to be well-formed UTF-8 (it came through the in-place reader,
// which checks the whole text), so that check is not made again; likewise below.
bool is_compact_canonical(std::string_view text, int max_depth = 128, bool utf8_known = false);

// Appends the stored form of the one JSON value in `text` (whitespace around it allowed) to `out`,
// straight from the text, without building a tree. False when it does not take the text on: text that
// is not JSON, nesting deeper than `max_depth`, a key given twice, a key whose stored form needs an
// escape, an integer beyond 64 bits, a number beyond the range of a double, a lone surrogate; `out`
// then holds a part of the output. Whatever it writes is what parsing the text and writing the value
// compactly gives.
bool write_stored_form(std::string_view text, int max_depth, std::string& out, bool utf8_known = false);

// Puts `text` in stored form: AsItCame when it already has that form (nothing written), Written when its
// stored form was appended to `out` (straight from the text by write_stored_form, or, for what that
// leaves, by the general parser and the compact writer), NotJson when it is not one JSON value nested at
// most `max_depth` levels deep (`out` as it was).
enum class StoredForm { AsItCame, Written, NotJson };
StoredForm append_stored_form(std::string_view text, int max_depth, std::string& out, bool utf8_known = false);

// The stored form of `text`: the text itself when already in that form, else written into `scratch`
// (by write_stored_form, or, for what that leaves, by the general parser and the compact writer). None
// when the text is not one JSON value nested at most `max_depth` levels deep.
std::optional<std::string_view> stored_form(std::string_view text, int max_depth, std::string& scratch,
                                            bool utf8_known = false);

// What storing a value that stored() refuses fails with.
inline constexpr std::string_view NOT_JSON = "value is not JSON";

// Stored text as it is answered: the compact text of parse_json_or_empty_object(text), which is the text
// itself when it is already compact.
std::string compact_or_empty_object(std::string_view text);

// A JSON value in its stored form: a view of text that already has that form (the viewed text must
// outlive it), or text written from a value. Or, read from a long argument, the value's text as it came,
// unchecked: it is checked and put in stored form only where it is stored (stored()), one value at a
// time, so the call never holds a second copy of all of them.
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
  // The text of one JSON value as it came (to be nested at most `max_depth` levels deep), not checked
  // but for its UTF-8, which the in-place reader has checked with the whole text.
  static CompactText unchecked(std::string_view text, int max_depth) {
    CompactText t;
    t.view_ = text;
    t.unchecked_depth_ = max_depth;
    return t;
  }
  bool is_unchecked() const { return unchecked_depth_ >= 0; }
  // The stored form of a value that is not unchecked.
  std::string_view text() const {
    assert(!is_unchecked());
    return owned_ ? std::string_view(*owned_) : view_;
  }
  // The stored form: text() for a checked value; for an unchecked one its own text when already in
  // stored form, else written into `scratch`; none when it is not JSON.
  std::optional<std::string_view> stored(std::string& scratch) const;

 private:
  std::string_view view_ = "{}";
  std::optional<std::string> owned_;
  int unchecked_depth_ = -1;
};

}  // namespace tamri::json
