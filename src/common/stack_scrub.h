// Clears the stack an export's work used once it is done, so that no key,
// round key or plaintext that a routine spilled into its frame survives the
// call. Locals that hold secrets are wiped where they live; this catches what
// the compiler put elsewhere (register spills, copies, alignment holes).
#pragma once

#include <cstddef>
#include <cstdint>

namespace qx {

// Unoptimised and sanitized frames are several times larger than optimised
// ones: those builds scrub wide.
#if defined(__SANITIZE_ADDRESS__)
#  define QX_STACK_SCRUB_WIDE 1
#elif defined(__has_feature)
#  if __has_feature(address_sanitizer)
#    define QX_STACK_SCRUB_WIDE 1
#  endif
#endif
#if !defined(__OPTIMIZE__) && !defined(QX_STACK_SCRUB_WIDE)
#  define QX_STACK_SCRUB_WIDE 1
#endif
// The most any call scrubs. Optimised, an Hs conversion is the deepest: its
// key schedule lives on its stack.
#if defined(QX_STACK_SCRUB_WIDE)
constexpr std::size_t StackScrubArea = 32768;
#else
constexpr std::size_t StackScrubArea = 8192;
#endif

// What to scrub after a call whose optimised frames ask for `optimised`
// bytes (each method's row says how many, and why). Unoptimised, even
// Base64 leaves a run of its plaintext: every call scrubs the whole area.
constexpr std::size_t StackScrubDepth(std::size_t optimised) {
#if defined(QX_STACK_SCRUB_WIDE)
  (void)optimised;
  return StackScrubArea;
#else
  return optimised;
#endif
}

// Zeroes min(bytes, StackScrubArea) bytes just below the caller's frame;
// never inlined, and the stores cannot be dropped.
void ScrubStack(std::size_t bytes) noexcept;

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
inline std::int32_t Scrubbed(std::size_t bytes, Body body) {
  const std::int32_t result = RunInOwnFrame(body);
  if (bytes != 0) ScrubStack(bytes);
  return result;
}

}  // namespace qx
