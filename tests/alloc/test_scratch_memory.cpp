// Scratch memory under exhaustion and at release. For every export and
// method, each calloc the call makes is failed in turn: the call must answer
// ResultError and leave the output as its header says, with no plaintext in
// it. Every block the library frees must be all zero by then.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "QXEncodeCli.h"
#include "scratch_hook.h"
#include "support/buffer.h"
#include "support/method_keys.h"

namespace {

using qxalloc::ScratchWatch;

using Key = qxtest::MethodKey;
Key KeyFor(std::int32_t method) { return qxtest::KeyOf(method); }

const std::string Plain = "SecretPass0123456789xyz";
const std::uint32_t HsPair[2] = {0x01234567u, 0x89abcdefu};
constexpr std::int32_t Capacity = 96;
constexpr char Fill = '\x5a';

using qxtest::Len;

// The stored form of Plain, made before any watch starts.
std::string Stored(std::int32_t method, bool text) {
  const Key k = KeyFor(method);
  char out[128] = {};
  const std::int32_t r =
      text ? QXEncryptText(method, Plain.data(), Len(Plain), out, 128, k.text, k.length)
           : QXEncode(method, Plain.data(), Len(Plain), out, 128, k.text, k.length);
  return r > 0 && method != MethodDigest ? std::string(out, static_cast<std::size_t>(r)) : Plain;
}

enum class After { Unchanged, Zero, RawCiphertext };

struct Run {
  std::int32_t result;
  std::vector<char> output;
  std::string input;  // after the call (QXDecryptText writes it)
  std::size_t allocations;
};

// Runs a call on a filled output with the n-th allocation failing (0: none)
// and checks every freed block; the call gets a fresh copy of the input.
template <typename Call>
Run Watched(const std::string& what, const std::string& input, std::size_t failAt, Call call) {
  Run run{ResultError, std::vector<char>(Capacity, Fill), input, 0};
  std::size_t dirty = 0;
  std::size_t unfreed = 0;
  {
    ScratchWatch watch(failAt);
    run.result = call(&run.input[0], run.output.data());
    run.allocations = watch.Allocations();
    dirty = watch.DirtyFrees();
    unfreed = watch.Unfreed();
  }
  EXPECT_EQ(dirty, 0u) << what << ": a scratch block was freed holding data";
  EXPECT_EQ(unfreed, 0u) << what << ": a scratch block outlived the call";
  return run;
}

// Fails each allocation of the call in turn and checks what it leaves.
template <typename Call, typename Expect>
std::size_t EachFailure(const std::string& what, const std::string& input, Call call, Expect expect,
                        const std::string& raw = "") {
  // Unwatched first: the one-time set-up of the process (the AES tables, and
  // on some targets the thread runtime under it) allocates on first use.
  {
    std::vector<char> output(Capacity, Fill);
    std::string copy = input;
    call(&copy[0], output.data());
  }
  const Run whole = Watched(what, input, 0, call);
  for (std::size_t n = 1; n <= whole.allocations; ++n) {
    const std::string step = what + ", allocation " + std::to_string(n) + " fails";
    const Run failed = Watched(step, input, n, call);
    EXPECT_EQ(failed.result, ResultError) << step;
    const std::string out(failed.output.begin(), failed.output.end());
    switch (expect(n)) {
      case After::Unchanged:
        EXPECT_EQ(out, std::string(Capacity, Fill)) << step;
        break;
      case After::Zero:
        EXPECT_EQ(out, std::string(Capacity, '\0')) << step;
        break;
      case After::RawCiphertext:
        EXPECT_EQ(out.substr(0, raw.size()), raw) << step;
        EXPECT_EQ(out.substr(raw.size()), std::string(Capacity - raw.size(), Fill)) << step;
        break;
    }
    EXPECT_EQ(out.find(Plain.substr(0, 8)), std::string::npos) << step << ": plaintext left";
    EXPECT_EQ(failed.input, input) << step << ": input changed";
  }
  return whole.allocations;
}

After Unchanged(std::size_t) { return After::Unchanged; }
After Zero(std::size_t) { return After::Zero; }
After RawCiphertext(std::size_t) { return After::RawCiphertext; }

TEST(ScratchMemory, SingleMethodExportsRefuseWithoutMemory) {
  std::size_t allocations = 0;
  for (std::int32_t m = MethodDes; m <= MethodKeyedCbc; ++m) {
    const Key k = KeyFor(m);
    const std::string name = "method " + std::to_string(m);
    allocations += EachFailure(
        "QXEncode " + name, Plain,
        [&](char* in, char* out) {
          return QXEncode(m, in, Len(Plain), out, Capacity, k.text, k.length);
        },
        Unchanged);
    allocations += EachFailure(
        "QXEncrypt " + name, Plain,
        [&](char* in, char* out) {
          return QXEncrypt(m, in, Len(Plain), out, Capacity, k.text, k.length);
        },
        Unchanged);
    const std::string raw = Stored(m, false);
    allocations += EachFailure(
        "QXDecrypt " + name, raw,
        [&](char* in, char* out) {
          return QXDecrypt(m, in, Len(raw), out, Capacity, k.text, k.length);
        },
        Unchanged);
    // The ciphertext is not secret and is documented to stay.
    allocations += EachFailure(
        "QXEncryptText " + name, Plain,
        [&](char* in, char* out) {
          return QXEncryptText(m, in, Len(Plain), out, Capacity, k.text, k.length);
        },
        RawCiphertext, raw);
    const std::string text = Stored(m, true);
    allocations += EachFailure(
        "QXDecryptText " + name, text,
        [&](char* in, char* out) {
          return QXDecryptText(m, in, Len(text), out, Capacity, k.text, k.length);
        },
        Unchanged);
  }
  // Method 6 encoding, and the Base64 step of the text pair for methods 1 and 3.
  EXPECT_EQ(allocations, 5u);
}

TEST(ScratchMemory, ReEncodingWipesThePlaintextWhenItCannotCopyIt) {
  for (std::int32_t from = MethodDes; from <= MethodKeyedCbc; ++from) {
    const Key fk = KeyFor(from);
    const std::string stored = Stored(from, false);
    for (std::int32_t to = MethodDes; to <= MethodKeyedCbc; ++to) {
      const Key tk = KeyFor(to);
      // Only method 6 allocates while decoding, before anything is written.
      const std::size_t decoding = from == MethodKeyedCbc ? 1 : 0;
      const auto leaves = [decoding](std::size_t failAt) {
        return failAt <= decoding ? After::Unchanged : After::Zero;
      };
      // Decoding, the plaintext copy, encoding; nothing after the digest.
      const std::size_t expected = from == MethodDigest ? 0 : decoding + 1 + (to == MethodKeyedCbc);
      const std::size_t seen = EachFailure(
          "QXReEncode " + std::to_string(from) + " to " + std::to_string(to), stored,
          [&](char* in, char* out) {
            return QXReEncode(in, Len(stored), out, Capacity, from, fk.text, fk.length, to, tk.text,
                              tk.length);
          },
          leaves);
      EXPECT_EQ(seen, expected) << from << " to " << to;
    }
    const std::size_t hs = from == MethodDigest ? 0 : (from == MethodKeyedCbc) + 1u;
    EXPECT_EQ(EachFailure(
                  "QX2HsReEncode " + std::to_string(from), stored,
                  [&](char* in, char* out) {
                    return QX2HsReEncode(in, Len(stored), out, Capacity, from, fk.text, fk.length);
                  },
                  Zero),
              hs);
    EXPECT_EQ(EachFailure(
                  "QX2HsReEncodeExt " + std::to_string(from), stored,
                  [&](char* in, char* out) {
                    return QX2HsReEncodeExt(in, Len(stored), out, Capacity, from, fk.text,
                                            fk.length, HsPair);
                  },
                  Zero),
              hs);
  }
}

// The hook itself: a failed allocation, a dirty block and a leak are seen.
TEST(ScratchMemory, HookSeesFailuresDirtyBlocksAndLeaks) {
  // Volatile, so the compiler cannot drop the pairs.
  void* volatile a = nullptr;
  void* volatile b = nullptr;
  void* volatile kept = nullptr;
  {
    ScratchWatch watch(2);
    a = std::calloc(4, 1);
    b = std::calloc(4, 1);
    EXPECT_NE(a, nullptr);
    EXPECT_EQ(b, nullptr);
    static_cast<volatile char*>(a)[3] = 1;
    std::free(a);
    kept = std::calloc(1, 1);
    EXPECT_EQ(watch.Allocations(), 3u);
    EXPECT_EQ(watch.DirtyFrees(), 1u);
    EXPECT_EQ(watch.Unfreed(), 1u);
  }
  std::free(kept);
}

}  // namespace
