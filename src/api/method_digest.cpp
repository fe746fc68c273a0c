#include "api/method_table.h"
#include "digest/digest.h"

namespace qx {
namespace {

std::int64_t DigestSize(std::int64_t) { return 16; }
std::int64_t DigestWrites(const Call&) { return 16; }

// The dispatcher has checked that inputLength is not negative.
std::int32_t Encode(const Call& call) {
  ComputeDigest(call.output, call.input, static_cast<std::uint32_t>(call.inputLength));
  return 16;
}

}  // namespace

// One-way: the dispatcher answers every decoding before it would look at the
// decoding fields.
const MethodEntry DigestMethod = {true,    false,        false,   false,  DigestSize,
                                  nullptr, DigestWrites, nullptr, Encode, nullptr};

}  // namespace qx
