// Stack residue: after each export that handles a key or a plaintext, the
// stack its call used holds no 8-byte run of the key, the key block, the
// round keys, the derived keys, the Hs key schedule or the plaintext. The
// stack below the caller is painted, the call made, and the dead region
// copied without any call in between, so what the export left is exactly
// what is read. And the program's own data holds no Hs key schedule once a
// conversion has returned.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#if defined(__linux__)
#  include <link.h>
#elif defined(_WIN32)
#  include <windows.h>
#endif

#include "QXEncodeCli.h"
#include "cipher/keyed_cbc.h"
#include "cipher/rijndael.h"
#include "common/stack_scrub.h"
#include "digest/digest.h"
#include "hs/hs_encoder.h"
#include "settings/settings.h"
#include "support/buffer.h"
#include "support/hex.h"
#include "support/method_keys.h"

// The copy reads dead stack, which AddressSanitizer may hold poisoned and
// valgrind's memcheck holds inaccessible: both are told it is fine.
#define QX_TEST_NO_ASAN __attribute__((no_sanitize("address")))
#if !defined(_WIN32) && defined(__has_include)
#  if __has_include(<valgrind/memcheck.h>)
#    include <valgrind/memcheck.h>
#    define QX_TEST_READABLE(p, n) VALGRIND_MAKE_MEM_DEFINED(p, n)
#  endif
#endif
#ifndef QX_TEST_READABLE
#  define QX_TEST_READABLE(p, n) ((void)(p), (void)(n))
#endif

namespace {

using Bytes = std::vector<std::uint8_t>;

// Well past the scrub, so residue beyond its reach is seen too.
constexpr std::size_t Painted = 2 * qx::StackScrubArea + 16 * 1024;
constexpr std::uint8_t Paint = 0xC3;

struct Region {
  std::uintptr_t low;
  std::uintptr_t high;
};

// Paints Painted bytes of stack just below the caller's frame.
__attribute__((noinline)) void PaintBelow(Region& region) {
  volatile std::uint8_t area[Painted];
  for (std::size_t i = 0; i < Painted; ++i) area[i] = Paint;
  region.low = reinterpret_cast<std::uintptr_t>(&area[0]);
  region.high = region.low + Painted;
}

// Paints, makes the call, and copies the painted region: the call's frames
// lie in it, and nothing runs between the call and the copy.
template <typename Call>
__attribute__((noinline)) QX_TEST_NO_ASAN void CallAndCopy(Call& call, std::uint8_t* copy,
                                                           Region& region) {
  PaintBelow(region);
  call();
  QX_TEST_READABLE(reinterpret_cast<void*>(region.low), Painted);
  const auto* dead = reinterpret_cast<const volatile std::uint8_t*>(region.low);
  for (std::size_t i = 0; i < Painted; ++i) copy[i] = dead[i];
}

std::uint64_t Window(const std::uint8_t* p) {
  std::uint64_t w = 0;
  std::memcpy(&w, p, 8);
  return w;
}

class Secrets {
 public:
  void Add(const void* p, std::size_t n) {
    const auto* b = static_cast<const std::uint8_t*>(p);
    for (std::size_t i = 0; i + 8 <= n; ++i) {
      // Runs of one byte or mostly zeros (small integers) say nothing of it.
      bool uniform = true;
      std::size_t zeros = 0;
      for (std::size_t j = 0; j < 8; ++j) {
        uniform = uniform && b[i + j] == b[i];
        zeros += b[i + j] == 0;
      }
      if (!uniform && zeros <= 3) windows_.insert(Window(b + i));
    }
  }
  void Add(const std::string& s) { Add(s.data(), s.size()); }
  bool Holds(const std::uint8_t* p) const { return windows_.count(Window(p)) != 0; }

 private:
  std::unordered_set<std::uint64_t> windows_;
};

void AddRoundKeys(Secrets& secrets, const std::uint8_t* key, std::uint32_t bits) {
  qx::CRijndael cipher;
  cipher.MakeKey(key, bits);
  // The words the schedules fill: 4 (rounds + 1) and 4 Nk + 24.
  const std::size_t nk = cipher.keyWords;
  secrets.Add(cipher.encKeys, 4 * (nk + 7) * sizeof(std::uint32_t));
  secrets.Add(cipher.decKeys, 4 * (nk + 6) * sizeof(std::uint32_t));
  std::uint8_t stream[16];
  cipher.EncryptBlock(key, stream);  // method 3's tail keystream
  secrets.Add(stream, 16);
}

// The tables an Hs conversion under this pair computes.
void AddHsSchedule(Secrets& secrets, const std::uint32_t pair[2]) {
  const auto schedule = std::make_unique<qx::HsSchedule>();
  qx::HsSetKey(*schedule, pair[0], pair[1]);
  secrets.Add(schedule->words, sizeof schedule->words);
}

const std::uint32_t HsPair[2] = {0x5eC2e7A1u, 0x0fF1ce55u};

const std::string Plain = "SecretPass0123456789xyz";

struct Key {
  std::string text;
  std::int32_t length;
};

// Keys shorter than their method's block, so the key block differs from them.
Key KeyFor(std::int32_t method) {
  const qxtest::MethodKey k = qxtest::ShortKeyOf(method, {"", 0});
  return {k.text, k.length};
}

// Everything a call under this method and key may spill.
void AddKeySecrets(Secrets& secrets, std::int32_t method, const Key& key) {
  secrets.Add(key.text);
  switch (method) {
    case MethodDes: {
      std::uint8_t block[8];
      std::memcpy(block, qx::DefaultDesKey, 8);
      std::memcpy(block, key.text.data(), key.text.size());
      secrets.Add(block, 8);
      break;
    }
    case MethodAes: {
      std::uint8_t buffer[33] = {};
      std::memcpy(buffer, qx::DefaultAesKey, 32);
      std::memcpy(buffer, key.text.data(), key.text.size());
      secrets.Add(buffer, 32);
      AddRoundKeys(secrets, buffer, 256);
      break;
    }
    case MethodLetterBlock: {
      std::uint8_t block[10];
      std::memcpy(block, key.text.data(), key.text.size());
      std::memcpy(block + key.text.size(), qx::LetterKeyFill, 10 - key.text.size());
      secrets.Add(block, 10);
      break;
    }
    case MethodKeyedCbc: {
      std::uint8_t stretched[33];
      qx::StretchKey(reinterpret_cast<const std::uint8_t*>(key.text.data()), key.text.size(),
                     stretched);
      std::uint8_t digest[16];
      qx::ComputeDigest(digest, stretched, 32);
      std::uint8_t aesKey[32];
      qx::MaskKey(digest, aesKey);
      secrets.Add(stretched, 32);
      secrets.Add(digest, 16);
      secrets.Add(aesKey, 32);
      AddRoundKeys(secrets, aesKey, 256);
      break;
    }
    default:
      break;
  }
}

struct Finding {
  std::size_t windows;      // 8-byte runs of a secret left in the region
  std::size_t depth;        // bytes below the top that the call changed
  std::size_t firstOffset;  // of the first run, from the top
  std::string firstRun;     // its bytes in hex
};

template <typename Call>
Finding Scan(Call call, const Secrets& secrets) {
  static std::vector<std::uint8_t> copy(Painted);
  Region region{};
  CallAndCopy(call, copy.data(), region);
  Finding f{0, 0, 0, ""};
  for (std::size_t i = 0; i < Painted; ++i) {
    if (copy[i] != Paint) {
      f.depth = Painted - i;
      break;
    }
  }
  for (std::size_t i = Painted - 8 + 1; i-- > 0;) {
    if (secrets.Holds(&copy[i])) {
      if (f.windows == 0) {
        f.firstOffset = Painted - i;
        f.firstRun = qxtest::Hex(&copy[i], 8);
      }
      ++f.windows;
    }
  }
  return f;
}

struct Row {
  std::string what;
  std::int32_t method;    // its key is the secret
  std::int32_t toMethod;  // a second keyed method (re-encoding), or 0
  std::function<std::int32_t(char*, std::int32_t, char*)> call;
  const std::uint32_t* hsPair = nullptr;  // the Hs conversions' key pair
};

using qxtest::Len;

std::string Stored(std::int32_t method, bool text) {
  const Key k = KeyFor(method);
  char out[128] = {};
  const std::int32_t r =
      text ? QXEncryptText(method, Plain.data(), Len(Plain), out, 128, k.text.c_str(), k.length)
           : QXEncode(method, Plain.data(), Len(Plain), out, 128, k.text.c_str(), k.length);
  return std::string(out, static_cast<std::size_t>(r > 0 ? r : 0));
}

std::vector<Row> Rows() {
  std::vector<Row> rows;
  static std::vector<Key> keys;
  for (std::int32_t m = MethodDes; m <= MethodKeyedCbc; ++m) keys.push_back(KeyFor(m));
  const auto key = [](std::int32_t m) { return keys[static_cast<std::size_t>(m - 1)]; };
  using Single = std::int32_t(QXCALL*)(std::int32_t, const char*, std::int32_t, char*, std::int32_t,
                                       const char*, std::int32_t);
  const struct {
    const char* name;
    Single fn;
    bool decrypt;
    bool text;
  } singles[] = {{"QXEncode", QXEncode, false, false},
                 {"QXEncrypt", QXEncrypt, false, false},
                 {"QXDecrypt", QXDecrypt, true, false},
                 {"QXEncryptText", QXEncryptText, false, true}};
  for (std::int32_t m = MethodDes; m <= MethodKeyedCbc; ++m) {
    for (const auto& s : singles) {
      if (s.fn != QXEncode && (m == MethodDigest || m == MethodKeyedCbc)) continue;
      const std::string input = s.decrypt ? Stored(m, false) : Plain;
      const Key k = key(m);
      Single fn = s.fn;
      rows.push_back({std::string(s.name) + " method " + std::to_string(m), m, 0,
                      [fn, m, input, k](char* in, std::int32_t, char* out) {
                        std::memcpy(in, input.data(), input.size() + 1);
                        return fn(m, in, Len(input), out, 256, k.text.c_str(), k.length);
                      }});
    }
    if (m == MethodDigest || m == MethodKeyedCbc) continue;
    const std::string text = Stored(m, true);
    const Key k = key(m);
    rows.push_back({"QXDecryptText method " + std::to_string(m), m, 0,
                    [m, text, k](char* in, std::int32_t, char* out) {
                      std::memcpy(in, text.data(), text.size() + 1);
                      return QXDecryptText(m, in, Len(text), out, 256, k.text.c_str(), k.length);
                    }});
  }
  for (std::int32_t from :
       {MethodDes, MethodAes, MethodBase64, MethodLetterBlock, MethodKeyedCbc}) {
    const std::string stored = Stored(from, false);
    const Key fk = key(from);
    for (std::int32_t to :
         {MethodDes, MethodDigest, MethodAes, MethodLetterBlock, MethodKeyedCbc}) {
      const Key tk = key(to);
      rows.push_back({"QXReEncode " + std::to_string(from) + " to " + std::to_string(to), from, to,
                      [from, to, stored, fk, tk](char* in, std::int32_t, char* out) {
                        std::memcpy(in, stored.data(), stored.size() + 1);
                        return QXReEncode(in, Len(stored), out, 256, from, fk.text.c_str(),
                                          fk.length, to, tk.text.c_str(), tk.length);
                      }});
    }
    rows.push_back({"QX2HsReEncode " + std::to_string(from), from, 0,
                    [from, stored, fk](char* in, std::int32_t, char* out) {
                      std::memcpy(in, stored.data(), stored.size() + 1);
                      return QX2HsReEncode(in, Len(stored), out, 256, from, fk.text.c_str(),
                                           fk.length);
                    },
                    qx::DefaultHsKey});
    rows.push_back({"QX2HsReEncodeExt " + std::to_string(from), from, 0,
                    [from, stored, fk](char* in, std::int32_t, char* out) {
                      std::memcpy(in, stored.data(), stored.size() + 1);
                      return QX2HsReEncodeExt(in, Len(stored), out, 256, from, fk.text.c_str(),
                                              fk.length, HsPair);
                    },
                    HsPair});
  }
  return rows;
}

TEST(StackResidue, NoExportLeavesKeyMaterialOrPlaintextOnTheStack) {
  static std::vector<char> input(256);
  static std::vector<char> output(256);
  std::size_t deepest = 0;
  for (const Row& row : Rows()) {
    Secrets secrets;
    secrets.Add(Plain);
    secrets.Add(HsPair, sizeof HsPair);
    if (row.hsPair != nullptr) AddHsSchedule(secrets, row.hsPair);
    AddKeySecrets(secrets, row.method, KeyFor(row.method));
    if (row.toMethod != 0) AddKeySecrets(secrets, row.toMethod, KeyFor(row.toMethod));
    std::int32_t result = ResultError;
    const Finding f = Scan([&] { result = row.call(input.data(), 0, output.data()); }, secrets);
    EXPECT_GE(result, 0) << row.what;
    EXPECT_EQ(f.windows, 0u) << row.what << ": secret bytes " << f.firstRun << " left "
                             << f.firstOffset << " bytes below the caller";
    if (f.depth > deepest) deepest = f.depth;
  }
  // The scan means nothing unless the painted region holds the whole call.
  EXPECT_LT(deepest, Painted - 1024) << "a call reached past the painted region";
  std::printf("deepest call: %zu bytes of stack, scrub area %zu bytes\n", deepest,
              qx::StackScrubArea);
}

#if defined(__linux__) || defined(_WIN32)
// The program's writable segments: its data and bss, where the static core
// linked into this test keeps whatever it keeps between calls.
std::vector<Region> WritableSegments() {
  std::vector<Region> segments;
#  if defined(_WIN32)
  const auto base = reinterpret_cast<std::uintptr_t>(GetModuleHandleW(nullptr));
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* nt =
      reinterpret_cast<const IMAGE_NT_HEADERS*>(base + static_cast<std::uintptr_t>(dos->e_lfanew));
  const IMAGE_SECTION_HEADER* section = IMAGE_FIRST_SECTION(nt);
  for (unsigned i = 0; i < nt->FileHeader.NumberOfSections; ++i, ++section) {
    if ((section->Characteristics & IMAGE_SCN_MEM_WRITE) == 0) continue;
    const std::uintptr_t low = base + section->VirtualAddress;
    segments.push_back({low, low + section->Misc.VirtualSize});
  }
#  else
  dl_iterate_phdr(
      [](dl_phdr_info* info, std::size_t, void* data) -> int {
        auto* out = static_cast<std::vector<Region>*>(data);
        for (int i = 0; i < info->dlpi_phnum; ++i) {
          const ElfW(Phdr)& ph = info->dlpi_phdr[i];
          if (ph.p_type != PT_LOAD || (ph.p_flags & PF_W) == 0) continue;
          const std::uintptr_t low = info->dlpi_addr + ph.p_vaddr;
          out->push_back({low, low + ph.p_memsz});
        }
        return 1;  // the program comes first; the libraries hold nothing of ours
      },
      &segments);
#  endif
  return segments;
}

// Reads across the redzones AddressSanitizer keeps between globals.
QX_TEST_NO_ASAN std::size_t RunsIn(const std::vector<Region>& segments, const Secrets& secrets) {
  std::size_t runs = 0;
  for (const Region& r : segments) {
    for (std::uintptr_t at = r.low; at + 8 <= r.high; ++at) {
      std::uint8_t window[8];
      const auto* p = reinterpret_cast<const volatile std::uint8_t*>(at);
      for (std::size_t j = 0; j < 8; ++j) window[j] = p[j];
      if (secrets.Holds(window)) ++runs;
    }
  }
  return runs;
}
#endif

TEST(DataResidue, HsConversionsLeaveNoKeyScheduleInTheProgramsData) {
#if defined(__linux__) || defined(_WIN32)
  for (const std::uint32_t* pair : {static_cast<const std::uint32_t*>(qx::DefaultHsKey),
                                    static_cast<const std::uint32_t*>(HsPair)}) {
    Secrets secrets;
    AddHsSchedule(secrets, pair);
    char out[QX_HS_FORM_BYTES];
    ASSERT_EQ(
        QX2HsReEncodeExt("cGFzc3dvcmQ=", 12, out, QX_HS_FORM_BYTES, MethodBase64, nullptr, 0, pair),
        8);
    const std::vector<Region> segments = WritableSegments();
    ASSERT_FALSE(segments.empty());
    EXPECT_EQ(RunsIn(segments, secrets), 0u)
        << "8-byte runs of the key schedule left in the program's data";
  }
#else
  GTEST_SKIP() << "finds the program's segments on Linux and Windows only";
#endif
}

}  // namespace
