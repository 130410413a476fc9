// Start-up checks of the database file before anything writes to it: no link planted in place of the
// file or its companions, and the file's structure sound (PRAGMA quick_check, bounded in time).
#pragma once

#include <chrono>
#include <filesystem>

#include "db/connection.hpp"

namespace tamri::db {

// "tamri.db" and the files SQLite keeps beside it ("-wal", "-shm", "-journal") must each be absent or
// a regular file: a link would lead SQLite's writes elsewhere. Fails with "refused to open {path}: it
// is a symbolic link" (or "...: it is not a regular file").
Result<void> refuse_links_in_place_of_database(const std::filesystem::path& db_path);

// Runs "PRAGMA quick_check(10)". A file found damaged fails with "the database file is damaged: {first
// problem}" (", and {n} more" when there are more); an SQLite error of the check itself (a file that is
// not a database) is answered as it is. The check stops when it has run for `budget`: a file too large
// to check in that time is opened unchecked, which is logged ("db: start-up check of the database
// stopped after {n} ms, the file was opened unchecked").
Result<void> check_database(Connection& conn, std::chrono::milliseconds budget);

}  // namespace tamri::db
