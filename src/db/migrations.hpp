// The schema of "tamri.db": three scripts; PRAGMA user_version records how many are applied.
#pragma once

#include <array>
#include <string_view>

#include "db/connection.hpp"

namespace tamri::db {

extern const std::array<std::string_view, 3> MIGRATIONS;

// Applies every script above the file's version, each with its version bump in one transaction,
// logging "db: applied schema migration v{n}" after each commit. A file above version 3 is left alone.
Result<void> run_migrations(Connection& conn);

}  // namespace tamri::db
