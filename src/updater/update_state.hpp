// The self-update phases, their JSON form and the shared state that holds the current one.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "framework/app.hpp"

namespace tamri::updater {

struct UpdatePhase {
  enum class Kind { Checking, UpToDate, Available, Downloading, Installing, Ready, Failed };
  enum class Stage { Check, Download };

  Kind kind = Kind::Checking;
  std::string version;                 // available, downloading, installing, ready
  std::uint64_t downloaded = 0;        // downloading
  std::optional<std::uint64_t> total;  // downloading; none when the size was not announced
  Stage stage = Stage::Check;          // failed
  std::string message;                 // failed

  static UpdatePhase checking() { return {}; }
  static UpdatePhase up_to_date() { return {.kind = Kind::UpToDate}; }
  static UpdatePhase available(std::string v) { return {.kind = Kind::Available, .version = std::move(v)}; }
  static UpdatePhase downloading(std::string v, std::uint64_t done, std::optional<std::uint64_t> size) {
    return {.kind = Kind::Downloading, .version = std::move(v), .downloaded = done, .total = size};
  }
  static UpdatePhase installing(std::string v) { return {.kind = Kind::Installing, .version = std::move(v)}; }
  static UpdatePhase ready(std::string v) { return {.kind = Kind::Ready, .version = std::move(v)}; }
  static UpdatePhase failed(Stage s, std::string text) {
    return {.kind = Kind::Failed, .stage = s, .message = std::move(text)};
  }

  // {"phase":"downloading","version":"1.0.0","downloaded":10,"total":null} and so on.
  std::string to_json() const;
  bool operator==(const UpdatePhase&) const = default;
};

// The current phase, shared by the update task and the update_status command.
class UpdateState {
 public:
  UpdatePhase get() const;
  void set(UpdatePhase phase);

 private:
  mutable std::mutex mutex_;
  UpdatePhase phase_ = UpdatePhase::checking();
};

// Stores the phase in UpdateState (when registered) and emits it as "update-status".
void set_update_phase(const framework::AppHandle& app, const UpdatePhase& phase);

}  // namespace tamri::updater
