// The letter-block routines against a model that follows the cells one by
// one, and the properties the scheme promises: which letters a character can
// reach, how decoding skips zero bytes, short last groups and lower case.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "codec/letter_block.h"
#include "settings/settings.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes ModelBlockKey(const std::string& key) {
  Bytes k(10);
  const std::size_t given = std::min<std::size_t>(std::strlen(key.c_str()), 10);
  for (std::size_t j = 0; j < 10; ++j) {
    k[j] = j < given ? static_cast<std::uint8_t>(key[j]) : qx::LetterKeyFill[j - given];
  }
  return k;
}

// x XOR y for block position i, the neighbours being taken from w.
std::uint8_t ModelNeighbours(std::size_t i, const Bytes& w) {
  if (i < 2) return static_cast<std::uint8_t>(qx::LetterSeeds[2 * i] ^ qx::LetterSeeds[2 * i + 1]);
  const std::uint8_t x = i - 1 < w.size() ? w[i - 1] : 0;
  const std::uint8_t y = i - 2 < w.size() ? w[i - 2] : 0;
  return static_cast<std::uint8_t>(x ^ y);
}

std::string ModelEncodeGroup(const std::string& chunk, const std::string& key) {
  const std::size_t m = chunk.size();
  const Bytes k = ModelBlockKey(key);
  Bytes b(10);
  for (std::size_t j = 0; j + m < 10; ++j) b[j] = qx::LetterTextFill[9 - m - j];
  for (std::size_t r = 0; r < m; ++r) b[10 - m + r] = static_cast<std::uint8_t>(chunk[r]);
  int a[80], c[80];
  for (std::size_t i = 0; i < 10; ++i) {
    const unsigned v = b[i] ^ k[i] ^ ModelNeighbours(i, b);
    for (int r = 0; r < 8; ++r) a[8 * i + static_cast<std::size_t>(r)] = (v >> (7 - r)) & 1;
  }
  for (int i = 0; i < 16; ++i) {
    for (int j = 0; j < 5; ++j) c[5 * i + j] = a[16 * j + i];
  }
  std::string letters;
  for (int g = 0; g < 20; ++g) {
    letters +=
        static_cast<char>(65 + 8 * c[4 * g] + 4 * c[4 * g + 1] + 2 * c[4 * g + 2] + c[4 * g + 3]);
  }
  return letters;
}

// The kept characters of a group of up to 20 letters.
std::string ModelDecodeGroup(const std::string& group, const std::string& key) {
  const Bytes k = ModelBlockKey(key);
  int x[80], a[80];
  for (std::size_t g = 0; g < 20; ++g) {
    const int code = g < group.size() ? static_cast<std::uint8_t>(group[g]) : 0;
    const int value = ((code - 65) % 16 + 16) % 16;
    for (std::size_t r = 0; r < 4; ++r) x[4 * g + r] = (value >> (3 - r)) & 1;
  }
  for (int i = 0; i < 16; ++i) {
    for (int j = 0; j < 5; ++j) a[16 * j + i] = x[5 * i + j];
  }
  Bytes w;
  for (std::size_t i = 0; i < 10; ++i) {
    unsigned b = 0;
    for (std::size_t r = 0; r < 8; ++r) b = b << 1 | static_cast<unsigned>(a[8 * i + r]);
    const auto ch = static_cast<std::uint8_t>(b ^ k[i] ^ ModelNeighbours(i, w));
    if (ch != 0) w.push_back(ch);
  }
  std::string kept;
  for (std::uint8_t ch : w) {
    if ((ch >= '0' && ch <= '9') || (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z')) {
      kept += static_cast<char>(ch);
    }
  }
  return kept;
}

std::string RandomBytes(std::mt19937& rng, std::size_t n) {
  std::uniform_int_distribution<int> byte(1, 255);
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s += static_cast<char>(byte(rng));
  return s;
}

std::string RandomKey(std::mt19937& rng) {
  return RandomBytes(rng, std::uniform_int_distribution<std::size_t>(0, 14)(rng));
}

std::string EncodeGroup(const std::string& chunk, const std::string& key) {
  std::string out(24, '\x5a');
  qx::LetterEncodeGroup(chunk.data(), chunk.size(), key.c_str(), &out[0]);
  EXPECT_EQ(out.substr(20), std::string(1, '\0') + "\x5a\x5a\x5a") << "20 letters and a NUL";
  return out.substr(0, 20);
}

// The kept characters, checking that each is followed by a NUL and that
// nothing after the last NUL was written.
std::string DecodeGroup(const std::string& group, const std::string& key) {
  std::string out(12, '\x5a');
  const std::size_t kept = qx::LetterDecodeGroup(group.c_str(), key.c_str(), &out[0]);
  EXPECT_LE(kept, 10u);
  if (kept == 0) {
    EXPECT_EQ(out, std::string(12, '\x5a')) << "a group that keeps nothing writes nothing";
    return "";
  }
  EXPECT_EQ(out[kept], '\0');
  EXPECT_EQ(out.substr(kept + 1), std::string(11 - kept, '\x5a'));
  EXPECT_EQ(qx::LetterDecodeGroup(group.c_str(), key.c_str(), nullptr), kept) << "dry run";
  return out.substr(0, kept);
}

TEST(LetterBlock, GroupsMatchTheCellModel) {
  std::mt19937 rng(5);
  for (int round = 0; round < 400; ++round) {
    const std::string key = RandomKey(rng);
    for (std::size_t m = 1; m <= 10; ++m) {
      const std::string chunk = RandomBytes(rng, m);
      const std::string letters = EncodeGroup(chunk, key);
      ASSERT_EQ(letters, ModelEncodeGroup(chunk, key)) << "m " << m << " round " << round;
      EXPECT_EQ(DecodeGroup(letters, key), ModelDecodeGroup(letters, key));
    }
  }
}

// Decoding also reads texts it did not make: wrong keys, lower case, other
// characters, short groups. Random groups also decode to zero bytes now and
// then, which exercises the shifted neighbours.
TEST(LetterBlock, DecodingAnyTextMatchesTheCellModel) {
  std::mt19937 rng(55);
  const std::string alphabet = "ABCDEFGHIJKLMNOPabcdefghijklmnopQRZqrz09 ~\x7f\x80\xc1\xff";
  std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
  for (int round = 0; round < 5000; ++round) {
    const std::size_t length = round % 4 == 0 ? static_cast<std::size_t>(round % 21) : 20;
    std::string group;
    for (std::size_t g = 0; g < length; ++g) group += alphabet[pick(rng)];
    const std::string key = RandomKey(rng);
    ASSERT_EQ(DecodeGroup(group, key), ModelDecodeGroup(group, key)) << group;
  }
}

// A zero byte decoded at some position is left out of W, so that the later
// positions read shifted neighbours. Under the key that made it the result
// depends on the chunk alone: key and seeds cancel.
TEST(LetterBlock, DecodedZeroBytesShiftTheNeighbours) {
  struct Case {
    std::string chunk;
    std::string kept;
  };
  const Case cases[] = {
      {std::string("ab\0cdefghi", 10), "abcdal"},
      {std::string("\0bcdefghij", 10), "bcdgh"},
      {std::string("abcdefghi\0", 10), "abcdefghi"},
      {std::string("a\0\0defghij", 10), "adgdifk"},
  };
  std::mt19937 rng(7);
  for (const Case& c : cases) {
    for (int round = 0; round < 8; ++round) {
      const std::string key = RandomKey(rng);
      EXPECT_EQ(DecodeGroup(EncodeGroup(c.chunk, key), key), c.kept) << c.kept;
    }
  }
}

// The first character enters cipher bytes 0 and 2, the last only byte 9.
TEST(LetterBlock, ACharacterReachesOnlyItsLetters) {
  struct Case {
    std::size_t position;
    std::string reach;  // 'x' where a letter may change
  };
  const Case cases[] = {{0, "xxxxxxxxxx.........."}, {9, "...........xxxx.xxxx"}};
  std::mt19937 rng(9);
  for (const Case& c : cases) {
    std::vector<bool> changed(20, false);
    for (int round = 0; round < 300; ++round) {
      const std::string key = RandomKey(rng);
      std::string chunk = RandomBytes(rng, 10);
      const std::string before = EncodeGroup(chunk, key);
      const std::string other = RandomBytes(rng, 1);
      if (other[0] == chunk[c.position]) continue;
      chunk[c.position] = other[0];
      const std::string after = EncodeGroup(chunk, key);
      EXPECT_NE(after, before);
      for (std::size_t g = 0; g < 20; ++g) {
        if (after[g] == before[g]) continue;
        changed[g] = true;
        EXPECT_EQ(c.reach[g], 'x') << "position " << c.position << " changed letter " << g;
      }
    }
    for (std::size_t g = 0; g < 20; ++g) {
      EXPECT_EQ(changed[g], c.reach[g] == 'x') << "position " << c.position << " letter " << g;
    }
  }
}

std::string Encode(const std::string& text, const std::string& key) {
  std::string out(static_cast<std::size_t>(qx::LetterEncodedSize(text.c_str())), '\0');
  qx::LetterEncode(text.c_str(), key.c_str(), &out[0]);
  return out.substr(0, out.size() - 1);
}

std::string Decode(const char* letters, const std::string& key) {
  std::string out(static_cast<std::size_t>(qx::LetterDecodedSize(letters, key.c_str())), '\0');
  qx::LetterDecode(letters, key.c_str(), &out[0]);
  return std::string(out.c_str());
}

// Every missing letter of a short last group counts as "P" (15), and the
// bytes after the input's NUL are never read.
TEST(LetterBlock, AShortLastGroupReadsMissingLettersAsFifteen) {
  std::mt19937 rng(11);
  const std::string key = "short";
  const std::string full = Encode("abcdefghij0123456789", key);
  for (std::size_t cut = 21; cut < 40; ++cut) {
    std::string padded = full.substr(0, cut) + std::string(40 - cut, 'P');
    // The letter text alone in a heap block of its exact size, where the
    // address sanitizer sees any read past the NUL.
    std::unique_ptr<char[]> exact(new char[cut + 1]);
    std::memcpy(exact.get(), full.data(), cut);
    exact[cut] = '\0';
    EXPECT_EQ(Decode(exact.get(), key), Decode(padded.c_str(), key)) << cut;
    std::string trailing = full.substr(0, cut) + '\0' + RandomBytes(rng, 30);
    EXPECT_EQ(Decode(trailing.c_str(), key), Decode(padded.c_str(), key)) << cut;
  }
}

TEST(LetterBlock, LowerCaseLettersDecodeAsCapitals) {
  std::mt19937 rng(13);
  const std::string text = "Mixed0Case9Text4with5Digits";
  for (int round = 0; round < 20; ++round) {
    const std::string key = RandomKey(rng);
    std::string letters = Encode(text, key);
    for (char& ch : letters) {
      if (rng() % 2 == 0) ch = static_cast<char>(ch - 'A' + 'a');
    }
    EXPECT_EQ(Decode(letters.c_str(), key), text) << letters;
  }
}

}  // namespace
