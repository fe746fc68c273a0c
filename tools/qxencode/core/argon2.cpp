/*
 * Makes and checks Argon2id strings with libsodium, in the calling process or through an
 * Argon2Pool when one is passed. A check parses the stored string and compares its cost with the
 * limits before any hashing, so an expensive string is turned down cheaply. A new string can be
 * proved by reading its parameters back and verifying it against its plaintext. Refused reports a
 * problem with one value or its parameters, while Fatal is used here when libsodium cannot start.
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
  // The static is initialised once even when threads race, and a failure is remembered too.
  // sodium_init gives 1 when it has already run, hence the test for 0 or more.
  static const bool ready = sodium_init() >= 0;
  return ready;
}

// Reads "NAME=DIGITS" at the front of text, up to end (a ',' or '$').
bool ReadField(std::string_view& text, char name, char end, std::uint32_t& value) {
  // Three characters at least, so that one is left after the '=' for the digit test to read.
  if (text.size() < 3 || text[0] != name || text[1] != '=') return false;
  const char* first = text.data() + 2;
  const char* last = text.data() + text.size();
  // from_chars takes a sign or leading zeros that the PHC form does not allow.
  if (*first == '0' && first + 1 < last && std::isdigit(static_cast<unsigned char>(first[1])))
    return false;
  const auto [stop, error] = std::from_chars(first, last, value);
  // The view need not end in a NUL, so stop is compared with last before it is read. A number too
  // large for 32 bits arrives here as an error.
  if (error != std::errc() || stop == first || stop == last || *stop != end) return false;
  // The end character goes too: "m=19456,t=2,p=1$" becomes "t=2,p=1$", ready for the next field.
  // On failure text is left as it was.
  text.remove_prefix(static_cast<std::size_t>(stop - text.data()) + 1);
  return true;
}

}  // namespace

// The new string is appended to out, whose earlier content stays. With a pool the call is handed
// over before the checks below. An empty password may come with a null pointer, as "" is passed in
// its place.
Result Argon2Hash(const Argon2Params& params, const Argon2Pool* pool, const char* password,
                  std::size_t n, std::string& out) {
  if (pool != nullptr) return pool->Hash(params, password, n, out);
  if (!SodiumReady()) return Result::Fatal("libsodium could not start");
  if (params.memoryKib < kArgon2MinMemoryKib || params.memoryKib > kArgon2MaxMemoryKib ||
      params.time < kArgon2MinTime || params.time > kArgon2MaxTime || params.parallelism != 1) {
    return Result::Refused("Argon2id parameters out of range");
  }
  char text[crypto_pwhash_argon2id_STRBYTES];
  // Widened before multiplying: in 32 bits, 4194304 KiB times 1024 would wrap to 0.
  const std::size_t memory = std::size_t{params.memoryKib} * 1024u;
  // The salt comes from the operating system's random source, per call.
  if (crypto_pwhash_str_alg(text, n == 0 ? "" : password, n, params.time, memory,
                            crypto_pwhash_ALG_ARGON2ID13) != 0) {
    return Result::Refused("crypto_pwhash_str_alg failed (out of memory?)");
  }
  out.append(text, strnlen(text, sizeof text));
  return Result::Ok();
}

// Fills params only on success. The salt and hash must be present but are not decoded here.
bool Argon2ParseParams(std::string_view stored, Argon2Params& params) {
  constexpr std::string_view kPrefix = "$argon2id$v=19$";
  if (stored.substr(0, kPrefix.size()) != kPrefix) return false;
  std::string_view rest = stored.substr(kPrefix.size());
  Argon2Params found;
  if (!ReadField(rest, 'm', ',', found.memoryKib) || !ReadField(rest, 't', ',', found.time) ||
      !ReadField(rest, 'p', '$', found.parallelism)) {
    return false;
  }
  // The salt and the hash, Base64 without padding, one '$' between them.
  const std::size_t dollar = rest.find('$');
  // Exactly one '$' with text on both sides: "abc$def" passes, while "abc$" fails because 3 + 1 is
  // its size.
  if (dollar == std::string_view::npos || dollar == 0 || dollar + 1 == rest.size() ||
      rest.find('$', dollar + 1) != std::string_view::npos) {
    return false;
  }
  params = found;
  return true;
}

// An empty result means the check may go on. When the cost is refused, params already holds what
// the string asks for.
std::string Argon2CheckCost(std::string_view stored, const Argon2Limits& limits,
                            Argon2Params& params) {
  // The size limit leaves room for the final NUL in the buffer of Argon2Verify. A NUL inside the
  // string would make libsodium read less than was parsed here.
  if (stored.empty() || stored.size() >= crypto_pwhash_argon2id_STRBYTES ||
      stored.find('\0') != std::string_view::npos || !Argon2ParseParams(stored, params)) {
    return "not an Argon2id string";
  }
  if (params.memoryKib > limits.maxMemoryKib || params.time > limits.maxTime) {
    return "the string asks for " + std::to_string(params.memoryKib) + " KiB and " +
           std::to_string(params.time) + " passes; a check allows " +
           std::to_string(limits.maxMemoryKib) + " KiB and " + std::to_string(limits.maxTime) +
           " (--argon2-max-memory, --argon2-max-time)";
  }
  return "";
}

Result Argon2Verify(const char* stored, std::size_t storedLength, const Argon2Limits& limits,
                    const Argon2Pool* pool, const char* password, std::size_t n) {
  Argon2Params params;
  // Has to come before the copy below, which relies on the length being checked.
  const std::string refused = Argon2CheckCost({stored, storedLength}, limits, params);
  if (!refused.empty()) return Result::Refused(refused);
  if (pool != nullptr) return pool->Verify(stored, storedLength, params, password, n);
  if (!SodiumReady()) return Result::Fatal("libsodium could not start");
  // Zero-filled, so the shorter string copied in stays terminated.
  char text[crypto_pwhash_argon2id_STRBYTES] = {};
  std::memcpy(text, stored, storedLength);
  if (crypto_pwhash_argon2id_str_verify(text, n == 0 ? "" : password, n) != 0)
    return Result::Refused("does not match");
  return Result::Ok();
}

Result Argon2Prove(const std::string& stored, const Argon2Params& params, const Argon2Pool* pool,
                   const char* password, std::size_t n) {
  Argon2Params found;
  if (!Argon2ParseParams(stored, found) || found.memoryKib != params.memoryKib ||
      found.time != params.time || found.parallelism != params.parallelism) {
    return Result::Refused("the new Argon2id string does not record the parameters given");
  }
  // The limits are the string's own cost, so it just passes the cost check, which refuses only
  // what is greater; a lower limit set for other checks plays no part.
  const Argon2Limits exactly{params.memoryKib, params.time};
  const Result r = Argon2Verify(stored.data(), stored.size(), exactly, pool, password, n);
  // Success and Fatal go back unchanged; only a refusal is reworded.
  if (!r.refused()) return r;
  return Result::Refused("the new Argon2id string does not verify against its plaintext (" +
                         r.reason() + ")");
}

}  // namespace qxencode
