/*
 * Makes and checks Argon2id strings with libsodium, on the calling thread or in a pool's worker
 * process. Given a pool, Argon2Hash and Argon2Verify pass the request on at once; the worker calls
 * the same functions with a null pool, so the range and format tests run there. Argon2ParseParams
 * reads the parameters for both Argon2Verify and Argon2Prove.
 */
#include "core/argon2.h"

#include <sodium.h>

#include <cctype>
#include <charconv>
#include <cstring>

#include "core/argon2_pool.h"
#include "core/secret.h"

namespace qxencode {

namespace {

// sodium_init picks the fastest routines for the processor and opens the
// system's random source; it is safe to call from many threads.
bool SodiumReady() {
  // A local static is set once even when threads arrive together, and a failure is kept too.
  // sodium_init gives 1 when it has already run, hence >= 0.
  static const bool ready = sodium_init() >= 0;
  return ready;
}

// Reads "NAME=DIGITS" at the front of text, up to end (a ',' or '$').
bool ReadField(std::string_view& text, char name, char end, std::uint32_t& value) {
  // Takes the field and its end mark off text: "m=19456,t=2,p=1$" read for m leaves "t=2,p=1$". On
  // false, text has not moved.
  if (text.size() < 3 || text[0] != name || text[1] != '=') return false;
  const char* first = text.data() + 2;
  const char* last = text.data() + text.size();
  // from_chars takes a sign or leading zeros that the PHC form does not allow.
  if (*first == '0' && first + 1 < last && std::isdigit(static_cast<unsigned char>(first[1])))
    return false;
  const auto [stop, error] = std::from_chars(first, last, value);
  // A number too large for 32 bits is an error here, not a wrapped value, and stop == last keeps
  // *stop inside the text.
  if (error != std::errc() || stop == first || stop == last || *stop != end) return false;
  text.remove_prefix(static_cast<std::size_t>(stop - text.data()) + 1);
  return true;
}

}  // namespace

bool IsArgon2idName(std::string_view text) {
  constexpr std::string_view kName = "argon2id";
  if (text.size() != kName.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[i])) != kName[i]) return false;
  }
  return true;
}

std::string Argon2idOneWay(const std::string& option, const std::string& command) {
  if (option == "--from" || command == "decrypt" || command == "decrypt-text" || command == "hs") {
    return "argon2id is one-way: its strings cannot be decoded, so " + command +
           " cannot read them (" + option +
           " argon2id); check them against passwords with "
           "verify --method argon2id";
  }
  return "argon2id is not a method of " + command +
         ": it is a target of reencode --to, and verify checks it";
}

bool Argon2Hash(const Argon2Params& params, const Argon2Pool* pool, const char* password,
                std::size_t n, std::string& out, std::string& why) {
  if (pool != nullptr) return pool->Hash(params, password, n, out, why);
  if (!SodiumReady()) {
    why = "libsodium could not start";
    return false;
  }
  if (params.memoryKib < kArgon2MinMemoryKib || params.memoryKib > kArgon2MaxMemoryKib ||
      params.time < kArgon2MinTime || params.time > kArgon2MaxTime || params.parallelism != 1) {
    why = "Argon2id parameters out of range";
    return false;
  }
  char text[crypto_pwhash_argon2id_STRBYTES];
  // Widened before the multiplication: the upper limit, 4194304 KiB, is 2^32 bytes and would wrap
  // to 0 in 32 bits. The default 19456 gives 19922944.
  const std::size_t memory = std::size_t{params.memoryKib} * 1024u;
  // The salt comes from the operating system's random source, per call.
  if (crypto_pwhash_str_alg(text, n == 0 ? "" : password, n, params.time, memory,
                            crypto_pwhash_ALG_ARGON2ID13) != 0) {
    why = "crypto_pwhash_str_alg failed (out of memory?)";
    return false;
  }
  // The buffer has a fixed size, and the string ends at its first zero byte. out is not touched
  // before this, so a failure leaves it as it was.
  out.append(text, strnlen(text, sizeof text));
  return true;
}

bool Argon2ParseParams(std::string_view stored, Argon2Params& params) {
  constexpr std::string_view kPrefix = "$argon2id$v=19$";
  if (stored.substr(0, kPrefix.size()) != kPrefix) return false;
  std::string_view rest = stored.substr(kPrefix.size());
  Argon2Params found;
  // Each call moves rest past its field, so the order m, t, p is part of the test.
  if (!ReadField(rest, 'm', ',', found.memoryKib) || !ReadField(rest, 't', ',', found.time) ||
      !ReadField(rest, 'p', '$', found.parallelism)) {
    return false;
  }
  // The salt and the hash, Base64 without padding, one '$' between them.
  const std::size_t dollar = rest.find('$');
  // Both parts must be non-empty: "c2FsdA$aGFzaA" passes, while "$aGFzaA", "c2FsdA$" and a string
  // with a third part fail.
  if (dollar == std::string_view::npos || dollar == 0 || dollar + 1 == rest.size() ||
      rest.find('$', dollar + 1) != std::string_view::npos) {
    return false;
  }
  // Set only now, so a failed parse leaves the caller's params alone.
  params = found;
  return true;
}

bool Argon2Verify(const char* stored, std::size_t storedLength, const Argon2Pool* pool,
                  const char* password, std::size_t n, std::string& why) {
  if (pool != nullptr) return pool->Verify(stored, storedLength, password, n, why);
  if (!SodiumReady()) {
    why = "libsodium could not start";
    return false;
  }
  Argon2Params params;
  // The size includes the closing zero byte, so the string must be shorter. libsodium would stop
  // at a zero byte inside and ignore what follows, so such a value is refused.
  if (storedLength == 0 || storedLength >= crypto_pwhash_argon2id_STRBYTES ||
      std::memchr(stored, '\0', storedLength) != nullptr ||
      !Argon2ParseParams(std::string_view(stored, storedLength), params)) {
    why = "not an Argon2id string";
    return false;
  }
  if (params.memoryKib > kArgon2MaxMemoryKib || params.time > kArgon2MaxTime) {
    why = "the string asks for more memory or passes than a check allows";
    return false;
  }
  // stored need not end in a zero byte; the zero-filled buffer supplies one.
  char text[crypto_pwhash_argon2id_STRBYTES] = {};
  std::memcpy(text, stored, storedLength);
  if (crypto_pwhash_argon2id_str_verify(text, n == 0 ? "" : password, n) != 0) {
    why = "does not match";
    return false;
  }
  return true;
}

bool Argon2Prove(const std::string& stored, const Argon2Params& params, const Argon2Pool* pool,
                 const char* password, std::size_t n, std::string& why) {
  Argon2Params found;
  // Comparing the recorded numbers is cheap and goes before the check, which costs a full hash.
  if (!Argon2ParseParams(stored, found) || found.memoryKib != params.memoryKib ||
      found.time != params.time || found.parallelism != params.parallelism) {
    why = "the new Argon2id string does not record the parameters given";
    return false;
  }
  if (!Argon2Verify(stored.data(), stored.size(), pool, password, n, why)) {
    why = "the new Argon2id string does not verify against its plaintext (" + why + ")";
    return false;
  }
  return true;
}

}  // namespace qxencode
