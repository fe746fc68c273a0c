// 32 threads call all eight exports with every method at once, each call
// compared with the answer the same call gave alone: result, every output
// byte, and the input that QXDecryptText decodes in place. A thread that
// received another call's bytes, or state that two calls shared, shows up as
// a difference (and, under the thread sanitizer, as a race). The amount of
// work is fixed by counts, not by time.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "QXEncodeCli.h"

namespace {

enum class Kind { Encode, Encrypt, Decrypt, EncryptText, DecryptText, ReEncode, Hs, HsExt };

struct Case {
  Kind kind;
  std::int32_t method;
  std::int32_t toMethod;  // QXReEncode only
  std::string input;
  std::string key;
  std::int32_t keyLength;
  std::int32_t capacity;
  std::uint32_t hsKey[2];  // QX2HsReEncodeExt only
};

struct Answer {
  std::int32_t result;
  std::string output;
  std::string inputAfter;

  bool operator==(const Answer& o) const {
    return result == o.result && output == o.output && inputAfter == o.inputAfter;
  }
};

Answer Call(const Case& c) {
  std::string input = c.input;  // QXDecryptText writes its input
  std::string output(static_cast<std::size_t>(c.capacity), '\xA5');
  const std::int32_t n = static_cast<std::int32_t>(input.size());
  char* in = &input[0];
  char* out = &output[0];
  const char* key = c.key.c_str();
  std::int32_t r = ResultError;
  switch (c.kind) {
    case Kind::Encode:
      r = QXEncode(c.method, in, n, out, c.capacity, key, c.keyLength);
      break;
    case Kind::Encrypt:
      r = QXEncrypt(c.method, in, n, out, c.capacity, key, c.keyLength);
      break;
    case Kind::Decrypt:
      r = QXDecrypt(c.method, in, n, out, c.capacity, key, c.keyLength);
      break;
    case Kind::EncryptText:
      r = QXEncryptText(c.method, in, n, out, c.capacity, key, c.keyLength);
      break;
    case Kind::DecryptText:
      r = QXDecryptText(c.method, in, n, out, c.capacity, key, c.keyLength);
      break;
    case Kind::ReEncode:
      r = QXReEncode(in, n, out, c.capacity, c.method, key, c.keyLength, c.toMethod, key,
                     c.keyLength);
      break;
    case Kind::Hs:
      r = QX2HsReEncode(in, n, out, c.capacity, c.method, key, c.keyLength);
      break;
    case Kind::HsExt:
      r = QX2HsReEncodeExt(in, n, out, c.capacity, c.method, key, c.keyLength, c.hsKey);
      break;
  }
  return {r, output, input};
}

// Every kind with every method, on stored forms made by lone calls, under
// keys and Hs pairs that differ from case to case.
std::vector<Case> MakeCases() {
  const std::string plains[] = {"", "Ab1", "password12", "Sixteen1Letters2",
                                "ThirtyThreeCharactersLongPasswd99"};
  const std::string keys[] = {"k", "a-key-of-exactly-thirty-two-byte", "secret"};
  std::vector<Case> cases;
  std::uint32_t salt = 0x9e3779b9u;
  for (std::int32_t method = 0; method <= 7; ++method) {
    for (std::size_t p = 0; p < 5; ++p) {
      const std::string& key = keys[(p + static_cast<std::size_t>(method)) % 3];
      const std::int32_t keyLength = static_cast<std::int32_t>(key.size());
      const std::int32_t roomy = 256;
      // One capacity in five is too small for most forms, so refusals run too.
      const std::int32_t capacity = p == 2 ? 12 : roomy;
      Case encrypt = {Kind::Encrypt, method, 0, plains[p], key, keyLength, roomy, {0, 0}};
      Case encryptText = encrypt;
      encryptText.kind = Kind::EncryptText;
      Case encode = encrypt;
      encode.kind = Kind::Encode;
      encode.capacity = capacity;
      // Forms to decode; where encoding gives nothing, the plaintext itself.
      Case roomyEncode = encode;
      roomyEncode.capacity = roomy;
      const Answer stored = Call(roomyEncode);
      const Answer storedText = Call(encryptText);
      const std::string form =
          stored.result > 0 ? stored.output.substr(0, static_cast<std::size_t>(stored.result))
                            : plains[p];
      const std::string text =
          storedText.result > 0
              ? storedText.output.substr(0, static_cast<std::size_t>(storedText.result))
              : plains[p];

      cases.push_back(encode);
      cases.push_back(encrypt);
      cases.push_back(encryptText);
      cases.push_back({Kind::Decrypt, method, 0, form, key, keyLength, capacity, {0, 0}});
      cases.push_back({Kind::DecryptText, method, 0, text, key, keyLength, roomy, {0, 0}});
      cases.push_back(
          {Kind::ReEncode, method, (method % 6) + 1, form, key, keyLength, capacity, {0, 0}});
      cases.push_back({Kind::Hs, method, 0, form, key, keyLength, p == 4 ? 24 : 40, {0, 0}});
      salt = salt * 1664525u + 1013904223u;
      cases.push_back(
          {Kind::HsExt, method, 0, form, key, keyLength, 40, {salt, salt ^ 0x5a5a5a5au}});
    }
  }
  return cases;
}

TEST(StressConcurrency, ThirtyTwoThreadsOnAllExportsGetTheLoneAnswers) {
  const std::vector<Case> cases = MakeCases();
  std::vector<Answer> lone;
  for (const Case& c : cases) lone.push_back(Call(c));
  int succeeded = 0;
  for (const Answer& a : lone) succeeded += a.result >= 0 ? 1 : 0;
  // The work is real: most calls produce something, some are refused.
  EXPECT_GT(succeeded, static_cast<int>(cases.size()) / 2);
  EXPECT_LT(succeeded, static_cast<int>(cases.size()));

  constexpr int Threads = 32;
  constexpr int Rounds = 3;
  std::atomic<int> waiting{Threads};
  std::atomic<int> mismatches{0};
  std::atomic<long> calls{0};
  std::mutex firstLock;
  std::string first;
  std::vector<std::thread> threads;
  for (int t = 0; t < Threads; ++t) {
    threads.emplace_back([&, t] {
      waiting.fetch_sub(1);
      while (waiting.load() > 0) std::this_thread::yield();
      // Each thread walks the cases from its own starting point and stride,
      // so that different kinds meet at every moment.
      const std::size_t count = cases.size();
      const std::size_t start = static_cast<std::size_t>(t) * 37;
      const std::size_t stride = 2 * static_cast<std::size_t>(t) + 1;
      for (int round = 0; round < Rounds; ++round) {
        for (std::size_t k = 0; k < count; ++k) {
          const std::size_t i = (start + k * stride) % count;
          const Answer got = Call(cases[i]);
          calls.fetch_add(1);
          if (!(got == lone[i])) {
            if (mismatches.fetch_add(1) == 0) {
              const std::lock_guard<std::mutex> hold(firstLock);
              first = "case " + std::to_string(i) + " (kind " +
                      std::to_string(static_cast<int>(cases[i].kind)) + ", method " +
                      std::to_string(cases[i].method) + "): result " + std::to_string(got.result) +
                      " where alone " + std::to_string(lone[i].result) +
                      (got.result == lone[i].result ? ", other bytes" : "");
            }
          }
        }
      }
    });
  }
  for (std::thread& th : threads) th.join();

  EXPECT_EQ(calls.load(), static_cast<long>(Threads) * Rounds * static_cast<long>(cases.size()));
  EXPECT_EQ(mismatches.load(), 0) << "first: " << first;
}

}  // namespace
