#include "api/run_method.h"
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

// One-way: decoding is answered before the method's dispatch runs.
constexpr MethodEntry DigestEntry = {false,   false,        false,   false,  DigestSize,
                                     nullptr, DigestWrites, nullptr, Encode, nullptr};

}  // namespace

std::int32_t DispatchDigest(const Request& request) { return RunMethod<DigestEntry>(request); }

}  // namespace qx
