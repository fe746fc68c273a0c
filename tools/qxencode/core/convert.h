// The conversion core, shared by every subcommand and by anything else that
// converts stored values one at a time: one value through one library
// operation, proven before it is handed back (core/proof.h), with the forms
// read and written, the output capacity, and what a refusal means.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/argon2.h"
#include "core/formats.h"
#include "core/keys.h"
#include "core/secret.h"

namespace qxencode {

class Argon2Pool;

enum class Operation { Encode, Encrypt, Decrypt, EncryptText, DecryptText, ReEncode, Hs };

struct Job {
  Operation operation = Operation::Encode;
  std::int32_t method = 0;                 // the method of the value read; ReEncode's source method
  std::int32_t toMethod = 0;               // ReEncode's target method, or kMethodArgon2id
  Argon2Params argon2;                     // with kMethodArgon2id
  const Argon2Pool* argon2Pool = nullptr;  // null: hashed on the calling thread
  Format format = Format::Hex;
  const Key* key = nullptr;
  const Key* toKey = nullptr;
  const std::uint32_t* hsKey = nullptr;  // null: the library's built-in pair
  bool lenient = false;                  // stored values read need not be in their canonical form
  bool plain = false;                    // Hs: the values read are plaintexts, not stored values
};

// Whether the values read, or written, are raw bytes in the job's format.
bool ReadsRawForm(const Job& job);
bool WritesRawForm(const Job& job);

// Buffers that one worker reuses from value to value.
struct Scratch {
  SecretBytes input, output, middle;   // the conversion's
  SecretBytes plain, copy, back, hop;  // the proof's; after a ReEncode, plain is the plaintext
  std::string hashed;                  // an Argon2id string: what is stored, not a secret
};

// Appends the new form of the n bytes at value to out, once it is proven.
// On failure appends nothing and says in why what was refused and why, or
// by which call; why never holds the value.
bool Convert(const Job& job, const char* value, std::size_t n, Scratch& scratch, SecretBytes& out,
             std::string& why);

// "ResultError (-1): refused" and the like.
std::string DescribeResult(std::int32_t result);

}  // namespace qxencode
