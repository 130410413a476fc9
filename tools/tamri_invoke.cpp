// tamri-invoke: runs the real setup without a window and reads invocations from standard input, one JSON
// object a line: {"cmd": NAME, "args": {...}} (or {"cmd": NAME, "bytes": "text"} for a raw-bytes payload).
// For each it prints one line, {"ok": VALUE} or {"err": "MESSAGE"}, waiting for every answer (task
// commands included) before reading the next line. Events print as {"event": NAME, "payload": VALUE}
// (from the end of setup on).
// Log records go to standard error and the log file; standard output carries these lines alone.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <optional>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include "app/setup.hpp"
#include "base/log.hpp"
#include "commands/dispatch.hpp"
#include "config/app_config.hpp"
#include "framework/invoke.hpp"
#include "json/fast.hpp"
#include "json/reader.hpp"
#include "json/writer.hpp"

namespace {

std::mutex out_mutex;

void print_line(const std::string& line) {
  std::lock_guard lock(out_mutex);
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

// Events reach the output once the harness reads invocations; those emitted during setup find no
// listener, as in the window, whose page is not loaded while setup runs.
class LineEmitter final : public tamri::framework::Emitter {
 public:
  std::atomic<bool> listening{false};

  tamri::Result<void> emit(std::string_view event, std::string_view payload_json) override {
    if (!listening.load()) return tamri::ok();
    std::string line = "{\"event\":";
    tamri::json::write_string(line, event);
    line += ",\"payload\":";
    line += payload_json;
    line += "}";
    print_line(line);
    return tamri::ok();
  }
};

// Standard input line by line, each line handed over (without its newline) as a view followed by
// json::TEXT_PADDING readable bytes, in memory that `owner` keeps alive. A regular file is mapped and
// its lines read in place; anything else is read in large blocks straight from the descriptor (no
// stream, no per-character reads). What is appended to a file after it was mapped is read afterwards.
class LineSource {
 public:
  LineSource() { map_regular_file(); }

  // False at the end of input.
  bool next(std::shared_ptr<const void>& owner, std::string_view& line) {
    if (mapping_ && mapped_pos_ < mapping_->size) {
      const char* start = mapping_->data + mapped_pos_;
      const std::size_t left = mapping_->size - mapped_pos_;
      const auto* nl = static_cast<const char*>(std::memchr(start, '\n', left));
      const std::size_t len = nl != nullptr ? static_cast<std::size_t>(nl - start) : left;
      mapped_pos_ += nl != nullptr ? len + 1 : len;
      owner = mapping_;
      line = std::string_view(start, len);
      return true;
    }
    auto text = std::make_shared<std::string>();
    if (!read_line(*text)) return false;
    const std::size_t len = text->size();
    text->reserve(len + tamri::json::TEXT_PADDING);
    line = std::string_view(text->data(), len);
    owner = std::move(text);
    return true;
  }

 private:
  struct Mapping {
    char* base = nullptr;
    std::size_t length = 0;
    const char* data = nullptr;  // the input from the position it was at
    std::size_t size = 0;
    ~Mapping() {
      if (base != nullptr) ::munmap(base, length);
    }
  };

  void map_regular_file() {
    struct stat st {};
    if (::fstat(0, &st) != 0 || !S_ISREG(st.st_mode)) return;
    const off_t at = ::lseek(0, 0, SEEK_CUR);
    if (at < 0 || st.st_size <= at) return;
    const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    const std::size_t from = static_cast<std::size_t>(at) / page * page;
    const std::size_t file_part = static_cast<std::size_t>(st.st_size) - from;
    auto m = std::make_shared<Mapping>();
    // Zeroed pages after the file's own give the parser its padding, even past the file's last page.
    m->length = (file_part + tamri::json::TEXT_PADDING + page - 1) / page * page + page;
    void* region = ::mmap(nullptr, m->length, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (region == MAP_FAILED) return;
    m->base = static_cast<char*>(region);
    if (::mmap(m->base, file_part, PROT_READ, MAP_PRIVATE | MAP_FIXED | MAP_POPULATE, 0,
               static_cast<off_t>(from)) == MAP_FAILED) {
      return;  // the mapping is released and the input read instead
    }
    m->data = m->base + (static_cast<std::size_t>(at) - from);
    m->size = static_cast<std::size_t>(st.st_size - at);
    // Later reads start where the mapped part ends.
    if (::lseek(0, st.st_size, SEEK_SET) < 0) return;
    mapping_ = std::move(m);
  }

  bool read_line(std::string& line) {
    for (;;) {
      if (pos_ < buffer_.size()) {
        const auto* start = buffer_.data() + pos_;
        const auto* nl = static_cast<const char*>(std::memchr(start, '\n', buffer_.size() - pos_));
        if (nl != nullptr) {
          line.append(start, static_cast<std::size_t>(nl - start));
          pos_ += static_cast<std::size_t>(nl - start) + 1;
          return true;
        }
        line.append(start, buffer_.size() - pos_);
      }
      pos_ = 0;
      buffer_.resize(BLOCK);
      ssize_t n;
      do {
        n = ::read(0, buffer_.data(), BLOCK);
      } while (n < 0 && errno == EINTR);
      buffer_.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
      if (n <= 0) return !line.empty();
      // A long line grows in place rather than block by block.
      if (line.capacity() < line.size() + BLOCK) line.reserve(std::max(line.capacity() * 2, line.size() + BLOCK));
    }
  }

  static constexpr std::size_t BLOCK = 1 << 20;
  std::shared_ptr<Mapping> mapping_;
  std::size_t mapped_pos_ = 0;
  std::string buffer_;
  std::size_t pos_ = 0;
};

constexpr std::string_view INVALID_LINE = "invalid invocation line: expected {\"cmd\": NAME, \"args\": {...}}";

// The invocation a line asks for: read in place, or, when that is not sure of the line, through the
// parsed value, which decides what is refused. None: the line is refused.
std::optional<tamri::framework::Invocation> read_invocation(const std::shared_ptr<const void>& owner,
                                                           std::string_view line) {
  using namespace tamri;
  std::optional<std::string> cmd, bytes;
  std::optional<std::string_view> args;
  const bool read = json::read_in_place(line, 128, [&](json::FastValue& root) {
    return json::fast_members(root, [&](std::string_view name, json::FastValue& value) {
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
  if (auto b = parsed->find("bytes"); b != parsed->end() && b->is_string()) {
    const auto& text = b->get_ref<const std::string&>();
    inv.payload = framework::Bytes(text.begin(), text.end());
  } else if (auto a = parsed->find("args"); a != parsed->end()) {
    inv.payload = framework::Arguments(*a);
  }
  return inv;
}

std::string err_line(std::string_view message) {
  std::string line = "{\"err\":";
  tamri::json::write_string(line, message);
  line += "}";
  return line;
}

}  // namespace

int main() {
  using namespace tamri;
  auto core = std::make_shared<framework::AppCore>();
  core->identifier = std::string(config::IDENTIFIER);
  auto emitter = std::make_shared<LineEmitter>();
  core->emitter = emitter;
  framework::AppHandle app(core);

  log::Settings log_settings{.console = log::Settings::Console::Stderr};
  if (auto dir = app.app_log_dir()) log_settings.log_dir = *dir;
  log::init(log_settings);

  if (auto setup = app::setup_app(app, app::default_setup_options()); !setup) {
    std::fprintf(stderr, "%s\n", setup.error().message.c_str());
    std::fflush(stderr);
    std::_Exit(101);
  }

  emitter->listening = true;
  LineSource input;
  std::shared_ptr<const void> owner;
  std::string_view line;
  while (input.next(owner, line)) {
    if (line.find_first_not_of(" \t\r") == std::string_view::npos) continue;
    auto inv = read_invocation(owner, line);
    if (!inv) {
      print_line(err_line(INVALID_LINE));
      continue;
    }
    auto answered = std::make_shared<std::promise<framework::Answer>>();
    auto future = answered->get_future();
    inv->responder = framework::Responder([answered](framework::Answer a) { answered->set_value(std::move(a)); });
    framework::deliver(app, std::move(*inv), commands::handle_invoke);
    const auto answer = future.get();
    print_line(answer.ok ? "{\"ok\":" + answer.text + "}" : err_line(answer.text));
  }
  std::fflush(stdout);
  std::fflush(stderr);
  // The sync engine and the pool's workers end with the process, without teardown.
  std::_Exit(0);
}
