// embed_assets DIST_DIR OUT_DIR: compiles the front end's build output into the executable's asset
// table. Each file becomes one brotli stream in OUT_DIR/assets.bin; OUT_DIR/assets_table.cpp holds the
// sorted table of absolute paths with their offsets and sizes, pulls the blob in with .incbin, and
// lists the content-security-policy hashes of the script chunks and of each page's inline scripts.
// Outputs are rewritten only when their content changes, so unchanged front ends do not recompile.
#include <brotli/encode.h>
#include <sodium.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

bool write_if_changed(const fs::path& p, const std::string& content) {
  if (fs::exists(p) && read_file(p) == content) return true;
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << content;
  return static_cast<bool>(out);
}

std::string compress(const std::string& data) {
  std::string out(BrotliEncoderMaxCompressedSize(data.size()) + 16, '\0');
  size_t size = out.size();
  if (!BrotliEncoderCompress(9, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, data.size(),
                             reinterpret_cast<const uint8_t*>(data.data()), &size,
                             reinterpret_cast<uint8_t*>(out.data()))) {
    std::fprintf(stderr, "embed_assets: brotli compression failed\n");
    std::exit(1);
  }
  out.resize(size);
  return out;
}

// The content-security-policy source of the bytes: 'sha256-BASE64'.
std::string csp_hash(const std::string& data) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(data.data()), data.size());
  char b64[64];
  sodium_bin2base64(b64, sizeof b64, digest, sizeof digest, sodium_base64_VARIANT_ORIGINAL);
  return std::string("'sha256-") + b64 + "'";
}

// The text of every <script> element without a src attribute.
std::vector<std::string> inline_scripts(const std::string& html) {
  std::vector<std::string> scripts;
  static const std::regex open(R"(<script\b([^>]*)>)", std::regex::icase);
  static const std::regex src(R"(\bsrc\s*=)", std::regex::icase);
  auto begin = std::sregex_iterator(html.begin(), html.end(), open);
  for (auto it = begin; it != std::sregex_iterator(); ++it) {
    if (std::regex_search((*it)[1].str(), src)) continue;
    const std::size_t start = static_cast<std::size_t>(it->position(0) + it->length(0));
    const std::size_t end = html.find("</script>", start);
    if (end == std::string::npos) continue;
    scripts.push_back(html.substr(start, end - start));
  }
  return scripts;
}

std::string c_string(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x7f || c == '?') {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

std::string asm_string(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '"' || c == '\\') out += "\\\\\\";
    out += c;
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 || sodium_init() < 0) {
    std::fprintf(stderr, "usage: embed_assets DIST_DIR OUT_DIR\n");
    return 2;
  }
  const fs::path dist = fs::absolute(argv[1]);
  const fs::path out_dir = fs::absolute(argv[2]);
  if (!fs::is_regular_file(dist / "index.html")) {
    std::fprintf(stderr, "embed_assets: %s has no index.html; build the front end first\n", dist.c_str());
    return 1;
  }
  fs::create_directories(out_dir);

  std::vector<std::pair<std::string, fs::path>> files;
  for (const auto& entry : fs::recursive_directory_iterator(dist)) {
    if (!entry.is_regular_file()) continue;
    files.emplace_back("/" + fs::relative(entry.path(), dist).generic_string(), entry.path());
  }
  std::sort(files.begin(), files.end());

  std::string blob;
  std::string table;
  std::vector<std::string> script_hashes;
  std::map<std::string, std::vector<std::string>> page_hashes;
  for (const auto& [path, file] : files) {
    const std::string data = read_file(file);
    const std::string packed = compress(data);
    table += "    {" + c_string(path) + ", " + std::to_string(blob.size()) + ", " + std::to_string(packed.size()) +
             "},\n";
    blob += packed;
    if (path.starts_with("/assets/") && (path.ends_with(".js") || path.ends_with(".mjs"))) {
      script_hashes.push_back(csp_hash(data));
    }
    if (path.ends_with(".html")) {
      for (const auto& script : inline_scripts(data)) page_hashes[path].push_back(csp_hash(script));
    }
  }

  const fs::path blob_path = out_dir / "assets.bin";
  std::string code;
  code += "// Generated by embed_assets from the front end's build output; do not edit.\n";
  code += "#include <cstdint>\n#include \"config/embedded_assets.hpp\"\n\n";
  code += "__asm__(\".section .rodata.tamri_assets,\\\"a\\\",@progbits\\n\"\n";
  code += "        \".balign 16\\n.global tamri_assets_blob\\n.hidden tamri_assets_blob\\ntamri_assets_blob:\\n\"\n";
  code += "        \".incbin \\\"" + asm_string(blob_path.string()) + "\\\"\\n\"\n";
  code += "        \".byte 0\\n.previous\\n\");\n\n";
  code += "extern \"C\" __attribute__((visibility(\"hidden\"))) const std::uint8_t tamri_assets_blob[];\n\n";
  code += "namespace {\n\nstruct Packed {\n  const char* path;\n  std::size_t offset;\n  std::size_t size;\n};\n\n";
  code += "const Packed kEntries[] = {\n" + table + "};\n\n";
  code += "const char* const kScriptHashes[] = {\n";
  for (const auto& h : script_hashes) code += "    " + c_string(h) + ",\n";
  code += "    nullptr,\n};\n\n";
  code += "struct PageHash {\n  const char* page;\n  const char* hash;\n};\n\nconst PageHash kPageHashes[] = {\n";
  for (const auto& [page, hashes] : page_hashes) {
    for (const auto& h : hashes) code += "    {" + c_string(page) + ", " + c_string(h) + "},\n";
  }
  code += "    {nullptr, nullptr},\n};\n\n}  // namespace\n\n";
  code += R"(namespace tamri::config {

framework::AssetTable embedded_asset_table() {
  std::vector<framework::AssetEntry> entries;
  entries.reserve(sizeof kEntries / sizeof kEntries[0]);
  for (const auto& e : kEntries) {
    entries.push_back({e.path, std::span<const std::uint8_t>(tamri_assets_blob + e.offset, e.size)});
  }
  std::vector<std::string> scripts;
  for (const char* const* h = kScriptHashes; *h != nullptr; ++h) scripts.emplace_back(*h);
  std::map<std::string, std::vector<std::string>, std::less<>> pages;
  for (const PageHash* p = kPageHashes; p->page != nullptr; ++p) pages[p->page].emplace_back(p->hash);
  return framework::AssetTable(std::move(entries), std::move(scripts), std::move(pages));
}

}  // namespace tamri::config
)";
  if (!write_if_changed(blob_path, blob) || !write_if_changed(out_dir / "assets_table.cpp", code)) {
    std::fprintf(stderr, "embed_assets: cannot write to %s\n", out_dir.c_str());
    return 1;
  }
  std::printf("embed_assets: %zu files, %zu bytes compressed\n", files.size(), blob.size());
  return 0;
}
