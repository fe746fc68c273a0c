// Method 2: the one-way digest, QX_DIGEST_BYTES raw bytes.
#pragma once

#include <cstdint>

#include "QXEncodeCli.h"
#include "api/method_row.h"
#include "digest/digest.h"

namespace qx {
namespace rows {

inline std::int64_t DigestBytes(std::int64_t) { return QX_DIGEST_BYTES; }
inline std::int64_t DigestWrites(const Call&) { return QX_DIGEST_BYTES; }
inline std::int32_t Digest(const Call& c) {
  // The dispatcher has checked that inputLength is not negative.
  ComputeDigest(c.output, c.input, static_cast<std::uint32_t>(c.inputLength));
  return QX_DIGEST_BYTES;
}
// Decoding a digest is answered before anything is checked or counted.
inline std::int64_t NotDecoded(std::int64_t) { return 0; }
inline std::int64_t NothingDecoded(const Call&) { return 0; }
inline std::int32_t Irreversible(const Call&) { return ResultIrreversible; }

}  // namespace rows

// Not scrubbed: it holds no key.
inline constexpr MethodRow Digest = {MethodDigest,
                                     OneWay | AnyInputOverlap,
                                     rows::DigestBytes,
                                     rows::NotDecoded,
                                     rows::DigestWrites,
                                     rows::NothingDecoded,
                                     rows::Digest,
                                     rows::Irreversible,
                                     rows::NoKey,
                                     rows::AllInput,
                                     0};

}  // namespace qx
