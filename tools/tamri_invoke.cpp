// tamri-invoke: runs the real setup without a window and reads invocations from standard input, one JSON
// object a line: {"cmd": NAME, "args": {...}} (or {"cmd": NAME, "bytes": "text"} for a raw-bytes payload).
// For each it prints one line, {"ok": VALUE} or {"err": "MESSAGE"}, waiting for every answer (task
// commands included) before reading the next line. Events print as {"event": NAME, "payload": VALUE}
// (from the end of setup on).
// Log records go to standard error and the log file; standard output carries these lines alone.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <unistd.h>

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

// Reads standard input line by line in large blocks straight from the descriptor (no stream, no
// per-character reads); a line is handed over without its newline.
class LineReader {
 public:
  // False at the end of input.
  bool next(std::string& line) {
    line.clear();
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

 private:
  static constexpr std::size_t BLOCK = 1 << 20;
  std::string buffer_;
  std::size_t pos_ = 0;
};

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
  std::string line;
  LineReader input;
  while (input.next(line)) {
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    auto parsed = json::parse(line);
    if (!parsed || !parsed->is_object() || !parsed->contains("cmd") || !(*parsed)["cmd"].is_string()) {
      print_line(err_line("invalid invocation line: expected {\"cmd\": NAME, \"args\": {...}}"));
      continue;
    }
    framework::Invocation inv;
    inv.command = (*parsed)["cmd"].get<std::string>();
    if (auto b = parsed->find("bytes"); b != parsed->end() && b->is_string()) {
      const auto& text = b->get_ref<const std::string&>();
      inv.payload = framework::Bytes(text.begin(), text.end());
    } else if (auto a = parsed->find("args"); a != parsed->end()) {
      inv.payload = std::move(*a);
    } else {
      inv.payload = json::Value::object();
    }
    auto answered = std::make_shared<std::promise<framework::Answer>>();
    auto future = answered->get_future();
    inv.responder = framework::Responder([answered](framework::Answer a) { answered->set_value(std::move(a)); });
    framework::deliver(app, std::move(inv), commands::handle_invoke);
    const auto answer = future.get();
    print_line(answer.ok ? "{\"ok\":" + answer.text + "}" : err_line(answer.text));
  }
  std::fflush(stdout);
  std::fflush(stderr);
  // The sync engine and the pool's workers end with the process, without teardown.
  std::_Exit(0);
}
