// The capacities the tool passes: enough for every call, and exactly enough
// where the header fixes the size from the length alone.
#include "core/capacity.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "QXEncodeCli.h"

namespace qxencode {
namespace {

const char kKey[] = "capacity-test-key";
constexpr std::int32_t kKeyLength = sizeof kKey - 1;

// Letters and digits, so that method 5 keeps every character.
std::string Plain(std::size_t n) {
  static const char kChars[] = "abcXYZ0123456789qrs";
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s += kChars[(i * 7 + n) % (sizeof kChars - 1)];
  return s;
}

std::int32_t I32(std::int64_t v) { return static_cast<std::int32_t>(v); }

std::vector<char> Buffer(std::int64_t capacity) {
  return std::vector<char>(static_cast<std::size_t>(capacity) + 1, '\0');
}

std::string Encoded(std::int32_t method, const std::string& plain) {
  const auto n = static_cast<std::int32_t>(plain.size());
  auto out = Buffer(EncodeNeed(method, n, n));
  const std::int32_t r = QXEncode(method, plain.c_str(), n, out.data(),
                                  I32(EncodeNeed(method, n, n)), kKey, kKeyLength);
  EXPECT_GE(r, 0) << method << " " << n;
  return std::string(out.data(), static_cast<std::size_t>(r < 0 ? 0 : r));
}

TEST(ToolCapacity, EncodingNeedsExactlyWhatIsComputed) {
  for (std::int32_t m : {MethodDes, MethodDigest, MethodAes, MethodBase64, MethodKeyedCbc}) {
    for (std::size_t len = 1; len <= 40; ++len) {
      const std::string p = Plain(len);
      const auto n = static_cast<std::int32_t>(len);
      const std::int64_t need = EncodeNeed(m, n, n);
      auto out = Buffer(need);
      EXPECT_GE(QXEncode(m, p.c_str(), n, out.data(), I32(need), kKey, kKeyLength), 0)
          << m << " " << n;
      EXPECT_EQ(QXEncode(m, p.c_str(), n, out.data(), I32(need - 1), kKey, kKeyLength), ResultError)
          << m << " " << n;
    }
  }
}

TEST(ToolCapacity, LetterBlocksNeedTheirLengthOrTheFixedTest) {
  for (std::size_t len = 0; len <= 41; ++len) {
    const std::string p = Plain(len);
    const auto n = static_cast<std::int32_t>(len);
    const std::int64_t need = EncodeNeed(MethodLetterBlock, n, n);
    auto out = Buffer(need);
    const std::int32_t r =
        QXEncode(MethodLetterBlock, p.c_str(), n, out.data(), I32(need), kKey, kKeyLength);
    ASSERT_GE(r, 0) << n;
    EXPECT_EQ(
        QXEncode(MethodLetterBlock, p.c_str(), n, out.data(), I32(need - 1), kKey, kKeyLength),
        ResultError)
        << n;
    const std::string letters(out.data(), static_cast<std::size_t>(r));
    const auto ln = static_cast<std::int32_t>(letters.size());
    const std::int64_t back = DecodeNeed(MethodLetterBlock, ln, ln);
    auto plain = Buffer(back);
    EXPECT_EQ(QXDecrypt(MethodLetterBlock, letters.c_str(), ln, plain.data(), I32(back), kKey,
                        kKeyLength),
              n);
  }
}

TEST(ToolCapacity, DecodingTextAndReEncodingFit) {
  const std::int32_t kReversible[] = {MethodDes, MethodAes, MethodBase64, MethodLetterBlock,
                                      MethodKeyedCbc};
  for (std::size_t len = 0; len <= 40; ++len) {
    const std::string p = Plain(len);
    const auto n = static_cast<std::int32_t>(len);
    for (std::int32_t from : kReversible) {
      const std::string stored = Encoded(from, p);
      // The library refuses to decode the empty Base64 text, whatever the room.
      if (from == MethodBase64 && stored.empty()) continue;
      const auto sn = static_cast<std::int32_t>(stored.size());
      // Every target, the one-way digest and the Hs form included.
      for (std::int32_t to = MethodDes; to <= MethodKeyedCbc; ++to) {
        const std::int64_t need = ReEncodeNeed(from, to, sn, sn);
        auto out = Buffer(need);
        EXPECT_GE(QXReEncode(stored.c_str(), sn, out.data(), I32(need), from, kKey, kKeyLength, to,
                             kKey, kKeyLength),
                  0)
            << from << " -> " << to << " n=" << n;
      }
      const std::int64_t hs = HsNeed(from, sn, sn);
      auto out = Buffer(hs);
      EXPECT_GE(QX2HsReEncode(stored.c_str(), sn, out.data(), I32(hs), from, kKey, kKeyLength), 0)
          << from << " n=" << n;
    }
    for (std::int32_t m : {MethodDes, MethodAes, MethodBase64, MethodLetterBlock}) {
      const std::int64_t need = EncryptTextNeed(m, n, n);
      auto text = Buffer(need);
      const std::int32_t t =
          QXEncryptText(m, p.c_str(), n, text.data(), I32(need), kKey, kKeyLength);
      ASSERT_GE(t, 0) << m << " " << n;
      const std::int64_t back = DecryptTextNeed(m, t, t);
      auto plain = Buffer(back);
      EXPECT_EQ(QXDecryptText(m, text.data(), t, plain.data(), I32(back), kKey, kKeyLength), n)
          << m << " " << n;
    }
  }
}

}  // namespace
}  // namespace qxencode
