#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "codec/base64.h"

namespace {

using qx::Base64Decode;
using qx::Base64DecodedCount;
using qx::Base64Encode;

const std::uint8_t* Bytes(const char* s) { return reinterpret_cast<const std::uint8_t*>(s); }

std::string Encode(const std::string& in) {
  std::vector<std::uint8_t> out(4 * ((in.size() + 2) / 3) + 1, 0xEE);
  const std::int32_t r =
      Base64Encode(Bytes(in.data()), static_cast<std::int32_t>(in.size()), out.data());
  EXPECT_EQ(out[static_cast<std::size_t>(r)], 0) << "text must end in a NUL";
  return std::string(reinterpret_cast<const char*>(out.data()), static_cast<std::size_t>(r));
}

// Decodes into a sentinel-filled buffer; returns the count and the bytes
// including the NUL that must follow them.
std::int32_t Decode(const std::string& text, std::string& bytes) {
  std::vector<std::uint8_t> out(text.size() + 4, 0xEE);
  const std::int32_t r =
      Base64Decode(Bytes(text.data()), static_cast<std::int32_t>(text.size()), out.data());
  if (r >= 0) {
    EXPECT_EQ(out[static_cast<std::size_t>(r)], 0);
    for (std::size_t i = static_cast<std::size_t>(r) + 1; i < out.size(); ++i) {
      EXPECT_EQ(out[i], 0xEE) << "wrote past count + 1, at " << i;
    }
    bytes.assign(reinterpret_cast<const char*>(out.data()), static_cast<std::size_t>(r));
  } else {
    for (std::uint8_t b : out) EXPECT_EQ(b, 0xEE) << "refusal wrote";
  }
  EXPECT_EQ(r, Base64DecodedCount(Bytes(text.data()), static_cast<std::int32_t>(text.size())));
  return r;
}

// RFC 4648 section 10.
struct Vector {
  const char* plain;
  const char* text;
};
const Vector Rfc4648[] = {{"", ""},
                          {"f", "Zg=="},
                          {"fo", "Zm8="},
                          {"foo", "Zm9v"},
                          {"foob", "Zm9vYg=="},
                          {"fooba", "Zm9vYmE="},
                          {"foobar", "Zm9vYmFy"}};

TEST(Base64, Rfc4648VectorsBothWays) {
  for (const Vector& v : Rfc4648) {
    EXPECT_EQ(Encode(v.plain), v.text);
    if (*v.text == 0) continue;
    std::string bytes;
    EXPECT_EQ(Decode(v.text, bytes), static_cast<std::int32_t>(std::strlen(v.plain)));
    EXPECT_EQ(bytes, v.plain);
  }
}

TEST(Base64, HighBytesEncodeUnsigned) {
  EXPECT_EQ(Encode(std::string("\xff\xfe\x80", 3)), "//6A");
  EXPECT_EQ(Encode(std::string("\x00\x00", 2)), "AAA=");
}

TEST(Base64, NegativeEncodeLengthActsAsZero) {
  std::uint8_t out[4] = {0xEE, 0xEE, 0xEE, 0xEE};
  EXPECT_EQ(Base64Encode(Bytes("abc"), -5, out), 0);
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(out[1], 0xEE);
}

TEST(Base64, DecodeRefusesUnusableLengths) {
  std::string bytes;
  for (const char* text : {"", "Zm9", "Zm9vY", "Zm9vYm"}) EXPECT_EQ(Decode(text, bytes), -1);
  std::uint8_t out[4] = {0xEE, 0xEE, 0xEE, 0xEE};
  EXPECT_EQ(Base64Decode(Bytes("Zm9v"), -4, out), -1);
  EXPECT_EQ(out[0], 0xEE);
}

// Text that is not well formed decodes by fixed rules instead of failing.
TEST(Base64, LenientDecoding) {
  struct Case {
    std::string text;
    std::string bytes;
  };
  const Case cases[] = {
      {"====", std::string(1, '\0')},
      // "=" at the first or second place counts as 0.
      {"Q===", std::string(1, static_cast<char>(16 << 2))},
      // Two steps: "QU" gives one byte and stops at the first "="; the second
      // step reads "==QU" as 0,0,16,20 and gives three bytes.
      {"QU==QUJD", std::string("\x41\x00\x04\x14", 4)},
      // Outside the alphabet counts as 0, like "A".
      {"Zm 9", std::string("\x66\x60\x3d", 3)},
      {"-_\xff"
       "A",
       std::string(3, '\0')},
      // A NUL inside the text does not end it.
      {std::string("Zm\0v", 4), std::string("\x66\x60\x2f", 3)},
  };
  for (const Case& c : cases) {
    std::string bytes;
    EXPECT_EQ(Decode(c.text, bytes), static_cast<std::int32_t>(c.bytes.size())) << c.text;
    EXPECT_EQ(bytes, c.bytes) << c.text;
  }
}

// The lenient rules step by step, written from their description: the
// decoder must agree wherever the pads stand, whole groups before them or
// not, and whatever the length.
std::string ModelDecode(const std::string& text) {
  static const std::string Alphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  auto v = [](char c) {
    const std::size_t at = Alphabet.find(c);
    return at == std::string::npos ? 0u : static_cast<unsigned>(at);
  };
  std::string out;
  std::size_t p = 0;
  for (std::size_t step = 0; step < text.size() / 4; ++step) {
    const char* c = text.data() + p;
    out += static_cast<char>((v(c[0]) << 2 | v(c[1]) >> 4) & 0xff);
    if (c[2] == '=') {
      p += 2;
      continue;
    }
    out += static_cast<char>(((v(c[1]) & 15) << 4 | v(c[2]) >> 2) & 0xff);
    if (c[3] == '=') {
      p += 3;
      continue;
    }
    out += static_cast<char>(((v(c[2]) & 3) << 6 | v(c[3])) & 0xff);
    p += 4;
  }
  return out;
}

TEST(Base64, DecodingFollowsTheStepRulesWhereverThePadsStand) {
  std::mt19937 rng(4648);
  const std::string chars = "QUJDZm9v+/==-\xff";
  for (std::size_t length = 4; length <= 72; length += 4) {
    // One pad at each place, then random mixes.
    for (std::size_t at = 0; at < length; ++at) {
      std::string text(length, 'Q');
      for (char& c : text) c = "QUJDZm9v"[rng() % 8];
      text[at] = '=';
      std::string bytes;
      EXPECT_EQ(Decode(text, bytes), static_cast<std::int32_t>(ModelDecode(text).size())) << text;
      EXPECT_EQ(bytes, ModelDecode(text)) << text;
    }
    for (int round = 0; round < 20; ++round) {
      std::string text(length, 'Q');
      for (char& c : text) c = chars[rng() % chars.size()];
      std::string bytes;
      EXPECT_EQ(Decode(text, bytes), static_cast<std::int32_t>(ModelDecode(text).size())) << text;
      EXPECT_EQ(bytes, ModelDecode(text)) << text;
    }
  }
}

TEST(Base64, UnpaddedTextWritesCountPlusOne) {
  std::string bytes;
  EXPECT_EQ(Decode("Zm9vYmFy", bytes), 6);  // and the NUL at 6, checked in Decode
}

}  // namespace
