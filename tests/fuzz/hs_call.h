// The body of the two Hs conversion targets. Besides the checks every target
// makes, the form must be that of the decoded password's first 8 characters:
// the same call made through the other Hs export on the Base64 text of just
// those characters gives the same 25 bytes.
//
// Input layout: method, input shape, key shape, capacity shape, capacity
// delta, fill byte, hsKey shape (Ext only: 0 null, 1 the built-in pair, 2 it
// swapped, 3 the next 8 bytes), key payload length, 8 hsKey bytes, key
// payload, input payload (see call_shapes.h). Bit 4 of the method byte adds
// the overlap mode (overlap_call.h): its bits 5-6 lay the input (0, 3), the
// key (1) or the hsKey (2) inside the output, bits 2-7 of the hsKey shape
// pick the place.
#pragma once

#include <cstring>
#include <utility>

#include "QXEncodeCli.h"
#include "api/dispatch.h"
#include "overlap_call.h"
#include "settings/settings.h"
#include "single_call.h"

namespace qxfuzz {

constexpr std::int32_t HsFormBytes = 25;

struct HsRegions {
  GuardedRegion input{InputMax + 1};
  GuardedRegion key{KeyMax + 1};
  GuardedRegion hsKey{8};
  GuardedRegion output{OutputMax};
  GuardedRegion decoded{OutputMax};
  GuardedRegion text{64};
  GuardedRegion reference{HsFormBytes};
  Output out;
};

// The Hs form of `password` (up to 8 characters, no NUL) through the export
// that the target does not test, from its Base64 text.
inline void ReferenceForm(HsRegions& g, bool ext, const std::uint32_t* hsKey,
                          const std::uint8_t* password, std::size_t length, std::uint8_t* form) {
  char text[16] = {};
  std::int32_t textLength = 0;
  // The empty password: a method 1 value of no bytes.
  std::int32_t method = MethodDes;
  const char* key = "k";
  std::int32_t keyLength = 1;
  if (length > 0) {
    textLength = QXEncode(MethodBase64, reinterpret_cast<const char*>(password),
                          static_cast<std::int32_t>(length), text, 16, nullptr, 0);
    QXFUZZ_CHECK(textLength > 0, "Base64 of %zu characters gave %d", length, textLength);
    method = MethodBase64;
    key = nullptr;
    keyLength = 0;
  }
  // Only the text's own characters are left before the guard.
  const char* guarded =
      reinterpret_cast<const char*>(g.text.Copy(text, static_cast<std::size_t>(textLength)));
  char* ref = reinterpret_cast<char*>(g.reference.Place(HsFormBytes));
  const bool defaultKey =
      hsKey == nullptr || (hsKey[0] == qx::DefaultHsKey[0] && hsKey[1] == qx::DefaultHsKey[1]);
  std::int32_t r = 0;
  if (ext && defaultKey) {
    r = QX2HsReEncode(guarded, textLength, ref, HsFormBytes, method, key, keyLength);
  } else {
    r = QX2HsReEncodeExt(guarded, textLength, ref, HsFormBytes, method, key, keyLength,
                         ext ? hsKey : qx::DefaultHsKey);
  }
  QXFUZZ_CHECK(r == static_cast<std::int32_t>(length), "reference conversion gave %d", r);
  std::memcpy(form, ref, HsFormBytes);
}

inline int FuzzHs(bool ext, const std::uint8_t* data, std::size_t size) {
  static HsRegions g;
  Reader reader(data, size);
  const std::uint8_t methodByte = reader.Byte();
  const std::int32_t method = PickMethod(methodByte);
  const std::uint8_t inShape = reader.Byte();
  const std::uint8_t keyShape = reader.Byte();
  const std::uint8_t capShape = reader.Byte();
  const std::uint8_t capDelta = reader.Byte();
  const std::uint8_t fill = reader.Byte();
  const std::uint8_t hsShape = reader.Byte();
  const std::size_t keySize = reader.Byte();
  std::uint8_t hsBytes[8] = {};
  const Bytes hsPayload = reader.Take(8);
  std::memcpy(hsBytes, hsPayload.data, hsPayload.size);
  const Bytes keyPayload = reader.Take(keySize);
  Bytes inPayload = reader.Rest();
  if (inPayload.size > InputMax) inPayload.size = InputMax;

  const bool offered = Offered(Op::Decode, method);
  const Placed in = PlaceInput(g.input, InputReads(method, offered), inShape, inPayload);
  const Placed key = PlaceKey(g.key, method, offered, keyShape, keyPayload);
  const std::uint32_t* hsKey = nullptr;
  if (ext && (hsShape & 3) != 0) {
    std::uint32_t words[2] = {qx::DefaultHsKey[0], qx::DefaultHsKey[1]};
    if ((hsShape & 3) == 2) std::swap(words[0], words[1]);
    if ((hsShape & 3) == 3) std::memcpy(words, hsBytes, sizeof words);
    hsKey = reinterpret_cast<const std::uint32_t*>(g.hsKey.Copy(words, sizeof words));
    g.hsKey.Seal();
  }
  // The operation clears `capacity` bytes, so the buffer is always that long.
  const Capacity cap = PickCapacity(capShape, capDelta, in.natural, in.overlong, false);

  if ((methodByte & 0x10) != 0 && !cap.null) {
    const int which = (methodByte >> 5) & 3;
    const bool hsInside = which == 2 && hsKey != nullptr;
    const Placed& object = which == 1 ? key : in;
    OverlapProbe p{};
    p.outputRegion = &g.output;
    p.outputSize = cap.size;
    p.fill = fill;
    p.object = hsInside ? reinterpret_cast<const std::uint8_t*>(hsKey) : object.pointer;
    p.objectSize = hsInside ? 2 * sizeof(std::uint32_t) : object.size;
    p.position = static_cast<std::uint8_t>((hsShape >> 2) * 255 / 63);
    p.alignment = hsInside ? alignof(std::uint32_t) : 1;
    CheckOverlap(p, [&](std::uint8_t* output, const std::uint8_t* at) {
      const bool moved = at != nullptr;
      const char* i =
          reinterpret_cast<const char*>(moved && !hsInside && &object == &in ? at : in.pointer);
      const char* k2 =
          reinterpret_cast<const char*>(moved && !hsInside && &object == &key ? at : key.pointer);
      const std::uint32_t* h =
          moved && hsInside ? reinterpret_cast<const std::uint32_t*>(at) : hsKey;
      char* o = reinterpret_cast<char*>(output);
      return ext ? QX2HsReEncodeExt(i, in.length, o, cap.value, method, k2, key.length, h)
                 : QX2HsReEncode(i, in.length, o, cap.value, method, k2, key.length);
    });
  }

  g.out.Lay(g.output, cap.size, fill);
  char* output = cap.null ? nullptr : reinterpret_cast<char*>(g.out.pointer);
  const char* input = reinterpret_cast<const char*>(in.pointer);
  const char* k = reinterpret_cast<const char*>(key.pointer);

  const std::int32_t r =
      ext ? QX2HsReEncodeExt(input, in.length, output, cap.value, method, k, key.length, hsKey)
          : QX2HsReEncode(input, in.length, output, cap.value, method, k, key.length);

  if (!Known(method)) {
    QXFUZZ_CHECK(r == ResultError && g.out.Untouched(), "an unknown method gave %d", r);
    return 0;
  }
  if (output == nullptr || cap.value < HsFormBytes) {
    QXFUZZ_CHECK(r == ResultError && g.out.Untouched(), "no room for the form gave %d", r);
    return 0;
  }
  if (method == MethodDigest) {
    QXFUZZ_CHECK(r == ResultIrreversible && g.out.ZeroUpTo(cap.size), "from the digest: %d", r);
    return 0;
  }
  if (offered && in.overlong) {
    QXFUZZ_CHECK(r == ResultError, "length %d beyond the capacity gave %d", in.length, r);
  }
  QXFUZZ_CHECK(r == ResultError || r >= 0, "result %d", r);
  if (r < 0) {
    QXFUZZ_CHECK(g.out.ZeroUpTo(cap.size), "a failed conversion left bytes in its output");
    return 0;
  }

  const std::uint8_t* o = g.out.pointer;
  for (int i = 0; i < 24; ++i) QXFUZZ_CHECK(o[i] >= '0' && o[i] <= '9', "form byte %d", i);
  QXFUZZ_CHECK(o[24] == 0, "no NUL after the 24 digits");
  QXFUZZ_CHECK(g.out.ZeroIn(HsFormBytes, cap.size), "bytes after the form are not zero");

  std::int32_t d = 0;
  std::uint8_t* decoded = g.decoded.Place(OutputMax);
  if (offered) {
    d = qx::QXDecode(method, input, in.length, reinterpret_cast<char*>(decoded),
                     static_cast<std::int32_t>(OutputMax), k, key.length);
  }
  QXFUZZ_CHECK(r == d, "the conversion gave %d, decoding alone %d", r, d);
  std::size_t length = 0;
  while (length < 8 && length < static_cast<std::size_t>(d) && decoded[length] != 0) ++length;
  std::uint8_t form[HsFormBytes];
  ReferenceForm(g, ext, hsKey, decoded, length, form);
  QXFUZZ_CHECK(std::memcmp(form, o, HsFormBytes) == 0,
               "the form is not that of the password's first %zu characters", length);
  return 0;
}

}  // namespace qxfuzz
