// The stand-in's secrets: salted password hashes and session keys, both from OpenSSL.
#include "Crypto.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <stdexcept>

namespace lumivera::vendor {
namespace {

// Turns passwords into salted hashes, checks them and makes session keys. Hashing and checking
// share derive, so the same password, salt and iteration count give the same 32 bytes, while
// randomBytes feeds both the salts and the keys. A failure reported by OpenSSL is thrown, so it
// cannot pass for a mismatch or a weak key.
constexpr std::size_t kSaltBytes = 16;
constexpr std::size_t kHashBytes = 32;
constexpr std::size_t kSessionKeyBytes = 32;

std::vector<unsigned char> randomBytes(std::size_t count) {
    std::vector<unsigned char> bytes(count);
    if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1)
        throw std::runtime_error("the random generator failed");
    return bytes;
}

std::vector<unsigned char> derive(std::string_view password, const std::vector<unsigned char> &salt,
                                  int iterations) {
    std::vector<unsigned char> out(kHashBytes);
    if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt.data(),
                          static_cast<int>(salt.size()), iterations, EVP_sha256(),
                          static_cast<int>(out.size()), out.data()) != 1)
        throw std::runtime_error("password hashing failed");
    return out;
}

} // namespace

PasswordHash hashPassword(std::string_view password, int iterations) {
    PasswordHash h;
    h.salt = randomBytes(kSaltBytes);
    h.iterations = iterations;
    h.hash = derive(password, h.salt, h.iterations);
    return h;
}

bool verifyPassword(std::string_view password, const PasswordHash &stored) {
    // A record without a positive count or with a hash of another length is a mismatch; the length
    // test also keeps CRYPTO_memcmp within the stored hash.
    if (stored.iterations <= 0 || stored.hash.size() != kHashBytes)
        return false;
    const std::vector<unsigned char> computed = derive(password, stored.salt, stored.iterations);
    return CRYPTO_memcmp(computed.data(), stored.hash.data(), kHashBytes) == 0;
}

void spendVerificationTime(std::string_view password, int iterations) {
    derive(password, randomBytes(kSaltBytes), iterations);
}

std::string newSessionKey() {
    static constexpr char digits[] = "0123456789abcdef";
    std::string key;
    for (unsigned char b : randomBytes(kSessionKeyBytes)) {
        // The high half goes first: 0xa7 gives digits[10], "a", then digits[7], "7".
        key += digits[b >> 4];
        key += digits[b & 0x0f];
    }
    return key;
}

} // namespace lumivera::vendor
