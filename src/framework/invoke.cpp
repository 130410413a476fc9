#include "framework/invoke.hpp"

namespace tamri::framework {

void deliver(const AppHandle& app, Invocation invocation, const InvokeHandler& handler) {
  const std::string name = invocation.command;
  Responder responder = invocation.responder;
  bool handled = false;
  try {
    handled = handler(invocation, app);
  } catch (const std::exception& e) {
    responder.reject(e.what());
    return;
  }
  if (!handled) responder.reject("Command " + name + " not found");
}

}  // namespace tamri::framework
