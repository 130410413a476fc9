// The structured-database area's queue payloads and stored texts: what a local edit queues for the
// server (compact JSON, keys in ascending byte order) and the stored forms it writes.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "database_cache/records.hpp"

namespace tamri::database_cache {

std::string default_view_config_text(std::string_view name_property_id);
std::string create_database_payload(const NewDatabase& args);
std::string create_row_payload(const Value& cells, std::string_view database_id);
std::string update_row_payload(const std::optional<std::string>& base_updated_at, const Value& cells,
                               std::string_view database_id, std::optional<double> position);
std::string create_entity_payload(const Value& config, std::string_view database_id, std::string_view name,
                                  std::string_view type);
std::string update_property_payload(std::string_view database_id, const PropertyPatch& params,
                                    std::string_view property_id);
std::string update_view_payload(std::string_view database_id, const ViewPatch& params, std::string_view view_id);
std::string delete_entity_payload(std::string_view database_id);

// The stored cells after a local update: the patch's members set into the stored object when both are
// objects; otherwise the stored value unchanged.
Value merge_cells(Value stored, const Value& patch);

}  // namespace tamri::database_cache
