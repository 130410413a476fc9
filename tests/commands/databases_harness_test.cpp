// The database commands through the development harness: the real setup, dispatcher, argument taking
// and answers, byte for byte (local-edit times replaced by NOW).
#include <gtest/gtest.h>

#include <regex>

#include "db/connection.hpp"
#include "support/process.hpp"

namespace fs = std::filesystem;

namespace {

// One invocation line and its expected answer line.
struct Exchange {
  // One JSON invocation without a line break inside it, since invoke() ends each command with a
  // newline.
  std::string in;
  // The whole answer, compared byte for byte after time stamps have become NOW, so key order,
  // spacing and number form all count.
  std::string out;
};

// Gives each test an empty data folder of its own. A test drives the harness process through
// run_script(), and because the database file stays in that folder after the process has ended, it
// can then open db_path() and look at what was really stored.
class DatabaseCommands : public ::testing::Test {
 protected:
  void SetUp() override { xdg_ = tamri::test::make_temp_dir("tamri-xdg"); }
  void TearDown() override { fs::remove_all(xdg_); }

  // Sends all lines to a single harness process, so later lines see what earlier ones stored, and
  // returns its output lines with the times masked. Call it once per script to keep answers and
  // lines paired by position.
  std::vector<std::string> invoke(const std::vector<std::string>& lines) {
    std::string input;
    for (const auto& l : lines) input += l + "\n";
    // The data folder is redirected so that the run works on the temporary database instead of the
    // user's own. The other two settings keep the update check and a server address from the
    // developer's environment out of the run.
    const auto r = tamri::test::run_process(
        TAMRI_INVOKE_BIN, input,
        {{"XDG_DATA_HOME", xdg_.string()}, {"TAMRI_SKIP_UPDATE_CHECK", "1"}, {"VITE_API_URL", tamri::test::UNSET}});
    // Refused commands are still answered normally: the scripts contain many "err" answers and
    // expect exit code 0 all the same. This is EXPECT because ASSERT cannot be used in a function
    // that returns a value. The process's error output is added to the message.
    EXPECT_EQ(r.exit_code, 0) << r.err;
    // Matches only a full UTC stamp with an optional fraction, such as
    // 2026-05-29T10:00:00.123+00:00. A bare date such as "2026-05-29" inside cells is left alone,
    // and so is an empty created_at, which lets the scripts tell a stamped row from a server copy
    // without times. Static, so the pattern is compiled once.
    static const std::regex stamp(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d+)?\+00:00)");
    std::vector<std::string> out;
    // Every stamp in the line is replaced, so created_at and updated_at both turn into NOW.
    for (const auto& line : r.out_lines()) out.push_back(std::regex_replace(line, stamp, "NOW"));
    return out;
  }

  // Runs the lines in one harness process and compares every answer.
  void run_script(const std::vector<Exchange>& script) {
    // The two vectors grow together, so index i is the same exchange in both.
    std::vector<std::string> lines, expected;
    for (const auto& e : script) {
      lines.push_back(e.in);
      expected.push_back(e.out);
    }
    const auto got = invoke(lines);
    // Must come before the loop, which indexes expected by the position in got. A failure here
    // leaves run_script() only; the test that called it goes on with its next statement.
    ASSERT_EQ(got.size(), expected.size());
    // EXPECT lets the loop report every wrong answer in one run, each with the invocation that
    // caused it. When several fail, start with the first, since later answers depend on what
    // earlier lines stored.
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], expected[i]) << lines[i];
  }

  // Has to match the place where the program puts its database below XDG_DATA_HOME; otherwise the
  // direct checks would look at a different file from the one the harness wrote.
  fs::path db_path() const { return xdg_ / "app.tamri.desktop" / "tamri.db"; }

  fs::path xdg_;
};

// Database d1 as it must read back after the cache_database line in ServerCopiesAndReads. That
// line sends p1 before p0, but properties come back by position, 0.0 then 1.0. The database_id
// "zz" sent with p1 and v1 is replaced by the owning d1, config keys {"b":1,"a":2} come back
// sorted, and the integer position 1 becomes 1.0. Fields left out become empty strings, and a
// missing config becomes {}, while the null sent for the view's config stays null.
const std::string D1 =
    R"({"id":"d1","workspace_id":"w1","page_id":"pg1","title":"T","created_by":"","created_at":"","updated_at":"",)"
    R"("properties":[{"id":"p0","database_id":"d1","name":"","type":"","config":{},"position":0.0,"created_at":""},)"
    R"({"id":"p1","database_id":"d1","name":"","type":"","config":{"a":2,"b":1},"position":1.0,"created_at":""}],)"
    R"("views":[{"id":"v1","database_id":"d1","name":"All","type":"table","config":null,"position":0.0,"created_by":"","created_at":"","updated_at":""}]})";

}  // namespace

// The lines build on each other: the first two lookups need an empty database, and the later
// failures need d1 and its property p1 to be stored already. A lookup of one database answers an
// error when nothing matches, whereas the list commands answer an empty list.
TEST_F(DatabaseCommands, ServerCopiesAndReads) {
  // Records may be objects or arrays in field order, so ["r2","d1",null,2] is a row with null
  // cells at position 2. Caching d2 fails because property p1 already belongs to d1, and the
  // lookup after it shows that d2 itself was not kept either. Row r3 is sent with database_id
  // "other" but is stored under d1, the command's argument, and its position 0.5 places it before
  // r1 at 1.0 and r2 at 2.0.
  run_script({
      {R"({"cmd":"get_cached_database","args":{"database_id":"d1"}})", R"({"err":"Query returned no rows"})"},
      {R"({"cmd":"get_cached_database_by_page","args":{"page_id":"pg1"}})", R"({"err":"Query returned no rows"})"},
      {R"({"cmd":"cache_database","args":{"database":{"id":"d1","workspace_id":"w1","page_id":"pg1","title":"T","properties":[{"id":"p1","database_id":"zz","config":{"b":1,"a":2},"position":1},["p0","d1"]],"views":[["v1","zz","All","table",null,0]]}}})",
       R"({"ok":null})"},
      {R"({"cmd":"get_cached_database","args":{"database_id":"d1"}})", R"({"ok":)" + D1 + "}"},
      {R"({"cmd":"get_cached_database_by_page","args":{"page_id":"pg1"}})", R"({"ok":)" + D1 + "}"},
      {R"({"cmd":"get_cached_databases","args":{"workspace_id":"w1"}})", R"({"ok":[)" + D1 + "]}"},
      {R"({"cmd":"get_cached_databases","args":{"workspace_id":"none"}})", R"({"ok":[]})"},
      {R"({"cmd":"cache_database","args":{"database":{"workspace_id":"w1"}}})",
       R"({"err":"invalid args `database` for command `cache_database`: missing field `id`"})"},
      {R"({"cmd":"cache_database","args":{"database":{"id":"d1","workspace_id":"w1","views":[{"id":"v","database_id":"d1","position":"1"}]}}})",
       R"({"err":"invalid args `database` for command `cache_database`: invalid type: string \"1\", expected f64"})"},
      {R"({"cmd":"cache_database","args":{}})",
       R"({"err":"invalid args `database` for command `cache_database`: command cache_database missing required key database"})"},
      {R"({"cmd":"cache_database","args":{"database":{"id":"d2","workspace_id":"w1","properties":[["p1","d2"]]}}})",
       R"({"err":"UNIQUE constraint failed: database_properties.id"})"},
      {R"({"cmd":"get_cached_database","args":{"database_id":"d2"}})", R"({"err":"Query returned no rows"})"},
      {R"({"cmd":"cache_database_rows","args":{"database_id":"d1","rows":[{"id":"r1","database_id":"d1","cells":{"n":"A"},"position":1,"updated_at":"T1"},["r2","d1",null,2]]}})",
       R"({"ok":null})"},
      {R"({"cmd":"cache_database_rows","args":{"database_id":"d1","rows":{}}})",
       R"({"err":"invalid args `rows` for command `cache_database_rows`: invalid type: map, expected a sequence"})"},
      {R"({"cmd":"cache_database_rows","args":{"rows":[]}})",
       R"({"err":"invalid args `database_id` for command `cache_database_rows`: command cache_database_rows missing required key database_id"})"},
      {R"({"cmd":"cache_database_rows","args":{"database_id":"nope","rows":[["r9","nope"]]}})",
       R"({"err":"FOREIGN KEY constraint failed"})"},
      {R"({"cmd":"cache_database_row","args":{"database_id":"nope","row":["r3","nope"]}})",
       R"({"err":"FOREIGN KEY constraint failed"})"},
      {R"({"cmd":"cache_database_row","args":{"database_id":"d1","row":["r3"]}})",
       R"({"err":"invalid args `row` for command `cache_database_row`: invalid length 1, expected struct RowRecord with 7 elements"})"},
      {R"({"cmd":"cache_database_row","args":{"database_id":"d1","row":["r3","other",{"z":[]},0.5]}})",
       R"({"ok":null})"},
      {R"({"cmd":"get_cached_database_rows","args":{"database_id":"d1"}})",
       R"({"ok":[{"id":"r3","database_id":"d1","cells":{"z":[]},"position":0.5,"created_by":"","created_at":"","updated_at":""},)"
       R"({"id":"r1","database_id":"d1","cells":{"n":"A"},"position":1.0,"created_by":"","created_at":"","updated_at":"T1"},)"
       R"({"id":"r2","database_id":"d1","cells":null,"position":2.0,"created_by":"","created_at":"","updated_at":""}]})"},
      {R"({"cmd":"get_cached_database_rows","args":{"database_id":"nope"}})", R"({"ok":[]})"},
  });
}

// Runs the local edits with their refusals in between, then reads the queue they left. The refused
// create_database_locally lines come first on purpose: the same ids succeed afterwards, which
// shows that a refusal stores nothing.
TEST_F(DatabaseCommands, LocalEdits) {
  // Creating a database also creates its first property, "Name", and a default table view whose
  // visible_properties lists that property's id, n1. Both sit at position 0.0, so the next
  // property and view get 1.0.
  const std::string new_db =
      R"({"id":"d1","workspace_id":"w1","page_id":"pg1","title":"","created_by":"u1","created_at":"NOW","updated_at":"NOW",)"
      R"("properties":[{"id":"n1","database_id":"d1","name":"Name","type":"text","config":{},"position":0.0,"created_at":"NOW"}],)"
      R"("views":[{"id":"v1","database_id":"d1","name":"Default view","type":"table","config":{"filters":[],"sorts":[],"visible_properties":["n1"]},"position":0.0,"created_by":"u1","created_at":"NOW","updated_at":"NOW"}]})";
  // Left without closing braces so that each line can append its own parent_id or none. Null and a
  // missing key are both accepted there: the line without parent_id gets as far as the duplicate
  // page id.
  const std::string create_args =
      R"("database_id":"d1","page_id":"pg1","workspace_id":"w1","title":"","name_property_id":"n1","default_view_id":"v1","created_by":"u1")";
  // Row cells are merged key by key: {"b":true,"n":"A"} updated with {"n":null,"m":1} gives
  // {"b":true,"m":1,"n":null}, so null is stored as a value and removes no key. Cells that are
  // null stay null whatever is merged in, as r2 shows. In an update, a null position or config
  // means "leave as it is". For create_row_locally, null cells are accepted but a missing cells
  // key is refused. Arguments are checked in a fixed order, so row_id 5 goes unreported while
  // database_id is missing.
  run_script({
      {R"({"cmd":"create_database_locally","args":{)" + create_args + R"(,"parent_id":7}})",
       R"({"err":"invalid args `parent_id` for command `create_database_locally`: invalid type: integer `7`, expected a string"})"},
      {R"({"cmd":"create_database_locally","args":{"database_id":"d1","page_id":"pg1","workspace_id":"w1","title":"","name_property_id":"n1","default_view_id":"v1"}})",
       R"({"err":"invalid args `created_by` for command `create_database_locally`: command create_database_locally missing required key created_by"})"},
      {R"({"cmd":"create_database_locally","args":{)" + create_args + R"(,"parent_id":null}})",
       R"({"ok":)" + new_db + "}"},
      {R"({"cmd":"create_database_locally","args":{)" + create_args + "}}",
       R"({"err":"UNIQUE constraint failed: pages.id"})"},
      {R"({"cmd":"create_row_locally","args":{"row_id":"r1","database_id":"d1","cells":{"n":"A","b":true},"created_by":"u1"}})",
       R"({"ok":{"id":"r1","database_id":"d1","cells":{"b":true,"n":"A"},"position":1.0,"created_by":"u1","created_at":"NOW","updated_at":"NOW"}})"},
      {R"({"cmd":"create_row_locally","args":{"row_id":"r2","database_id":"d1","cells":null,"created_by":""}})",
       R"({"ok":{"id":"r2","database_id":"d1","cells":null,"position":2.0,"created_by":"","created_at":"NOW","updated_at":"NOW"}})"},
      {R"({"cmd":"create_row_locally","args":{"row_id":"r3","database_id":"d1","created_by":""}})",
       R"({"err":"invalid args `cells` for command `create_row_locally`: command create_row_locally missing required key cells"})"},
      {R"({"cmd":"create_row_locally","args":{"row_id":"r1","database_id":"d1","cells":{},"created_by":""}})",
       R"({"err":"UNIQUE constraint failed: database_rows.id"})"},
      {R"({"cmd":"create_row_locally","args":{"row_id":"r3","database_id":"nope","cells":{},"created_by":""}})",
       R"({"err":"FOREIGN KEY constraint failed"})"},
      {R"({"cmd":"update_row_locally","args":{"row_id":5}})",
       R"({"err":"invalid args `database_id` for command `update_row_locally`: command update_row_locally missing required key database_id"})"},
      {R"({"cmd":"update_row_locally","args":{"database_id":"d1","row_id":"r1","cells":{"m":1},"position":"x"}})",
       R"({"err":"invalid args `position` for command `update_row_locally`: invalid type: string \"x\", expected f64"})"},
      {R"({"cmd":"update_row_locally","args":{"database_id":"d1","row_id":"r1","cells":{"n":null,"m":1},"position":null}})",
       R"({"ok":{"id":"r1","database_id":"d1","cells":{"b":true,"m":1,"n":null},"position":1.0,"created_by":"u1","created_at":"NOW","updated_at":"NOW"}})"},
      {R"({"cmd":"update_row_locally","args":{"database_id":"d1","row_id":"r2","cells":{"m":1},"position":7}})",
       R"({"ok":{"id":"r2","database_id":"d1","cells":null,"position":7.0,"created_by":"","created_at":"NOW","updated_at":"NOW"}})"},
      {R"({"cmd":"update_row_locally","args":{"database_id":"d1","row_id":"nope","cells":{}}})",
       R"({"err":"Query returned no rows"})"},
      {R"({"cmd":"delete_row_locally","args":{"database_id":"d1","row_id":"r2"}})", R"({"ok":null})"},
      {R"({"cmd":"delete_row_locally","args":{"database_id":"d1"}})",
       R"({"err":"invalid args `row_id` for command `delete_row_locally`: command delete_row_locally missing required key row_id"})"},
      {R"({"cmd":"create_property_locally","args":{"property_id":"p2","database_id":"d1","name":"Due","property_type":"date","config":{"f":"iso"}}})",
       R"({"ok":{"id":"p2","database_id":"d1","name":"Due","type":"date","config":{"f":"iso"},"position":1.0,"created_at":"NOW"}})"},
      {R"({"cmd":"create_property_locally","args":{"property_id":"p2","database_id":"d1","name":"","property_type":"","config":null}})",
       R"({"err":"UNIQUE constraint failed: database_properties.id"})"},
      {R"({"cmd":"create_property_locally","args":{"property_id":"p3","database_id":"d1","name":"","property_type":""}})",
       R"({"err":"invalid args `config` for command `create_property_locally`: command create_property_locally missing required key config"})"},
      {R"({"cmd":"update_property_locally","args":{"database_id":"d1","property_id":"p2","params":5}})",
       R"({"err":"invalid args `params` for command `update_property_locally`: invalid type: integer `5`, expected struct PropertyPatch"})"},
      {R"({"cmd":"update_property_locally","args":{"database_id":"d1","property_id":"p2","params":{"name":"Status","config":null}}})",
       R"({"ok":{"id":"p2","database_id":"d1","name":"Status","type":"date","config":{"f":"iso"},"position":1.0,"created_at":"NOW"}})"},
      {R"({"cmd":"update_property_locally","args":{"database_id":"d1","property_id":"nope","params":{}}})",
       R"({"err":"Query returned no rows"})"},
      {R"({"cmd":"delete_property_locally","args":{"database_id":"d1","property_id":"p2"}})", R"({"ok":null})"},
      {R"({"cmd":"create_view_locally","args":{"view_id":"v2","database_id":"d1","name":"Board","view_type":"board","config":{"g":"p2"},"created_by":"u2"}})",
       R"({"ok":{"id":"v2","database_id":"d1","name":"Board","type":"board","config":{"g":"p2"},"position":1.0,"created_by":"u2","created_at":"NOW","updated_at":"NOW"}})"},
      {R"({"cmd":"create_view_locally","args":{"view_id":"v3","database_id":"nope","name":"","view_type":"","config":{},"created_by":""}})",
       R"({"err":"FOREIGN KEY constraint failed"})"},
      {R"({"cmd":"update_view_locally","args":{"database_id":"d1","view_id":"v2","params":["Cards",{"k":1}]}})",
       R"({"ok":{"id":"v2","database_id":"d1","name":"Cards","type":"board","config":{"k":1},"position":1.0,"created_by":"u2","created_at":"NOW","updated_at":"NOW"}})"},
      {R"({"cmd":"update_view_locally","args":{"database_id":"d1","view_id":"v2","params":"x"}})",
       R"({"err":"invalid args `params` for command `update_view_locally`: invalid type: string \"x\", expected struct ViewPatch"})"},
      {R"({"cmd":"update_view_locally","args":{"database_id":"d1","view_id":"nope","params":{}}})",
       R"({"err":"Query returned no rows"})"},
      {R"({"cmd":"delete_view_locally","args":{"database_id":"d1","view_id":"v2"}})", R"({"ok":null})"},
      {R"({"cmd":"delete_view_locally","bytes":"x"})",
       R"({"err":"invalid args `database_id` for command `delete_view_locally`: command delete_view_locally expected a value for key database_id but the IPC call used a bytes payload"})"},
  });

  // The queue holds one entry per successful edit, in order.
  auto conn = tamri::db::Connection::open(db_path());
  // The harness process has ended by now, so this connection sees the finished state. ASSERT,
  // because conn is dereferenced next.
  ASSERT_TRUE(conn);
  // Sorting by id gives the order in which the entries were queued. Joining the three columns
  // makes each entry one readable string; in SQL a NULL in any of them would make the whole string
  // NULL.
  auto entries = conn->query_list<std::string>(
      "SELECT operation || ' ' || entity_id || ' ' || payload FROM sync_queue ORDER BY id", {},
      [](const tamri::db::Row& r) { return r.text(0); });
  ASSERT_TRUE(entries);
  // Refused commands leave no entry, and edits of the same item are not merged: p2 keeps its
  // create, update and delete. An update's payload carries the change that was asked for, not the
  // resulting row. So r1 has no position because null was sent, r2 lists {"m":1} although its
  // stored cells stayed null, and the null config of p2 is dropped.
  const std::vector<std::string> expected = {
      R"(createDatabase d1 {"default_view_id":"v1","name_property_id":"n1","page_id":"pg1","parent_id":null,"title":"","workspace_id":"w1"})",
      R"(createRow r1 {"cells":{"b":true,"n":"A"},"database_id":"d1"})",
      R"(createRow r2 {"cells":null,"database_id":"d1"})",
      R"(updateRow r1 {"cells":{"m":1,"n":null},"database_id":"d1"})",
      R"(updateRow r2 {"cells":{"m":1},"database_id":"d1","position":7.0})",
      R"(deleteRow r2 {"database_id":"d1"})",
      R"(createProperty p2 {"config":{"f":"iso"},"database_id":"d1","name":"Due","type":"date"})",
      R"(updateProperty p2 {"database_id":"d1","params":{"name":"Status"},"property_id":"p2"})",
      R"(deleteProperty p2 {"database_id":"d1"})",
      R"(createView v2 {"config":{"g":"p2"},"database_id":"d1","name":"Board","type":"board"})",
      R"(updateView v2 {"database_id":"d1","params":{"config":{"k":1},"name":"Cards"},"view_id":"v2"})",
      R"(deleteView v2 {"database_id":"d1"})",
  };
  // Comparing whole vectors also catches an extra, missing or misplaced entry.
  EXPECT_EQ(*entries, expected);
}

// Cells as the front end sends them (keyed in property order, numbers in JavaScript's form, escapes)
// are stored in stored form, each row's cells written as the row is stored. Cells that are not JSON
// refuse the whole line, as a line that does not parse is refused, even when a statement fails first.
TEST_F(DatabaseCommands, CellsAreStoredInStoredFormAndCellsThatAreNotJsonRefuseTheLine) {
  // Names neither command nor argument, unlike the "invalid args" answers, because the line is
  // refused as a whole.
  const std::string refused = R"({"err":"invalid invocation line: expected {\"cmd\": NAME, \"args\": {...}}"})";
  const std::string cells =
      R"({"prop-name":"Zoë \"Z\"\n","prop-n":-1.25e+22,"prop-due":{"start":"2026-05-29","end":null},)"
      R"("prop-tags":["b","\u00e9"],"prop-done":true,"prop-owner":{"name":"Ada","id":"u1"},"prop-x":null,"prop-e":0.000001})";
  const std::string stored =
      R"({"prop-done":true,"prop-due":{"end":null,"start":"2026-05-29"},"prop-e":1e-6,"prop-n":-1.25e22,)"
      R"("prop-name":"Zoë \"Z\"\n","prop-owner":{"id":"u1","name":"Ada"},"prop-tags":["b","é"],"prop-x":null})";
  const std::string row1 = R"({"id":"r1","database_id":"d1","cells":)" + stored +
                           R"(,"position":1.0,"created_by":"","created_at":"","updated_at":""})";
  // Sent with spaces and with "c" before "b"; the spaces go, and keys are sorted even in an object
  // inside an array.
  const std::string row2 = R"({"id":"r2","database_id":"d1","cells":{"a":[1,{"b":2,"c":3}]},"position":2.0,)"
                           R"("created_by":"","created_at":"","updated_at":""})";
  // The read at the end repeats the earlier one, proving that no refused line added a row or
  // changed r1. The two lines with r5 and r6 differ only in [tru] and [true]: with valid cells the
  // foreign key error is answered, with broken cells the refusal takes its place.
  run_script({
      {R"({"cmd":"cache_database","args":{"database":{"id":"d1","workspace_id":"w1"}}})", R"({"ok":null})"},
      {R"({"cmd":"cache_database_rows","args":{"database_id":"d1","rows":[{"id":"r1","database_id":"d1","cells":)" +
           cells +
           R"(,"position":1},{"id":"r2","database_id":"d1","cells":{ "a" : [ 1 , { "c":3, "b":2 } ] },"position":2}]}})",
       R"({"ok":null})"},
      {R"({"cmd":"get_cached_database_rows","args":{"database_id":"d1"}})", R"({"ok":[)" + row1 + "," + row2 + "]}"},
      // Not JSON in the last row: nothing changes.
      {R"({"cmd":"cache_database_rows","args":{"database_id":"d1","rows":[{"id":"r3","database_id":"d1"},{"id":"r4","database_id":"d1","cells":{"a":[1,]}}]}})",
       refused},
      {R"({"cmd":"cache_database_row","args":{"database_id":"d1","row":{"id":"r1","database_id":"d1","cells":{"a" 1}}}})",
       refused},
      // The database is not cached, so the first row fails; the second's cells still refuse the line.
      {R"({"cmd":"cache_database_rows","args":{"database_id":"nope","rows":[["r5","nope",{"b":1,"a":2}],["r6","nope",[tru]]]}})",
       refused},
      {R"({"cmd":"cache_database_rows","args":{"database_id":"nope","rows":[["r5","nope",{"b":1,"a":2}],["r6","nope",[true]]]}})",
       R"({"err":"FOREIGN KEY constraint failed"})"},
      {R"({"cmd":"cache_database_row","args":{"database_id":"nope","row":["r5","nope",{"b":1,"a":2}]}})",
       R"({"err":"FOREIGN KEY constraint failed"})"},
      {R"({"cmd":"get_cached_database_rows","args":{"database_id":"d1"}})", R"({"ok":[)" + row1 + "," + row2 + "]}"},
  });
  auto conn = tamri::db::Connection::open(db_path());
  ASSERT_TRUE(conn);
  // Reads the column directly, because an answer in the right form would not prove that the text
  // was already stored that way.
  auto text = conn->query_row("SELECT cells FROM database_rows WHERE id = 'r1'", {},
                              [](const tamri::db::Row& r) { return r.text(0); });
  EXPECT_EQ(text, stored);
}
