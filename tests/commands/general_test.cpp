// The first commands through the development harness: the real setup, dispatcher and answers.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "db/connection.hpp"
#include "support/process.hpp"

namespace fs = std::filesystem;
using tamri::test::run_process;
using tamri::test::UNSET;

namespace {

// Every test has a private data folder and starts the real program on it through invoke, once or
// several times. Between runs a test may plant files or rows, and afterwards it reads the answers,
// the log on standard error and the database. The folder is removed at the end, so no test depends
// on another.
class Harness : public ::testing::Test {
 protected:
  void SetUp() override { xdg_ = tamri::test::make_temp_dir("tamri-xdg"); }
  void TearDown() override { fs::remove_all(xdg_); }

  // Returns the whole result without judging the exit code, since some tests expect start-up to
  // fail. The update check is skipped by default, which keeps these runs off the network; a test
  // that turns it on passes an endpoint of its own.
  tamri::test::ProcessResult invoke(const std::string& lines, bool skip_update = true,
                                    const std::string& update_endpoint = UNSET) {
    return run_process(TAMRI_INVOKE_BIN, lines,
                       {{"XDG_DATA_HOME", xdg_.string()},
                        {"TAMRI_SKIP_UPDATE_CHECK", skip_update ? "1" : UNSET},
                        {"TAMRI_UPDATE_ENDPOINT", update_endpoint},
                        {"VITE_API_URL", UNSET}});
  }
  fs::path data_dir() const { return xdg_ / "app.tamri.desktop"; }

  fs::path xdg_;
};

}  // namespace

// Answers come back in input order, one for each line, so the twelve inputs pair with the twelve
// expected texts by position.
TEST_F(Harness, GreetAndArgumentErrors) {
  const std::string input = R"({"cmd":"greet","args":{"name":"A"}})"
                            "\n"
                            R"({"cmd":"greet","args":{"name":" <b>Ünïcode</b> "}})"
                            "\n"
                            R"({"cmd":"greet","args":{"name":""}})"
                            "\n"
                            R"({"cmd":"Greet","args":{"name":"A"}})"
                            "\n"
                            R"({"cmd":"greet ","args":{"name":"A"}})"
                            "\n"
                            R"({"cmd":"greet","args":{}})"
                            "\n"
                            R"({"cmd":"greet","args":{"Name":"A"}})"
                            "\n"
                            R"({"cmd":"greet","args":{"name":5}})"
                            "\n"
                            R"({"cmd":"greet","args":{"name":null}})"
                            "\n"
                            R"({"cmd":"greet","args":["A"]})"
                            "\n"
                            R"({"cmd":"greet","bytes":"A"})"
                            "\n"
                            R"({"cmd":"update_status","args":{"anything":1}})"
                            "\n";
  const auto r = invoke(input);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // Command names match exactly: a capital letter or a trailing space makes another, unknown
  // command. The name is put into the greeting as it stands, with its spaces and markup. A null
  // counts as a value of the wrong type, not as a missing key, while an array of arguments has no
  // keys and so reports the key as missing. Unneeded arguments, as for update_status, are ignored.
  const std::vector<std::string> expected = {
      R"({"ok":"Hello, A! Welcome to Tamri Desktop."})",
      R"({"ok":"Hello,  <b>Ünïcode</b> ! Welcome to Tamri Desktop."})",
      R"({"ok":"Hello, ! Welcome to Tamri Desktop."})",
      R"({"err":"Command Greet not found"})",
      R"({"err":"Command greet  not found"})",
      R"({"err":"invalid args `name` for command `greet`: command greet missing required key name"})",
      R"({"err":"invalid args `name` for command `greet`: command greet missing required key name"})",
      R"({"err":"invalid args `name` for command `greet`: invalid type: integer `5`, expected a string"})",
      R"({"err":"invalid args `name` for command `greet`: invalid type: null, expected a string"})",
      R"({"err":"invalid args `name` for command `greet`: command greet missing required key name"})",
      R"({"err":"invalid args `name` for command `greet`: command greet expected a value for key name but the IPC call used a bytes payload"})",
      R"({"ok":{"phase":"upToDate"}})",
  };
  EXPECT_EQ(r.out_lines(), expected);
  // Every invocation is logged before matching, unknown names included; records stay off standard output.
  EXPECT_NE(r.err.find("[DEBUG][tamri_desktop_lib] ipc: Greet\n"), std::string::npos);
  EXPECT_NE(
      r.err.find(
          "[INFO][tamri_desktop_lib::updater] updater: startup check skipped (dev build or TAMRI_SKIP_UPDATE_CHECK)"),
      std::string::npos);
  // The same records also go to the log file, not just to standard error.
  EXPECT_NE(tamri::test::slurp(data_dir() / "logs" / "Tamri.log").find("ipc: greet\n"), std::string::npos);
}

TEST_F(Harness, UpdateStatusIsCheckingWithoutTheSkip) {
  // The real update task runs. Its manifest request goes to a local port that accepts connections and
  // never answers, so the phase stays checking while the harness runs.
  const int silent = ::socket(AF_INET, SOCK_STREAM, 0);
  // Zeroed, so the port is 0 and the system picks a free one at bind; getsockname then reads back
  // which. A fixed port could already be in use.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ASSERT_EQ(::bind(silent, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  // Listening is enough: the kernel completes connections into the backlog without a call to
  // accept, so the client connects and then waits for a reply that does not come.
  ASSERT_EQ(::listen(silent, 8), 0);
  ASSERT_EQ(::getsockname(silent, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  // The port is stored in network byte order and must be converted before it is printed.
  const auto endpoint = "https://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/desktop/latest.json";
  // The socket stays open until this run has ended. Closed earlier, the connection would fail at
  // once and the phase could leave checking before the command is answered.
  const auto r = invoke(R"({"cmd":"update_status","args":{}})"
                        "\n",
                        /*skip_update=*/false, endpoint);
  ::close(silent);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // The task's own first event may come before or after the answer.
  std::vector<std::string> answers;
  // Events and answers share standard output, and their order here depends on timing. Events are
  // therefore checked one by one where they appear and kept out of the answers; a run that prints
  // no event passes too.
  for (const auto& line : r.out_lines()) {
    if (line.starts_with(R"({"event":)")) {
      EXPECT_EQ(line, R"({"event":"update-status","payload":{"phase":"checking"}})");
    } else {
      answers.push_back(line);
    }
  }
  EXPECT_EQ(answers, std::vector<std::string>{R"({"ok":{"phase":"checking"}})"});
}

// The first run on an empty folder applies every migration, and a second run on the same folder
// applies none.
TEST_F(Harness, NewDataFolderGetsTheCurrentSchemaAndFolders) {
  const auto r = invoke("");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  for (int v = 1; v <= 3; ++v) {
    // The line break at the end of the searched text keeps v1 from matching a longer number such
    // as v10.
    EXPECT_NE(r.err.find("[INFO][tamri_desktop_lib::db] db: applied schema migration v" + std::to_string(v) + "\n"),
              std::string::npos);
  }
  EXPECT_TRUE(fs::is_directory(data_dir() / "files" / "pending"));
  auto conn = tamri::db::Connection::open(data_dir() / "tamri.db");
  ASSERT_TRUE(conn);
  // SQLite keeps user_version in the database file itself, so this reads what the run stored,
  // independently of its log.
  auto version = conn->query_row("PRAGMA user_version", {}, [](const tamri::db::Row& row) { return row.i64(0); });
  EXPECT_EQ(*version, 3);

  // The result is read from standard error alone: the version is already 3, so no migration line
  // may appear.
  const auto again = invoke("");
  EXPECT_EQ(again.err.find("applied schema migration"), std::string::npos);
}

// Rows are planted in tables that refer to one another, so the clearing has to cope with foreign
// keys as well as with the file on disk.
TEST_F(Harness, ClearLocalCacheEmptiesEveryTableAndKeepsTheQueueNumbering) {
  ASSERT_EQ(invoke("").exit_code, 0);
  {
    // This connection lives only in the inner block, so it is closed before the program opens the
    // same database.
    auto conn = tamri::db::Connection::open(data_dir() / "tamri.db");
    ASSERT_TRUE(conn);
    // With foreign keys on, parents must be inserted before their children: the workspace, then
    // its page, then the database on that page, then its row. The two queue entries take the
    // numbers 1 and 2, on which the last check relies.
    ASSERT_TRUE(conn->execute_batch(
        "PRAGMA foreign_keys=ON;"
        "INSERT INTO local_user (id, email, name) VALUES ('u', 'e', 'n');"
        "INSERT INTO workspaces (id, name, slug, owner_id, role) VALUES ('w', 'n', 's', 'o', 'r');"
        "INSERT INTO pages (id, workspace_id, created_by, created_at, updated_at) VALUES ('p', 'w', 'u', '', '');"
        "INSERT INTO databases (id, workspace_id, page_id, created_by, created_at, updated_at) VALUES ('d', 'w', 'p', 'u', '', '');"
        "INSERT INTO database_rows (id, database_id, created_by, created_at, updated_at) VALUES ('r', 'd', 'u', '', '');"
        "INSERT INTO cached_files (id, local_path, filename, content_type, size_bytes) VALUES ('f.png', 'f.png', 'f.png', 'image/png', 3);"
        "INSERT INTO sync_queue (operation, entity_type, entity_id, payload) VALUES ('createPage', 'page', 'p', '{}');"
        "INSERT INTO sync_queue (operation, entity_type, entity_id, payload) VALUES ('createPage', 'page', 'q', '{}');"));
  }
  // The temporary stream closes at the end of the statement, so the three bytes are on disk before
  // the run. They match the planted row, by which the file survives the start-up sweep and is left
  // for the command to remove.
  std::ofstream(data_dir() / "files" / "f.png") << "png";
  // The second command has no args at all and meets a store that is already empty; both must be
  // accepted.
  const auto r = invoke(R"({"cmd":"clear_local_cache","args":{}})"
                        "\n"
                        R"({"cmd":"clear_local_cache"})"
                        "\n");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out_lines(), (std::vector<std::string>{R"({"ok":null})", R"({"ok":null})"}));
  auto conn = tamri::db::Connection::open(data_dir() / "tamri.db");
  ASSERT_TRUE(conn);
  for (const char* table : {"local_user", "workspaces", "pages", "favorites", "databases", "database_properties",
                            "database_rows", "database_views", "cached_files", "sync_queue"}) {
    // A table name cannot be a bound parameter in SQL, so it is joined into the text; the names
    // come from the fixed list above.
    auto n = conn->query_row(std::string("SELECT COUNT(*) FROM ") + table, {},
                             [](const tamri::db::Row& row) { return row.i64(0); });
    EXPECT_EQ(*n, 0) << table;
  }
  // The file of the cleared row went once the clearing had committed.
  EXPECT_FALSE(fs::exists(data_dir() / "files" / "f.png"));
  EXPECT_TRUE(fs::is_directory(data_dir() / "files" / "pending"));
  ASSERT_TRUE(conn->execute(
      "INSERT INTO sync_queue (operation, entity_type, entity_id, payload) VALUES ('a', 'b', 'c', '{}')"));
  // Entries 1 and 2 were deleted, yet the next one gets 3. If the clearing had reset the counter,
  // the empty table would start again at 1.
  EXPECT_EQ(conn->last_insert_rowid(), 3);
}

// Two failures at different stages of start-up: first the folders cannot be made, then the folders
// are there but the database cannot be read.
TEST_F(Harness, StartUpFailuresEndWithTheirTextAndStatus101) {
  fs::create_directories(xdg_);
  // A plain file at this path makes it impossible to create folders beneath it.
  std::ofstream(data_dir()) << "a plain file where the data folder belongs";
  auto r = invoke(R"({"cmd":"greet","args":{"name":"A"}})"
                  "\n");
  EXPECT_EQ(r.exit_code, 101);
  // The waiting command gets no answer, because start-up ends before any input is handled.
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("failed to create file cache directories: "), std::string::npos) << r.err;

  // The plain file has to go first, or the folder of the same name could not be created.
  fs::remove(data_dir());
  fs::create_directories(data_dir());
  // SQLite recognises its files by a fixed header, which 4096 letters x do not have, so it refuses
  // the file instead of treating it as a new database.
  std::ofstream(data_dir() / "tamri.db") << std::string(4096, 'x');
  r = invoke(R"({"cmd":"greet","args":{"name":"A"}})"
             "\n");
  EXPECT_EQ(r.exit_code, 101);
  EXPECT_NE(r.err.find("failed to initialize local SQLite database: file is not a database"), std::string::npos)
      << r.err;
  // The folders exist although the run failed, which shows that they are made before the database
  // is opened.
  EXPECT_TRUE(fs::is_directory(data_dir() / "files" / "pending"));
}

// A bad line costs only its own answer: the run continues, handles the valid command after it and
// exits with 0.
TEST_F(Harness, UnparsableLinesAreAnsweredAndSkipped) {
  const auto r = invoke(
      "not json\n\n"
      R"({"cmd":"greet","args":"x":{"name":"A"}}})"
      "\n"
      R"({"cmd":"greet","args":{"name":"B"}})"
      "\n");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const auto lines = r.out_lines();
  // Four lines go in and three answers come out, since the empty line is passed over silently. The
  // size is asserted because the checks below index into the list.
  ASSERT_EQ(lines.size(), 3u);
  // Only the beginning is compared, leaving the parser's own detail after it free to vary.
  EXPECT_EQ(lines[0].rfind(R"({"err":"invalid invocation line)", 0), 0u);
  EXPECT_EQ(lines[1].rfind(R"({"err":"invalid invocation line)", 0), 0u);
  EXPECT_EQ(lines[2], R"({"ok":"Hello, B! Welcome to Tamri Desktop."})");
}
