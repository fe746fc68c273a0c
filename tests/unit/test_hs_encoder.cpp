// The Hs encoder: its tables, its mixing function, and the properties of the
// 24-digit form, checked against a plain model that follows the description
// step by step (one vector of words, no unrolling, printf for the digits).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "hs/hs_encoder.h"

namespace {

// Checks the Hs encoder against HsModel, which derives its own tables from a key pair and so needs
// neither the lock nor a previous call. The encoder under test keeps its keyed tables in one
// shared state: HsSetKey fills it, and HsMix, HsBlock and HsEncodePassword work from it. Tests
// therefore hold HsLock from HsSetKey to their last use of that state. Form wraps this sequence
// for one conversion, and Digits strips the NUL from its result.
struct Pair {
  std::uint32_t first;
  std::uint32_t second;
};

class HsModel {
 public:
  // The 1042 words are 18 round words followed by four tables of 256.
  explicit HsModel(Pair key) : state_(qx::HsInitialTables, qx::HsInitialTables + 1042) {
    // Even words take the first key word and odd ones the second, so swapping the pair gives other
    // tables.
    for (std::size_t i = 0; i < 18; ++i) state_[i] ^= i % 2 == 0 ? key.first : key.second;
    std::uint32_t l = 0;
    std::uint32_t r = 0;
    // The 521 blocks are chained: l and r carry over, and each block already reads the words
    // replaced before it. Collecting the results and storing them afterwards would give a
    // different state.
    for (std::size_t i = 0; i < 1042; i += 2) {
      Block(l, r);
      state_[i] = l;
      state_[i + 1] = r;
    }
  }

  std::string Encode(const std::string& password) const {
    // Counts up to the first NUL, even if the string object holds more behind it.
    const std::size_t n = std::strlen(password.c_str());
    std::uint32_t w[8];
    for (std::size_t j = 0; j < 8; ++j) {
      // Missing characters become spaces: "a" gives w[0] = 0x61 and seven times 0x20, so left is
      // 0x20202061. The cast keeps bytes from 0x80 up from being sign-extended.
      w[j] = j < n ? static_cast<unsigned char>(password[j]) : 0x20u;
    }
    std::uint32_t left = w[0] + (w[1] << 8) + (w[2] << 16) + (w[3] << 24);
    std::uint32_t right = w[4] + (w[5] << 8) + (w[6] << 16) + (w[7] << 24);
    Block(left, right);
    std::string form;
    for (std::uint32_t half : {left, right}) {
      for (int b = 0; b < 4; ++b) {
        char group[8];
        // Three digits per byte, low byte first: a half of 0x0102030A is written as
        // "010003002001".
        std::snprintf(group, sizeof group, "%03d", static_cast<int>((half >> (8 * b)) & 0xFF));
        form += group;
      }
    }
    return form;
  }

 private:
  // The base is 17, not 18, so index 0 of each table reads the word just before it. T(0, 0) is the
  // last round word, and T(3, 255) is state_[1040]; the final word is never looked up.
  std::uint32_t T(std::uint32_t k, std::uint32_t i) const { return state_[17 + 256 * k + i]; }

  std::uint32_t Mix(std::uint32_t x) const {
    // Sums wrap at 32 bits. The order add, XOR, add matters, since the two operations can't be
    // exchanged.
    return ((T(0, x & 0xFF) + T(1, (x >> 8) & 0xFF)) ^ T(2, (x >> 16) & 0xFF)) + T(3, x >> 24);
  }

  void Block(std::uint32_t& l, std::uint32_t& r) const {
    std::uint32_t left = l;
    std::uint32_t right = r;
    for (std::size_t round = 0; round < 16; ++round) {
      const std::uint32_t t = Mix(state_[round] ^ left);
      const std::uint32_t newLeft = right ^ t;
      // The right half takes the mix output itself, not the old left half as in a usual Feistel
      // round. The old left half lives on only through t.
      right = t;
      left = newLeft;
    }
    l = state_[17] ^ right;
    r = state_[16] ^ left;
  }

  // Changed only by the constructor, so one model can encode many passwords in any order.
  std::vector<std::uint32_t> state_;
};

// One conversion as the exports make it, with the output as it stands.
std::string Form(Pair key, const std::string& password) {
  char out[25];
  qx::HsSchedule schedule;
  qx::HsSetKey(schedule, key.first, key.second);
  qx::HsEncodePassword(schedule, password.c_str(), out);
  return std::string(out, sizeof out);
}

// The 24 digits without the NUL, after checking that it is there.
std::string Digits(Pair key, const std::string& password) {
  const std::string form = Form(key, password);
  // EXPECT rather than ASSERT, because the fatal form can't be used in a function that returns a
  // value.
  EXPECT_EQ(form[24], '\0');
  return form.substr(0, 24);
}

// The zero pair leaves the initial round words unchanged by the XOR, and the second and third
// pairs are each other's swap. Other tests pick Keys[1] by its index.
const Pair Keys[] = {{0, 0},
                     {0x1f3a5c7e, 0x9b2d4e60},
                     {0x9b2d4e60, 0x1f3a5c7e},
                     {0xffffffff, 0x00000001},
                     {0x80000000, 0xdeadbeef}};

// Covers lengths below, at and above eight, two texts that differ only in the eighth character,
// and bytes from 0x80 up.
const char* const Passwords[] = {"",
                                 "a",
                                 "secret",
                                 "12345678",
                                 "12345679",
                                 "password",
                                 "passwordLonger",
                                 "\xff\x80\x7f\x01",
                                 "  ",
                                 "\xe9t\xe9 \xe0 la"};

TEST(HsEncoder, InitialTablesHoldThePublishedSpotValues) {
  EXPECT_EQ(qx::HsInitialTables[0], 0x243F6A88u);                     // P[0]
  EXPECT_EQ(qx::HsInitialTables[17], 0x8979FB1Bu);                    // P[17]
  EXPECT_EQ(qx::HsInitialTables[18], 0xD1310BA6u);                    // S0[0]
  EXPECT_EQ(qx::HsInitialTables[qx::HsStateWords - 1], 0x3AC372E6u);  // S3[255]
}

TEST(HsEncoder, MixReadsEachTableOneWordEarlyWithTheLowByteFirst) {
  qx::HsSchedule schedule;
  qx::HsSetKey(schedule, 0x01234567, 0x89abcdef);
  const std::uint32_t* s = schedule.words;
  const std::uint32_t* p = s;
  const std::uint32_t* s0 = s + 18;
  const std::uint32_t* s1 = s0 + 256;
  const std::uint32_t* s2 = s1 + 256;
  const std::uint32_t* s3 = s2 + 256;
  EXPECT_EQ(qx::HsMix(schedule, 0), ((p[17] + s0[255]) ^ s1[255]) + s2[255]);
  EXPECT_EQ(qx::HsMix(schedule, 0x04030201), ((s0[0] + s1[1]) ^ s2[2]) + s3[3]);
  EXPECT_EQ(qx::HsMix(schedule, 0xFFFFFFFF), ((s0[254] + s1[254]) ^ s2[254]) + s3[254]);
}

TEST(HsEncoder, BlockPassesTheMixOutputOn) {
  // With one round written out: the last round's F output reaches both words.
  qx::HsSchedule schedule;
  qx::HsSetKey(schedule, 0x0badf00d, 0x600dcafe);
  const std::uint32_t* p = schedule.words;
  std::uint32_t l = 0x11223344;
  std::uint32_t r = 0x55667788;
  for (int round = 0; round < 15; ++round) {
    const std::uint32_t t = qx::HsMix(schedule, p[round] ^ l);
    l = r ^ t;
    r = t;
  }
  const std::uint32_t t15 = qx::HsMix(schedule, p[15] ^ l);
  std::uint32_t first = 0;
  std::uint32_t second = 0;
  qx::HsBlock(schedule, 0x11223344, 0x55667788, first, second);
  EXPECT_EQ(first, p[17] ^ t15);
  EXPECT_EQ(second, p[16] ^ r ^ t15);
}

TEST(HsEncoder, MatchesTheModelForEveryKeyAndPassword) {
  for (const Pair& key : Keys) {
    const HsModel model(key);
    for (const char* password : Passwords) {
      EXPECT_EQ(Digits(key, password), model.Encode(password))
          << std::hex << key.first << " " << key.second << " \"" << password << "\"";
    }
  }
}

TEST(HsEncoder, FormIs24DigitsInGroupsUpTo255AndNothingMore) {
  for (const Pair& key : Keys) {
    for (const char* password : Passwords) {
      char out[40];
      std::memset(out, 'x', sizeof out);
      {
        qx::HsSchedule schedule;
        qx::HsSetKey(schedule, key.first, key.second);
        qx::HsEncodePassword(schedule, password, out);
      }
      SCOPED_TRACE(password);
      for (int i = 0; i < 24; ++i) ASSERT_TRUE(out[i] >= '0' && out[i] <= '9') << i;
      EXPECT_EQ(out[24], '\0');
      for (int g = 0; g < 8; ++g) {
        EXPECT_LE(std::stoi(std::string(out + 3 * g, 3)), 255) << "group " << g;
      }
      EXPECT_EQ(std::string(out + 25, 15), std::string(15, 'x'));
    }
  }
}

TEST(HsEncoder, OnlyTheFirstEightCharactersCountAndShortOnesAreSpaceFilled) {
  const struct {
    const char* a;
    const char* b;
  } same[] = {
      {"abcdefgh", "abcdefghijk"}, {"abcdefgh", "abcdefgh\xff"}, {"", "        "},
      {"a", "a       "},           {"abc1234", "abc1234 "},      {"abc1234", "abc1234 tail"},
  };
  const Pair key = Keys[1];
  for (const auto& c : same) {
    EXPECT_EQ(Digits(key, c.a), Digits(key, c.b)) << '"' << c.a << "\" vs \"" << c.b << '"';
  }
  EXPECT_NE(Digits(key, "abcdefgh"), Digits(key, "abcdefgX"));
  // Only a space equals the fill; a tab in the same place must count as a character of its own.
  EXPECT_NE(Digits(key, "abc"), Digits(key, "abc\t"));
}

TEST(HsEncoder, PasswordBytesEnterUnsignedLowByteFirst) {
  const struct {
    const char* password;
    std::uint32_t left;
    std::uint32_t right;
  } cases[] = {
      {"\xff", 0x202020FFu, 0x20202020u},
      {"\x80\x01\x02\x03\x84\x05\x06\xc7", 0x03020180u, 0xC7060584u},
      {"ABCDEFGH", 0x44434241u, 0x48474645u},
  };
  for (const auto& c : cases) {
    std::uint32_t first = 0;
    std::uint32_t second = 0;
    char out[25];
    {
      qx::HsSchedule schedule;
      qx::HsSetKey(schedule, Keys[1].first, Keys[1].second);
      qx::HsBlock(schedule, c.left, c.right, first, second);
      qx::HsEncodePassword(schedule, c.password, out);
    }
    char groups[25];
    for (int j = 0; j < 8; ++j) {
      const std::uint32_t half = j < 4 ? first : second;
      std::snprintf(groups + 3 * j, 4, "%03u",
                    static_cast<unsigned>((half >> (8 * (j % 4))) & 0xFFu));
    }
    EXPECT_EQ(std::string(out, 24), std::string(groups, 24)) << std::hex << c.left;
  }
}

TEST(HsEncoder, EveryKeyWordMattersAndTheirOrderToo) {
  const Pair base = {0x1f3a5c7e, 0x9b2d4e60};
  const std::string reference = Digits(base, "password");
  EXPECT_NE(Digits({base.second, base.first}, "password"), reference);
  for (unsigned bit : {0u, 7u, 16u, 31u}) {
    const std::uint32_t flip = 1u << bit;
    EXPECT_NE(Digits({base.first ^ flip, base.second}, "password"), reference) << "first " << bit;
    EXPECT_NE(Digits({base.first, base.second ^ flip}, "password"), reference) << "second " << bit;
  }
}

TEST(HsEncoder, SamePairAndPasswordGiveTheSameFormWhateverRanBefore) {
  // The model never touches the shared state, so this is the form without any earlier conversion.
  const std::string alone = HsModel(Keys[1]).Encode("secret");
  for (const Pair& before : Keys) {
    // Called only to leave another pair's tables behind in the shared state.
    Digits(before, "another");
    EXPECT_EQ(Digits(Keys[1], "secret"), alone) << std::hex << before.first;
  }
}

}  // namespace
