/*
 * Looks up embedded assets by binary search over entries sorted at construction, and decompresses
 * them on request. Lookups first give the path a leading "/", so "index.html" and "/index.html"
 * find the same entry. Decompressed bytes are not kept, so each get repeats the work. The script
 * hashes are held beside the entries and read without decompressing anything.
 */
#include "framework/asset_table.hpp"

#include <algorithm>

#include <brotli/decode.h>

namespace tamri::framework {
namespace {

std::string absolute(std::string_view path) {
  if (!path.empty() && path.front() == '/') return std::string(path);
  return "/" + std::string(path);
}

}  // namespace

AssetTable::AssetTable(std::vector<AssetEntry> entries, std::vector<std::string> script_hashes,
                       std::map<std::string, std::vector<std::string>, std::less<>> inline_script_hashes)
    : entries_(std::move(entries)),
      script_hashes_(std::move(script_hashes)),
      inline_script_hashes_(std::move(inline_script_hashes)) {
  // find depends on this order. The stable sort keeps entries with equal paths in the order given,
  // and lower_bound stops at the first, so the earliest duplicate wins.
  std::stable_sort(entries_.begin(), entries_.end(),
                   [](const AssetEntry& a, const AssetEntry& b) { return a.path < b.path; });
}

const AssetEntry* AssetTable::find(std::string_view path) const {
  const std::string key = absolute(path);
  auto it = std::lower_bound(entries_.begin(), entries_.end(), key,
                             [](const AssetEntry& e, const std::string& k) { return e.path < k; });
  // lower_bound gives the first path not less than the key, which may be a different path, hence
  // the equality test.
  if (it == entries_.end() || it->path != key) return nullptr;
  return &*it;
}

std::optional<std::string> AssetTable::get(std::string_view path) const {
  const AssetEntry* entry = find(path);
  if (entry == nullptr) return std::nullopt;
  return brotli_decompress(entry->brotli);
}

bool AssetTable::contains(std::string_view path) const { return find(path) != nullptr; }

std::vector<std::string> AssetTable::script_hashes(std::string_view page_path) const {
  std::vector<std::string> all = script_hashes_;
  for (const auto& h : inline_script_hashes(page_path)) all.push_back(h);
  return all;
}

std::span<const std::string> AssetTable::inline_script_hashes(std::string_view page_path) const {
  auto it = inline_script_hashes_.find(absolute(page_path));
  if (it == inline_script_hashes_.end()) return {};
  // The span points into the map's vector, so it must not outlive the table; script_hashes returns
  // a copy instead.
  return it->second;
}

std::optional<std::string> brotli_decompress(std::span<const std::uint8_t> data) {
  BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (state == nullptr) return std::nullopt;
  std::string out;
  const std::uint8_t* next_in = data.data();
  std::size_t avail_in = data.size();
  // This starting value only lets the loop run the first time. The decoder advances the input
  // itself, and each pass offers an empty buffer: 150000 bytes of output arrive as 65536, 65536
  // and 18928.
  BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
  while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
    std::uint8_t buffer[65536];
    std::uint8_t* next_out = buffer;
    std::size_t avail_out = sizeof buffer;
    result = BrotliDecoderDecompressStream(state, &avail_in, &next_in, &avail_out, &next_out, nullptr);
    out.append(reinterpret_cast<const char*>(buffer), sizeof buffer - avail_out);
  }
  // A truncated stream stops the loop by asking for more input, which counts as failure here.
  // Bytes left after a finished stream fail too.
  const bool complete = result == BROTLI_DECODER_RESULT_SUCCESS && avail_in == 0;
  BrotliDecoderDestroyInstance(state);
  if (!complete) return std::nullopt;
  return out;
}

}  // namespace tamri::framework
