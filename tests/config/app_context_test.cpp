// The compiled configuration: the granted commands, the security policy, the updater's key, the icon.
#include <gtest/gtest.h>
#include <sodium.h>

#include "config/app_context.hpp"
#include "config/permissions.hpp"
#include "config/updater_config.hpp"
#include "framework/channel.hpp"

using namespace tamri;

// The key is wrapped twice: the setting is the base64 text of a whole minisign public key file,
// and the second line of that file is itself base64. The test peels off one layer at a time, so
// each size check must hold before the next step cuts the text.
TEST(AppConfiguration, UpdaterEndpointAndMinisignPublicKey) {
  const auto updater = config::updater_settings();
  ASSERT_EQ(updater.endpoints.size(), 1u);
  EXPECT_TRUE(updater.endpoints[0].starts_with("https://"));
  EXPECT_TRUE(updater.endpoints[0].ends_with("/desktop/latest.json"));
  const auto plugin = config::app_configuration().plugins.at("updater");
  EXPECT_EQ(plugin.at("endpoints"), json::Value(updater.endpoints));
  EXPECT_EQ(plugin.at("pubkey"), updater.pubkey);

  // 114 bytes are 38 groups of three, and each group becomes four characters: 38 * 4 = 152, with
  // no padding.
  ASSERT_EQ(updater.pubkey.size(), 152u);
  // sodium_init returns 1 when the library is already initialised, so only a negative result is a
  // failure.
  ASSERT_GE(sodium_init(), 0);
  unsigned char file[200];
  std::size_t file_len = 0;
  // With no set of ignored characters and no end pointer, a stray character anywhere in the key
  // makes the decoding fail instead of ending it early.
  ASSERT_EQ(sodium_base642bin(file, sizeof file, updater.pubkey.data(), updater.pubkey.size(), nullptr, &file_len,
                              nullptr, sodium_base64_VARIANT_ORIGINAL),
            0);
  ASSERT_EQ(file_len, 114u);
  const std::string text(reinterpret_cast<char*>(file), file_len);
  // The prefix checked below takes 40 characters, the key id 16 and the newline one, which makes
  // 57.
  const std::string comment = text.substr(0, 57);
  const std::string key_line = text.substr(57);
  ASSERT_EQ(comment.size(), 57u);
  EXPECT_EQ(comment.back(), '\n');
  ASSERT_EQ(key_line.size(), 57u);
  EXPECT_EQ(key_line.back(), '\n');
  EXPECT_TRUE(comment.starts_with("untrusted comment: minisign public key: "));
  unsigned char key[64];
  std::size_t key_len = 0;
  // The length 56 leaves out the final newline, which the decoder would reject. 56 characters give
  // 56 / 4 * 3 = 42 bytes.
  ASSERT_EQ(sodium_base642bin(key, sizeof key, key_line.data(), 56, nullptr, &key_len, nullptr,
                              sodium_base64_VARIANT_ORIGINAL),
            0);
  // Two bytes of algorithm, eight of key id and 32 of key.
  ASSERT_EQ(key_len, 42u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(key), 2), "Ed");
  // The comment names the key id (little-endian, in hexadecimal) that the key line carries.
  char id[17];
  unsigned long long value = 0;
  // Going from byte 9 down to byte 2 puts the last byte on top: the bytes 01 02 03 04 05 06 07 08
  // become 0807060504030201.
  for (int i = 9; i >= 2; --i) value = (value << 8) | key[i];
  std::snprintf(id, sizeof id, "%016llX", value);
  EXPECT_EQ(comment.substr(40, 16), id);
}

TEST(AppConfiguration, GrantsAllowExactlyTheGrantedCommandsToTheMainWindow) {
  const auto grants = config::command_grants();
  // The exact count makes an added or dropped grant fail here, even one that neither list below
  // mentions.
  EXPECT_EQ(grants.size(), 107u);
  const framework::InvokeOrigin main{.local = true, .window_label = "main", .webview_label = "main"};
  for (const auto& [key, list] : grants) {
    EXPECT_TRUE(key.starts_with("plugin:")) << key;
    EXPECT_NE(key.find('|'), std::string::npos) << key;
    // Being in the map is not enough: a key granted only to some other window would fail this
    // check.
    EXPECT_TRUE(framework::check_command_allowed(grants, key, main).has_value()) << key;
  }
  for (const std::string used :
       {"plugin:event|listen", "plugin:event|unlisten", "plugin:event|emit", "plugin:window|is_maximized",
        "plugin:window|start_dragging", "plugin:window|toggle_maximize", "plugin:window|minimize",
        "plugin:window|close", "plugin:process|restart", "plugin:process|exit", "plugin:dialog|message",
        "plugin:dialog|open", "plugin:dialog|save", "plugin:opener|open_url", "plugin:opener|reveal_item_in_dir",
        "plugin:app|identifier"}) {
    EXPECT_TRUE(grants.contains(used)) << used;
  }
  // Several of these belong to plugins that have other commands granted, such as open_path next to
  // open_url, so a grant covers a single command and not its plugin.
  for (const std::string refused :
       {"plugin:log|log", "plugin:opener|open_path", "plugin:window|set_title", "plugin:window|set_size",
        "plugin:window|set_decorations", "plugin:webview|create_webview", "plugin:window|create"}) {
    auto r = framework::check_command_allowed(grants, refused, main);
    ASSERT_FALSE(r.has_value()) << refused;
    EXPECT_EQ(r.error().message, "Command " + refused + " not allowed by ACL");
  }
  // Each of these two origins differs from the main one in one respect, the labels or the local
  // flag, and either difference alone must cause the refusal.
  const framework::InvokeOrigin other_window{.local = true, .window_label = "second", .webview_label = "second"};
  const framework::InvokeOrigin remote{.local = false, .window_label = "main", .webview_label = "main"};
  EXPECT_FALSE(framework::check_command_allowed(grants, "plugin:window|close", other_window).has_value());
  EXPECT_FALSE(framework::check_command_allowed(grants, "plugin:window|close", remote).has_value());
  // The program's own commands are never subject to the grants.
  EXPECT_TRUE(framework::check_command_allowed(grants, "greet", remote).has_value());

  const auto scopes = config::global_scopes();
  for (const std::string url : {"https://tamri.app/x", "http://localhost:8080", "mailto:a@b.c", "tel:+491234"}) {
    EXPECT_TRUE(framework::scope_allows(scopes, "opener", "url", url)) << url;
  }
  // The app's own tamri scheme is refused as well, since the scope lists what may be opened and
  // everything here falls outside it.
  for (const std::string url : {"file:///etc/passwd", "ftp://host/x", "javascript:alert(1)", "tamri://localhost/"}) {
    EXPECT_FALSE(framework::scope_allows(scopes, "opener", "url", url)) << url;
  }
}

TEST(AppConfiguration, SecurityPolicyKeepsScriptsToTheAppsOwnAssets) {
  const auto csp = framework::render_csp(config::content_security_policy(), std::vector<std::string>{"'sha256-x'"});
  EXPECT_NE(csp.find("default-src 'self'"), std::string::npos);
  // The hash is passed with its own single quotes and lands behind 'self'. The semicolon in the
  // expected text proves that no further script source follows.
  EXPECT_NE(csp.find("script-src 'self' 'sha256-x';"), std::string::npos);
  EXPECT_NE(csp.find("object-src 'none'"), std::string::npos);
  EXPECT_EQ(csp.find("unsafe-eval"), std::string::npos);
  EXPECT_NE(csp.find("connect-src 'self' tamri-local: blob:"), std::string::npos);
}

TEST(AppConfiguration, DefaultWindowIcon) {
  const auto icon = config::default_window_icon();
  ASSERT_EQ(icon.width, 32);
  ASSERT_EQ(icon.height, 32);
  // 32 * 32 pixels of four bytes each. This must hold before the lambda below indexes into the
  // data.
  ASSERT_EQ(icon.rgba.size(), 4096u);
  // Rows are stored from the top with four bytes per pixel, alpha last: (16, 16) starts at (16 *
  // 32 + 16) * 4 = 2112.
  auto pixel = [&](int x, int y) { return &icon.rgba[static_cast<std::size_t>((y * 32 + x) * 4)]; };
  for (auto [x, y] : {std::pair{0, 0}, {31, 0}, {0, 31}, {31, 31}}) EXPECT_EQ(pixel(x, y)[3], 0) << x << "," << y;
  EXPECT_EQ(pixel(3, 16)[3], 255);  // off-white body
  EXPECT_GT(pixel(3, 16)[0], 200);
  EXPECT_EQ(pixel(16, 16)[3], 255);  // dark glyph
  EXPECT_LT(pixel(16, 16)[0], 80);
}
