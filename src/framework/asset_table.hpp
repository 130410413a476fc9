// The table of embedded front-end assets: absolute paths ("/index.html", "/assets/...") mapped to their
// bytes as one brotli stream each, built into the program. Paths compare byte for byte. The table does
// not own the bytes it points at (they live in the executable's read-only data, or with a test).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tamri::framework {

struct AssetEntry {
  std::string_view path;                 // absolute, begins with "/"
  std::span<const std::uint8_t> brotli;  // the file's bytes as one complete brotli stream
};

class AssetTable {
 public:
  AssetTable() = default;
  // `script_hashes`: one content-security-policy source ("'sha256-...'") per script chunk;
  // `inline_script_hashes`: per page path, the sources of the page's inline scripts.
  AssetTable(std::vector<AssetEntry> entries, std::vector<std::string> script_hashes = {},
             std::map<std::string, std::vector<std::string>, std::less<>> inline_script_hashes = {});

  // The entry's decompressed bytes. A path without a leading "/" gets one; a value that does not
  // decompress counts as absent.
  std::optional<std::string> get(std::string_view path) const;
  bool contains(std::string_view path) const;
  // Every entry, in byte order of the path.
  std::span<const AssetEntry> entries() const { return entries_; }
  // The chunk hashes followed by the page's inline-script hashes.
  std::vector<std::string> script_hashes(std::string_view page_path) const;
  // The page's inline-script hashes alone (none for a page without inline scripts).
  std::span<const std::string> inline_script_hashes(std::string_view page_path) const;

 private:
  const AssetEntry* find(std::string_view path) const;

  std::vector<AssetEntry> entries_;
  std::vector<std::string> script_hashes_;
  std::map<std::string, std::vector<std::string>, std::less<>> inline_script_hashes_;
};

// Decompresses one brotli stream; none when the bytes are not one complete, valid stream.
std::optional<std::string> brotli_decompress(std::span<const std::uint8_t> data);

}  // namespace tamri::framework
