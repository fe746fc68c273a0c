#include <cstring>
#include <limits>

#include "api/run_method.h"
#include "codec/letter_block.h"

namespace qx {
namespace {

// The tests a caller can work out are fixed: one group either way.
std::int64_t EncodeTest(std::int64_t) { return 20; }
std::int64_t DecodeTest(std::int64_t) { return 10; }

// The routines read the input and the key as NUL-terminated texts; the
// lengths only had to be non-negative.
const char* Text(const std::uint8_t* p) { return reinterpret_cast<const char*>(p); }

std::int64_t Clamp(std::uint64_t count) {
  constexpr std::int64_t Most = std::numeric_limits<std::int64_t>::max();
  return count > static_cast<std::uint64_t>(Most) ? Most : static_cast<std::int64_t>(count);
}

std::int64_t EncodeWrites(const Call& call) { return Clamp(LetterEncodedSize(Text(call.input))); }

std::int64_t DecodeWrites(const Call& call) {
  return Clamp(LetterDecodedSize(Text(call.input), Text(call.key)));
}

// The text now at output is no longer than the capacity that held it.
std::int32_t TextLength(const Call& call) {
  return static_cast<std::int32_t>(std::strlen(reinterpret_cast<const char*>(call.output)));
}

std::int32_t Encode(const Call& call) {
  LetterEncode(Text(call.input), Text(call.key), reinterpret_cast<char*>(call.output));
  return TextLength(call);
}

std::int32_t Decode(const Call& call) {
  LetterDecode(Text(call.input), Text(call.key), reinterpret_cast<char*>(call.output));
  return TextLength(call);
}

// Needs a key; offered by every export; its text is its own.
constexpr MethodEntry LetterBlockEntry = {
    true, true, false, false, EncodeTest, DecodeTest, EncodeWrites, DecodeWrites, Encode, Decode};

}  // namespace

std::int32_t DispatchLetterBlock(const Request& request) {
  return RunMethod<LetterBlockEntry>(request);
}

}  // namespace qx
