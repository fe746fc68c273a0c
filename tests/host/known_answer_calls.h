// A fixed set of calls through the eight exports, printed one line per call:
// the call, its result and every byte of the output buffer (and, where the
// call writes it, of the input buffer). The native build prints the expected
// lines; the Windows host prints its own through the DLL, and the two must
// agree byte for byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "QXEncodeCli.h"

namespace qxhost {

using EncodeFn = int32_t(QXCALL*)(int32_t, const char*, int32_t, char*, int32_t, const char*,
                                  int32_t);
using DecryptTextFn = int32_t(QXCALL*)(int32_t, char*, int32_t, char*, int32_t, const char*,
                                       int32_t);
using ReEncodeFn = int32_t(QXCALL*)(const char*, int32_t, char*, int32_t, int32_t, const char*,
                                    int32_t, int32_t, const char*, int32_t);
using HsFn = int32_t(QXCALL*)(const char*, int32_t, char*, int32_t, int32_t, const char*, int32_t);
using HsExtFn = int32_t(QXCALL*)(const char*, int32_t, char*, int32_t, int32_t, const char*,
                                 int32_t, const uint32_t*);

struct Exports {
  EncodeFn encode = nullptr;
  EncodeFn encrypt = nullptr;
  EncodeFn decrypt = nullptr;
  EncodeFn encryptText = nullptr;
  DecryptTextFn decryptText = nullptr;
  ReEncodeFn reEncode = nullptr;
  HsFn hs = nullptr;
  HsExtFn hsExt = nullptr;
};

// Every call gets a fresh buffer of this size filled with a sentinel, so the
// lines also show which bytes a call left alone.
constexpr int32_t BufferSize = 72;
constexpr unsigned char Sentinel = 0xA5;

struct Buffer {
  Buffer() { std::memset(bytes, Sentinel, sizeof bytes); }
  // Starts with `text`; the rest keeps the sentinel.
  explicit Buffer(const std::string& text) : Buffer() {
    std::memcpy(bytes, text.data(), text.size() < sizeof bytes ? text.size() : sizeof bytes);
  }
  char bytes[BufferSize];
};

inline int32_t Len(const std::string& s) { return static_cast<int32_t>(s.size()); }

// What a successful call produced, as the next call's input.
inline std::string Produced(const Buffer& b, int32_t result) {
  return result > 0 ? std::string(b.bytes, static_cast<std::size_t>(result)) : std::string();
}

class Printer {
 public:
  void Line(const char* call, int32_t result, const Buffer& output, const Buffer* input = nullptr) {
    char head[96];
    std::snprintf(head, sizeof head, "%-38s result=%d output=", call, static_cast<int>(result));
    text_ += head;
    Hex(output);
    if (input != nullptr) {
      text_ += " input=";
      Hex(*input);
    }
    text_ += '\n';
  }
  const std::string& Text() const { return text_; }

 private:
  void Hex(const Buffer& b) {
    static const char digits[] = "0123456789abcdef";
    for (char c : b.bytes) {
      const auto u = static_cast<unsigned char>(c);
      text_ += digits[u >> 4];
      text_ += digits[u & 0x0F];
    }
  }
  std::string text_;
};

struct KeyedCase {
  const char* name;
  int32_t method;
  const char* input;
  const char* key;  // null for the methods that take none
};

// One encoding per method, with keys below and above each method's key size
// and inputs with and without a partial last block.
static const KeyedCase EncodeCases[] = {
    {"des-16-short-key", MethodDes, "Attack at dawn!!", "k3y"},
    {"des-13-long-key", MethodDes, "Hello, world.", "a key longer than eight"},
    {"digest", MethodDigest, "password", nullptr},
    {"digest-empty", MethodDigest, "", nullptr},
    {"aes-25-short-key", MethodAes, "The quick brown fox jumps", "secret"},
    {"aes-32-full-key", MethodAes, "0123456789abcdef0123456789ABCDEF",
     "abcdefghijklmnopqrstuvwxyz012345"},
    {"base64", MethodBase64, "any carnal pleas", nullptr},
    {"letters", MethodLetterBlock, "Abc123xyz9Q", "key"},
    {"keyed-cbc-short-key", MethodKeyedCbc, "hunter2", "pass"},
    {"keyed-cbc-long-key", MethodKeyedCbc, "correct horse battery",
     "a key of thirty-two bytes or more!"},
};

inline int32_t KeyLength(const char* key) {
  return key != nullptr ? static_cast<int32_t>(std::strlen(key)) : 0;
}

// Runs every call and returns the printed lines.
inline std::string RunKnownAnswers(const Exports& qx) {
  Printer p;
  char call[64];

  for (const KeyedCase& c : EncodeCases) {
    const std::string input = c.input;
    const int32_t keyLength = KeyLength(c.key);
    Buffer encoded;
    const int32_t r =
        qx.encode(c.method, input.data(), Len(input), encoded.bytes, BufferSize, c.key, keyLength);
    std::snprintf(call, sizeof call, "QXEncode %s", c.name);
    p.Line(call, r, encoded);

    // The reversible ones back through QXDecrypt, method 6 through the
    // decoding inside QXReEncode (to Base64, which needs no key).
    const std::string stored = Produced(encoded, r);
    Buffer decoded;
    if (c.method == MethodKeyedCbc) {
      const int32_t d = qx.reEncode(stored.data(), Len(stored), decoded.bytes, BufferSize, c.method,
                                    c.key, keyLength, MethodBase64, nullptr, 0);
      std::snprintf(call, sizeof call, "QXReEncode %s>base64", c.name);
      p.Line(call, d, decoded);
    } else if (c.method != MethodDigest) {
      const int32_t d = qx.decrypt(c.method, stored.data(), Len(stored), decoded.bytes, BufferSize,
                                   c.key, keyLength);
      std::snprintf(call, sizeof call, "QXDecrypt %s", c.name);
      p.Line(call, d, decoded);
    }
  }

  // The text pair for the two raw ciphers; decryption decodes in place.
  for (int32_t method : {MethodDes, MethodAes}) {
    const std::string input = "nine byte";
    const char* key = "text key";
    Buffer text;
    const int32_t r =
        qx.encryptText(method, input.data(), Len(input), text.bytes, BufferSize, key, 8);
    std::snprintf(call, sizeof call, "QXEncryptText %d", static_cast<int>(method));
    p.Line(call, r, text);

    Buffer inPlace(Produced(text, r));
    Buffer plain;
    const int32_t d =
        qx.decryptText(method, inPlace.bytes, r > 0 ? r : 0, plain.bytes, BufferSize, key, 8);
    std::snprintf(call, sizeof call, "QXDecryptText %d", static_cast<int>(method));
    p.Line(call, d, plain, &inPlace);
  }

  // A stored Base64 value moved under AES, and refusals that must agree too.
  {
    const std::string stored = "c2VjcmV0IHBhc3N3b3Jk";  // "secret password"
    Buffer out;
    const int32_t r = qx.reEncode(stored.data(), Len(stored), out.bytes, BufferSize, MethodBase64,
                                  nullptr, 0, MethodAes, "new key", 7);
    p.Line("QXReEncode base64>aes", r, out);

    Buffer refused;
    p.Line("QXEncrypt digest (not offered)",
           qx.encrypt(MethodDigest, "x", 1, refused.bytes, BufferSize, nullptr, 0), refused);
    Buffer unknown;
    p.Line("QXEncode method 7 (unknown)",
           qx.encode(7, "x", 1, unknown.bytes, BufferSize, nullptr, 0), unknown);
  }

  // Hs conversions of a stored Base64 password: built-in pair, the same
  // pair asked for by a null pointer, and a caller's pair.
  {
    const std::string stored = "cGFzc3dvcmQ5";  // "password9"
    const uint32_t pair[2] = {0x01234567u, 0x89ABCDEFu};
    Buffer builtIn;
    p.Line("QX2HsReEncode",
           qx.hs(stored.data(), Len(stored), builtIn.bytes, BufferSize, MethodBase64, nullptr, 0),
           builtIn);
    Buffer nullPair;
    p.Line("QX2HsReEncodeExt null pair",
           qx.hsExt(stored.data(), Len(stored), nullPair.bytes, BufferSize, MethodBase64, nullptr,
                    0, nullptr),
           nullPair);
    Buffer own;
    p.Line(
        "QX2HsReEncodeExt own pair",
        qx.hsExt(stored.data(), Len(stored), own.bytes, BufferSize, MethodBase64, nullptr, 0, pair),
        own);
  }
  return p.Text();
}

}  // namespace qxhost
