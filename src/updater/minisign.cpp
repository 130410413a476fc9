/*
 * Decodes minisign key and signature texts and checks a package against the key. Both texts are
 * base64 around a small text file whose lines hold base64 again, so each goes through
 * decode_base64, lines_of and decode_base64 once more. verify_package checks the form, the
 * algorithm and the key id before the two signatures, and moves the bytes into a VerifiedPackage
 * only after the last check.
 */
#include "updater/minisign.hpp"

#include <sodium.h>

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <optional>
#include <vector>

namespace tamri::updater {
namespace {

void init_sodium() {
  static std::once_flag once;
  std::call_once(once, [] {
    // Fails only when no random source exists, which verification does not need.
    if (sodium_init() < 0) return;
  });
}

// Strict standard base64 (padding required), as minisign writes it.
std::optional<std::string> decode_base64(std::string_view text) {
  // Four characters give three bytes, and the extra 3 cover a length that is not a multiple of
  // four. For a 56-character key line this is 56 / 4 * 3 + 3 = 45 bytes, cut to the 42 decoded
  // ones below.
  std::string out(text.size() / 4 * 3 + 3, '\0');
  std::size_t len = 0;
  const char* end = nullptr;
  // Given an end pointer, libsodium can succeed although it stopped at a character outside the
  // alphabet. Comparing end with the end of the text rejects such leftovers, a trailing newline
  // included.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr,
                        &len, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size()) {
    return std::nullopt;
  }
  out.resize(len);
  return out;
}

// The lines of a text file, without their line ends ("\n" or "\r\n").
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto nl = text.find('\n');
    // Without a newline, substr takes the rest, so an unterminated last line counts. A final
    // newline adds no empty line: "a\nb" and "a\nb\n" both give two lines.
    auto line = text.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return lines;
}

constexpr std::string_view UNTRUSTED = "untrusted comment: ";
constexpr std::string_view TRUSTED = "trusted comment: ";

const unsigned char* bytes_of(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }

}  // namespace

Result<MinisignPublicKey> MinisignPublicKey::from_base64_file(std::string_view text) {
  init_sodium();
  const auto bad = [](std::string_view why) {
    return fail("the updater public key is not valid: " + std::string(why));
  };
  const auto file = decode_base64(text);
  if (!file) return bad("not base64 text");
  const auto lines = lines_of(*file);
  if (lines.size() != 2 || !lines[0].starts_with(UNTRUSTED)) return bad("expected a comment line and a key line");
  const auto raw = decode_base64(lines[1]);
  // 42 bytes are 2 of algorithm, 8 of key id and 32 of key, which keeps the copies from offsets 2
  // and 10 in range.
  if (!raw || raw->size() != 42) return bad("the key line is not a minisign key");
  if (raw->compare(0, 2, "Ed") != 0) return bad("unsupported key algorithm");
  MinisignPublicKey key;
  std::copy_n(bytes_of(*raw) + 2, 8, key.key_id.begin());
  std::copy_n(bytes_of(*raw) + 10, 32, key.key.begin());
  return key;
}

std::string MinisignPublicKey::key_id_hex() const {
  // minisign prints the id as a little-endian 64-bit number.
  std::string hex;
  // Walks from the last byte to the first: the id bytes 01 02 03 04 05 06 07 08 print as
  // 0807060504030201.
  for (auto it = key_id.rbegin(); it != key_id.rend(); ++it) {
    char two[3];
    std::snprintf(two, sizeof two, "%02X", *it);
    hex += two;
  }
  return hex;
}

Result<VerifiedPackage> verify_package(std::string bytes, std::string_view signature_base64,
                                       const MinisignPublicKey& key) {
  init_sodium();
  const auto bad = [](std::string_view why) { return fail("invalid package signature: " + std::string(why)); };
  const auto file = decode_base64(signature_base64);
  if (!file) return bad("not base64 text");
  const auto lines = lines_of(*file);
  if (lines.size() != 4 || !lines[0].starts_with(UNTRUSTED) || !lines[2].starts_with(TRUSTED)) {
    return bad("expected the four lines of a minisign signature file");
  }
  const auto sig = decode_base64(lines[1]);
  // 74 bytes are 2 of algorithm, 8 of key id and 64 of signature; the reads at offsets 2 and 10
  // below rely on this.
  if (!sig || sig->size() != 74) return bad("the signature line is not a minisign signature");
  const auto global_sig = decode_base64(lines[3]);
  if (!global_sig || global_sig->size() != crypto_sign_BYTES) return bad("the trusted comment signature is malformed");

  const std::string_view algorithm(sig->data(), 2);
  if (algorithm != "Ed" && algorithm != "ED") return bad("unsupported signature algorithm");
  MinisignPublicKey signer;
  std::copy_n(bytes_of(*sig) + 2, 8, signer.key_id.begin());
  // The id is compared before any signature so that a package signed with another key gets an
  // error naming both ids, not a plain mismatch.
  if (signer.key_id != key.key_id) {
    return fail("the package was signed with key " + signer.key_id_hex() + ", not with the updater's key " +
                key.key_id_hex());
  }
  const unsigned char* signature = bytes_of(*sig) + 10;

  bool good = false;
  if (algorithm == "ED") {
    // crypto_generichash is BLAKE2b, and its largest output, 64 bytes, is the BLAKE2b-512 hash
    // that "ED" signs.
    unsigned char hash[crypto_generichash_BYTES_MAX];
    crypto_generichash(hash, sizeof hash, bytes_of(bytes), bytes.size(), nullptr, 0);
    good = crypto_sign_verify_detached(signature, hash, sizeof hash, key.key.data()) == 0;
  } else {
    good = crypto_sign_verify_detached(signature, bytes_of(bytes), bytes.size(), key.key.data()) == 0;
  }
  if (!good) return fail("the package signature does not match the downloaded file");

  // The trusted comment is signed together with the file signature.
  const auto comment = lines[2].substr(TRUSTED.size());
  // The signed message is the 64 raw signature bytes followed by the comment without its prefix or
  // line end. The length is passed explicitly because the signature may contain zero bytes.
  std::string signed_comment(reinterpret_cast<const char*>(signature), crypto_sign_BYTES);
  signed_comment += comment;
  if (crypto_sign_verify_detached(bytes_of(*global_sig), bytes_of(signed_comment), signed_comment.size(),
                                  key.key.data()) != 0) {
    return fail("the signature's trusted comment does not verify");
  }
  return VerifiedPackage(std::move(bytes));
}

}  // namespace tamri::updater
