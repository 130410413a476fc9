// The local cache as a whole: clearing every table of it at once (on sign-out or at the user's request).
#pragma once

#include <string>
#include <vector>

#include "base/result.hpp"
#include "db/connection.hpp"

namespace tamri::page_cache {

// Empties every table of the local cache in one transaction: all of them or, on any failure, none.
// Answers the `local_path` of every stored file the cleared rows named (relative to "files"), read in
// the same transaction, for the caller to remove once it has committed. The schema and the queue's id
// sequence stay.
Result<std::vector<std::string>> clear_local_cache(db::Connection& conn);

}  // namespace tamri::page_cache
