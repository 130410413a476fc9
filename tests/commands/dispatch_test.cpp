/*
 * Compares the names reported by command_names() with a list written out by hand, so adding,
 * removing or renaming a command fails here until the list is changed as well. The list is kept in
 * groups by subject for the reader and sorted only before the comparison, which goes position by
 * position. No command is run; only the names are checked, along with their number and the lengths
 * of the shortest and longest.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "commands/dispatch.hpp"

// The dispatcher knows exactly the program's commands, no more and no fewer.
TEST(Dispatcher, KnowsEveryCommandByItsExactName) {
  // The views point at string literals, which live as long as the program, so sorting moves only
  // the views. Mind the commas when adding a name: two neighbouring literals without one between
  // them are joined into a single string, which the count below would notice.
  std::vector<std::string_view> expected = {"greet",
                                            "clear_local_cache",
                                            "update_status",
                                            "get_cached_page",
                                            "get_cached_pages",
                                            "get_cached_page_summaries",
                                            "search_cached_pages",
                                            "cache_page",
                                            "cache_pages",
                                            "cache_page_meta",
                                            "get_page_cache_stats",
                                            "get_page_cache_headroom",
                                            "evict_page_cache",
                                            "mark_page_viewed",
                                            "get_prefetch_candidates",
                                            "record_prefetch_failure",
                                            "record_yjs_state_bytes",
                                            "record_db_bytes",
                                            "create_page_locally",
                                            "update_page_locally",
                                            "delete_page_locally",
                                            "cache_workspaces",
                                            "cache_workspace",
                                            "get_cached_workspace",
                                            "get_cached_workspaces",
                                            "cache_user",
                                            "get_cached_user",
                                            "cache_favorites",
                                            "get_cached_favorites",
                                            "add_favorite_locally",
                                            "remove_favorite_locally",
                                            "cache_database",
                                            "get_cached_database",
                                            "get_cached_database_by_page",
                                            "get_cached_databases",
                                            "cache_database_rows",
                                            "cache_database_row",
                                            "get_cached_database_rows",
                                            "create_database_locally",
                                            "create_row_locally",
                                            "update_row_locally",
                                            "delete_row_locally",
                                            "create_property_locally",
                                            "update_property_locally",
                                            "delete_property_locally",
                                            "create_view_locally",
                                            "update_view_locally",
                                            "delete_view_locally",
                                            "get_sync_queue_count",
                                            "get_sync_queue_entries",
                                            "get_failed_sync_entries",
                                            "get_unsent_sync_entries",
                                            "delete_sync_queue_entry",
                                            "mark_sync_entry_failed",
                                            "retry_sync_entry",
                                            "discard_sync_entry",
                                            "compact_sync_queue",
                                            "clear_dirty_flag",
                                            "enqueue_sync_entry",
                                            "report_replay_outcome",
                                            "set_server_url",
                                            "check_server_reachable",
                                            "oauth_loopback_redirect_uri",
                                            "oauth_loopback_authorize",
                                            "cache_file_data",
                                            "save_pending_upload",
                                            "read_pending_upload",
                                            "delete_pending_upload",
                                            "get_file_cache_stats",
                                            "list_cached_file_urls",
                                            "evict_file_cache",
                                            "rewrite_file_urls_in_pages"};
  // Checks the list itself before it is used, so a slip in editing it shows up as a wrong count
  // and not as a long mismatch. A new command needs both its name above and a higher number here.
  ASSERT_EQ(expected.size(), 72u);
  // Only this side is sorted, so command_names() has to return its names in the same order. That
  // order is by character code, where the underscore comes before the small letters:
  // get_cached_database_rows stands before get_cached_databases.
  std::sort(expected.begin(), expected.end());
  // Equality of the whole vectors fails on a missing, extra, repeated or misplaced name.
  EXPECT_EQ(tamri::commands::command_names(), expected);
  for (auto name : expected) {
    // "greet" is the shortest name, with exactly 5 characters.
    EXPECT_GE(name.size(), 5u);
    // The longest names have exactly 27 characters, for example get_cached_database_by_page. A
    // longer command name means raising this bound, after checking whether the dispatcher relies
    // on it.
    EXPECT_LE(name.size(), 27u);
  }
}
