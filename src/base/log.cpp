/*
 * Sends log records to the console, a size-limited file and in-memory captures. A record passes
 * the level filter, then goes under one process-wide lock to each output that accepts its level,
 * and after that to the registered captures. Outputs share one line format, with the target
 * carried as spdlog's logger name. Until init replaces the output list, records go to stderr;
 * captures are kept apart from that list and survive the replacement.
 */
#include "base/log.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <ctime>
#include <memory>
#include <mutex>
#include <vector>

#include <spdlog/details/log_msg.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/ansicolor_sink.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/stdout_sinks.h>

#include "base/os_error.hpp"
#include "base/result.hpp"

namespace tamri::log {
namespace {

constexpr std::string_view level_name(Level level) {
  switch (level) {
    case Level::Error: return "ERROR";
    case Level::Warn: return "WARN";
    case Level::Info: return "INFO";
    case Level::Debug: return "DEBUG";
    case Level::Trace: return "TRACE";
  }
  return "INFO";
}

spdlog::level::level_enum to_spdlog(Level level) {
  switch (level) {
    case Level::Error: return spdlog::level::err;
    case Level::Warn: return spdlog::level::warn;
    case Level::Info: return spdlog::level::info;
    case Level::Debug: return spdlog::level::debug;
    case Level::Trace: return spdlog::level::trace;
  }
  return spdlog::level::info;
}

// Reverse of to_spdlog for the five levels; critical folds into Error, and anything else becomes
// Trace.
Level from_spdlog(spdlog::level::level_enum level) {
  switch (level) {
    case spdlog::level::err:
    case spdlog::level::critical: return Level::Error;
    case spdlog::level::warn: return Level::Warn;
    case spdlog::level::info: return Level::Info;
    case spdlog::level::debug: return Level::Debug;
    default: return Level::Trace;
  }
}

// "%*" writes the level the way the records name it (ERROR, WARN, INFO, DEBUG).
class LevelFlag final : public spdlog::custom_flag_formatter {
 public:
  void format(const spdlog::details::log_msg& msg, const std::tm&, spdlog::memory_buf_t& dest) override {
    const auto name = level_name(from_spdlog(msg.level));
    dest.append(name.data(), name.data() + name.size());
  }
  // spdlog clones a formatter together with its custom flags, so each flag must be able to copy
  // itself.
  std::unique_ptr<custom_flag_formatter> clone() const override { return std::make_unique<LevelFlag>(); }
};

// The flag is added before the pattern is set, because set_pattern compiles the pattern and looks
// up "%*" then. An Info record "hi" for target "x" at second 0 gives
// "[1970-01-01][00:00:00][INFO][x] hi" and a newline.
std::unique_ptr<spdlog::formatter> make_formatter() {
  auto f = std::make_unique<spdlog::pattern_formatter>(spdlog::pattern_time_type::utc, std::string("\n"));
  f->add_flag<LevelFlag>('*').set_pattern("[%Y-%m-%d][%H:%M:%S][%*][%n] %v");
  return f;
}

// Matches a listed target or a path below it, but not a longer name that merely starts the same:
// for an entry "abc", "abc" and "abc::x" match while "abcd" doesn't.
bool capped_at_info(std::string_view target) {
  static constexpr std::string_view capped[] = {target::TLS, target::HTTP, target::HTTP_UTIL, target::HTTP2,
                                                target::WINDOWING};
  for (auto c : capped) {
    if (target == c) return true;
    if (target.size() > c.size() + 1 && target.substr(0, c.size()) == c && target.substr(c.size(), 2) == "::") {
      return true;
    }
  }
  return false;
}

// The log file, opened under its folder's descriptor without following a link (a link planted in place
// of the folder or the file is refused, never written through). Over the size limit the file is
// started afresh: no rotated copy is kept.
class LogFileSink final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  // Takes ownership of the descriptor, closed in the destructor. The size is that of the existing
  // file, so bytes from earlier runs count towards the limit.
  explicit LogFileSink(int fd, std::size_t size) : fd_(fd), size_(size) {}
  ~LogFileSink() override { ::close(fd_); }

  // The folder is made when missing (its parents too); fails with "{path}: {reason}".
  static Result<std::shared_ptr<LogFileSink>> open(const std::filesystem::path& dir) {
    // Why an entry could not be opened: a link in its place is named as such.
    auto refuse = [](int at, const std::string& name, const std::filesystem::path& path,
                     int err) -> Result<std::shared_ptr<LogFileSink>> {
      struct stat st {};
      const bool link = at >= 0 && ::fstatat(at, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
      return fail(path.string() + ": " + (link ? std::string("it is a symbolic link") : os_error_text(err)));
    };
    std::error_code ec;
    // The error is ignored here; if the parent is still missing, the open below fails and reports
    // it.
    std::filesystem::create_directories(dir.parent_path(), ec);
    const int parent = ::open(dir.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parent < 0) return refuse(-1, "", dir.parent_path(), errno);
    const std::string name = dir.filename().string();
    // An existing entry is accepted at this point; O_DIRECTORY and O_NOFOLLOW below reject it if
    // it isn't a real folder.
    if (::mkdirat(parent, name.c_str(), 0777) != 0 && errno != EEXIST) {
      // The refusal is built before the close, since it inspects the entry through this descriptor
      // and close could change errno.
      auto refused = refuse(parent, name, dir, errno);
      ::close(parent);
      return refused;
    }
    const int folder = ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0) {
      auto refused = refuse(parent, name, dir, errno);
      ::close(parent);
      return refused;
    }
    ::close(parent);
    const std::string file(LOG_FILE_NAME);
    const int fd = ::openat(folder, file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
      auto refused = refuse(folder, file, dir / file, errno);
      ::close(folder);
      return refused;
    }
    ::close(folder);
    struct stat st {};
    // Checks the opened descriptor rather than the path, so the answer concerns the very file that
    // will be written. O_NOFOLLOW rules out links but not other special files.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      ::close(fd);
      return fail((dir / file).string() + ": it is not a regular file");
    }
    return std::make_shared<LogFileSink>(fd, static_cast<std::size_t>(st.st_size));
  }

 protected:
  // base_sink calls this with its mutex held, which protects size_ and keeps lines whole between
  // threads.
  void sink_it_(const spdlog::details::log_msg& msg) override {
    spdlog::memory_buf_t line;
    formatter_->format(msg, line);
    // With the file 10 bytes below the limit, a 20-byte line empties it first and size_ ends at
    // 20. A line longer than the limit is still written whole into an empty file. If truncating
    // fails, the line is appended anyway and the next record tries again.
    if (size_ > 0 && size_ + line.size() > LOG_FILE_LIMIT) {
      if (::ftruncate(fd_, 0) == 0) size_ = 0;  // appends start again at the beginning
    }
    const char* data = line.data();
    std::size_t left = line.size();
    // write may take part of the line, so the rest is sent in further rounds. An interrupted call
    // is repeated; another error drops the remainder, and size_ counts just the bytes written.
    while (left > 0) {
      const auto n = ::write(fd_, data, left);
      if (n < 0) {
        if (errno == EINTR) continue;
        return;
      }
      data += n;
      left -= static_cast<std::size_t>(n);
      size_ += static_cast<std::size_t>(n);
    }
  }
  // Nothing is buffered in the process: each record has already gone through write.
  void flush_() override {}

 private:
  int fd_;
  std::size_t size_;
};

// The mutex guards both lists. Captures are borrowed pointers, owned by their Capture objects,
// which remove them on destruction.
struct State {
  std::mutex mutex;
  std::vector<std::shared_ptr<spdlog::sinks::sink>> sinks;
  std::vector<Capture::Impl*> captures;
};

State& state() {
  static State* s = [] {
    auto* st = new State();  // lives for the whole process: records may come from detached threads
    auto sink = std::make_shared<spdlog::sinks::stderr_sink_mt>();
    sink->set_formatter(make_formatter());
    st->sinks.push_back(sink);
    return st;
  }();
  return *s;
}

}  // namespace

// Has its own lock so that reading records doesn't hold up logging to the outputs. Where both
// locks are held, the state's is taken first; keep that order to avoid a deadlock.
struct Capture::Impl {
  mutable std::mutex mutex;
  std::vector<Record> records;
};

// Case is ignored, and null, empty or unknown text means Info. "trace" gives Debug, as trace
// records are dropped before reaching an output.
Level console_level_from(const char* value) {
  std::string name = value != nullptr ? value : "";
  for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (name == "debug" || name == "trace") return Level::Debug;
  if (name == "warn" || name == "warning") return Level::Warn;
  if (name == "error") return Level::Error;
  return Level::Info;
}

void init(const Settings& settings) {
  std::vector<std::shared_ptr<spdlog::sinks::sink>> sinks;
  std::shared_ptr<spdlog::sinks::sink> console;
  switch (settings.console) {
    case Settings::Console::Stdout: console = std::make_shared<spdlog::sinks::stdout_sink_mt>(); break;
    case Settings::Console::Stderr: console = std::make_shared<spdlog::sinks::stderr_sink_mt>(); break;
    case Settings::Console::None: break;
  }
  if (console) {
    // This limit applies to the console alone; the file receives whatever passes enabled().
    console->set_level(to_spdlog(settings.console_level));
    sinks.push_back(console);
  }
  if (settings.log_dir) {
    if (auto file = LogFileSink::open(*settings.log_dir)) {
      sinks.push_back(std::move(*file));
    } else {
      // Goes straight to stderr, as the new outputs aren't installed yet; logging continues
      // without the file.
      std::fprintf(stderr, "log: cannot open log file: %s\n", file.error().message.c_str());
    }
  }
  for (auto& s : sinks) s->set_formatter(make_formatter());
  // The outputs are opened and formatted before the lock is taken, so other threads wait only for
  // the swap. With no console and no folder the list becomes empty, which silences everything but
  // captures.
  auto& st = state();
  std::lock_guard lock(st.mutex);
  st.sinks = std::move(sinks);
}

bool enabled(Level level, std::string_view target) {
  if (level == Level::Trace) return false;
  if (level == Level::Debug && capped_at_info(target)) return false;
  return true;
}

void write(Level level, std::string_view target, std::string_view message) {
  if (!enabled(level, target)) return;
  auto& st = state();
  std::lock_guard lock(st.mutex);
  // The message borrows the caller's text without copying, which holds because the outputs finish
  // with it before this function returns.
  spdlog::details::log_msg msg(spdlog::string_view_t(target.data(), target.size()), to_spdlog(level),
                               spdlog::string_view_t(message.data(), message.size()));
  for (auto& sink : st.sinks) {
    if (!sink->should_log(msg.level)) continue;
    try {
      sink->log(msg);
      sink->flush();
    } catch (...) {
      // A log output that fails must not take its caller down.
    }
  }
  // Captures copy the text and ignore the outputs' levels, so they also see records the console
  // leaves out.
  for (auto* c : st.captures) {
    std::lock_guard cl(c->mutex);
    c->records.push_back({level, std::string(target), std::string(message)});
  }
}

std::string format_record(long long unix_seconds, Level level, std::string_view target, std::string_view message) {
  spdlog::details::log_msg msg(spdlog::string_view_t(target.data(), target.size()), to_spdlog(level),
                               spdlog::string_view_t(message.data(), message.size()));
  // Replaces the current time set by the constructor, making the result depend on the arguments
  // alone.
  msg.time = spdlog::log_clock::time_point(std::chrono::seconds(unix_seconds));
  spdlog::memory_buf_t buf;
  make_formatter()->format(msg, buf);
  return std::string(buf.data(), buf.size());
}

Capture::Capture() : impl_(std::make_unique<Impl>()) {
  auto& st = state();
  std::lock_guard lock(st.mutex);
  st.captures.push_back(impl_.get());
}

Capture::~Capture() {
  auto& st = state();
  // write holds this lock while it walks the captures, so once it is obtained no record is still
  // being added to the Impl about to be freed.
  std::lock_guard lock(st.mutex);
  std::erase(st.captures, impl_.get());
}

// Returns a copy, so the caller can walk it while new records arrive.
std::vector<Capture::Record> Capture::records() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->records;
}

bool Capture::contains(std::string_view message) const {
  std::lock_guard lock(impl_->mutex);
  for (const auto& r : impl_->records) {
    if (r.message == message) return true;
  }
  return false;
}

}  // namespace tamri::log
