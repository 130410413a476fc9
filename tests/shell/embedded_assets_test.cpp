// The front end as the build compiled it in: every entry decompresses, the entry page and version file
// are there, and the hashes listed for the security policy match the scripts they stand for.
#include <gtest/gtest.h>
#include <sodium.h>

#include <regex>

#include "config/embedded_assets.hpp"
#include "framework/asset_server.hpp"
#include "json/reader.hpp"

using namespace tamri;

namespace {

std::string csp_hash(const std::string& data) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(data.data()), data.size());
  char b64[64];
  sodium_bin2base64(b64, sizeof b64, digest, sizeof digest, sodium_base64_VARIANT_ORIGINAL);
  return std::string("'sha256-") + b64 + "'";
}

}  // namespace

TEST(EmbeddedAssets, TheBuiltFrontEndIsCompiledIn) {
  ASSERT_GE(sodium_init(), 0);
  const auto table = config::embedded_asset_table();
  std::size_t scripts = 0;
  for (const auto& entry : table.entries()) {
    SCOPED_TRACE(std::string(entry.path));
    ASSERT_TRUE(entry.path.starts_with("/"));
    const auto bytes = table.get(entry.path);
    ASSERT_TRUE(bytes.has_value());
    if (entry.path.starts_with("/assets/") && entry.path.ends_with(".js")) ++scripts;
  }
  EXPECT_GT(scripts, 0u);

  const auto version = json::parse(*table.get("/version.json"));
  ASSERT_TRUE(version.has_value());
  EXPECT_EQ((*version)["version"], "0.2.55");

  const auto index = framework::serve_asset(table, "/");
  ASSERT_TRUE(index.has_value());
  EXPECT_EQ(index->content_type, "text/html");
  EXPECT_NE(index->bytes.find("<title>Tamri</title>"), std::string::npos);
  EXPECT_NE(index->bytes.find("id=\"app-skeleton\""), std::string::npos);
  EXPECT_NE(index->bytes.find("localStorage.getItem(\"tm-layout\")"), std::string::npos);

  // The chunk hashes: one per script chunk, each the digest of a chunk's bytes.
  const auto all = table.script_hashes("/index.html");
  const auto inline_hashes = table.inline_script_hashes("/index.html");
  ASSERT_EQ(all.size(), scripts + inline_hashes.size());
  for (const auto& entry : table.entries()) {
    if (!entry.path.starts_with("/assets/") || !entry.path.ends_with(".js")) continue;
    EXPECT_NE(std::find(all.begin(), all.end(), csp_hash(*table.get(entry.path))), all.end()) << entry.path;
  }
  // The entry page's one inline script (the theme script) is allowed by its hash.
  const std::regex inline_script(R"(<script>([\s\S]*?)</script>)");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(index->bytes, m, inline_script));
  ASSERT_EQ(inline_hashes.size(), 1u);
  EXPECT_EQ(inline_hashes[0], csp_hash(m[1].str()));
}
