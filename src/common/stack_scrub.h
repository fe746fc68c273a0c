// Clears the stack an export's work used once it is done, so that no key,
// round key or plaintext that a routine spilled into its frame survives the
// call. Locals that hold secrets are wiped where they live; this catches what
// the compiler put elsewhere (register spills, copies, alignment holes).
#pragma once

#include <cstddef>
#include <cstdint>

namespace qx {

// Deeper than any export's call tree: about 2 KB optimised, 13 KB with
// AddressSanitizer's redzones (the stack-residue test shows what is left).
#if defined(__SANITIZE_ADDRESS__)
#  define QX_STACK_SCRUB_WIDE 1
#elif defined(__has_feature)
#  if __has_feature(address_sanitizer)
#    define QX_STACK_SCRUB_WIDE 1
#  endif
#endif
#if defined(QX_STACK_SCRUB_WIDE)
constexpr std::size_t StackScrubBytes = 32768;
#else
constexpr std::size_t StackScrubBytes = 8192;
#endif

// Zeroes StackScrubBytes just below the caller's frame; never inlined, and
// the stores cannot be dropped.
void ScrubStack() noexcept;

#if defined(__GNUC__)
#  define QX_NOINLINE __attribute__((noinline))
#else
#  define QX_NOINLINE
#endif

// The body runs in a frame of its own, so that everything it leaves lies
// where ScrubStack's frame will be.
template <typename Body>
QX_NOINLINE std::int32_t RunInOwnFrame(Body& body) {
  return body();
}

template <typename Body>
inline std::int32_t Scrubbed(Body body) {
  const std::int32_t result = RunInOwnFrame(body);
  ScrubStack();
  return result;
}

}  // namespace qx
