// The body shared by the targets of the five single-method exports (and the
// internal inverse QXDecode, which rides along with QXEncode). Each input
// makes one call on guarded buffers, checks what the interface promises, and
// repeats the call with another capacity: a call that fits must give the same
// result and bytes with more room, and a refused one must stay refused with
// less.
//
// Input layout: method, input shape, key shape, capacity shape, capacity
// delta, fill byte, retry byte, key payload length, key payload, input
// payload (see call_shapes.h). With QXEncode, bit 4 of the method byte
// selects the internal decoding instead. Bit 6 of the retry byte adds the
// overlap mode (overlap_call.h) to an exported call: bit 0 lays the key
// inside the output rather than the input, bits 1-5 pick the place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "QXEncodeCli.h"
#include "api/dispatch.h"
#include "call_shapes.h"
#include "overlap_call.h"

namespace qxfuzz {

// General calls (Encode, Decode) and typed ones answer an unoffered method differently, and
// encoding results have stricter length rules than decoded ones; IsGeneral and IsEncoding pick
// between these expectations.
enum class Op { Encode, Decode, Encrypt, Decrypt, EncryptText, DecryptText };

inline bool IsGeneral(Op op) { return op == Op::Encode || op == Op::Decode; }
inline bool IsEncoding(Op op) {
  return op == Op::Encode || op == Op::Encrypt || op == Op::EncryptText;
}

inline bool Known(std::int32_t method) { return method >= MethodDes && method <= MethodKeyedCbc; }

// Tells whether a call can do real work, which decides what RunChecked expects. Methods 2 and 6
// are left to the general calls: Encode with 6 is offered, Encrypt with 6 is not.
inline bool Offered(Op op, std::int32_t method) {
  if (op == Op::Decode && method == MethodDigest) return false;  // answered at once
  if (method < MethodDes || method > MethodKeyedCbc) return false;
  return IsGeneral(op) || method == 1 || method == 3 || method == 4 || method == 5;
}

// The input is mutable because QXDecryptText may write to it; the other calls share the signature
// so that one body can drive all six.
inline std::int32_t CallExport(Op op, std::int32_t method, std::uint8_t* input, std::int32_t n,
                               std::uint8_t* output, std::int32_t capacity, const std::uint8_t* key,
                               std::int32_t keyLength) {
  char* in = reinterpret_cast<char*>(input);
  char* out = reinterpret_cast<char*>(output);
  const char* k = reinterpret_cast<const char*>(key);
  switch (op) {
    case Op::Encode:
      return QXEncode(method, in, n, out, capacity, k, keyLength);
    case Op::Decode:
      return qx::QXDecode(method, in, n, out, capacity, k, keyLength);
    case Op::Encrypt:
      return QXEncrypt(method, in, n, out, capacity, k, keyLength);
    case Op::Decrypt:
      return QXDecrypt(method, in, n, out, capacity, k, keyLength);
    case Op::EncryptText:
      return QXEncryptText(method, in, n, out, capacity, k, keyLength);
    case Op::DecryptText:
      return QXDecryptText(method, in, n, out, capacity, k, keyLength);
  }
  return ResultError;
}

// What stays the same across the repeated calls of one fuzz input. The capacity varies, so it is
// passed separately. The placed pointers lead into FuzzSingle's static regions, which this struct
// does not own.
struct SingleCall {
  Op op;
  std::int32_t method;
  bool offered;
  Placed input;
  Placed key;
  std::uint8_t fill;
};

// Four characters per started group of 3 bytes, without the NUL: 0 gives 0, 5 gives 4 * (7 / 3) =
// 8. It works in 64 bits because a length near Int32Max gives a result beyond 32 bits.
inline std::int64_t Base64Length(std::int64_t n) { return 4 * ((n + 2) / 3); }

// What the interface promises of a call that produced `r`, beyond fitting.
inline void CheckProduced(const SingleCall& c, const Output& out, std::int32_t r,
                          std::int32_t capacity) {
  const std::int64_t n = c.input.length;
  const std::uint8_t* o = out.pointer;
  // Method 6 answers an input whose first byte is NUL with 0 and writes nothing.
  if (c.method == 6 && r == 0 && c.input.pointer[0] == 0) {
    QXFUZZ_CHECK(out.Untouched(), "an empty keyed input wrote its output");
    return;
  }
  // These results need a NUL that r does not count. Methods 1 and 3 normally give raw bytes, but
  // their empty DecryptText writes a NUL too, which is why that case below allows one changed
  // byte.
  const bool text = c.method >= 4 || c.op == Op::EncryptText ||
                    (c.op == Op::DecryptText && n == 0 && c.method != 5);
  if (text) {
    // Comes before the read of o[r]: a result equal to the capacity passes RunChecked's range
    // test, yet o[r] would then lie one past the output.
    QXFUZZ_CHECK(r < capacity, "text result %d leaves no room for its NUL (capacity %d)", r,
                 capacity);
    QXFUZZ_CHECK(o[r] == 0, "no NUL after the %d produced characters", r);
  }
  const std::size_t count = static_cast<std::size_t>(r);
  switch (c.method) {
    case 1:
    case 3:
      if (c.op == Op::EncryptText) {
        QXFUZZ_CHECK(r == Base64Length(n), "text of %lld bytes has length %d", (long long)n, r);
        QXFUZZ_CHECK(out.UntouchedFrom(count + 1), "bytes after the text changed");
      } else if (c.op == Op::DecryptText) {
        QXFUZZ_CHECK(n != 0 || r == 0, "empty text gave %d", r);
        // Only an upper bound, since padding shortens the result: 5 bytes are stored as 8
        // characters, which could hold up to 6.
        QXFUZZ_CHECK(r <= 3 * n / 4, "%lld characters decoded to %d bytes", (long long)n, r);
        QXFUZZ_CHECK(out.UntouchedFrom(n == 0 ? 1 : count), "bytes after the plaintext changed");
      } else {
        QXFUZZ_CHECK(r == n, "raw method gave %d for %lld bytes", r, (long long)n);
        QXFUZZ_CHECK(out.UntouchedFrom(count), "bytes after the %d raw bytes changed", r);
      }
      break;
    case 2:
      QXFUZZ_CHECK(r == 16, "digest of %d bytes", r);
      QXFUZZ_CHECK(out.UntouchedFrom(16), "bytes after the digest changed");
      break;
    case 4:
      if (IsEncoding(c.op)) {
        QXFUZZ_CHECK(r == Base64Length(n), "text of %lld bytes has length %d", (long long)n, r);
      }
      QXFUZZ_CHECK(out.UntouchedFrom(count + 1), "bytes after the NUL changed");
      break;
    case 5:
      if (IsEncoding(c.op)) {
        // Each started group of 10 characters gives 20 letters, so 12 characters give 40.
        QXFUZZ_CHECK(r % 20 == 0, "letter text of length %d", r);
        for (std::size_t i = 0; i < count; ++i) {
          QXFUZZ_CHECK(o[i] >= 'A' && o[i] <= 'P', "letter %zu is 0x%02x", i, o[i]);
        }
        QXFUZZ_CHECK(out.UntouchedFrom(count + 1), "bytes after the NUL changed");
      } else {
        // Nothing is asserted about bytes after the NUL, because a later group may still be
        // written past the point where the text ends. The NUL check above keeps strlen within the
        // output.
        QXFUZZ_CHECK(std::strlen(reinterpret_cast<const char*>(o)) == count,
                     "result %d is not the text's length", r);
      }
      break;
    case 6:
      if (IsEncoding(c.op)) {
        // The shortest nonempty form is one 16-byte cipher block in Base64, 4 * (18 / 3) = 24
        // characters; two blocks give 44.
        QXFUZZ_CHECK(r == 0 || (r >= 24 && r % 4 == 0), "keyed text of length %d", r);
        QXFUZZ_CHECK(out.UntouchedFrom(count + 1), "bytes after the NUL changed");
      } else {
        QXFUZZ_CHECK(std::strlen(reinterpret_cast<const char*>(o)) == count,
                     "result %d is not the text's length", r);
      }
      break;
    default:
      break;
  }
}

// Lays the output for `cap`, restores the input, makes the call and checks it.
inline std::int32_t RunChecked(const SingleCall& c, const std::uint8_t* inputBefore,
                               const Capacity& cap, Output& out, GuardedRegion& outputRegion) {
  std::uint8_t* input = c.input.pointer;
  // An earlier run may have decoded over this buffer; without the copy the repeat would be handed
  // different input and its result could not be compared.
  if (input != nullptr && c.op == Op::DecryptText) std::memcpy(input, inputBefore, c.input.size);
  out.Lay(outputRegion, cap.size, c.fill);
  // The call is told cap.value while the buffer was laid with cap.size. They are separate because
  // the claimed capacity may be negative or as large as Int32Max.
  const std::int32_t r =
      CallExport(c.op, c.method, input, c.input.length, cap.null ? nullptr : out.pointer, cap.value,
                 c.key.pointer, c.key.length);

  // Must come before the offered test: Offered is false for this pair too, and the general branch
  // would expect 0 instead of ResultIrreversible.
  if (c.op == Op::Decode && c.method == MethodDigest) {
    QXFUZZ_CHECK(r == ResultIrreversible, "decoding the digest gave %d", r);
  } else if (!c.offered) {
    QXFUZZ_CHECK(r == (IsGeneral(c.op) ? 0 : ResultError), "method %d not offered gave %d",
                 c.method, r);
  } else {
    QXFUZZ_CHECK(r == ResultError || (r >= 0 && r <= cap.value), "result %d with capacity %d", r,
                 cap.value);
  }
  if (c.offered && c.input.overlong) {
    QXFUZZ_CHECK(r == ResultError, "length %d beyond a 9-byte capacity gave %d", c.input.length, r);
  }

  // Only a successful, nonempty DecryptText with method 1 or 3 may change its input. A refused
  // call must leave it as it was, even though the buffer is writable.
  const bool inPlace = c.op == Op::DecryptText && (c.method == 1 || c.method == 3) && c.offered &&
                       r >= 0 && c.input.length > 0;
  if (input != nullptr && c.op == Op::DecryptText) {
    if (inPlace) {
      // If 8 characters decode to 5 bytes, input[0..4] may change, input[5] must be NUL and
      // everything from input[6] on must match the snapshot.
      const std::size_t m = static_cast<std::size_t>(r);
      QXFUZZ_CHECK(m < c.input.size && input[m] == 0, "no NUL after the %d decoded bytes", r);
      QXFUZZ_CHECK(std::memcmp(input + m + 1, inputBefore + m + 1, c.input.size - m - 1) == 0,
                   "input changed beyond the decoded bytes");
    } else {
      QXFUZZ_CHECK(std::memcmp(input, inputBefore, c.input.size) == 0, "input changed");
    }
  }
  // An unoffered general call returns 0 rather than an error, so the sign of r alone does not show
  // that nothing was produced.
  if (r < 0 || !c.offered) {
    QXFUZZ_CHECK(out.Untouched(), "a call that produced nothing (%d) wrote its output", r);
  } else {
    CheckProduced(c, out, r, cap.value);
  }
  return r;
}

// Decodes the fuzz input into one call, runs it, runs it again with a larger or smaller capacity,
// then optionally probes overlap. The static buffers carry over between inputs, so each is laid or
// filled again before its contents are used.
inline int FuzzSingle(Op op, const std::uint8_t* data, std::size_t size) {
  static GuardedRegion inputRegion(InputMax + 1);
  static GuardedRegion keyRegion(KeyMax + 1);
  static GuardedRegion outputRegion(OutputMax);
  static Output out;
  static std::uint8_t inputBefore[InputMax + 1];
  static std::uint8_t firstOutput[OutputMax];

  Reader reader(data, size);
  const std::uint8_t selector = reader.Byte();
  // Has to happen before c.op and c.offered are set, so that the placing of the buffers and the
  // checks all see Decode.
  if (op == Op::Encode && (selector & 0x10) != 0) op = Op::Decode;
  SingleCall c{};
  c.op = op;
  c.method = PickMethod(selector);
  c.offered = Offered(op, c.method);
  // One read per statement fixes the byte order of the layout; as arguments of a single call, the
  // reads could be evaluated in any order.
  const std::uint8_t inShape = reader.Byte();
  const std::uint8_t keyShape = reader.Byte();
  const std::uint8_t capShape = reader.Byte();
  const std::uint8_t capDelta = reader.Byte();
  c.fill = reader.Byte();
  const std::uint8_t retry = reader.Byte();
  const Bytes keyPayload = reader.Take(reader.Byte());
  Bytes inPayload = reader.Rest();
  if (inPayload.size > InputMax) inPayload.size = InputMax;

  c.input = PlaceInput(inputRegion, InputReads(c.method, c.offered), inShape, inPayload);
  if (op == Op::DecryptText) inputRegion.Unseal();  // decoded in place
  // Taken after placing and before the first call: RunChecked both restores the input from this
  // copy and compares against it.
  if (c.input.pointer != nullptr) std::memcpy(inputBefore, c.input.pointer, c.input.size);
  c.key = PlaceKey(keyRegion, c.method, c.offered, keyShape, keyPayload);

  const Capacity cap = PickCapacity(capShape, capDelta, c.input.natural, c.input.overlong, true);
  const std::int32_t r = RunChecked(c, inputBefore, cap, out, outputRegion);

  Capacity again = cap;
  if (r >= 0 && !cap.null && cap.value < Int32Max) {
    // Saved now because the second run lays the same output region again. The whole capacity is
    // kept, fill bytes included, so a changed byte after the result shows up as well.
    std::memcpy(firstOutput, out.pointer, cap.size);
    // With capacity 40, a retry byte of 0x05 gives 46 and 0x85 gives Int32Max.
    const std::int64_t grown = (retry & 0x80) != 0 ? Int32Max : cap.value + 1 + (retry & 63);
    again = Capacity::Of(grown > Int32Max ? Int32Max : static_cast<std::int32_t>(grown), false);
    const std::int32_t r2 = RunChecked(c, inputBefore, again, out, outputRegion);
    QXFUZZ_CHECK(r2 == r, "capacity %d gave %d, capacity %d gave %d", cap.value, r, again.value,
                 r2);
    QXFUZZ_CHECK(std::memcmp(out.pointer, firstOutput, cap.size) == 0,
                 "more room changed the bytes produced");
    QXFUZZ_CHECK(out.UntouchedFrom(cap.size), "more room let the call write more");
  } else if (r < 0 && cap.value > Int32Min) {
    // Widened before subtracting, as a capacity near Int32Min would overflow 32 bits; the result
    // is then clamped. Capacity 0 with retry 3 becomes -4, so negative capacities are tried too.
    const std::int64_t shrunk = std::int64_t{cap.value} - 1 - (retry & 63);
    again =
        Capacity::Of(shrunk < Int32Min ? Int32Min : static_cast<std::int32_t>(shrunk), cap.null);
    const std::int32_t r2 = RunChecked(c, inputBefore, again, out, outputRegion);
    QXFUZZ_CHECK(r2 == r, "capacity %d gave %d, capacity %d gave %d", cap.value, r, again.value,
                 r2);
  }

  if ((retry & 0x40) != 0 && op != Op::Decode && c.offered && c.input.pointer != nullptr &&
      !cap.null) {
    // Falls back to laying the input inside the output when there is no key or it is empty.
    const bool keyInside = (retry & 1) != 0 && c.key.pointer != nullptr && c.key.size > 0;
    OverlapProbe p{};
    p.outputRegion = &outputRegion;
    p.outputSize = cap.size;
    p.fill = c.fill;
    // The input comes from the snapshot because the runs above may have decoded over the placed
    // one; the key is passed as const and can be used where it lies.
    p.object = keyInside ? c.key.pointer : inputBefore;
    p.objectSize = keyInside ? c.key.size : c.input.size;
    // Stretches the 5-bit place over a whole byte: 0 stays 0, 16 becomes 131 and 31 becomes 255.
    p.position = static_cast<std::uint8_t>(((retry >> 1) & 31) * 255 / 31);
    p.alignment = 1;
    if (op == Op::DecryptText) {
      p.written = c.input.pointer;
      p.writtenBefore = inputBefore;
      p.writtenSize = c.input.size;
      // True when the buffer that is decoded in place is the very one laid inside the output; with
      // the key inside, the input keeps its own place.
      p.objectIsWritten = !keyInside && (c.method == 1 || c.method == 3);
    }
    // A null `at` makes the call with input and key in their own places; otherwise `at` replaces
    // whichever of them was chosen. The const_cast is needed because CallExport takes a mutable
    // input. The capacity is the first one, matching p.outputSize, not the retried one.
    CheckOverlap(p, [&](std::uint8_t* output, const std::uint8_t* at) {
      std::uint8_t* in = c.input.pointer;
      const std::uint8_t* key = c.key.pointer;
      if (at != nullptr && keyInside) key = at;
      if (at != nullptr && !keyInside) in = const_cast<std::uint8_t*>(at);
      return CallExport(op, c.method, in, c.input.length, output, cap.value, key, c.key.length);
    });
  }
  return 0;
}

}  // namespace qxfuzz
