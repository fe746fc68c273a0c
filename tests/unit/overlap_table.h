// The overlap table: each exported function and method with its key, input,
// toKey or hsKey placed inside the output (at its start, middle and end), or
// with the key being the input. Every output ends at a guard page, with the
// least capacity that the same call with separate buffers accepts (and once
// with 16 bytes more), so a write past capacity faults. A case is compared
// with that same call on separate buffers whose bytes start out equal.
#pragma once

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "QXEncodeCli.h"
#include "support/guard_page.h"
#include "support/method_keys.h"

namespace qxoverlap {

enum class Export { Encode, Encrypt, Decrypt, EncryptText, DecryptText, ReEncode, Hs, HsExt };
enum class Kind {
  KeyInOutput,
  ToKeyInOutput,
  InputInOutput,
  HsKeyInOutput,
  KeyIsInput,
  ToKeyIsInput
};
enum class Outcome { SameAsSeparate, Refused, Differs };

inline const char* Name(Export e) {
  static const char* const Names[] = {"QXEncode",      "QXEncrypt",       "QXDecrypt",
                                      "QXEncryptText", "QXDecryptText",   "QXReEncode",
                                      "QX2HsReEncode", "QX2HsReEncodeExt"};
  return Names[static_cast<int>(e)];
}

inline const char* Name(Kind k) {
  static const char* const Names[] = {"key in output",   "toKey in output", "input in output",
                                      "hsKey in output", "key is input",    "toKey is input"};
  return Names[static_cast<int>(k)];
}

struct Case {
  Export op;
  std::int32_t method;    // fromMethod for QXReEncode
  std::int32_t toMethod;  // QXReEncode only
  Kind kind;
  int place;  // 0: at the output's start, 1: middle, 2: ending where it ends
  bool roomy;
};

using Bytes = std::vector<std::uint8_t>;

using Key = qxtest::MethodKey;
// Methods 2 and 4 get a key too, which they must ignore.
inline Key KeyFor(std::int32_t method) { return qxtest::KeyOf(method, {"unused key", 10}); }

inline Bytes TextBytes(const char* s) {
  return Bytes(reinterpret_cast<const std::uint8_t*>(s),
               reinterpret_cast<const std::uint8_t*>(s) + std::strlen(s) + 1);
}

const char Plain[] = "SecretPass0123456789xyz";
const std::uint32_t HsPair[2] = {0x01234567u, 0x89abcdefu};

// The input a call of this export and method reads: the plaintext, or the
// stored form its encoding counterpart makes of it. Raw stored forms get a
// NUL behind them, which inputLength does not count.
inline Bytes NaturalInput(Export op, std::int32_t method, std::int32_t& n) {
  const Key key = KeyFor(method);
  const auto plainLength = static_cast<std::int32_t>(std::strlen(Plain));
  char out[256] = {};
  std::int32_t r = ResultError;
  if (op == Export::Decrypt) {
    r = QXEncrypt(method, Plain, plainLength, out, 255, key.text, key.length);
  } else if (op == Export::DecryptText) {
    r = QXEncryptText(method, Plain, plainLength, out, 255, key.text, key.length);
  } else if (op == Export::ReEncode || op == Export::Hs || op == Export::HsExt) {
    r = method == MethodDigest
            ? ResultError
            : QXEncode(method, Plain, plainLength, out, 255, key.text, key.length);
  }
  if (r <= 0) {
    n = plainLength;
    return TextBytes(Plain);
  }
  n = r;
  Bytes b(out, out + r);
  b.push_back(0);
  return b;
}

// One layout of the buffers of a call.
struct Layout {
  std::uint8_t* input;
  std::int32_t n;
  std::uint8_t* output;
  std::int32_t capacity;
  const std::uint8_t* key;
  std::int32_t keyLength;
  const std::uint8_t* toKey;
  std::int32_t toKeyLength;
  const std::uint32_t* hsKey;
};

inline std::int32_t Call(const Case& c, const Layout& a) {
  char* in = reinterpret_cast<char*>(a.input);
  char* out = reinterpret_cast<char*>(a.output);
  const char* k = reinterpret_cast<const char*>(a.key);
  switch (c.op) {
    case Export::Encode:
      return QXEncode(c.method, in, a.n, out, a.capacity, k, a.keyLength);
    case Export::Encrypt:
      return QXEncrypt(c.method, in, a.n, out, a.capacity, k, a.keyLength);
    case Export::Decrypt:
      return QXDecrypt(c.method, in, a.n, out, a.capacity, k, a.keyLength);
    case Export::EncryptText:
      return QXEncryptText(c.method, in, a.n, out, a.capacity, k, a.keyLength);
    case Export::DecryptText:
      return QXDecryptText(c.method, in, a.n, out, a.capacity, k, a.keyLength);
    case Export::ReEncode:
      return QXReEncode(in, a.n, out, a.capacity, c.method, k, a.keyLength, c.toMethod,
                        reinterpret_cast<const char*>(a.toKey), a.toKeyLength);
    case Export::Hs:
      return QX2HsReEncode(in, a.n, out, a.capacity, c.method, k, a.keyLength);
    case Export::HsExt:
      return QX2HsReEncodeExt(in, a.n, out, a.capacity, c.method, k, a.keyLength, a.hsKey);
  }
  return ResultError;
}

struct Result {
  Outcome outcome;
  std::int32_t separate;    // result with separate buffers
  std::int32_t overlapped;  // result of the overlapping call
  std::int32_t capacity;
  std::size_t offset;
};

class Runner {
 public:
  Runner() : out_(4096), sepOut_(4096), in_(4096), key_(4096), toKey_(4096), hs_(64) {}

  // Runs one case; false when its place repeats another place of the same
  // case (a small output leaves fewer distinct offsets).
  bool Run(const Case& c, Result& result) {
    std::int32_t n = 0;
    const Bytes input = NaturalInput(c.op, c.method, n);
    const Key k = KeyFor(c.method);
    const Key tk = KeyFor(c.toMethod);
    Bytes key = TextBytes(k.text);
    std::int32_t keyLength = k.length;
    Bytes toKey = TextBytes(tk.text);
    std::int32_t toKeyLength = tk.length;
    if (c.kind == Kind::KeyIsInput) {
      key = input;
      keyLength = keyLength < n ? keyLength : n;
    }
    if (c.kind == Kind::ToKeyIsInput) {
      toKey = input;
      toKeyLength = toKeyLength < n ? toKeyLength : n;
    }
    Bytes hs(8);
    std::memcpy(hs.data(), HsPair, 8);

    const Bytes* inside = nullptr;
    switch (c.kind) {
      case Kind::KeyInOutput:
        inside = &key;
        break;
      case Kind::ToKeyInOutput:
        inside = &toKey;
        break;
      case Kind::InputInOutput:
        inside = &input;
        break;
      case Kind::HsKeyInOutput:
        inside = &hs;
        break;
      default:
        break;
    }
    const std::size_t size = inside != nullptr ? inside->size() : 0;
    std::int32_t capacity = LeastCapacity(c, input, n, key, keyLength, toKey, toKeyLength);
    if (static_cast<std::size_t>(capacity) < size) capacity = static_cast<std::int32_t>(size);
    if (c.roomy) capacity += 16;
    const auto cap = static_cast<std::size_t>(capacity);

    std::size_t offsets[3] = {0, (cap - size) / 2, cap - size};
    if (c.kind == Kind::HsKeyInOutput) {
      // Word-aligned: the output ends on a page boundary.
      for (std::size_t& o : offsets) {
        const std::size_t shift = (o + 4 - cap % 4) % 4;
        o = o >= shift ? o - shift : o + 4 - shift;
      }
    }
    if (inside == nullptr && c.place != 0) return false;
    const std::size_t offset = offsets[c.place];
    for (int p = 0; p < c.place; ++p) {
      if (offsets[p] == offset) return false;
    }

    Bytes image(cap, 0xA5);
    if (inside != nullptr) std::memcpy(image.data() + offset, inside->data(), size);

    // Separate buffers.
    Layout s = Lay(sepOut_, image, input, n, key, keyLength, toKey, toKeyLength, hs);
    result.separate = Call(c, s);
    const Bytes sepOutput(s.output, s.output + cap);
    const Bytes sepInput(s.input, s.input + input.size());

    // The same call with the overlap.
    Layout o = Lay(out_, image, input, n, key, keyLength, toKey, toKeyLength, hs);
    std::uint8_t* at = o.output + offset;
    switch (c.kind) {
      case Kind::KeyInOutput:
        o.key = at;
        break;
      case Kind::ToKeyInOutput:
        o.toKey = at;
        break;
      case Kind::InputInOutput:
        o.input = at;
        break;
      case Kind::HsKeyInOutput:
        o.hsKey = reinterpret_cast<const std::uint32_t*>(at);
        break;
      case Kind::KeyIsInput:
        o.key = o.input;
        break;
      case Kind::ToKeyIsInput:
        o.toKey = o.input;
        break;
    }
    result.overlapped = Call(c, o);
    const Bytes gotOutput(o.output, o.output + cap);
    const bool inputApart = c.kind != Kind::InputInOutput;
    const Bytes gotInput = inputApart ? Bytes(o.input, o.input + input.size()) : Bytes();

    Bytes expected = sepOutput;
    const bool inputWritten = c.op == Export::DecryptText &&
                              (c.method == MethodDes || c.method == MethodAes) &&
                              c.kind == Kind::InputInOutput;
    if (inputWritten) {
      // The input decoded in place is part of the output: its bytes are those
      // the separate input ends with, except where the plaintext, written
      // after it, covers them (input == output).
      const std::size_t plain = result.separate > 0 ? static_cast<std::size_t>(result.separate) : 0;
      for (std::size_t i = 0; i < size; ++i) {
        if (offset + i >= plain) expected[offset + i] = sepInput[i];
      }
    }
    const bool same = result.overlapped == result.separate && gotOutput == expected &&
                      (!inputApart || gotInput == sepInput);
    const bool refused = result.overlapped == ResultError && gotOutput == image &&
                         (!inputApart || gotInput == input);
    result.outcome = same ? Outcome::SameAsSeparate : refused ? Outcome::Refused : Outcome::Differs;
    result.capacity = capacity;
    result.offset = offset;
    return true;
  }

 private:
  Layout Lay(qxtest::GuardedRegion& outArea, const Bytes& image, const Bytes& input, std::int32_t n,
             const Bytes& key, std::int32_t keyLength, const Bytes& toKey, std::int32_t toKeyLength,
             const Bytes& hs) {
    Layout a{};
    a.output = outArea.Place(image.size());
    if (!image.empty()) std::memcpy(a.output, image.data(), image.size());
    a.capacity = static_cast<std::int32_t>(image.size());
    a.input = in_.Place(input.size());
    std::memcpy(a.input, input.data(), input.size());
    a.n = n;
    std::uint8_t* k = key_.Place(key.size());
    std::memcpy(k, key.data(), key.size());
    a.key = k;
    a.keyLength = keyLength;
    std::uint8_t* tk = toKey_.Place(toKey.size());
    std::memcpy(tk, toKey.data(), toKey.size());
    a.toKey = tk;
    a.toKeyLength = toKeyLength;
    std::uint8_t* h = hs_.Place(hs.size());
    std::memcpy(h, hs.data(), hs.size());
    a.hsKey = reinterpret_cast<const std::uint32_t*>(h);
    return a;
  }

  // The least capacity the call with separate buffers accepts (64 when it
  // refuses every capacity), found once per call shape.
  std::int32_t LeastCapacity(const Case& c, const Bytes& input, std::int32_t n, const Bytes& key,
                             std::int32_t keyLength, const Bytes& toKey, std::int32_t toKeyLength) {
    const auto shape = std::make_tuple(static_cast<int>(c.op), c.method, c.toMethod, key, toKey);
    const auto known = least_.find(shape);
    if (known != least_.end()) return known->second;
    Bytes hs(8);
    std::memcpy(hs.data(), HsPair, 8);
    std::int32_t least = 64;
    for (std::int32_t cap = 0; cap <= 512; ++cap) {
      const Bytes image(static_cast<std::size_t>(cap), 0xA5);
      const Layout s = Lay(sepOut_, image, input, n, key, keyLength, toKey, toKeyLength, hs);
      if (Call(c, s) != ResultError) {
        least = cap;
        break;
      }
    }
    least_[shape] = least;
    return least;
  }

  qxtest::GuardedRegion out_;
  qxtest::GuardedRegion sepOut_;
  qxtest::GuardedRegion in_;
  qxtest::GuardedRegion key_;
  qxtest::GuardedRegion toKey_;
  qxtest::GuardedRegion hs_;
  std::map<std::tuple<int, std::int32_t, std::int32_t, Bytes, Bytes>, std::int32_t> least_;
};

// Every export with every method and each overlap that applies to it.
inline std::vector<Case> AllCases() {
  std::vector<Case> cases;
  const auto add = [&](Export op, std::int32_t method, std::int32_t to, Kind kind) {
    for (int place = 0; place < 3; ++place) {
      for (bool roomy : {false, true}) cases.push_back({op, method, to, kind, place, roomy});
    }
  };
  for (std::int32_t m = MethodDes; m <= MethodKeyedCbc; ++m) {
    for (Export op : {Export::Encode, Export::Encrypt, Export::Decrypt, Export::EncryptText,
                      Export::DecryptText}) {
      for (Kind kind : {Kind::KeyInOutput, Kind::InputInOutput, Kind::KeyIsInput}) {
        add(op, m, 0, kind);
      }
    }
    for (std::int32_t to = MethodDes; to <= MethodKeyedCbc; ++to) {
      for (Kind kind : {Kind::KeyInOutput, Kind::ToKeyInOutput, Kind::InputInOutput,
                        Kind::KeyIsInput, Kind::ToKeyIsInput}) {
        add(Export::ReEncode, m, to, kind);
      }
    }
    for (Kind kind : {Kind::KeyInOutput, Kind::InputInOutput, Kind::KeyIsInput}) {
      add(Export::Hs, m, 0, kind);
      add(Export::HsExt, m, 0, kind);
    }
    add(Export::HsExt, m, 0, Kind::HsKeyInOutput);
  }
  return cases;
}

}  // namespace qxoverlap
