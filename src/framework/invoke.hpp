// Delivery of an invocation to the program's invoke handler. A handler that does not know the name
// returns false and leaves the invocation alone; it is then rejected with "Command {name} not found"
// (or with its arguments' refusal when they are not JSON).
#pragma once

#include <functional>

#include "framework/app.hpp"
#include "framework/invocation.hpp"

namespace tamri::framework {

using InvokeHandler = std::function<bool(Invocation& invocation, const AppHandle& app)>;

void deliver(const AppHandle& app, Invocation invocation, const InvokeHandler& handler);

}  // namespace tamri::framework
