/*
 * Checks base64 encoding and decoding, and how stored file names and paths are built and refused.
 * The decoder is reached in several ways: whole, in pieces through a sink, by a named kernel, and
 * by an exact decoder that serves as the reference. Beyond a table of fixed error texts, the tests
 * mostly compare these ways with each other, so both the bytes and the error message must agree
 * for valid and faulty input alike.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "file_cache/base64.hpp"
#include "file_cache/store.hpp"

using tamri::file_cache::base64_decode;
using tamri::file_cache::base64_encode;

TEST(Base64, RoundTripsAndPads) {
  // The explicit length 3 keeps the leading zero byte, which would otherwise end the string at
  // once.
  for (std::string bytes : {std::string(), std::string("f"), std::string("fo"), std::string("foo"), std::string("foob"),
                            std::string("\0\xff\x10", 3), std::string(1000, '\xfe')}) {
    const auto text = base64_encode(bytes);
    EXPECT_EQ(text.size() % 4, 0u);
    auto back = base64_decode(text);
    ASSERT_TRUE(back) << text << ": " << back.error().message;
    EXPECT_EQ(*back, bytes);
  }
  EXPECT_EQ(base64_encode("fo"), "Zm8=");
  // These bytes reach the last two symbols of the alphabet: fb ff splits into 62, 63 and, filled
  // up with two zero bits, 60, giving '+', '/' and '8'.
  EXPECT_EQ(base64_encode("\xfb\xff"), "+/8=");
}

TEST(Base64, RejectsWithTheDecodersTexts) {
  // Messages give the symbol as its decimal byte value and a zero-based offset. In "Zh==" the 'h'
  // stands for 33, binary 100001, whose low four bits belong to no byte and must be zero; in
  // "Zm9=" the '9' stands for 61, whose low two bits must be zero. A misplaced '=' is reported
  // ahead of a bad length: "Zm9v=" names symbol 61, while "Zm9vY" names length 5.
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
  // The extension is what follows the last dot, or the whole name when there is no dot. It is not
  // cut at a slash, so "dir/a.b/c" yields "f1.b/c", which is_safe_stored_name then has to refuse.
  const std::tuple<const char*, const char*, const char*> cases[] = {
      {"f1", "Photo.JPG", "f1.jpg"}, {"f1", "archive.tar.gz", "f1.gz"}, {"f1", "README", "f1.readme"},
      {"f1", "notes.", "f1."},       {"t1", "scan.PDF", "t1.pdf"},      {"f1", "x.ÉTÉ", "f1.été"},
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
  // Subfolders are accepted, as "pending/t1.pdf" shows, but empty, "." and ".." components, a
  // leading or trailing slash and backslashes are refused.
  for (const char* bad : {"", "/etc/passwd", "../x", "pending/../../x", "a//b", "a\\b", "./a", "a/"}) {
    EXPECT_FALSE(path_in_files("/d", bad)) << bad;
  }
}

namespace {

// The pieces base64_decode_each hands over, joined, or its error.
struct Pieces {
  tamri::Result<void> answer;
  std::string joined;
  std::vector<std::size_t> sizes;
};

// On an error, joined may already hold bytes handed over before the fault was met, so callers look
// at it only when answer is a success.
Pieces decode_in_pieces(std::string_view text, std::size_t piece) {
  Pieces p;
  p.answer = tamri::file_cache::base64_decode_each(
      text,
      [&](std::string_view bytes) -> tamri::Result<void> {
        p.joined.append(bytes);
        p.sizes.push_back(bytes.size());
        return tamri::ok();
      },
      piece);
  return p;
}

}  // namespace

TEST(Base64, DecodesInPiecesWithTheSameAnswersAsAWholeDecode) {
  std::vector<std::string> texts = {"",  "Zg==",  "Zm8=", "Zm9v",     "Zm9vYg==", "Zm8",  "Zm9v Zm8=", "Zm9vYg==\n",
                                    "Z", "Zm9v=", "Z===", "Zm9=Zm8=", "Zh==",     "Zm9=", "Zm-v"};
  // Long texts around the piece sizes below, valid, with a bad symbol deep inside, and with a bad last quad.
  for (std::size_t size :
       {std::size_t{5}, std::size_t{6}, std::size_t{7}, std::size_t{299}, std::size_t{300}, std::size_t{301},
        std::size_t{3 * 65536 + 2}, std::size_t{600'001}, tamri::file_cache::BASE64_PIECE + 2}) {
    std::string bytes(size, '\0');
    // The factor 131 is odd, so the low byte runs through all 256 values before it repeats.
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 131 + size);
    const std::string text = base64_encode(bytes);
    texts.push_back(text);
    std::string bad_inside = text;
    bad_inside[text.size() * 3 / 4] = '*';
    texts.push_back(bad_inside);
    std::string bad_last = text;
    // The changed text is not necessarily invalid: 5 bytes encode with one '=', and an 'A' in its
    // place completes the quad and adds a zero byte. The loop below takes the whole decode as its
    // measure, so it handles either outcome.
    bad_last.back() = bad_last.back() == '=' ? 'A' : '=';
    texts.push_back(bad_last);
  }
  for (const auto& text : texts) {
    const auto whole = base64_decode(text);
    // 4096 is not a multiple of three, so pieces before the last must come out at 4095 bytes or
    // less to pass the size checks below.
    for (std::size_t piece : {3u, 6u, 300u, 4096u, static_cast<unsigned>(tamri::file_cache::BASE64_PIECE)}) {
      const auto got = decode_in_pieces(text, piece);
      const std::string shown = text.substr(0, 24) + " (" + std::to_string(text.size()) + "), piece " +
                                std::to_string(piece);
      ASSERT_EQ(static_cast<bool>(got.answer), static_cast<bool>(whole)) << shown;
      // For a faulty text only the message has to match; the pieces delivered before the fault are
      // not compared.
      if (!whole) {
        EXPECT_EQ(got.answer.error().message, whole.error().message) << shown;
        continue;
      }
      EXPECT_EQ(got.joined, *whole) << shown;
      EXPECT_EQ(tamri::file_cache::base64_decoded_size(text), whole->size()) << shown;
      for (std::size_t i = 0; i < got.sizes.size(); ++i) {
        EXPECT_LE(got.sizes[i], piece) << shown;
        // No empty piece may be handed over, so for the empty text the sink must not be called at
        // all.
        EXPECT_GT(got.sizes[i], 0u) << shown;
        if (i + 1 < got.sizes.size()) EXPECT_EQ(got.sizes[i] % 3, 0u) << shown;
      }
    }
  }
}

TEST(Base64, ASinkFailureEndsTheDecodingUnlessTheTextHasAFaultOfItsOwn) {
  std::string bytes(1000, 'x');
  const std::string text = base64_encode(bytes);
  std::string bad = text;
  // 1000 bytes give 1336 symbols, and a full piece of 300 bytes takes 400 of them. The sink fails
  // on the second piece, symbols 400 to 799, so the fault at 900 lies beyond it: the decoder has
  // to go on checking the text after the sink's failure, and the text's own error wins.
  bad[900] = '!';
  int calls = 0;
  const auto full_disk = [&](std::string_view) -> tamri::Result<void> {
    // Only the second call fails; a later one would succeed but still be counted, which is how the
    // test notices it.
    return ++calls == 2 ? tamri::fail("No space left on device (os error 28)") : tamri::ok();
  };
  auto r = tamri::file_cache::base64_decode_each(text, full_disk, 300);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "No space left on device (os error 28)");
  EXPECT_EQ(calls, 2);  // nothing handed over after the failure
  calls = 0;
  r = tamri::file_cache::base64_decode_each(bad, full_disk, 300);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, base64_decode(bad).error().message);
}

namespace {

// Folds a result into one comparable string. The prefixes keep bytes from ever equalling an error,
// and encoding the bytes keeps failure output printable.
std::string shown(const tamri::Result<std::string>& r) {
  return r ? "bytes " + tamri::file_cache::base64_encode(*r) : "error " + r.error().message;
}

// Random bytes of `size`, the same for the same seed.
std::string random_bytes(std::size_t size, unsigned seed) {
  std::string out(size, '\0');
  unsigned x = seed * 2654435761u + 1;
  for (auto& c : out) {
    x = x * 1664525u + 1013904223u;
    // Takes the high bits, since the low bits of a generator with a power-of-two modulus repeat
    // after short periods.
    c = static_cast<char>(x >> 24);
  }
  return out;
}

}  // namespace

TEST(Base64, TheVectorKernelsRunWhereTheProcessorHasThem) {
  using tamri::file_cache::Base64Kernel;
  const auto kernels = tamri::file_cache::base64_kernels();
  // Must stop the test here, because front() and back() on an empty list are undefined.
  ASSERT_FALSE(kernels.empty());
  EXPECT_EQ(kernels.front(), Base64Kernel::scalar);
#if defined(__x86_64__)
  if (__builtin_cpu_supports("avx2")) {
    EXPECT_EQ(kernels.back(), Base64Kernel::avx2);
  }
  if (__builtin_cpu_supports("ssse3")) {
    // Searched for rather than expected at a fixed place, because avx2 may come after it.
    EXPECT_NE(std::find(kernels.begin(), kernels.end(), Base64Kernel::ssse3), kernels.end());
  }
#endif
}

// Every kernel against the exact decoder: texts of every length up to a few vector blocks (every length
// mod 4 among them), each with every byte value put at every position, so that a fault sits at every
// place of a 16 and a 32 symbol block, in the body and in the last quad.
TEST(Base64, EveryKernelGivesTheExactDecodersAnswerForEveryByteAtEveryPosition) {
  const auto kernels = tamri::file_cache::base64_kernels();
  // 75 bytes encode to 100 symbols, enough for three blocks of 32 and a last quad.
  for (std::size_t size = 0; size <= 75; ++size) {
    const std::string canonical = base64_encode(random_bytes(size, static_cast<unsigned>(size)));
    // The canonical text, and the same with one to three symbols more or fewer.
    std::vector<std::string> texts = {canonical, canonical + "Q", canonical + "QU", canonical + "QUJ"};
    if (!canonical.empty()) texts.push_back(canonical.substr(0, canonical.size() - 1));
    for (const auto& base : texts) {
      for (const auto kernel : kernels) {
        ASSERT_EQ(shown(tamri::file_cache::base64_decode_using(kernel, base)),
                  shown(tamri::file_cache::base64_decode_exact(base)))
            << base << ", kernel " << static_cast<int>(kernel);
      }
      // The other variants all differ in length from the canonical text, so comparing sizes is
      // enough to single it out.
      if (base.size() != canonical.size()) continue;  // faults are put into the canonical texts
      for (std::size_t at = 0; at < base.size(); ++at) {
        // The 256 values include the symbol already there, so the unchanged text is compared as
        // well.
        for (int byte = 0; byte < 256; ++byte) {
          std::string text = base;
          text[at] = static_cast<char>(byte);
          const auto exact = shown(tamri::file_cache::base64_decode_exact(text));
          for (const auto kernel : kernels) {
            ASSERT_EQ(shown(tamri::file_cache::base64_decode_using(kernel, text)), exact)
                << text << ": byte " << byte << " at " << at << ", kernel " << static_cast<int>(kernel);
          }
        }
      }
    }
  }
}

// Large texts as pictures give them, with a fault around the block boundaries far inside, every kernel
// against the exact decoder, and the chosen one through the piece-by-piece decoder as well.
TEST(Base64, EveryKernelGivesTheExactDecodersAnswerForLargeTexts) {
  const auto kernels = tamri::file_cache::base64_kernels();
  // The first size is a multiple of three and encodes without padding; the second leaves two bytes
  // over and ends in one '='.
  for (std::size_t size : {3u * 65536u, 1'000'001u}) {
    const std::string canonical = base64_encode(random_bytes(size, static_cast<unsigned>(size)));
    std::vector<std::string> texts = {canonical};
    // Offsets 31 and 32 are the two sides of the first 32 symbol boundary; the ones counted from
    // the end fall in and around the last blocks and the last quad.
    for (std::size_t at : {std::size_t{0}, std::size_t{31}, std::size_t{32}, std::size_t{4095},
                           canonical.size() / 2 + 15, canonical.size() / 2 + 16, canonical.size() - 45,
                           canonical.size() - 33, canonical.size() - 5, canonical.size() - 1}) {
      // Some of these can leave the text valid: '=' at the last position of the padded size
      // changes nothing. The bytes 0x80 and 0xff have the top bit set and are negative where char
      // is signed.
      for (char bad : {'\0', '-', '=', '\x80', '\xff', ' '}) {
        std::string text = canonical;
        text[at] = bad;
        texts.push_back(std::move(text));
      }
    }
    for (const auto& text : texts) {
      const auto exact = shown(tamri::file_cache::base64_decode_exact(text));
      for (const auto kernel : kernels) {
        ASSERT_EQ(shown(tamri::file_cache::base64_decode_using(kernel, text)), exact)
            << "size " << size << ", kernel " << static_cast<int>(kernel);
      }
      const auto pieces = decode_in_pieces(text, tamri::file_cache::BASE64_PIECE);
      ASSERT_EQ(pieces.answer ? "bytes " + base64_encode(pieces.joined) : "error " + pieces.answer.error().message,
                exact)
          << "size " << size << " in pieces";
    }
  }
}
