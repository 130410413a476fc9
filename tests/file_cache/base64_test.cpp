#include <gtest/gtest.h>

#include "file_cache/base64.hpp"
#include "file_cache/store.hpp"

using tamri::file_cache::base64_decode;
using tamri::file_cache::base64_encode;

TEST(Base64, RoundTripsAndPads) {
  for (std::string bytes : {std::string(), std::string("f"), std::string("fo"), std::string("foo"),
                            std::string("foob"), std::string("\0\xff\x10", 3), std::string(1000, '\xfe')}) {
    const auto text = base64_encode(bytes);
    EXPECT_EQ(text.size() % 4, 0u);
    auto back = base64_decode(text);
    ASSERT_TRUE(back) << text << ": " << back.error().message;
    EXPECT_EQ(*back, bytes);
  }
  EXPECT_EQ(base64_encode("fo"), "Zm8=");
  EXPECT_EQ(base64_encode("\xfb\xff"), "+/8=");
}

TEST(Base64, RejectsWithTheDecodersTexts) {
  const std::pair<const char*, const char*> cases[] = {
      {"Zm8", "Invalid padding"},
      {"Zg", "Invalid padding"},
      {"Zg=", "Invalid padding"},
      {"Zm9v Zm8=", "Invalid symbol 32, offset 4."},
      {"Zm9v\nZm8=", "Invalid symbol 10, offset 4."},
      {"Zm9vYg==\n", "Invalid symbol 10, offset 8."},
      {"Z", "Invalid input length: 1"},
      {"Zm9vY", "Invalid input length: 5"},
      {"Zm9v=", "Invalid symbol 61, offset 4."},
      {"Z===", "Invalid symbol 61, offset 1."},
      {"Zm=v", "Invalid symbol 61, offset 2."},
      {"Zm9=Zm8=", "Invalid symbol 61, offset 3."},
      {"Zh==", "Invalid last symbol 104, offset 1."},
      {"Zm9=", "Invalid last symbol 57, offset 2."},
      {"Zm-v", "Invalid symbol 45, offset 2."},
      {"Zm_v", "Invalid symbol 95, offset 2."},
  };
  for (const auto& [text, message] : cases) {
    auto r = base64_decode(text);
    ASSERT_FALSE(r) << text;
    EXPECT_EQ(r.error().message, message) << text;
  }
}

TEST(StoredFileName, IdDotLowerCasedExtension) {
  using tamri::file_cache::stored_file_name;
  const std::tuple<const char*, const char*, const char*> cases[] = {
      {"f1", "Photo.JPG", "f1.jpg"},        {"f1", "archive.tar.gz", "f1.gz"}, {"f1", "README", "f1.readme"},
      {"f1", "notes.", "f1."},              {"t1", "scan.PDF", "t1.pdf"},      {"f1", "x.ÉTÉ", "f1.été"},
      {"f1", "dir/a.b/c", "f1.b/c"},
  };
  for (const auto& [id, name, stored] : cases) EXPECT_EQ(stored_file_name(id, name), stored) << name;
  EXPECT_FALSE(tamri::file_cache::is_safe_stored_name("f1.b/c"));
  EXPECT_FALSE(tamri::file_cache::is_safe_stored_name("..png"));
  EXPECT_FALSE(tamri::file_cache::is_safe_stored_name("a\\b.png"));
  EXPECT_FALSE(tamri::file_cache::is_safe_stored_name(std::string("a\0b", 3)));
  EXPECT_TRUE(tamri::file_cache::is_safe_stored_name("f1."));
}

TEST(PathInFiles, OnlyRelativePathsBelowTheFilesFolder) {
  using tamri::file_cache::path_in_files;
  EXPECT_EQ(path_in_files("/d", "f1.jpg")->string(), "/d/files/f1.jpg");
  EXPECT_EQ(path_in_files("/d", "pending/t1.pdf")->string(), "/d/files/pending/t1.pdf");
  for (const char* bad : {"", "/etc/passwd", "../x", "pending/../../x", "a//b", "a\\b", "./a", "a/"}) {
    EXPECT_FALSE(path_in_files("/d", bad)) << bad;
  }
}
