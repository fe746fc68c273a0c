// A stored form: the six methods of the library (the raw ones in a text
// encoding), the Hs form and Argon2id. Every guarantee about a value lives
// here, so that each command and each database gets it without asking:
// Make proves what it made (decoded back, or made again, and compared) and
// so refuses a password the form cannot tell apart from another; Decode
// refuses a value that is not the form's canonical text unless asked to be
// lenient; Matches says whether a stored value is the form of a password,
// refusing what Make refuses. A reason never holds a value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "core/argon2.h"
#include "core/formats.h"
#include "core/keys.h"
#include "core/result.h"
#include "core/scratch.h"

namespace qxencode {

class Argon2Pool;
class Form;

// Which exports of the library make and read a method's values: each
// subcommand offers one operation of the library.
enum class Calls : std::uint8_t {
  Encode,   // QXEncode; read back by QXDecrypt (digest and cbc through QXReEncode)
  Encrypt,  // QXEncrypt, read back the same way
  Text,     // QXEncryptText and QXDecryptText: des and aes as Base64 text
};

// How a method reads its key, which sets how many key bytes it uses.
enum class KeyUse : std::uint8_t {
  None,      // no key
  Bytes,     // the first keyBytes bytes
  AesBytes,  // the first keyBytes bytes; a zero byte among them picks a shorter AES key
  Text,      // the text up to its first NUL, at most keyBytes characters
  TextBelow  // every byte from keyBytes bytes on; a shorter key as text up to its first NUL
};

// What a form is made with, beyond its row.
struct FormSetup {
  Format format = Format::Hex;  // raw forms: their bytes as text
  Calls calls = Calls::Encode;
  const Key* key = nullptr;
  const std::uint32_t* hsKey = nullptr;  // hs: null for the built-in pair
  Argon2Params argon2;                   // argon2id: the cost of new strings
  Argon2Limits limits;                   // argon2id: the most a stored string may ask
  const Argon2Pool* pool = nullptr;      // argon2id: null hashes on the calling thread
};

// One row of the registry (forms/registry.cpp).
struct FormRow {
  const char* name;     // what operators type, in any case
  std::int32_t method;  // the library's code (also typed as a digit), 0 for the tool's own
  bool decodes;         // its values give their plaintext back
  bool raw;             // raw bytes, which travel in --format
  KeyUse keyUse;
  std::int32_t keyBytes;
  // The library's methods: whether they read a plaintext up to its first
  // NUL, what else of it they keep, whether every byte string is a value
  // (nothing to check when reading one), and whether QXEncrypt and the text
  // pair offer them.
  bool readsText;
  const char* keeps;
  bool everyValueCanonical;
  bool offeredByPair;
  const char* listing;  // a value, for `qxencode methods`
  std::unique_ptr<Form> (*make)(const FormRow&, const FormSetup&);

  bool NeedsKey() const { return keyUse != KeyUse::None; }
};

class Form {
 public:
  explicit Form(const FormRow& row) : row_(row) {}
  virtual ~Form() = default;
  Form(const Form&) = delete;
  Form& operator=(const Form&) = delete;

  const FormRow& row() const { return row_; }
  // The name a store's record keeps: "aes/hex", "cbc", "argon2id".
  virtual std::string RecordName() const { return row_.name; }

  // Replaces plain with the plaintext of the n bytes at stored; unless
  // lenient, refuses a value that encoding its plaintext again does not give.
  virtual Result Decode(const char* stored, std::size_t n, bool lenient, Scratch& scratch,
                        SecretBytes& plain) const = 0;
  // Replaces out with the form of the n bytes at plain, once proven.
  virtual Result Make(const char* plain, std::size_t n, Scratch& scratch,
                      SecretBytes& out) const = 0;
  // Ok when the m bytes at stored are the form of the password; else why
  // not: "does not match", a value not in the form, or what Make refuses.
  virtual Result Matches(const char* plain, std::size_t n, const char* stored, std::size_t m,
                         Scratch& scratch) const = 0;

  // Whether the n bytes at stored are a value of this form, as a store's
  // values are classified: one it decodes in its canonical form (plain then
  // holds the plaintext), or, for a one-way form, one shaped as its values
  // are (plain left empty).
  virtual bool Holds(const char* stored, std::size_t n, Scratch& scratch,
                     SecretBytes& plain) const {
    plain.clear();
    return Decode(stored, n, false, scratch, plain).ok();
  }

  // The most bytes of a value made from a plaintext of at most n bytes, and
  // the most plaintext bytes a stored value of n bytes decodes to: what a
  // column must hold.
  virtual std::int64_t MostMade(std::int64_t n) const = 0;
  virtual std::int64_t MostDecoded(std::int64_t) const { return 0; }

 private:
  const FormRow& row_;
};

}  // namespace qxencode
