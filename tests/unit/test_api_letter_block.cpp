// Method 5 through the exports: round trips at the exact capacity, the bytes
// written when decoding drops characters, the fixed capacity tests and the
// arguments the method ignores.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "QXEncodeCli.h"
#include "api/dispatch.h"
#include "api_test_support.h"

namespace {

using qxtest::Buffer;
using qxtest::Len;

using qxtest::Export;

// Hands QXDecryptText a private writable copy, so the const text of the caller is never passed as
// writable, and gives it the signature the Decoders table needs. The copy ends at the first NUL of
// the input. The input must not be null, because a std::string is built from it before the export
// is called.
int32_t QXCALL DecryptTextCopy(int32_t m, const char* in, int32_t n, char* out, int32_t cap,
                               const char* key, int32_t keyLength) {
  std::string copy(in);
  const int32_t r = QXDecryptText(m, &copy[0], n, out, cap, key, keyLength);
  EXPECT_EQ(copy, in) << "method 5 leaves its input alone";
  return r;
}

const Export Encoders[] = {QXEncode, QXEncrypt, QXEncryptText};
// NullPointersAreRefused picks entry 1 by index, so reordering this table changes which function
// gets a null input there. Entry 2 must not be given one.
const Export Decoders[] = {qxtest::Decode, QXDecrypt, DecryptTextCopy};

// The alphabet must not be empty: size() - 1 would wrap round to a huge upper bound and the index
// would run off the string.
std::string RandomText(std::mt19937& rng, std::size_t n, const std::string& alphabet) {
  std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s += alphabet[pick(rng)];
  return s;
}

const std::string Alnum = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

// Key bytes run from 1 to 255 because keys are passed through c_str(), where a NUL would end them
// early. Lengths 0 to 14 cover the empty key, keys shorter than ten characters and keys whose last
// characters have no effect. The distribution is over int since the standard does not allow it
// over char.
std::string RandomKey(std::mt19937& rng) {
  std::uniform_int_distribution<int> byte(1, 255);
  std::string key(std::uniform_int_distribution<std::size_t>(0, 14)(rng), '\0');
  for (char& ch : key) ch = static_cast<char>(byte(rng));
  return key;
}

// Each call gets exactly the room it writes in; one byte less is refused
// untouched wherever the fixed test (20 or 10) still passes.
TEST(ApiLetterBlock, LettersAndDigitsRoundTripAtTheExactCapacity) {
  std::mt19937 rng(21);
  for (std::size_t length = 0; length <= 45; ++length) {
    for (int round = 0; round < 6; ++round) {
      const std::string text = RandomText(rng, length, Alnum);
      const std::string key = RandomKey(rng);
      const Export encode = Encoders[round % 3];
      // Adding the length shifts the pairing, so three consecutive lengths bring every encoder
      // together with every decoder. At length 0 round 0 pairs entry 0 with entry 0, at length 1
      // with entry 1.
      const Export decode = Decoders[(static_cast<std::size_t>(round) + length) % 3];
      // Each started group of ten characters becomes twenty letters: length 0 gives 0, length 10
      // gives 20 * (19 / 10) = 20, and length 11 gives 40.
      const std::size_t letters = 20 * ((length + 9) / 10);

      // The fixed minimum of 20 decides only for the empty text, which writes just a NUL. From
      // length 1 on the letters and their NUL decide: 21, then 41 from length 11.
      const int32_t encodeRoom = std::max<int32_t>(20, static_cast<int32_t>(letters + 1));
      if (encodeRoom > 20) {
        Buffer small(static_cast<std::size_t>(encodeRoom - 1));
        EXPECT_EQ(encode(MethodLetterBlock, text.c_str(), Len(text), small.data(), small.capacity(),
                         key.c_str(), Len(key)),
                  ResultError);
        EXPECT_TRUE(small.untouchedFrom(0));
      }
      Buffer enc(static_cast<std::size_t>(encodeRoom));
      ASSERT_EQ(encode(MethodLetterBlock, text.c_str(), Len(text), enc.data(), enc.capacity(),
                       key.c_str(), Len(key)),
                static_cast<int32_t>(letters));
      const std::string stored = enc.head(letters);
      // Sixteen different letters can carry four bits each, which fits twenty letters for ten
      // bytes.
      EXPECT_EQ(stored.find_first_not_of("ABCDEFGHIJKLMNOP"), std::string::npos) << stored;
      EXPECT_EQ(enc.bytes[letters], '\0');
      EXPECT_TRUE(enc.untouchedFrom(letters + 1));

      // The need follows the real text length, not whole groups: length 11 takes 12 bytes although
      // its 40 letters hold two groups of ten. Up to length 9 the minimum of 10 decides, so the
      // one-byte-less check starts at length 10.
      const int32_t decodeRoom = std::max<int32_t>(10, static_cast<int32_t>(length + 1));
      if (decodeRoom > 10) {
        Buffer small(static_cast<std::size_t>(decodeRoom - 1));
        EXPECT_EQ(decode(MethodLetterBlock, stored.c_str(), Len(stored), small.data(),
                         small.capacity(), key.c_str(), Len(key)),
                  ResultError);
        EXPECT_TRUE(small.untouchedFrom(0));
      }
      Buffer dec(static_cast<std::size_t>(decodeRoom));
      ASSERT_EQ(decode(MethodLetterBlock, stored.c_str(), Len(stored), dec.data(), dec.capacity(),
                       key.c_str(), Len(key)),
                Len(text));
      EXPECT_EQ(dec.head(length + 1), text + '\0');
      EXPECT_TRUE(dec.untouchedFrom(length + 1));
    }
  }
}

// Decoding keeps only letters and digits, and each group writes into its own
// 10-byte slot. "." marks a byte left as it was.
TEST(ApiLetterBlock, DroppedCharactersAndTheBytesWritten) {
  struct Case {
    std::string text;
    // The count stops at the first NUL, so it can be smaller than what was written. In
    // "abc-defghijklmnopqrstu" the first group loses its dash and leaves a NUL at byte 9: the
    // result is 9, though characters follow up to byte 21.
    int32_t result;
    // "~" marks a NUL. For "a-b-c-d-e-jklmnopqrs" the first group writes five letters and a NUL at
    // byte 5, bytes 6 to 9 stay as they were, and the second group starts at byte 10 regardless.
    std::string written;
  };
  const Case cases[] = {
      {"abc-defghi", 9, "abcdefghi~"},
      {"abcdefghijklm n", 14, "abcdefghijklmn~"},
      {"abc-defghijklmnopqrstu", 9, "abcdefghi~jklmnopqrstu~"},
      {"a-b-c-d-e-jklmnopqrs", 5, "abcde~....jklmnopqrs~"},
      {"abcdefghij!!!!!!!!!!xyz", 10, "abcdefghij~.........xyz~"},
      {"abcdefghij!!!", 10, "abcdefghij~"},
      {"!!!", 0, "~"},
      {"", 0, "~"},
  };
  const std::string key = "a key";
  for (const Case& c : cases) {
    Buffer enc(80);
    const int32_t letters =
        QXEncrypt(MethodLetterBlock, c.text.c_str(), 0, enc.data(), enc.capacity(), key.c_str(), 0);
    // Must stop the test here: a negative result cast to size_t below would ask for a huge head.
    ASSERT_GE(letters, 0);
    const std::string stored = enc.head(static_cast<std::size_t>(letters));
    const std::size_t size = c.written.size();
    // Room is needed up to the last byte written, not for the returned count: the third case
    // returns 9 but needs 23 bytes, and 22 are refused.
    const int32_t room = std::max<int32_t>(10, static_cast<int32_t>(size));
    for (const Export decode : Decoders) {
      if (room > 10) {
        Buffer small(static_cast<std::size_t>(room - 1));
        EXPECT_EQ(decode(MethodLetterBlock, stored.c_str(), 0, small.data(), small.capacity(),
                         key.c_str(), 0),
                  ResultError)
            << c.text;
        EXPECT_TRUE(small.untouchedFrom(0));
      }
      // Four bytes more than the capacity passed in, so a write beyond that capacity lands in the
      // buffer and is seen by the untouchedFrom check below.
      Buffer dec(static_cast<std::size_t>(room) + 4);
      EXPECT_EQ(decode(MethodLetterBlock, stored.c_str(), 0, dec.data(), room, key.c_str(), 0),
                c.result)
          << c.text;
      for (std::size_t i = 0; i < size; ++i) {
        const char want = c.written[i] == '~'   ? '\0'
                          : c.written[i] == '.' ? qxtest::Sentinel
                                                : c.written[i];
        EXPECT_EQ(dec.bytes[i], want) << c.text << " byte " << i;
      }
      EXPECT_TRUE(dec.untouchedFrom(size)) << c.text;
    }
  }
}

// The tests a caller can work out are 20 and 10 bytes, whatever the text.
TEST(ApiLetterBlock, FixedCapacityTests) {
  // The empty text would write only its NUL, yet 19 and 9 bytes are still refused, so the fixed
  // tests do not depend on how much is written.
  for (const std::string& text : {std::string(), std::string("a")}) {
    for (const Export encode : Encoders) {
      Buffer out(19);
      EXPECT_EQ(encode(MethodLetterBlock, text.c_str(), Len(text), out.data(), 19, "k", 1),
                ResultError);
      EXPECT_TRUE(out.untouchedFrom(0));
    }
    for (const Export decode : Decoders) {
      Buffer out(9);
      EXPECT_EQ(decode(MethodLetterBlock, text.c_str(), Len(text), out.data(), 9, "k", 1),
                ResultError);
      EXPECT_TRUE(out.untouchedFrom(0));
    }
  }
  for (const Export encode : Encoders) {
    Buffer out(20);
    EXPECT_EQ(encode(MethodLetterBlock, "", 0, out.data(), 20, "k", 1), 0);
    EXPECT_EQ(out.bytes[0], '\0');
    EXPECT_TRUE(out.untouchedFrom(1));
    EXPECT_EQ(encode(MethodLetterBlock, "a", 1, out.data(), 20, "k", 1), ResultError)
        << "20 letters and the NUL need 21";
  }
  for (const Export decode : Decoders) {
    Buffer out(10);
    EXPECT_EQ(decode(MethodLetterBlock, "", 0, out.data(), 10, "k", 1), 0);
    EXPECT_EQ(out.bytes[0], '\0');
    EXPECT_TRUE(out.untouchedFrom(1));
  }
}

// The texts are measured up to their NUL: inputLength only has to be
// non-negative, and keyLength is not looked at.
TEST(ApiLetterBlock, LengthsAreIgnoredExceptForTheirSign) {
  const char* text = "Password123";
  const char* key = "k3y";
  // The reference result, made with the true lengths: eleven characters fill two groups, hence 40
  // letters.
  Buffer want(64);
  ASSERT_EQ(QXEncrypt(MethodLetterBlock, text, 11, want.data(), want.capacity(), key, 3), 40);
  const std::string stored = want.head(40);
  for (int32_t n : {0, 1, 10, 12, 1000, std::numeric_limits<int32_t>::max()}) {
    for (int32_t keyLength : {-7, 0, 3, 500}) {
      Buffer out(64);
      EXPECT_EQ(QXEncode(MethodLetterBlock, text, n, out.data(), out.capacity(), key, keyLength),
                40);
      // Compares all 64 bytes, including the untouched ones after the NUL, so a stray length may
      // change neither the text nor the extent of the writes.
      EXPECT_EQ(out.bytes, want.bytes);
      Buffer dec(16);
      EXPECT_EQ(QXDecrypt(MethodLetterBlock, stored.c_str(), n, dec.data(), dec.capacity(), key,
                          keyLength),
                11);
      EXPECT_EQ(dec.head(12), std::string(text) + '\0');
    }
  }
  for (int32_t n : {-1, std::numeric_limits<int32_t>::min()}) {
    Buffer out(64);
    EXPECT_EQ(QXEncrypt(MethodLetterBlock, text, n, out.data(), out.capacity(), key, 3),
              ResultError);
    EXPECT_EQ(QXDecrypt(MethodLetterBlock, stored.c_str(), n, out.data(), out.capacity(), key, 3),
              ResultError);
    EXPECT_TRUE(out.untouchedFrom(0));
  }
}

TEST(ApiLetterBlock, NullPointersAreRefused) {
  Buffer out(64);
  for (const Export call : {Encoders[0], Encoders[1], Encoders[2], Decoders[1]}) {
    EXPECT_EQ(call(MethodLetterBlock, "abc", 3, out.data(), out.capacity(), nullptr, 0),
              ResultError);
    EXPECT_EQ(call(MethodLetterBlock, nullptr, 3, out.data(), out.capacity(), "k", 1), ResultError);
    EXPECT_EQ(call(MethodLetterBlock, "abc", 3, nullptr, 64, "k", 1), ResultError);
  }
  // Called directly because DecryptTextCopy cannot take a null input.
  EXPECT_EQ(QXDecryptText(MethodLetterBlock, nullptr, 0, out.data(), out.capacity(), "k", 1),
            ResultError);
  EXPECT_TRUE(out.untouchedFrom(0));
}

// Keys are read up to their 10th character; the 11th and later change
// nothing.
TEST(ApiLetterBlock, OnlyTheFirstTenKeyCharactersCount) {
  const char* text = "abcdefghijklmnop";
  // Sixteen characters span two groups, so the key is compared in its effect on more than one
  // group. The nine-character key is the control: without it, a limit of nine characters would
  // pass as well.
  Buffer ten(64), longer(64), nine(64);
  ASSERT_EQ(QXEncode(MethodLetterBlock, text, 16, ten.data(), 64, "0123456789", 10), 40);
  ASSERT_EQ(QXEncode(MethodLetterBlock, text, 16, longer.data(), 64, "0123456789xyz", 13), 40);
  ASSERT_EQ(QXEncode(MethodLetterBlock, text, 16, nine.data(), 64, "012345678", 9), 40);
  EXPECT_EQ(longer.bytes, ten.bytes);
  EXPECT_NE(nine.bytes, ten.bytes);
}

// Each thread has its own generator, buffers and result slot, so the exports are the only thing
// they share. The results vector gets its full size before the first thread starts and is never
// resized, which keeps the references valid without a lock.
TEST(ApiLetterBlockConcurrency, ThreadsEncodeAndDecodeIndependently) {
  constexpr int Threads = 8;
  std::vector<std::string> results(Threads);
  std::vector<std::thread> threads;
  for (int t = 0; t < Threads; ++t) {
    threads.emplace_back([t, &results] {
      std::mt19937 rng(static_cast<unsigned>(100 + t));
      std::string& log = results[static_cast<std::size_t>(t)];
      for (int round = 0; round < 200; ++round) {
        const std::string text = RandomText(rng, 1 + rng() % 30, Alnum);
        const std::string key = RandomKey(rng);
        // Texts have at most 30 characters, so encoding needs at most 60 letters and a NUL, and
        // decoding at most 31 bytes.
        char enc[64], dec[40];
        const int32_t n =
            QXEncrypt(MethodLetterBlock, text.c_str(), 0, enc, sizeof enc, key.c_str(), 0);
        const int32_t m = QXDecrypt(MethodLetterBlock, enc, n, dec, sizeof dec, key.c_str(), 0);
        // The sign is tested first because dec is uninitialised after a refusal and must not be
        // read as a string. A failed encoding ends here too: its negative result is passed on as
        // the input length, which decoding refuses.
        if (m < 0 || std::string(dec) != text) log += text + " ";
      }
    });
  }
  // All threads must be joined before the logs are read below.
  for (std::thread& thread : threads) thread.join();
  for (const std::string& log : results) EXPECT_EQ(log, "");
}

}  // namespace
