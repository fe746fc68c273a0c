// The overlap mode of the fuzz targets: the key or the input (or the toKey,
// or the hsKey) of a call is laid inside its output, and the call must then
// give exactly what the same call gives with separate buffers whose bytes
// start out equal, or refuse with ResultError having written nothing. The
// output still ends at the guard page, so a write past it faults.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "QXEncodeCli.h"
#include "call_shapes.h"

namespace qxfuzz {

struct OverlapProbe {
  GuardedRegion* outputRegion;
  std::size_t outputSize;
  std::uint8_t fill;
  const std::uint8_t* object;  // the bytes laid inside the output
  std::size_t objectSize;
  std::uint8_t position;  // 0..255: from the output's start to where the object ends with it
  std::size_t alignment;  // of the object's address (1, or 4 for the hsKey words)
  // A buffer the call writes besides its output (QXDecryptText's input), and
  // its bytes before the call; null when there is none.
  std::uint8_t* written;
  const std::uint8_t* writtenBefore;
  std::size_t writtenSize;
  // The object is that buffer (QXDecryptText's input inside its output):
  // its bytes end as the separate input's do, except where the first
  // `result` output bytes, written after it, cover them.
  bool objectIsWritten;
};

inline bool Same(const std::uint8_t* a, const std::uint8_t* b, std::size_t n) {
  return n == 0 || std::memcmp(a, b, n) == 0;
}

// call(output, object) makes the call with `object` standing for the
// object's separate copy when null, or for its place in the output.
template <typename Call>
void CheckOverlap(const OverlapProbe& p, Call call) {
  if (p.object == nullptr || p.objectSize == 0 || p.objectSize > p.outputSize) return;
  const std::size_t room = p.outputSize - p.objectSize;
  std::size_t offset = room * p.position / 255;
  // The output ends on a page boundary, so its start is outputSize below one.
  while (offset > 0 && (offset + 4096 - p.outputSize % 4096) % p.alignment != 0) --offset;
  if ((offset + 4096 - p.outputSize % 4096) % p.alignment != 0) return;

  std::vector<std::uint8_t> image(p.outputSize, p.fill);
  std::memcpy(image.data() + offset, p.object, p.objectSize);
  const auto lay = [&] {
    if (p.written != nullptr && p.writtenSize != 0) {
      std::memcpy(p.written, p.writtenBefore, p.writtenSize);
    }
    std::uint8_t* out = p.outputRegion->Place(p.outputSize);
    std::memcpy(out, image.data(), p.outputSize);
    return out;
  };

  std::uint8_t* out = lay();
  const std::int32_t separate = call(out, nullptr);
  std::vector<std::uint8_t> expected(out, out + p.outputSize);
  std::vector<std::uint8_t> writtenAfter;
  if (p.written != nullptr) writtenAfter.assign(p.written, p.written + p.writtenSize);
  if (p.objectIsWritten) {
    const std::size_t covered = separate > 0 ? static_cast<std::size_t>(separate) : 0;
    for (std::size_t i = 0; i < p.objectSize; ++i) {
      if (offset + i >= covered) expected[offset + i] = writtenAfter[i];
    }
  }

  out = lay();
  const std::int32_t overlapped = call(out, out + offset);
  const bool outputSame = Same(out, expected.data(), p.outputSize);
  const bool outputUntouched = Same(out, image.data(), p.outputSize);
  const bool apart = p.written != nullptr && !p.objectIsWritten;
  const bool writtenSame = !apart || Same(p.written, writtenAfter.data(), p.writtenSize);
  const bool writtenUntouched = !apart || Same(p.written, p.writtenBefore, p.writtenSize);
  const bool same = overlapped == separate && outputSame && writtenSame;
  const bool refused = overlapped == ResultError && outputUntouched && writtenUntouched;
  QXFUZZ_CHECK(same || refused,
               "%zu bytes at offset %zu of a %zu-byte output: %d, with separate buffers %d%s",
               p.objectSize, offset, p.outputSize, overlapped, separate,
               overlapped == separate ? " (other bytes)" : "");
}

}  // namespace qxfuzz
