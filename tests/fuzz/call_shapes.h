// Turns fuzz input into the arguments of one library call: method codes,
// lengths, capacities, keys and null pointers, each placed in a guarded
// region so that it ends where the library may stop reading or writing.
//
// Shape bytes (one per argument, read from the head of the fuzz input):
//   method:   low 4 bits index MethodCodes (valid, unknown, negative, extreme).
//   input:    top 3 bits all set: null. Low 4 bits: 0-7 the payload's own
//             length, 8 zero, 9/10 one more/less than a text's length, 11/12
//             negative, 13-15 a length beyond the bytes given ("overlong").
//   key:      top 3 bits all set: null. Low 4 bits index KeyLengths; 0-5 are
//             the payload's own length.
//   capacity: top 3 bits all set: null output. Low 4 bits pick an anchor
//             (a count the library's rules are built from, or an extreme);
//             the delta byte's low 3 bits add -4..+3 to the first eleven.
// tests/fuzz/make_seeds.py writes seeds in the same layout.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "support/guard_page.h"

#define QXFUZZ_CHECK(condition, ...)                                                         \
  do {                                                                                       \
    if (!(condition)) {                                                                      \
      std::fprintf(stderr, "check failed at %s:%d: %s\n  ", __FILE__, __LINE__, #condition); \
      std::fprintf(stderr, __VA_ARGS__);                                                     \
      std::fprintf(stderr, "\n");                                                            \
      std::abort();                                                                          \
    }                                                                                        \
  } while (0)

namespace qxfuzz {

using qxtest::GuardedRegion;

// Inputs come from libFuzzer's default -max_len (4096); outputs of such
// inputs need at most 4 * ceil(4096 / 3) + 1 bytes, well inside OutputMax.
constexpr std::size_t InputMax = 4096;
constexpr std::size_t KeyMax = 1024;
constexpr std::size_t OutputMax = 8192;
constexpr std::int32_t Int32Max = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t Int32Min = std::numeric_limits<std::int32_t>::min();

struct Bytes {
  const std::uint8_t* data;
  std::size_t size;
};

// Reads the fuzz input from the front; past its end every byte reads as 0.
class Reader {
 public:
  Reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  std::uint8_t Byte() { return pos_ < size_ ? data_[pos_++] : 0; }
  Bytes Take(std::size_t n) {
    const std::size_t left = size_ - pos_;
    const Bytes b = {data_ + pos_, n < left ? n : left};
    pos_ += b.size;
    return b;
  }
  Bytes Rest() { return Take(size_ - pos_); }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

inline bool IsNull(std::uint8_t shape) { return (shape >> 5) == 7; }

// The valid codes appear twice as often as the others.
inline std::int32_t PickMethod(std::uint8_t selector) {
  static const std::int32_t MethodCodes[16] = {1, 2, 3, 4, 5, 6,  1,        3,
                                               4, 5, 6, 0, 7, -1, Int32Min, Int32Max};
  return MethodCodes[selector & 15];
}

// How far the library may read a buffer, by the documented rules of each
// method: all inputLength bytes, a NUL-terminated text, at least the first
// byte (method 6 looks at input[0] even for an empty input), or nothing (a
// method that the operation does not offer, or a key that it ignores).
enum class Reads { Nothing, Bytes, Text, AtLeastOne };

inline Reads InputReads(std::int32_t method, bool offered) {
  if (!offered) return Reads::Nothing;
  if (method == 5) return Reads::Text;
  if (method == 6) return Reads::AtLeastOne;
  return Reads::Bytes;
}

// Methods 1 and 3 read at most 8 and 32 key bytes and none for a negative
// length; method 5 reads a text; method 6 a text below 32, else every byte.
inline Reads KeyReads(std::int32_t method, bool offered, std::int32_t keyLength,
                      std::size_t& extent) {
  extent = 0;
  if (!offered) return Reads::Nothing;
  const std::int32_t positive = keyLength < 0 ? 0 : keyLength;
  switch (method) {
    case 1:
      extent = static_cast<std::size_t>(positive < 8 ? positive : 8);
      return Reads::Bytes;
    case 3:
      extent = static_cast<std::size_t>(positive < 32 ? positive : 32);
      return Reads::Bytes;
    case 5:
      return Reads::Text;
    case 6:
      if (keyLength < 32) return Reads::Text;
      extent = static_cast<std::size_t>(keyLength);
      return Reads::Bytes;
    default:
      return Reads::Nothing;
  }
}

inline std::size_t TextLength(Bytes b) {
  const void* nul = std::memchr(b.data, 0, b.size);
  return nul == nullptr ? b.size
                        : static_cast<std::size_t>(static_cast<const std::uint8_t*>(nul) - b.data);
}

// Lays out `size` bytes from the payload (repeated, or zeros when it is
// empty) so that the last of them is the last byte before the guard page.
inline std::uint8_t* PlaceBytes(GuardedRegion& region, Bytes payload, std::size_t size) {
  std::uint8_t* p = region.Place(size);
  for (std::size_t i = 0; i < size; ++i)
    p[i] = payload.size == 0 ? 0 : payload.data[i % payload.size];
  return p;
}

// The payload up to its first NUL, then a NUL as the last byte.
inline std::uint8_t* PlaceText(GuardedRegion& region, Bytes payload, std::size_t& length) {
  length = TextLength(payload);
  if (length + 1 > region.maxSize()) length = region.maxSize() - 1;
  std::uint8_t* p = region.Place(length + 1);
  std::memcpy(p, payload.data, length);
  p[length] = 0;
  return p;
}

struct Placed {
  std::uint8_t* pointer;
  std::int32_t length;
  std::size_t size;     // bytes laid out before the guard
  std::size_t natural;  // length of the data itself, for capacity anchors
  bool overlong;        // length beyond the bytes given: the call must refuse
};

inline Placed PlaceInput(GuardedRegion& region, Reads reads, std::uint8_t shape, Bytes payload) {
  Placed in = {nullptr, 0, 0, payload.size, false};
  if (reads == Reads::Text) {
    std::size_t length = 0;
    in.pointer = PlaceText(region, payload, length);
    in.size = length + 1;
    in.natural = length;
  }
  const std::int32_t natural = static_cast<std::int32_t>(in.natural);
  switch (shape & 15) {
    case 8:
      in.length = 0;
      break;
    case 9:
      in.length = natural + 1;
      break;
    case 10:
      in.length = natural > 0 ? natural - 1 : 0;
      break;
    case 11:
      in.length = -1 - static_cast<std::int32_t>(payload.size % 3);
      break;
    case 12:
      in.length = Int32Min;
      break;
    case 13:
      in.length = natural < 16 ? 16 : natural + 1;
      in.overlong = true;
      break;
    case 14:
      in.length = Int32Max;
      in.overlong = true;
      break;
    case 15:
      in.length = 0x40000000 + natural;
      in.overlong = true;
      break;
    default:
      in.length = natural;
      break;
  }
  // Texts are measured by the library and ignored inputs never read, so
  // any length is fair for them.
  if (reads == Reads::Text || reads == Reads::Nothing) in.overlong = false;
  if (reads != Reads::Text) {
    // A refused call (negative length) or an ignored input reads nothing.
    std::size_t size = 0;
    if (reads != Reads::Nothing && in.length >= 0) {
      size = in.overlong ? payload.size : static_cast<std::size_t>(in.length);
      if (reads == Reads::AtLeastOne && size == 0) size = 1;
    }
    in.pointer = PlaceBytes(region, payload, size);
    in.size = size;
  }
  if (IsNull(shape)) in.pointer = nullptr;
  region.Seal();
  return in;
}

inline std::int32_t PickKeyLength(std::uint8_t shape, std::size_t payloadSize) {
  static const std::int32_t KeyLengths[16] = {-2,       -2, -2, -2, -2, -2,       0, -1,
                                              Int32Min, 8,  31, 32, 33, Int32Max, 7, 40};
  const std::int32_t k = KeyLengths[shape & 15];
  return k == -2 ? static_cast<std::int32_t>(payloadSize) : k;
}

inline Placed PlaceKey(GuardedRegion& region, std::int32_t method, bool offered, std::uint8_t shape,
                       Bytes payload) {
  Placed key = {nullptr, PickKeyLength(shape, payload.size), 0, payload.size, false};
  // A digested key longer than the region would make the library read past
  // what we can lay out, legitimately.
  if (method == 6 && key.length >= 32 && static_cast<std::size_t>(key.length) > KeyMax) {
    key.length = static_cast<std::int32_t>(KeyMax);
  }
  std::size_t extent = 0;
  const Reads reads = KeyReads(method, offered, key.length, extent);
  if (reads == Reads::Text) {
    std::size_t length = 0;
    key.pointer = PlaceText(region, payload, length);
    key.size = length + 1;
  } else {
    key.pointer = PlaceBytes(region, payload, extent);
    key.size = extent;
  }
  if (IsNull(shape)) key.pointer = nullptr;
  region.Seal();
  return key;
}

struct Capacity {
  std::int32_t value;
  std::size_t size;  // bytes of output laid out before the guard
  bool null;

  // Capacities beyond OutputMax get OutputMax bytes, more than any call here
  // needs.
  static Capacity Of(std::int32_t value, bool null) {
    const std::size_t size = value <= 0 ? 0 : static_cast<std::size_t>(value);
    return {value, size < OutputMax ? size : OutputMax, null};
  }
};

// anchorLength is the length the library's counts are made from (the bytes
// or the text given). hugeAllowed: the operation writes no more than its
// result needs, so a capacity far above the buffer is a fair test; the
// operations that clear `capacity` bytes first do not get it.
inline Capacity PickCapacity(std::uint8_t shape, std::uint8_t delta, std::size_t anchorLength,
                             bool overlong, bool hugeAllowed) {
  const std::int64_t n = static_cast<std::int64_t>(anchorLength);
  const std::int64_t atLeast16 = n < 16 ? 16 : n;
  std::int64_t c = 0;
  switch (shape & 15) {
    case 0:
      c = n;
      break;
    case 1:
      c = n + n / 3;
      break;
    case 2:
      c = 3 * n / 4 + n % 4;
      break;
    case 3:
      c = 4 * ((n + 2) / 3) + 1;
      break;
    case 4:
      c = 4 * ((atLeast16 + 2) / 3) + 1;
      break;
    case 5:
      c = 20 * ((n + 9) / 10) + 1;
      break;
    case 6:
      c = 10 * ((n + 19) / 20) + 1;
      break;
    case 7:
      c = 16;
      break;
    case 8:
      c = 20;
      break;
    case 9:
      c = 25;
      break;
    case 10:
      c = 10;
      break;
    case 11:
      c = std::int64_t{delta} * 37;
      break;
    case 12:
      c = delta & 1 ? -1 : Int32Min;
      break;
    case 13:
      c = 0;
      break;
    case 14:
      c = hugeAllowed ? Int32Max : static_cast<std::int64_t>(OutputMax);
      break;
    default:
      c = static_cast<std::int64_t>(OutputMax);
      break;
  }
  if ((shape & 15) <= 10) c += (delta & 7) - 4;
  if (!hugeAllowed && c > static_cast<std::int64_t>(OutputMax)) c = OutputMax;
  // Every capacity test refuses 9 bytes for an input of 16 or more.
  if (overlong && c > 9) c = 9 - (delta >> 5);
  return Capacity::Of(static_cast<std::int32_t>(c), IsNull(shape));
}

// The output laid out with `fill` in every byte, and a copy to compare with.
struct Output {
  std::uint8_t* pointer;
  std::size_t size;
  std::uint8_t before[OutputMax];

  void Lay(GuardedRegion& region, std::size_t bytes, std::uint8_t fill) {
    pointer = region.Place(bytes);
    size = bytes;
    std::memset(pointer, fill, bytes);
    std::memcpy(before, pointer, bytes);
  }
  bool Untouched() const { return std::memcmp(before, pointer, size) == 0; }
  bool UntouchedFrom(std::size_t from) const {
    return from >= size || std::memcmp(before + from, pointer + from, size - from) == 0;
  }
  bool ZeroUpTo(std::size_t count) const { return ZeroIn(0, count); }
  bool ZeroIn(std::size_t from, std::size_t to) const {
    for (std::size_t i = from; i < to && i < size; ++i) {
      if (pointer[i] != 0) return false;
    }
    return true;
  }
};

}  // namespace qxfuzz
