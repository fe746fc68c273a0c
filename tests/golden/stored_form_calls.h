// The calls behind tests/golden/stored_forms.txt: every export, every method,
// the edge lengths of each form, the re-encodings and both Hs calls, made
// through the eight exports only and printed one line per call:
//
//   EXPORT METHOD(S) in="INPUT" key="KEY" cap=CAPACITY -> RESULT out=HEX [text="TEXT"]
//
// out is every byte of the capacity (a5 where the call wrote nothing), text
// the output read as a NUL-terminated text where it holds one. QXDecryptText adds
// the input buffer after the call (it decodes in place); QX2HsReEncodeExt
// its Hs key pair. Each buffer has guard bytes past the capacity; a call that
// touches them is marked OVERRUN. Capacities come from the header's helpers.
//
// Linked natively the lines must equal the committed file; the Windows hosts
// print theirs through the DLL, and they must equal it too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "QXEncodeCli.h"
#include "support/buffer.h"
#include "support/hex.h"

namespace qxgolden {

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

using qxtest::Buffer;
using qxtest::Len;

// Guard bytes past each capacity, which a call that writes beyond it changes.
constexpr std::size_t Guard = 8;

// A key or none (methods 2 and 4 take a null key).
struct Key {
  const char* text;
  int32_t Length() const { return text != nullptr ? static_cast<int32_t>(std::strlen(text)) : 0; }
};
constexpr Key NoKey{nullptr};

// Method 5 measures its input up to the NUL; the others by its length.
inline int64_t Measured(int32_t method, const std::string& input) {
  return method == MethodLetterBlock ? static_cast<int64_t>(std::strlen(input.c_str()))
                                     : static_cast<int64_t>(input.size());
}

// capacity bytes of sentinel (a5), then the guard.
inline Buffer Output(int64_t capacity) { return Buffer(static_cast<std::size_t>(capacity), Guard); }

class Printer {
 public:
  // The head of a line: export, method(s), input, key and capacity.
  void Head(const char* call, const std::string& methods, const std::string& input, Key key,
            int32_t capacity) {
    text_ += call;
    text_ += ' ';
    text_ += methods;
    text_ += " in=";
    Quoted(input.data(), input.size());
    text_ += " key=";
    if (key.text == nullptr) {
      text_ += '-';
    } else {
      Quoted(key.text, std::strlen(key.text));
    }
    text_ += " cap=" + std::to_string(capacity);
  }

  // The result and the whole capacity; `extra` goes at the end of the line.
  void Result(int32_t result, const Buffer& out, const std::string& extra = std::string()) {
    text_ += " -> " + std::to_string(result) + " out=";
    const std::size_t n = static_cast<std::size_t>(out.capacity());
    text_ += qxtest::Hex(out.begin(), n);
    const std::size_t length = TextLength(out.begin(), n);
    if (result >= 0 && length < n) {
      text_ += " text=";
      Quoted(out.begin(), length);
    }
    text_ += extra;
    if (!out.GuardIntact()) text_ += " OVERRUN";
    text_ += '\n';
  }

  void Comment(const char* line) {
    text_ += "# ";
    text_ += line;
    text_ += '\n';
  }

  const std::string& Text() const { return text_; }

 private:
  // The length of the printable text that a NUL ends within n bytes, or n.
  static std::size_t TextLength(const char* p, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
      const auto u = static_cast<unsigned char>(p[i]);
      if (u == 0) return i;
      if (u < 0x20 || u > 0x7E) return n;
    }
    return n;
  }
  void Quoted(const char* p, std::size_t n) {
    text_ += '"';
    for (std::size_t i = 0; i < n; ++i) {
      const auto u = static_cast<unsigned char>(p[i]);
      if (u == '"' || u == '\\') {
        text_ += '\\';
        text_ += static_cast<char>(u);
      } else if (u >= 0x20 && u <= 0x7E) {
        text_ += static_cast<char>(u);
      } else {
        char esc[5];
        std::snprintf(esc, sizeof esc, "\\x%02x", static_cast<unsigned>(u));
        text_ += esc;
      }
    }
    text_ += '"';
  }
  std::string text_;
};

// The calls, each printing its line and returning what it produced.
class Calls {
 public:
  explicit Calls(const Exports& qx) : qx_(qx) {}

  // QXEncode or QXEncrypt; capacity from the helpers unless given.
  std::string Encode(bool encrypt, int32_t method, const std::string& input, Key key,
                     int64_t capacity = -1) {
    if (capacity < 0) capacity = QXEncodeCapacity(method, Measured(method, input));
    Buffer out = Output(capacity);
    p_.Head(encrypt ? "QXEncrypt" : "QXEncode", std::to_string(method), input, key, out.capacity());
    const int32_t r = (encrypt ? qx_.encrypt : qx_.encode)(
        method, input.data(), Len(input), out.data(), out.capacity(), key.text, key.Length());
    p_.Result(r, out);
    return Produced(out, r);
  }

  std::string Decrypt(int32_t method, const std::string& input, Key key, int64_t capacity = -1) {
    if (capacity < 0) capacity = QXDecodeCapacity(method, Measured(method, input));
    Buffer out = Output(capacity);
    p_.Head("QXDecrypt", std::to_string(method), input, key, out.capacity());
    const int32_t r = qx_.decrypt(method, input.data(), Len(input), out.data(), out.capacity(),
                                  key.text, key.Length());
    p_.Result(r, out);
    return Produced(out, r);
  }

  std::string EncryptText(int32_t method, const std::string& input, Key key) {
    Buffer out = Output(QXEncryptTextCapacity(method, Measured(method, input)));
    p_.Head("QXEncryptText", std::to_string(method), input, key, out.capacity());
    const int32_t r = qx_.encryptText(method, input.data(), Len(input), out.data(), out.capacity(),
                                      key.text, key.Length());
    p_.Result(r, out);
    return Produced(out, r);
  }

  // The input buffer is the text and its NUL, which the call may decode over.
  std::string DecryptText(int32_t method, const std::string& text, Key key) {
    Buffer in(text, text.size() + 1, Guard);
    in.data()[text.size()] = 0;
    Buffer out = Output(QXDecryptTextCapacity(method, Measured(method, text)));
    p_.Head("QXDecryptText", std::to_string(method), text, key, out.capacity());
    const int32_t r = qx_.decryptText(method, in.data(), Len(text), out.data(), out.capacity(),
                                      key.text, key.Length());
    p_.Result(r, out, " in'=" + qxtest::Hex(in.begin(), static_cast<std::size_t>(in.capacity())));
    return Produced(out, r);
  }

  std::string ReEncode(int32_t from, Key fromKey, int32_t to, Key toKey, const std::string& input,
                       int64_t capacity = -1) {
    if (capacity < 0) capacity = QXReEncodeCapacity(from, to, Measured(from, input));
    Buffer out = Output(capacity);
    p_.Head("QXReEncode", std::to_string(from) + ">" + std::to_string(to), input, fromKey,
            out.capacity());
    const int32_t r = qx_.reEncode(input.data(), Len(input), out.data(), out.capacity(), from,
                                   fromKey.text, fromKey.Length(), to, toKey.text, toKey.Length());
    std::string extra = " to-key=";
    extra += toKey.text != nullptr ? std::string("\"") + toKey.text + "\"" : std::string("-");
    p_.Result(r, out, extra);
    return Produced(out, r);
  }

  void Hs(int32_t method, const std::string& input, Key key) {
    Buffer out = Output(QXHsCapacity(method, Measured(method, input)));
    p_.Head("QX2HsReEncode", std::to_string(method), input, key, out.capacity());
    p_.Result(qx_.hs(input.data(), Len(input), out.data(), out.capacity(), method, key.text,
                     key.Length()),
              out);
  }

  void HsExt(int32_t method, const std::string& input, Key key, const uint32_t* pair) {
    Buffer out = Output(QXHsCapacity(method, Measured(method, input)));
    p_.Head("QX2HsReEncodeExt", std::to_string(method), input, key, out.capacity());
    char words[40];
    if (pair != nullptr) {
      std::snprintf(words, sizeof words, " hs-key=%08lx:%08lx", static_cast<unsigned long>(pair[0]),
                    static_cast<unsigned long>(pair[1]));
    } else {
      std::snprintf(words, sizeof words, " hs-key=null");
    }
    p_.Result(qx_.hsExt(input.data(), Len(input), out.data(), out.capacity(), method, key.text,
                        key.Length(), pair),
              out, words);
  }

  Printer& printer() { return p_; }

 private:
  static std::string Produced(const Buffer& b, int32_t result) {
    return result > 0 ? std::string(b.begin(), static_cast<std::size_t>(result)) : std::string();
  }
  const Exports& qx_;
  Printer p_;
};

// The first n characters of a long sample text.
inline std::string Sample(int n) {
  static const std::string text =
      "The quick brown fox jumps over the lazy dog; 0123456789 "
      "ABCDEFGHIJKLMNOPQRSTUVWXYZ abcdefghijklmnopqrstuvwxyz!";
  return text.substr(0, static_cast<std::size_t>(n));
}

// Letters and digits only, which method 5 gives back unchanged.
inline std::string Alnum(int n) {
  static const std::string text = "Passw0rd42XyzAbcDef98765QrstUvw";
  return text.substr(0, static_cast<std::size_t>(n));
}

// Runs every call and returns the lines.
inline std::string RunStoredForms(const Exports& qx) {
  Calls c(qx);
  Printer& p = c.printer();
  p.Comment("Stored forms of the default settings, one call a line; see");
  p.Comment("tests/golden/stored_form_calls.h for the format. A change here is a change");
  p.Comment("of stored forms: existing stores depend on them.");

  const Key desShort{"k3y"}, desExact{"8bytekey"}, desLong{"a key longer than eight"};
  const Key aesShort{"secret"}, aesExact{"abcdefghijklmnopqrstuvwxyz012345"},
      aesLong{"a key of forty bytes, longer than thirty"};
  const Key letterKey{"key"}, letterEmpty{""}, letterTen{"tencharkey"}, letterLong{"tencharkeyXYZ"};
  const Key cbcShort{"pass"}, cbcExact{"abcdefghijklmnopqrstuvwxyz012345"},
      cbcLong{"a key of thirty-two bytes or more!"};

  p.Comment("method 1: whole 8-byte blocks, a tail XORed with a key stream");
  for (int n : {0, 1, 7, 8, 9, 15, 16, 17}) {
    c.Decrypt(MethodDes, c.Encode(false, MethodDes, Sample(n), desShort), desShort);
  }
  for (Key k : {desExact, desLong}) c.Encode(false, MethodDes, Sample(9), k);
  c.Encode(true, MethodDes, Sample(16), desShort);

  p.Comment("method 2: the digest, across the padding boundaries");
  for (int n : {0, 1, 55, 56, 57, 63, 64, 65}) c.Encode(false, MethodDigest, Sample(n), NoKey);
  c.Encode(true, MethodDigest, Sample(8), NoKey);  // refused: one-way

  p.Comment("method 3: whole 16-byte blocks, a tail XORed with a key stream");
  for (int n : {0, 1, 15, 16, 17, 31, 32, 33}) {
    c.Decrypt(MethodAes, c.Encode(false, MethodAes, Sample(n), aesShort), aesShort);
  }
  for (Key k : {aesExact, aesLong}) c.Encode(false, MethodAes, Sample(17), k);
  c.Encode(true, MethodAes, Sample(16), aesShort);

  p.Comment("method 4: Base64, every remainder of the length by 3, and raw bytes");
  for (int n : {0, 1, 2, 3, 4, 5, 6}) {
    const std::string text = c.Encode(false, MethodBase64, Sample(n), NoKey);
    if (n > 0) c.Decrypt(MethodBase64, text, NoKey);
  }
  c.Decrypt(MethodBase64,
            c.Encode(true, MethodBase64, std::string("\x00\xff\x80\x7f\x01", 5), NoKey), NoKey);

  p.Comment("method 5: 20 letters per started 10 characters");
  for (int n : {0, 1, 9, 10, 11, 19, 20, 21}) {
    c.Decrypt(MethodLetterBlock, c.Encode(false, MethodLetterBlock, Alnum(n), letterKey),
              letterKey);
  }
  for (Key k : {letterEmpty, letterTen, letterLong})
    c.Encode(false, MethodLetterBlock, Alnum(10), k);
  {
    // A character that is neither letter nor digit in the first group: the
    // text ends after that group, the second is still written past the NUL.
    const std::string letters = c.Encode(true, MethodLetterBlock, "ab-cd12345XYZ", letterKey);
    c.Decrypt(MethodLetterBlock, letters, letterKey);
    std::string lower = letters;
    for (char& ch : lower) ch = static_cast<char>(ch - 'A' + 'a');
    c.Decrypt(MethodLetterBlock, lower, letterKey);
    c.Decrypt(MethodLetterBlock, letters, letterTen);  // another key
  }

  p.Comment("method 6: stretched key, digest, AES-256-CBC, Base64");
  for (int n : {0, 1, 15, 16, 17, 31, 32, 33}) {
    c.ReEncode(MethodKeyedCbc, cbcShort, MethodBase64, NoKey,
               c.Encode(false, MethodKeyedCbc, Sample(n), cbcShort));
  }
  for (Key k : {cbcExact, cbcLong}) c.Encode(false, MethodKeyedCbc, Sample(16), k);
  c.Encode(false, MethodKeyedCbc, std::string("\0abc", 4), cbcShort);  // first byte NUL: empty
  c.Encode(true, MethodKeyedCbc, Sample(16), cbcShort);                // refused: QXEncode only

  p.Comment("the text pair: methods 1 and 3 as Base64 text, decoded in place");
  for (int32_t m : {MethodDes, MethodAes}) {
    const Key k = m == MethodDes ? desShort : aesShort;
    for (int n : {0, 1, 2, 3, 9, 16, 17}) {
      c.DecryptText(m, c.EncryptText(m, Sample(n), k), k);
    }
  }
  c.DecryptText(MethodBase64, c.EncryptText(MethodBase64, Sample(5), NoKey), NoKey);
  c.DecryptText(MethodLetterBlock, c.EncryptText(MethodLetterBlock, Alnum(12), letterKey),
                letterKey);

  p.Comment("re-encodings");
  {
    const std::string b64 = c.Encode(false, MethodBase64, Sample(15), NoKey);
    const std::string aes = c.ReEncode(MethodBase64, NoKey, MethodAes, aesShort, b64);
    const std::string des = c.ReEncode(MethodAes, aesShort, MethodDes, desShort, aes);
    const std::string cbc = c.ReEncode(MethodDes, desShort, MethodKeyedCbc, cbcShort, des);
    c.ReEncode(MethodKeyedCbc, cbcShort, MethodLetterBlock, letterKey,
               c.Encode(false, MethodKeyedCbc, Alnum(12), cbcShort));
    c.ReEncode(MethodLetterBlock, letterKey, MethodBase64, NoKey,
               c.Encode(false, MethodLetterBlock, Alnum(12), letterKey));
    c.ReEncode(MethodDes, desShort, MethodDes, desLong, des);
    c.ReEncode(MethodBase64, NoKey, MethodDigest, NoKey, b64);
    c.ReEncode(MethodDigest, NoKey, MethodBase64, NoKey, Sample(16));  // irreversible
    // Room for the decoding but not for the encoding: the output is cleared.
    c.ReEncode(MethodBase64, NoKey, MethodKeyedCbc, cbcShort, b64, 20);
    (void)cbc;
  }

  p.Comment("the Hs form: the first 8 characters under the built-in or the caller's pair");
  {
    const uint32_t pair[2] = {0x01234567u, 0x89ABCDEFu};
    for (int n : {0, 1, 7, 8, 9}) {
      const std::string stored = c.Encode(false, MethodBase64, Alnum(n), NoKey);
      c.Hs(MethodBase64, stored, NoKey);
      c.HsExt(MethodBase64, stored, NoKey, nullptr);
      c.HsExt(MethodBase64, stored, NoKey, pair);
    }
    c.Hs(MethodDes, "", desShort);  // the empty password
    c.Hs(MethodAes, c.Encode(false, MethodAes, Alnum(9), aesShort), aesShort);
    c.Hs(MethodDigest, Sample(16), NoKey);  // irreversible
  }

  p.Comment("unknown methods and refusals at one byte under the capacity");
  c.Encode(false, 0, Sample(3), NoKey, 8);
  c.Encode(false, 7, Sample(3), NoKey, 8);
  {
    // Refused, where the empty value's form would silently replace a stored one.
    const uint32_t pair[2] = {0x01234567u, 0x89ABCDEFu};
    const std::string b64 = "VGhl";  // "The"
    c.ReEncode(0, NoKey, MethodBase64, NoKey, b64, 8);
    c.ReEncode(MethodBase64, NoKey, 7, NoKey, b64, 8);
    c.Hs(7, b64, NoKey);
    c.HsExt(0, b64, NoKey, pair);
  }
  c.Encode(false, MethodBase64, Sample(6), NoKey, QXEncodeCapacity(MethodBase64, 6) - 1);
  c.Encode(false, MethodAes, Sample(17), aesShort, 16);
  return p.Text();
}

}  // namespace qxgolden
