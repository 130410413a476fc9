// minisign signatures of update packages.
//
// The public key comes as the base64 text of a minisign public-key file (a comment line, then the
// base64 of "Ed", an 8-byte key id and the 32-byte Ed25519 key). A signature comes as the base64 text
// of a .minisig file: an untrusted comment, the base64 of the algorithm ("Ed": Ed25519 over the file;
// "ED": Ed25519 over the file's BLAKE2b-512 hash), the key id and the 64-byte signature, then the
// trusted comment and the Ed25519 signature of (signature || trusted comment).
//
// `verify_package` takes the package bytes by value and, only when every check passes, hands them
// back inside a `VerifiedPackage`; installers accept nothing else, so what gets installed is always
// exactly the bytes whose signature verified.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace tamri::updater {

struct MinisignPublicKey {
  std::array<unsigned char, 8> key_id{};
  std::array<unsigned char, 32> key{};

  // From the base64 text of a public-key file; fails with "the updater public key is not valid: {}".
  static Result<MinisignPublicKey> from_base64_file(std::string_view text);
  // The key id as minisign prints it (16 upper-case hex digits).
  std::string key_id_hex() const;
};

class VerifiedPackage {
 public:
  const std::string& bytes() const { return bytes_; }

 private:
  friend Result<VerifiedPackage> verify_package(std::string bytes, std::string_view signature_base64,
                                                const MinisignPublicKey& key);
  explicit VerifiedPackage(std::string bytes) : bytes_(std::move(bytes)) {}
  std::string bytes_;
};

// Checks the signature (base64 of a .minisig file) of `bytes` against `key`: algorithm, key id,
// the file signature and the trusted-comment signature.
Result<VerifiedPackage> verify_package(std::string bytes, std::string_view signature_base64,
                                       const MinisignPublicKey& key);

}  // namespace tamri::updater
