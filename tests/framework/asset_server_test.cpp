// The asset table and the asset server: lookup, the fallbacks with their debug lines, content types.
#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <map>

#include "base/log.hpp"
#include "framework/asset_server.hpp"

using namespace tamri::framework;

namespace {

// Compresses small in-memory files with brotli, builds an asset table over the results and checks
// what lookup, serving and policy rendering return. The fixture keeps the compressed bytes alive
// for as long as the table refers to them. Served content is compared with the uncompressed
// originals, and captured debug lines reveal which fallbacks were tried and in what order. One
// entry that is not valid brotli can be added to show how undecodable data is treated.
std::vector<std::uint8_t> brotli(std::string_view data) {
  std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(data.size()) + 16);
  // `size` goes in as the buffer's capacity and comes back as the length written, hence the resize
  // below. The bound from BrotliEncoderMaxCompressedSize holds from quality 2 upwards, which 5
  // satisfies.
  std::size_t size = out.size();
  EXPECT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, data.size(),
                                    reinterpret_cast<const std::uint8_t*>(data.data()), &size, out.data()));
  out.resize(size);
  return out;
}

// The eight signature bytes are what content detection recognises; the rest need not be a real
// image.
const std::string PNG = std::string("\x89PNG\r\n\x1a\n", 8) + "rest of a png";

// Owns the compressed bytes the table points at.
struct Fixture {
  // Declared before `table`, so it is destroyed after it. Its vectors must not change once the
  // table is built, and a copied Fixture would have a table still referring to the original's
  // bytes.
  std::map<std::string, std::vector<std::uint8_t>> stored;
  AssetTable table;

  explicit Fixture(const std::map<std::string, std::string>& files, bool add_broken = true) {
    std::vector<AssetEntry> entries;
    for (const auto& [path, data] : files) stored[path] = brotli(data);
    if (add_broken) stored["/broken.js"] = {0xff, 0x00, 0x13, 0x37};  // not a brotli stream
    // Runs only after `stored` is complete, so the entries refer to the final bytes.
    for (const auto& [path, bytes] : stored) entries.push_back({path, bytes});
    // The first list of hashes applies to each page, the map adds those of a single page.
    table = AssetTable(std::move(entries), {"'sha256-chunk'"}, {{"/index.html", {"'sha256-inline'"}}});
  }
};

// Values with zero bytes are given an explicit length; without it "wOF2\0\1\0\0" would end after
// four characters. Two entries hold PNG bytes under other extensions, to set the content against
// the name.
const std::map<std::string, std::string> FILES = {
    {"/index.html", "<!doctype html><title>Tamri</title>"},
    {"/assets/app-1a2b3c4d.js", "console.log(1)"},
    {"/assets/index-1a2b3c4d.css", "body{}"},
    {"/docs.html", "<p>docs</p>"},
    {"/guide/index.html", "<p>guide</p>"},
    {"/manifest.webmanifest", "{\"name\":\"Tamri\"}"},
    {"/version.json", "{\n  \"version\": \"0.2.55\"\n}\n"},
    {"/logo-small.png", PNG},
    {"/fonts/KaTeX_Main-Regular.woff2", std::string("wOF2\0\1\0\0", 8)},
    {"/fonts/KaTeX_Main-Regular.woff", std::string("wOFF\0\1\0\0", 8)},
    {"/fonts/KaTeX_Main-Regular.ttf", std::string("\0\1\0\0\0\x10", 6)},
    {"/twemoji/1f91b.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"/>"},
    {"/favicon.ico", std::string("\0\0\1\0\3\0", 6)},
    {"/third-party-notices.txt", "Tamri - Open Source Notices"},
    {"/LICENSE", "plain words"},
    {"/data.jsonld", "{}"},
    {"/picture.svg", PNG},
    {"/disguised.txt", PNG},
    {"/assets/index.js.br", "compressed twin"},
    {"/assets/index.js.gz", "\x1f\x8b\x08 gzip twin"},
};

}  // namespace

TEST(AssetServer, ServesPathsWithFallbacksAndContentTypes) {
  Fixture f(FILES);
  // `served` has no leading slash, and `debug_lines` are the expected messages in order, empty for
  // a direct hit.
  struct Case {
    std::string request;
    std::string served;
    std::string type;
    std::vector<std::string> debug_lines;
  };
  const std::string deep_link_key = "app/settings";
  // A request loses its query, fragment and trailing slash, then is tried as it stands, with
  // .html, with /index.html, and last as the entry page. So /guide/ becomes guide, misses
  // guide.html and stops at guide/index.html with two lines logged. An unknown extension such as
  // .webmanifest gives text/html, but no extension at all gives application/octet-stream.
  const std::vector<Case> cases = {
      {"/", "index.html", "text/html", {}},
      {"", "index.html", "text/html", {}},
      {"/index.html?x=1#top", "index.html", "text/html", {}},
      {"/assets/app-1a2b3c4d.js/", "assets/app-1a2b3c4d.js", "text/javascript", {}},
      {"/assets/index-1a2b3c4d.css", "assets/index-1a2b3c4d.css", "text/css", {}},
      {"/version.json?ts=1700000000", "version.json", "application/json", {}},
      {"/version.json#frag?x", "version.json", "application/json", {}},
      {"/manifest.webmanifest", "manifest.webmanifest", "text/html", {}},
      {"/logo-small.png", "logo-small.png", "image/png", {}},
      {"/fonts/KaTeX_Main-Regular.woff2", "fonts/KaTeX_Main-Regular.woff2", "application/font-woff", {}},
      {"/fonts/KaTeX_Main-Regular.woff", "fonts/KaTeX_Main-Regular.woff", "application/font-woff", {}},
      {"/fonts/KaTeX_Main-Regular.ttf", "fonts/KaTeX_Main-Regular.ttf", "application/font-sfnt", {}},
      {"/twemoji/1f91b.svg", "twemoji/1f91b.svg", "image/svg+xml", {}},
      {"/favicon.ico", "favicon.ico", "image/vnd.microsoft.icon", {}},
      {"/third-party-notices.txt", "third-party-notices.txt", "text/plain", {}},
      {"/LICENSE", "LICENSE", "application/octet-stream", {}},
      {"/data.jsonld", "data.jsonld", "application/ld+json", {}},
      // ".svg" decides before the bytes do; elsewhere a known signature decides before the extension.
      {"/picture.svg", "picture.svg", "image/svg+xml", {}},
      {"/disguised.txt", "disguised.txt", "image/png", {}},
      {"/assets/index.js.br", "assets/index.js.br", "text/html", {}},
      {"/assets/index.js.gz", "assets/index.js.gz", "application/gzip", {}},
      {"/docs", "docs.html", "text/html", {"Asset `docs` not found; fallback to docs.html"}},
      {"/guide/",
       "guide/index.html",
       "text/html",
       {"Asset `guide` not found; fallback to guide.html", "Asset `guide` not found; fallback to guide/index.html"}},
      {"/app/settings",
       "index.html",
       "text/html",
       {"Asset `app/settings` not found; fallback to app/settings.html",
        "Asset `app/settings` not found; fallback to app/settings/index.html",
        "Asset `app/settings` not found; fallback to index.html"}},
      {"/twemoji/1f600.svg",
       "index.html",
       "text/html",
       {"Asset `twemoji/1f600.svg` not found; fallback to twemoji/1f600.svg.html",
        "Asset `twemoji/1f600.svg` not found; fallback to twemoji/1f600.svg/index.html",
        "Asset `twemoji/1f600.svg` not found; fallback to index.html"}},
      // A stored value that does not decompress counts as absent.
      {"/broken.js",
       "index.html",
       "text/html",
       {"Asset `broken.js` not found; fallback to broken.js.html",
        "Asset `broken.js` not found; fallback to broken.js/index.html",
        "Asset `broken.js` not found; fallback to index.html"}},
      // Paths compare byte for byte.
      {"/Index.html",
       "index.html",
       "text/html",
       {"Asset `Index.html` not found; fallback to Index.html.html",
        "Asset `Index.html` not found; fallback to Index.html/index.html",
        "Asset `Index.html` not found; fallback to index.html"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request);
    // A new capture for each case keeps one request's lines out of the next one's list.
    tamri::log::Capture capture;
    auto served = serve_asset(f.table, c.request);
    ASSERT_TRUE(served.has_value());
    EXPECT_EQ(served->path, c.served);
    EXPECT_EQ(served->content_type, c.type);
    // The table stores compressed bytes, so equality with FILES also proves that they were
    // decompressed.
    EXPECT_EQ(served->bytes, FILES.at("/" + c.served));
    std::vector<std::string> lines;
    for (const auto& r : capture.records()) {
      // Messages from other log targets are skipped, so only the asset server's own lines are
      // compared.
      if (r.target == ASSETS_LOG_TARGET) {
        EXPECT_EQ(r.level, tamri::log::Level::Debug);
        lines.push_back(r.message);
      }
    }
    // The comparison covers order and number, so a direct hit that logged a fallback would fail
    // too.
    EXPECT_EQ(lines, c.debug_lines);
  }
}

// The last fallback is index.html, so without it both the root and an unknown path end with no
// value, while an exact path is still served.
TEST(AssetServer, NothingToServeWithoutAnEntryPage) {
  Fixture f({{"/assets/app.js", "x"}}, /*add_broken=*/false);
  EXPECT_FALSE(serve_asset(f.table, "/").has_value());
  EXPECT_FALSE(serve_asset(f.table, "/missing").has_value());
  EXPECT_TRUE(serve_asset(f.table, "/assets/app.js").has_value());
}

TEST(AssetTable, LooksUpAbsoluteAndRelativePathsAndListsHashes) {
  Fixture f(FILES);
  // The leading slash is optional in lookups.
  EXPECT_EQ(f.table.get("index.html"), f.table.get("/index.html"));
  EXPECT_EQ(f.table.get("/version.json"), FILES.at("/version.json"));
  EXPECT_FALSE(f.table.get("/broken.js").has_value());
  // contains() asks only whether the path is listed, whereas get() has to decompress the value and
  // so returns nothing for the broken entry.
  EXPECT_TRUE(f.table.contains("/broken.js"));
  EXPECT_FALSE(f.table.get("/nope").has_value());
  // The extra entry is /broken.js, added by the fixture.
  ASSERT_EQ(f.table.entries().size(), FILES.size() + 1);
  for (std::size_t i = 1; i < f.table.entries().size(); ++i) {
    // Strictly ascending neighbours mean the entries are sorted by path and hold no duplicates.
    EXPECT_LT(f.table.entries()[i - 1].path, f.table.entries()[i].path);
  }
  // Shared hashes come first, followed by the page's own; a page without any, such as /docs.html,
  // gets just the shared one.
  EXPECT_EQ(f.table.script_hashes("/index.html"), (std::vector<std::string>{"'sha256-chunk'", "'sha256-inline'"}));
  EXPECT_EQ(f.table.script_hashes("/docs.html"), std::vector<std::string>{"'sha256-chunk'"});
  // Only the page's own hash is counted here, without the shared one.
  EXPECT_EQ(f.table.inline_script_hashes("index.html").size(), 1u);
}

TEST(AssetServer, RendersThePolicyWithThePageHashes) {
  const CspDirectives csp = {{"default-src", "'self'"}, {"script-src", "'self'"}, {"object-src", "'none'"}};
  const std::vector<std::string> hashes = {"'sha256-a'", "'sha256-b'"};
  // Hashes are appended to script-src alone, after its existing sources and in the given order;
  // the other directives keep their text and position.
  EXPECT_EQ(render_csp(csp, hashes), "default-src 'self'; script-src 'self' 'sha256-a' 'sha256-b'; object-src 'none'");
  EXPECT_EQ(render_csp(csp, {}), "default-src 'self'; script-src 'self'; object-src 'none'");
  // With no directives the result is empty: hashes alone do not create a script-src.
  EXPECT_EQ(render_csp({}, hashes), "");
}
