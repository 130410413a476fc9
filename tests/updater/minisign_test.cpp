// Package signatures made by the minisign tool, checked by the updater's verifier.
#include <gtest/gtest.h>

#include "config/updater_config.hpp"
#include "support/https_fixture.hpp"
#include "updater/minisign.hpp"
#include "updater/url.hpp"

namespace fs = std::filesystem;
using namespace tamri;

namespace {

// Each test gets its own folder with a fresh key pair from the minisign tool, a small package file
// and that package's bytes in memory. The tests sign the file on disk but verify the bytes in
// memory, so package_ and bytes_ must hold the same content.
class Signatures : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = test::make_temp_dir("tamri-minisign");
    signer_.emplace(dir_ / "keys");
    package_ = dir_ / "package.bin";
    // The length is given because the text holds a NUL, at which a plain C string would end: 1 +
    // 17 + 1 + 10 = 29 bytes. The first byte is a literal of its own since the E after it would
    // otherwise be read as another hex digit of the escape.
    bytes_ = std::string(
        "\x7f"
        "ELF package bytes\0with a NUL",
        29);
    test::write_file(package_, bytes_);
    key_ = *updater::MinisignPublicKey::from_base64_file(signer_->pubkey());
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path dir_;
  std::optional<test::MinisignSigner> signer_;
  fs::path package_;
  std::string bytes_;
  updater::MinisignPublicKey key_;
};

// Decoded .minisig text with one line replaced, encoded again.
std::string with_line(const std::string& signature_b64, int index, const std::string& line) {
  // Base64 turns four characters into at most three bytes, so a buffer as long as the encoded text
  // is large enough. The resize below cuts it to the decoded length.
  std::string text(signature_b64.size(), '\0');
  std::size_t len = 0;
  sodium_base642bin(reinterpret_cast<unsigned char*>(text.data()), text.size(), signature_b64.data(),
                    signature_b64.size(), nullptr, &len, nullptr, sodium_base64_VARIANT_ORIGINAL);
  text.resize(len);
  std::vector<std::string> lines;
  for (std::size_t start = 0; start < text.size();) {
    const auto nl = text.find('\n', start);
    lines.push_back(text.substr(start, nl - start));
    start = nl + 1;
  }
  // The index counts from 0: 1 is the signature line and 2 the trusted comment. An index past the
  // last line throws instead of leaving the signature unchanged.
  lines.at(index) = line;
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  return test::base64(out);
}

}  // namespace

TEST_F(Signatures, BothMinisignFormatsVerifyAndHandBackTheSameBytes) {
  // The flag passed to sign picks the signature format. One verifier call has to accept both
  // without being told which it gets.
  for (const bool legacy : {false, true}) {
    const auto sig = signer_->sign(package_, legacy);
    auto verified = updater::verify_package(bytes_, sig, key_);
    ASSERT_TRUE(verified) << verified.error().message;
    EXPECT_EQ(verified->bytes(), bytes_);
  }
}

TEST_F(Signatures, TamperedFilesKeysAndCommentsAreRefused) {
  const auto hashed = signer_->sign(package_, false);
  const auto legacy = signer_->sign(package_, true);
  std::string tampered = bytes_;
  // Flips the lowest bit of the fourth byte, F (0x46) to G (0x47), so the length stays the same
  // and the content alone gives the change away.
  tampered[3] ^= 1;
  test::MinisignSigner other(dir_ / "other");
  const auto other_key = *updater::MinisignPublicKey::from_base64_file(other.pubkey());

  struct Case {
    const char* name;
    std::string bytes;
    std::string signature;
    const updater::MinisignPublicKey* key;
    std::string message;
  };
  // Each row damages one thing and expects the message for that fault. Editing the trusted comment
  // leaves the package's own signature line intact, so it must be caught by a separate check. The
  // unknown algorithm row keeps the normal length, 2 + 72 = 74 bytes, so it fails on the algorithm
  // and not on the size.
  const Case cases[] = {
      {"one flipped bit, hashed", tampered, hashed, &key_, "the package signature does not match the downloaded file"},
      {"one flipped bit, legacy", tampered, legacy, &key_, "the package signature does not match the downloaded file"},
      {"cut short", bytes_.substr(0, 10), hashed, &key_, "the package signature does not match the downloaded file"},
      {"another key", bytes_, hashed, &other_key,
       "the package was signed with key " + key_.key_id_hex() + ", not with the updater's key " +
           other_key.key_id_hex()},
      {"edited trusted comment", bytes_, with_line(hashed, 2, "trusted comment: timestamp:0\tfile:other"), &key_,
       "the signature's trusted comment does not verify"},
      {"not base64", bytes_, "%%%", &key_, "invalid package signature: not base64 text"},
      {"two lines only", bytes_, test::base64("untrusted comment: x\nRUQ=\n"), &key_,
       "invalid package signature: expected the four lines of a minisign signature file"},
      {"unknown algorithm", bytes_, with_line(hashed, 1, test::base64(std::string("Xx") + std::string(72, 'a'))), &key_,
       "invalid package signature: unsupported signature algorithm"},
  };
  for (const auto& c : cases) {
    auto verified = updater::verify_package(c.bytes, c.signature, *c.key);
    ASSERT_FALSE(verified) << c.name;
    EXPECT_EQ(verified.error().message, c.message) << c.name;
  }
}

TEST(UpdaterConfig, CompiledEndpointAndKeyAreWellFormed) {
  const auto settings = config::updater_settings();
  ASSERT_EQ(settings.endpoints.size(), 1u);
  const auto url = updater::Url::parse(settings.endpoints[0]);
  ASSERT_TRUE(url);
  EXPECT_EQ(url->scheme, "https");
  EXPECT_TRUE(url->text.ends_with("/desktop/latest.json"));
  // The setting is the whole two-line key file encoded as base64, not the bare key line.
  EXPECT_EQ(settings.pubkey.size(), 152u);
  const auto key = updater::MinisignPublicKey::from_base64_file(settings.pubkey);
  ASSERT_TRUE(key) << key.error().message;
  // Pins the identity of the compiled key, so changing the key in the settings means changing this
  // value too.
  EXPECT_EQ(key->key_id_hex(), "0A0B6F6B20BBFD92");
}

TEST(UpdaterConfig, MalformedPublicKeysAreRefused) {
  // Empty text counts as valid base64 of nothing and fails later, at the line count. RWQ= is
  // base64 but holds just two bytes, too few for a key. The last row has a key line without the
  // comment line before it.
  const std::pair<std::string, std::string> cases[] = {
      {"", "the updater public key is not valid: expected a comment line and a key line"},
      {"not base64!", "the updater public key is not valid: not base64 text"},
      {test::base64("untrusted comment: k\nRWQ=\n"),
       "the updater public key is not valid: the key line is not a minisign key"},
      {test::base64("RWTYD+729nek9PEqAJZudcyD4lBYn5WN/MFtapVGaK2dAZNAtSzBbBtZ\n"),
       "the updater public key is not valid: expected a comment line and a key line"},
  };
  for (const auto& [text, message] : cases) {
    const auto key = updater::MinisignPublicKey::from_base64_file(text);
    ASSERT_FALSE(key) << text;
    EXPECT_EQ(key.error().message, message) << text;
  }
}
