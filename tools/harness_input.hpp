// The harness's input: standard input line by line, and the invocation each line asks for,
// {"cmd": NAME, "args": VALUE} or {"cmd": NAME, "bytes": "text"} (raw bytes).
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "framework/invocation.hpp"

namespace tamri::tools {

// The answer to a line that is not an invocation.
inline constexpr std::string_view INVALID_LINE = "invalid invocation line: expected {\"cmd\": NAME, \"args\": {...}}";

// Standard input line by line, each line handed over (without its newline) as a view followed by
// json::TEXT_PADDING readable bytes, in memory that `owner` keeps alive. A regular file is mapped and
// its lines read in place; anything else is read in large blocks straight from the descriptor (no
// stream, no per-character reads). What is appended to a file after it was mapped is read afterwards.
class LineSource {
 public:
  LineSource();
  ~LineSource();
  // False at the end of input.
  bool next(std::shared_ptr<const void>& owner, std::string_view& line);

 private:
  struct Mapping;
  void map_regular_file();
  bool read_line(std::string& line);

  static constexpr std::size_t BLOCK = 1 << 20;
  std::shared_ptr<Mapping> mapping_;
  std::size_t mapped_pos_ = 0;
  std::string buffer_;
  std::size_t pos_ = 0;
};

// The invocation a line asks for (its arguments left in the line's text, which `owner` keeps); none
// when the line is refused. Read in place, or, when that is not sure of the line, through the parsed
// value, which decides what is refused.
std::optional<framework::Invocation> read_invocation(const std::shared_ptr<const void>& owner, std::string_view line);

}  // namespace tamri::tools
