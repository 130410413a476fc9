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
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "app/setup.hpp"
#include "base/log.hpp"
#include "commands/dispatch.hpp"
#include "config/app_config.hpp"
#include "framework/router.hpp"
#include "json/writer.hpp"
#include "tools/harness_input.hpp"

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
  tools::LineSource input;
  std::shared_ptr<const void> owner;
  std::string_view line;
  while (input.next(owner, line)) {
    if (line.find_first_not_of(" \t\r") == std::string_view::npos) continue;
    auto inv = tools::read_invocation(owner, line);
    if (!inv) {
      print_line(err_line(tools::INVALID_LINE));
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
