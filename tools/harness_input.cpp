/*
 * Turns standard input into invocations in two steps that the caller alternates. LineSource maps a
 * regular file when it is constructed, and next hands out views into that mapping until it is used
 * up, then falls back to read_line, which collects a line from blocks read off descriptor 0. Both
 * routes share the descriptor's offset, so the mapping moves it to the mapped end. read_invocation
 * then tries a quick pass over the line and parses it in full when that pass gives no clear
 * result.
 */
#include "tools/harness_input.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "json/fast.hpp"
#include "json/reader.hpp"

namespace tamri::tools {

struct LineSource::Mapping {
  char* base = nullptr;
  std::size_t length = 0;
  const char* data = nullptr;  // the input from the position it was at
  std::size_t size = 0;
  ~Mapping() {
    // Unmapping the full length releases the file's pages and the anonymous ones behind them
    // together.
    if (base != nullptr) ::munmap(base, length);
  }
};

LineSource::LineSource() { map_regular_file(); }
LineSource::~LineSource() = default;

bool LineSource::next(std::shared_ptr<const void>& owner, std::string_view& line) {
  if (mapping_ && mapped_pos_ < mapping_->size) {
    const char* start = mapping_->data + mapped_pos_;
    const std::size_t left = mapping_->size - mapped_pos_;
    const auto* nl = static_cast<const char*>(std::memchr(start, '\n', left));
    const std::size_t len = nl != nullptr ? static_cast<std::size_t>(nl - start) : left;
    // Steps over the newline if there is one: "a\nb" moves the position from 0 to 2 to 3, and a
    // final newline yields no extra empty line.
    mapped_pos_ += nl != nullptr ? len + 1 : len;
    owner = mapping_;
    line = std::string_view(start, len);
    return true;
  }
  auto text = std::make_shared<std::string>();
  if (!read_line(*text)) return false;
  const std::size_t len = text->size();
  text->reserve(len + json::TEXT_PADDING);
  // Taken after the reserve, which may move the characters.
  line = std::string_view(text->data(), len);
  owner = std::move(text);
  return true;
}

void LineSource::map_regular_file() {
  struct stat st {};
  if (::fstat(0, &st) != 0 || !S_ISREG(st.st_mode)) return;
  const off_t at = ::lseek(0, 0, SEEK_CUR);
  // An offset below zero means the input cannot seek; one at or past the size leaves nothing to
  // map.
  if (at < 0 || st.st_size <= at) return;
  const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  // A file mapping must start on a page boundary: with 4096-byte pages, offset 5000 gives 4096,
  // and data begins 904 bytes in.
  const std::size_t from = static_cast<std::size_t>(at) / page * page;
  const std::size_t file_part = static_cast<std::size_t>(st.st_size) - from;
  auto m = std::make_shared<Mapping>();
  // Zeroed pages after the file's own give the parser its padding, even past the file's last page.
  m->length = (file_part + json::TEXT_PADDING + page - 1) / page * page + page;
  void* region = ::mmap(nullptr, m->length, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (region == MAP_FAILED) return;
  m->base = static_cast<char*>(region);
  // MAP_FIXED replaces the front of the reserved region, so the zeroed pages stay directly behind
  // the file.
  if (::mmap(m->base, file_part, PROT_READ, MAP_PRIVATE | MAP_FIXED | MAP_POPULATE, 0, static_cast<off_t>(from)) ==
      MAP_FAILED) {
    return;  // the mapping is released and the input read instead
  }
  m->data = m->base + (static_cast<std::size_t>(at) - from);
  m->size = static_cast<std::size_t>(st.st_size - at);
  // Later reads start where the mapped part ends.
  if (::lseek(0, st.st_size, SEEK_SET) < 0) return;
  // Set last, so that any earlier return leaves it null and next reads blocks instead.
  mapping_ = std::move(m);
}

bool LineSource::read_line(std::string& line) {
  for (;;) {
    if (pos_ < buffer_.size()) {
      const auto* start = buffer_.data() + pos_;
      const auto* nl = static_cast<const char*>(std::memchr(start, '\n', buffer_.size() - pos_));
      if (nl != nullptr) {
        line.append(start, static_cast<std::size_t>(nl - start));
        pos_ += static_cast<std::size_t>(nl - start) + 1;
        return true;
      }
      // Saves the unfinished tail before the next read overwrites the buffer.
      line.append(start, buffer_.size() - pos_);
    }
    pos_ = 0;
    buffer_.resize(BLOCK);
    ssize_t n;
    do {
      n = ::read(0, buffer_.data(), BLOCK);
    } while (n < 0 && errno == EINTR);
    buffer_.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    // An unterminated last line is still returned; the following call finds nothing and gives
    // false.
    if (n <= 0) return !line.empty();
    // A long line grows in place rather than block by block.
    if (line.capacity() < line.size() + BLOCK) line.reserve(std::max(line.capacity() * 2, line.size() + BLOCK));
  }
}

std::optional<framework::Invocation> read_invocation(const std::shared_ptr<const void>& owner, std::string_view line) {
  std::optional<std::string> cmd, bytes;
  std::optional<std::string_view> args;
  const bool read = json::read_in_place(line, 128, [&](json::FastValue& root) {
    return json::fast_members(root, [&](std::string_view name, json::FastValue& value) {
      // A repeated key fails the quick pass, leaving the full parse to settle it.
      if (name == "cmd") return !cmd && json::fast_string(value, cmd.emplace());
      // Bytes other than a string leave the arguments to be taken: left to the checked reading.
      if (name == "bytes") return !bytes && json::fast_string(value, bytes.emplace());
      if (name == "args") {
        std::string_view span;
        if (args || !json::fast_span(value, span)) return false;
        args = span;
        return true;
      }
      return json::fast_check(value);
    });
  });
  framework::Invocation inv;
  // With both payload keys present the full parse chooses.
  if (read && cmd && !(bytes && args)) {
    inv.command = std::move(*cmd);
    if (bytes) {
      inv.payload = framework::Bytes(bytes->begin(), bytes->end());
    } else if (args) {
      inv.payload = framework::Arguments(owner, *args).nested(1).refused_with(std::string(INVALID_LINE));
    }
    return inv;
  }
  auto parsed = json::parse(line);
  if (!parsed || !parsed->is_object() || !parsed->contains("cmd") || !(*parsed)["cmd"].is_string()) {
    return std::nullopt;
  }
  inv.command = (*parsed)["cmd"].get<std::string>();
  // A string here wins over args; otherwise args is used, as in {"cmd":"x","bytes":5,"args":{}}.
  if (auto b = parsed->find("bytes"); b != parsed->end() && b->is_string()) {
    const auto& text = b->get_ref<const std::string&>();
    inv.payload = framework::Bytes(text.begin(), text.end());
  } else if (auto a = parsed->find("args"); a != parsed->end()) {
    inv.payload = framework::Arguments(*a);
  }
  return inv;
}

}  // namespace tamri::tools
