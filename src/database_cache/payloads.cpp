/*
 * Builds the JSON texts that describe local edits to databases, rows, properties and views, and
 * merges changed cells into stored ones. Each builder appends to a local string through an
 * ObjectWriter and closes it before returning, since the object is incomplete until then. Keys
 * come out in the order of the calls, so a new key has to be inserted at its sorted place.
 */
#include "database_cache/payloads.hpp"

#include "json/writer.hpp"

namespace tamri::database_cache {

// A new view starts unfiltered and unsorted, showing only the name property: the id p1 gives
// {"filters":[],"sorts":[],"visible_properties":["p1"]}.
std::string default_view_config_text(std::string_view name_property_id) {
  std::string out;
  json::ObjectWriter w(out);
  w.raw("filters", "[]").raw("sorts", "[]").raw("visible_properties", "[" + json::quoted(name_property_id) + "]");
  w.close();
  return out;
}

// Leaves out database_id and created_by, so the payload alone does not tell which database it
// creates.
std::string create_database_payload(const NewDatabase& a) {
  std::string out;
  json::ObjectWriter w(out);
  w.str("default_view_id", a.default_view_id)
      .str("name_property_id", a.name_property_id)
      .str("page_id", a.page_id)
      .opt_str("parent_id", a.parent_id)
      .str("title", a.title)
      .str("workspace_id", a.workspace_id)
      .close();
  return out;
}

std::string create_row_payload(const Value& cells, std::string_view database_id) {
  std::string out;
  json::ObjectWriter w(out);
  w.value("cells", cells).str("database_id", database_id).close();
  return out;
}

std::string update_row_payload(const std::optional<std::string>& base_updated_at, const Value& cells,
                               std::string_view database_id, std::optional<double> position) {
  std::string out;
  json::ObjectWriter w(out);
  // An absent value drops its key instead of writing null; position below works the same way. With
  // neither base_updated_at nor position, cells {"a":1} in d1 give
  // {"cells":{"a":1},"database_id":"d1"}.
  if (base_updated_at) w.str("base_updated_at", *base_updated_at);
  w.value("cells", cells).str("database_id", database_id);
  if (position) w.f64("position", *position);
  w.close();
  return out;
}

std::string create_entity_payload(const Value& config, std::string_view database_id, std::string_view name,
                                  std::string_view type) {
  std::string out;
  json::ObjectWriter w(out);
  w.value("config", config).str("database_id", database_id).str("name", name).str("type", type).close();
  return out;
}

std::string update_property_payload(std::string_view database_id, const PropertyPatch& params,
                                    std::string_view property_id) {
  std::string patch;
  json::ObjectWriter p(patch);
  if (params.config) p.value("config", *params.config);
  if (params.name) p.str("name", *params.name);
  if (params.type) p.str("type", *params.type);
  // The patch must be closed before it is embedded as raw text under params. Changing only the
  // name to Due gives {"database_id":"d1","params":{"name":"Due"},"property_id":"p1"}, and a patch
  // with no fields gives an empty params object.
  p.close();
  std::string out;
  json::ObjectWriter w(out);
  w.str("database_id", database_id).raw("params", patch).str("property_id", property_id).close();
  return out;
}

// Nests the patch as update_property_payload does, but a view's type is not among the fields that
// can change.
std::string update_view_payload(std::string_view database_id, const ViewPatch& params, std::string_view view_id) {
  std::string patch;
  json::ObjectWriter p(patch);
  if (params.config) p.value("config", *params.config);
  if (params.name) p.str("name", *params.name);
  p.close();
  std::string out;
  json::ObjectWriter w(out);
  w.str("database_id", database_id).raw("params", patch).str("view_id", view_id).close();
  return out;
}

std::string delete_entity_payload(std::string_view database_id) {
  std::string out;
  json::ObjectWriter w(out);
  w.str("database_id", database_id).close();
  return out;
}

// The merge is shallow: a patched cell replaces the stored one whole. Stored {"a":1,"b":{"x":1}}
// with patch {"b":{"y":2}} gives {"a":1,"b":{"y":2}}. A null in the patch is set as the cell's
// value and does not remove the key.
Value merge_cells(Value stored, const Value& patch) {
  if (stored.is_object() && patch.is_object()) {
    for (const auto& [key, value] : patch.items()) stored[key] = value;
  }
  return stored;
}

}  // namespace tamri::database_cache
