// What every command adapter uses: the parameter kinds, `command<Handler, Params...>` (which takes the
// declared parameters, then calls the handler with them), and answering with a pooled connection.
//
//   void get_cached_page(Call& c, db::DbPool& pool, const std::string& page_id) { ... }
//   {"get_cached_page", command<get_cached_page, Db, Str<"page_id">>},
#pragma once

#include <string>
#include <tuple>
#include <utility>

#include "db/pool.hpp"
#include "framework/call.hpp"

namespace tamri::commands {

using framework::Any;
using framework::Arg;
using framework::Bool;
using framework::Call;
using framework::I64;
using framework::OptArg;
using framework::OptF64;
using framework::OptStr;
using framework::State;
using framework::Str;
using framework::StrView;

// The connection pool, the state nearly every command takes first.
using Db = State<db::DbPool, "db">;

namespace detail {

template <class T>
T& unwrap(std::shared_ptr<T>& state) {
  return *state;
}
template <class T>
T& unwrap(T& value) {
  return value;
}

}  // namespace detail

// A command: takes `Params` (rejecting the call with the first that cannot be taken), then runs
// `Handler(call, params...)`, states given as references to their values.
template <auto Handler, class... Params>
void command(Call& c) {
  auto taken = c.take<Params...>();
  if (!taken) return;
  std::apply([&](auto&... values) { Handler(c, detail::unwrap(values)...); }, *taken);
}

// Runs `body` on one pooled connection; the connection goes back to the pool when this returns, so
// before the caller answers. No connection: the pool's time-out error.
template <class F>
auto with_connection(db::DbPool& pool, F&& body) -> decltype(body(std::declval<db::Connection&>())) {
  auto conn = pool.get();
  if (!conn) return std::unexpected(conn.error());
  return body(**conn);
}

// Resolves with JSON text already written, or rejects with the error's message.
inline void answer_json(Call& c, Result<std::string>&& result) {
  if (result) {
    c.resolve(std::move(*result));
  } else {
    c.reject(std::move(result.error().message));
  }
}

}  // namespace tamri::commands
