// The record and the type of a pointer to a data member: member_of<decltype(&R::m)>::record is R and
// ::type is the member's type. The argument readers' field tables and the stored records' column
// tables both describe a record by pointers to its members.
#pragma once

namespace tamri {

template <class M>
struct member_of;
template <class R, class T>
struct member_of<T R::*> {
  using record = R;
  using type = T;
};

}  // namespace tamri
