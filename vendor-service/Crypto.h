// The stand-in's secrets: salted password hashes and session keys, both from OpenSSL.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace lumivera::vendor {

// PBKDF2-HMAC-SHA256 of a password with its own random salt; the password itself is never kept.
struct PasswordHash {
    std::vector<unsigned char> salt;
    std::vector<unsigned char> hash;
    int iterations = 0;
};

// OWASP's 2023 figure for PBKDF2-HMAC-SHA256; the tests' fixture asks for fewer, so that its logins
// do not spend most of the suite's time hashing.
inline constexpr int kDefaultIterations = 600000;
inline constexpr int kMinimumIterations = 1000;

PasswordHash hashPassword(std::string_view password, int iterations);

// Recomputes the hash with the stored salt and iterations and compares in constant time.
bool verifyPassword(std::string_view password, const PasswordHash &stored);

// Costs as much as verifyPassword of a hash of that many iterations, so that an unknown user name is not
// told apart by the reply time.
void spendVerificationTime(std::string_view password, int iterations);

// 256 random bits from the CSPRNG, as 64 lower-case hex digits (never contains "|").
std::string newSessionKey();

} // namespace lumivera::vendor
