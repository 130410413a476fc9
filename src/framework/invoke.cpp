/*
 * Runs the handler and turns an exception or a false return into a rejection, so the page still
 * gets an answer.
 */
#include "framework/invoke.hpp"

#include "base/log.hpp"

namespace tamri::framework {

void deliver(const AppHandle& app, Invocation invocation, const InvokeHandler& handler) {
  const std::string name = invocation.command;
  // Taken before the handler runs, since it may move the responder out of the invocation; this
  // copy shares the same answered state.
  Responder responder = invocation.responder;
  bool handled = false;
  try {
    handled = handler(invocation, app);
  } catch (const std::exception& e) {
    responder.reject(e.what());
    return;
  }
  if (handled) return;
  // Arguments that are not JSON refuse the message whatever it names.
  if (const auto* args = std::get_if<Arguments>(&invocation.payload); args != nullptr && !args->parse()) {
    log::warn("tamri::ipc", "ipc: {}", args->refusal());
    responder.reject(args->refusal());
    return;
  }
  responder.reject("Command " + name + " not found");
}

}  // namespace tamri::framework
