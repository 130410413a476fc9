// The command dispatcher: routes the front end's invocations of the program's own commands, by exact
// byte-for-byte name, to their handlers. Synchronous commands run to completion on the calling thread;
// task commands run on the shared runtime and answer when they finish.
#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "framework/call.hpp"
#include "framework/invocation.hpp"

namespace tamri::commands {

struct CommandEntry {
  std::string_view name;
  void (*run)(framework::Call& call);
  bool task = false;  // runs on the shared runtime instead of the calling thread
};

// Logs "ipc: {name}" at Debug (target tamri_desktop_lib), then dispatches.
bool handle_invoke(framework::Invocation& invocation, const framework::AppHandle& app);

// True when the name is a known command (which then answers, at once or later); false leaves the
// invocation unanswered for the framework to reject.
bool dispatch_command(framework::Invocation& invocation, const framework::AppHandle& app);

// Every known command name, in byte order.
std::vector<std::string_view> command_names();

}  // namespace tamri::commands
