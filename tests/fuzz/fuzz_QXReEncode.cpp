// QXReEncode on guarded buffers. Besides the checks every target makes, a
// re-encoded value must be exactly what encoding the decoded value gives with
// the same capacity.
//
// Input layout: fromMethod, toMethod, input shape, fromKey shape, toKey
// shape, capacity shape, capacity delta, fill byte, fromKey payload length,
// toKey payload length, fromKey payload, toKey payload, input payload (see
// call_shapes.h). Bit 4 of the toMethod byte adds the overlap mode
// (overlap_call.h): bits 4-5 of the fromMethod byte lay the input (0, 3),
// the fromKey (1) or the toKey (2) inside the output, bits 5-7 of the
// toMethod byte pick the place.
#include <cstring>

#include "QXEncodeCli.h"
#include "api/dispatch.h"
#include "overlap_call.h"
#include "single_call.h"

namespace {

using namespace qxfuzz;

GuardedRegion inputRegion(InputMax + 1);
GuardedRegion fromKeyRegion(KeyMax + 1);
GuardedRegion toKeyRegion(KeyMax + 1);
GuardedRegion outputRegion(OutputMax);
GuardedRegion decodedRegion(OutputMax);
GuardedRegion plainRegion(OutputMax + 1);
GuardedRegion expectedRegion(OutputMax);
Output out;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Reader reader(data, size);
  const std::uint8_t fromByte = reader.Byte();
  const std::uint8_t toByte = reader.Byte();
  const std::int32_t from = PickMethod(fromByte);
  const std::int32_t to = PickMethod(toByte);
  const std::uint8_t inShape = reader.Byte();
  const std::uint8_t fromKeyShape = reader.Byte();
  const std::uint8_t toKeyShape = reader.Byte();
  const std::uint8_t capShape = reader.Byte();
  const std::uint8_t capDelta = reader.Byte();
  const std::uint8_t fill = reader.Byte();
  const std::size_t fromKeySize = reader.Byte();
  const std::size_t toKeySize = reader.Byte();
  const Bytes fromKeyPayload = reader.Take(fromKeySize);
  const Bytes toKeyPayload = reader.Take(toKeySize);
  Bytes inPayload = reader.Rest();
  if (inPayload.size > InputMax) inPayload.size = InputMax;

  const bool fromOffered = Offered(Op::Decode, from);
  const bool toOffered = Offered(Op::Encode, to);
  const Placed in = PlaceInput(inputRegion, InputReads(from, fromOffered), inShape, inPayload);
  const Placed fromKey = PlaceKey(fromKeyRegion, from, fromOffered, fromKeyShape, fromKeyPayload);
  const Placed toKey = PlaceKey(toKeyRegion, to, toOffered, toKeyShape, toKeyPayload);
  // The operation clears `capacity` bytes, so the buffer is always that long.
  const Capacity cap = PickCapacity(capShape, capDelta, in.natural, in.overlong, false);

  if ((toByte & 0x10) != 0 && !cap.null) {
    const int which = (fromByte >> 4) & 3;
    const Placed& object = which == 1 ? fromKey : which == 2 ? toKey : in;
    OverlapProbe p{};
    p.outputRegion = &outputRegion;
    p.outputSize = cap.size;
    p.fill = fill;
    p.object = object.pointer;
    p.objectSize = object.size;
    p.position = static_cast<std::uint8_t>((toByte >> 5) * 255 / 7);
    p.alignment = 1;
    CheckOverlap(p, [&](std::uint8_t* output, const std::uint8_t* at) {
      const auto pick = [&](const Placed& placed) {
        return reinterpret_cast<const char*>(at != nullptr && &placed == &object ? at
                                                                                 : placed.pointer);
      };
      return QXReEncode(pick(in), in.length, reinterpret_cast<char*>(output), cap.value, from,
                        pick(fromKey), fromKey.length, to, pick(toKey), toKey.length);
    });
  }

  out.Lay(outputRegion, cap.size, fill);
  char* output = cap.null ? nullptr : reinterpret_cast<char*>(out.pointer);

  const std::int32_t r =
      QXReEncode(reinterpret_cast<const char*>(in.pointer), in.length, output, cap.value, from,
                 reinterpret_cast<const char*>(fromKey.pointer), fromKey.length, to,
                 reinterpret_cast<const char*>(toKey.pointer), toKey.length);

  if (!qxfuzz::Known(from) || !qxfuzz::Known(to)) {
    QXFUZZ_CHECK(r == ResultError && out.Untouched(), "an unknown method gave %d", r);
    return 0;
  }
  if (from == MethodDigest) {
    QXFUZZ_CHECK(r == ResultIrreversible && out.Untouched(), "from the digest: %d", r);
    return 0;
  }
  QXFUZZ_CHECK(r == ResultError || (r >= 0 && r <= cap.value), "result %d with capacity %d", r,
               cap.value);
  if (fromOffered && in.overlong) {
    QXFUZZ_CHECK(r == ResultError && out.Untouched(), "length %d beyond the capacity gave %d",
                 in.length, r);
  }
  if (r < 0) {
    // A failed decoding leaves the output alone, a failed encoding clears it.
    QXFUZZ_CHECK(out.Untouched() || out.ZeroUpTo(cap.size), "a failed call left partial output");
    return 0;
  }

  std::int32_t d = 0;
  std::uint8_t* decoded = decodedRegion.Place(OutputMax);
  if (fromOffered) {
    d = qx::QXDecode(from, reinterpret_cast<const char*>(in.pointer), in.length,
                     reinterpret_cast<char*>(decoded), static_cast<std::int32_t>(OutputMax),
                     reinterpret_cast<const char*>(fromKey.pointer), fromKey.length);
    QXFUZZ_CHECK(d >= 0, "decoding alone failed (%d) where the re-encoding succeeded", d);
  }
  const std::size_t plainSize = static_cast<std::size_t>(d);
  std::uint8_t* plain = plainRegion.Place(plainSize + 1);
  std::memcpy(plain, decoded, plainSize);
  plain[plainSize] = 0;
  plainRegion.Seal();

  std::uint8_t* expected = expectedRegion.Place(cap.size);
  std::memset(expected, 0, cap.size);
  const std::int32_t e =
      QXEncode(to, reinterpret_cast<const char*>(plain), d, reinterpret_cast<char*>(expected),
               cap.value, reinterpret_cast<const char*>(toKey.pointer), toKey.length);
  QXFUZZ_CHECK(e == r, "re-encoding gave %d, encoding the %d decoded bytes gave %d", r, d, e);
  QXFUZZ_CHECK(std::memcmp(expected, out.pointer, cap.size) == 0,
               "re-encoded bytes differ from the encoding of the decoded value");
  return 0;
}
