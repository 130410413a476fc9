// The argument readers' field table of a record description (db/record_table.hpp): one json::Field per
// column, in declared order, with the column's REQUIRED and UNCHECKED flags. Kept apart from the
// description itself because it needs the reader that reads in place (json/fast.hpp).
#pragma once

#include <array>

#include "db/record_table.hpp"
#include "json/fast.hpp"

namespace tamri::db {

template <auto Member, unsigned Flags>
constexpr auto json_field(const Column<Member, Flags>& c) {
  if constexpr (Column<Member, Flags>::unchecked) {
    static_assert(!Column<Member, Flags>::required, "an unchecked field is never required");
    return json::unchecked_field<Member>(c.name);
  } else {
    return json::field<Member>(c.name, Column<Member, Flags>::required);
  }
}

template <class R, class... Columns>
constexpr std::array<json::Field<R>, sizeof...(Columns)> json_fields(const RecordTable<R, Columns...>& table) {
  return std::apply([](const auto&... c) { return std::array<json::Field<R>, sizeof...(Columns)>{{json_field(c)...}}; },
                    table.columns);
}

}  // namespace tamri::db
