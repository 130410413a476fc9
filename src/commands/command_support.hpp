// Small helpers shared by the pages area's command handlers.
#pragma once

#include <string>
#include <utility>

#include "db/pool.hpp"
#include "framework/call.hpp"

namespace tamri::commands {

// Runs `body` on one pooled connection; the connection goes back to the pool when this returns, so
// before the caller answers. No connection: the pool's time-out error.
template <class F>
auto with_connection(db::DbPool& pool, F&& body) -> decltype(body(std::declval<db::Connection&>())) {
  auto conn = pool.get();
  if (!conn) return std::unexpected(conn.error());
  return body(**conn);
}

// Resolves with JSON text already written, or rejects with the error's message.
inline void answer_json(framework::Call& c, Result<std::string>&& result) {
  if (result) {
    c.resolve(std::move(*result));
  } else {
    c.reject(std::move(result.error().message));
  }
}

}  // namespace tamri::commands
