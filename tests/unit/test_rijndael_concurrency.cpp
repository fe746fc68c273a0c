// Threads that make the first key setups of the process at the same moment
// all see complete tables. Run on its own (a process of this test alone) the
// test is the first key setup there; under the thread sanitizer a table read
// racing the build is reported.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "cipher/aes_method.h"
#include "cipher/rijndael.h"

namespace {

// FIPS-197 appendix C.1 and C.3.
const std::uint8_t Key[32] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0a,
                              0x0b, 0x0c, 0x0d, 0x0e, 0x0f, 0x10, 0x11, 0x12, 0x13, 0x14, 0x15,
                              0x16, 0x17, 0x18, 0x19, 0x1a, 0x1b, 0x1c, 0x1d, 0x1e, 0x1f};
const std::uint8_t Plain[16] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                                0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff};
const std::uint8_t Cipher128[16] = {0x69, 0xc4, 0xe0, 0xd8, 0x6a, 0x7b, 0x04, 0x30,
                                    0xd8, 0xcd, 0xb7, 0x80, 0x70, 0xb4, 0xc5, 0x5a};
const std::uint8_t Cipher256[16] = {0x8e, 0xa2, 0xb7, 0xca, 0x51, 0x67, 0x45, 0xbf,
                                    0xea, 0xfc, 0x49, 0x90, 0x4b, 0x49, 0x60, 0x89};

struct Outcome {
  std::array<std::uint8_t, 16> block;
  std::array<std::uint8_t, 16> back;
  std::array<std::uint8_t, 37> roundTrip;
};

TEST(RijndaelConcurrency, SimultaneousFirstKeySetupsAllSeeCompleteTables) {
  const bool fresh = !qx::TablesReady();
  RecordProperty("tablesBuiltBeforeTest", fresh ? "no" : "yes");

  constexpr int Threads = 8;
  std::vector<Outcome> outcomes(Threads);
  std::atomic<int> waiting{Threads};
  std::vector<std::thread> threads;
  for (int i = 0; i < Threads; ++i) {
    threads.emplace_back([&, i] {
      // Hold every thread until all exist, so the key setups start together.
      waiting.fetch_sub(1);
      while (waiting.load() > 0) std::this_thread::yield();
      Outcome& o = outcomes[static_cast<std::size_t>(i)];
      qx::CRijndael cipher;
      cipher.MakeKey(Key, i % 2 == 0 ? 128 : 256);
      cipher.EncryptBlock(Plain, o.block.data());
      cipher.DecryptBlock(o.block.data(), o.back.data());
      std::array<std::uint8_t, 37> text{};
      for (std::size_t j = 0; j < text.size(); ++j) text[j] = static_cast<std::uint8_t>(j * 7);
      qx::AesEncryptBuffer(text.data(), 37, o.roundTrip.data(), Key, 32);
      qx::AesDecryptBuffer(o.roundTrip.data(), 37, o.roundTrip.data(), Key, 32);
    });
  }
  for (std::thread& t : threads) t.join();

  EXPECT_TRUE(qx::TablesReady());
  for (int i = 0; i < Threads; ++i) {
    SCOPED_TRACE(i);
    const Outcome& o = outcomes[static_cast<std::size_t>(i)];
    const std::uint8_t* expected = i % 2 == 0 ? Cipher128 : Cipher256;
    EXPECT_TRUE(std::equal(o.block.begin(), o.block.end(), expected));
    EXPECT_TRUE(std::equal(o.back.begin(), o.back.end(), Plain));
    for (std::size_t j = 0; j < o.roundTrip.size(); ++j) {
      EXPECT_EQ(o.roundTrip[j], static_cast<std::uint8_t>(j * 7)) << j;
    }
  }
}

}  // namespace
