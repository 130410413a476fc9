// Cached copies of the user's workspaces and of the signed-in user. Never edited locally, so nothing
// here writes to the sync queue.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "db/connection.hpp"
#include "json/reader.hpp"

namespace tamri::page_cache {

struct WorkspaceRecord {
  std::string id;
  std::string name;
  std::string slug;
  std::string owner_id;
  std::string role;
  std::string created_at;
  std::string updated_at;
};

// created_at and updated_at are not stored: a cached user reads back with both empty.
struct UserRecord {
  std::string id;
  std::string email;
  std::string name;
  bool is_admin = false;
  std::string created_at;
  std::string updated_at;
};

json::Read<WorkspaceRecord> read_workspace_record(const json::Value& v);
json::Read<UserRecord> read_user_record(const json::Value& v);
bool fast_workspace_record(json::FastValue& v, WorkspaceRecord& out);
json::Read<std::vector<WorkspaceRecord>> read_workspace_records(const json::Value& v);
bool fast_workspace_records(json::FastValue& v, std::vector<WorkspaceRecord>& out);
bool fast_user_record(json::FastValue& v, UserRecord& out);
void write_workspace_record(std::string& out, const WorkspaceRecord& w);
void write_user_record(std::string& out, const UserRecord& u);

// Replaces every cached workspace, in one transaction (a repeated id: the later record wins).
Result<void> cache_workspaces(db::Connection& conn, const std::vector<WorkspaceRecord>& workspaces);
// Inserts or replaces one workspace.
Result<void> cache_workspace(db::Connection& conn, const WorkspaceRecord& workspace);
// Byte order of name.
Result<std::vector<WorkspaceRecord>> cached_workspaces(db::Connection& conn);
Result<WorkspaceRecord> cached_workspace(db::Connection& conn, std::string_view id);
// Replaces the cached user, in one transaction.
Result<void> cache_user(db::Connection& conn, const UserRecord& user);
Result<UserRecord> cached_user(db::Connection& conn);

}  // namespace tamri::page_cache
