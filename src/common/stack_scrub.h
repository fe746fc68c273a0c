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
#if defined(QX_STACK_SCRUB_WIDE)
constexpr std::size_t StackScrubArea = 32768;
constexpr std::size_t StackScrubMost = StackScrubArea;
#else
// The most any call scrubs: an Hs conversion's key schedule lives on its
// stack.
constexpr std::size_t StackScrubArea = 8192;
constexpr std::size_t StackScrubMost = 4096;
#endif

// What to scrub after a call whose optimised frames need `optimised` bytes.
constexpr std::size_t StackScrubDepth(std::size_t optimised) {
#if defined(QX_STACK_SCRUB_WIDE)
  return optimised == 0 ? 0 : StackScrubArea;
#else
  return optimised;
#endif
}

// Bytes scrubbed after a call with each method: 1.5 to 2.5 times the deepest
// call that the stack-residue test measured for it, optimised, on x86-64 and
// on i686 (DES 2.2 KB, AES 1.4 KB, letter blocks 0.6 KB, keyed CBC 1.2 KB),
// and no more than 2 KB where that suffices: a larger memset costs three
// times as much (bench/bench_stack_scrub.cpp). The
// digest and Base64 hold no key and, optimised, leave no run of their
// plaintext (the test checks them too), so they are spared the cost beside
// their short calls; unoptimised, Base64 does leave one, and every method is
// scrubbed. The re-encodings, which may run any two methods, take the most.
constexpr std::size_t StackScrubOptimised[7] = {0, 4096, 0, 2048, 0, 1536, 2048};

constexpr std::size_t StackScrubFor(std::int32_t method) {
  if (method < 1 || method > 6) return 0;
#if defined(QX_STACK_SCRUB_WIDE)
  return StackScrubMost;
#else
  return StackScrubOptimised[method];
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
