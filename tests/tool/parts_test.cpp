// The tool's own parts: method names, value forms, keys, progress figures.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/formats.h"
#include "core/keys.h"
#include "forms/registry.h"
#include "report/messages.h"
#include "report/progress.h"

namespace qxencode {
namespace {

// Built from pointer and length, so a zero byte inside a value stays in the comparison; the
// five-byte value of Base64AndRawRoundTrip starts with one.
std::string Text(const SecretBytes& b) { return std::string(b.data(), b.size()); }

// A method is found by its whole name in either case, or by its number written as one digit: a
// prefix ("de"), a longer word ("dess") and a leading zero ("01") are refused.
TEST(ToolMethods, NamesNumbersAndCase) {
  const struct {
    const char* text;
    std::int32_t method;  // 0: refused
  } kCases[] = {
      {"des", 1}, {"DIGEST", 2}, {"Aes", 3},  {"base64", 4}, {"letters", 5},
      {"cbc", 6}, {"1", 1},      {"6", 6},    {"0", 0},      {"7", 0},
      {"-1", 0},  {"", 0},       {"dess", 0}, {"de", 0},     {"01", 0},
  };
  for (const auto& c : kCases) {
    const FormRow* row = FindForm(c.text);
    // A null row counts as 0, so refusals and method numbers share one expected column.
    EXPECT_EQ(row == nullptr ? 0 : row->method, c.method) << c.text;
  }
  for (std::int32_t m = 1; m <= 6; ++m) EXPECT_EQ(FindForm(MethodName(m))->method, m);
}

TEST(ToolFormats, HexReadsEitherCaseAndWritesLower) {
  SecretBytes bytes;
  std::string why;
  ASSERT_TRUE(ReadRawForm(Format::Hex, "00fFa5", 6, bytes, why));
  ASSERT_EQ(bytes.size(), 3u);
  // Where char is signed, 0xff would widen to a negative number and not equal 0xffu; the cast
  // prevents that.
  EXPECT_EQ(static_cast<unsigned char>(bytes[1]), 0xffu);
  SecretBytes out;
  ASSERT_TRUE(AppendRawForm(Format::Hex, bytes.data(), bytes.size(), out));
  EXPECT_EQ(Text(out), "00ffa5");
  // bytes still holds the three bytes read above, so this also shows that reading an empty text
  // clears the result.
  ASSERT_TRUE(ReadRawForm(Format::Hex, "", 0, bytes, why));
  EXPECT_TRUE(bytes.empty());
}

TEST(ToolFormats, RefusesTextNotInTheForm) {
  // In "QR==", R stands for 17, binary 010001: its top two bits finish the byte 0x41 and the low
  // four, 0001, belong to no byte. "QQ==" is the one accepted spelling of that byte.
  const struct {
    Format format;
    const char* text;
    // A part the reason must contain. Characters are counted from 1, so the g of "0g" is character
    // 2.
    const char* why;
  } kCases[] = {
      {Format::Hex, "abc", "odd length"},
      {Format::Hex, "0g", "character 2"},
      {Format::Hex, " 0", "character 1"},
      {Format::Base64, "QQ", "Base64"},        // length not a multiple of 4
      {Format::Base64, "QR==", "Base64"},      // bits beyond the byte are set
      {Format::Base64, "Q===", "Base64"},      // a lone character
      {Format::Base64, "QQ==QQ==", "Base64"},  // padding inside
      {Format::Base64, "QU!D", "Base64"},      // outside the alphabet
  };
  for (const auto& c : kCases) {
    SecretBytes bytes;
    std::string why;
    EXPECT_FALSE(ReadRawForm(c.format, c.text, std::string(c.text).size(), bytes, why)) << c.text;
    EXPECT_NE(why.find(c.why), std::string::npos) << c.text << ": " << why;
  }
}

TEST(ToolFormats, Base64AndRawRoundTrip) {
  // Lengths 0 to 3 cover Base64 without padding, with two signs and with one. The last value needs
  // its length given, or it would end at its leading zero byte.
  const std::string kValues[] = {"", "A", "AB", "ABC", std::string("\0\xff\n,\"", 5)};
  for (const std::string& v : kValues) {
    for (Format f : {Format::Base64, Format::Raw}) {
      SecretBytes text, back;
      std::string why;
      ASSERT_TRUE(AppendRawForm(f, v.data(), v.size(), text));
      ASSERT_TRUE(ReadRawForm(f, text.data(), text.size(), back, why)) << why;
      EXPECT_EQ(Text(back), v);
    }
  }
  SecretBytes text;
  // ABC fills one group, QUJD; the lone D becomes RA and two padding signs.
  ASSERT_TRUE(AppendRawForm(Format::Base64, "ABCD", 4, text));
  EXPECT_EQ(Text(text), "QUJDRA==");
}

TEST(ToolKeys, HsKeyPairs) {
  const struct {
    const char* text;
    bool ok;
    // Compared only when ok is true; the zeros in refused rows are fillers.
    std::uint32_t first, second;
  } kCases[] = {
      {"1f3a5c7e:9b2d4e60", true, 0x1f3a5c7eu, 0x9b2d4e60u},
      {"0x1:0XFFFFFFFF", true, 1u, 0xffffffffu},
      {"1:2", true, 1u, 2u},
      {"123456789:1", false, 0, 0},  // nine digits
      {"1", false, 0, 0},
      {"1:", false, 0, 0},
      {":1", false, 0, 0},
      {"0x:1", false, 0, 0},
      {"1:2:3", false, 0, 0},
      {"1 :2", false, 0, 0},
  };
  for (const auto& c : kCases) {
    std::uint32_t words[2] = {0, 0};
    std::string why;
    EXPECT_EQ(ParseHsKey(c.text, words, why), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(words[0], c.first) << c.text;
      EXPECT_EQ(words[1], c.second) << c.text;
    }
  }
}

TEST(ToolKeys, FileLosesOneTrailingNewline) {
  const struct {
    std::string content, key;
  } kCases[] = {
      {"secret\n", "secret"},
      {"secret\r\n", "secret"},
      {"secret", "secret"},
      {"secret\n\n", "secret\n"},
      {std::string("a\0b\n", 4), std::string("a\0b", 3)},
  };
  const std::string path = ::testing::TempDir() + "qxencode_key_test";
  for (const auto& c : kCases) {
    // Binary mode keeps "\r\n" as written, and "w" empties the file the previous case left at this
    // path.
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(c.content.data(), 1, c.content.size(), f);
    // Closing flushes the buffered bytes, so LoadKey reads the whole content.
    std::fclose(f);
    KeySource source;
    source.file = path;
    Key key;
    std::string error;
    ASSERT_EQ(LoadKey(source, key, error), KeyStatus::Loaded) << error;
    // Compared by length, since the last key has a zero byte inside.
    EXPECT_EQ(std::string(key.data(), static_cast<std::size_t>(key.length)), c.key);
    EXPECT_EQ(key.data()[key.length], '\0');  // methods 5 and 6 may read it as text
  }
  std::remove(path.c_str());
}

// The option is named, never its value: a secret typed in its place would
// be shown.
TEST(ToolKeys, MissingSourcesNameTheOption) {
  Key key;
  std::string error;
  KeySource env;
  env.env = "QXENCODE_TEST_UNSET_VARIABLE";
  env.envOption = "--to-key-env";
  ::unsetenv(env.env.c_str());
  // Unset, as empty: the command line names no key.
  EXPECT_EQ(LoadKey(env, key, error), KeyStatus::Usage);
  // The whole message is compared, so the variable's name cannot appear in it either.
  EXPECT_EQ(error, "--to-key-env: the variable is not set");
  KeySource file;
  file.file = ::testing::TempDir() + "qxencode_no_such_key";
  // An unset variable is a usage error, but a file that cannot be opened is a failure.
  EXPECT_EQ(LoadKey(file, key, error), KeyStatus::Failed);
  EXPECT_EQ(error.find("--key-file: cannot open the file"), 0u) << error;
  EXPECT_EQ(error.find("qxencode_no_such_key"), std::string::npos) << error;
}

// A variable is unset once read, so one named for both keys of a
// conversion must give both; distinct sources give their own keys.
TEST(ToolKeys, PairReadsAVariableNamedTwiceOnce) {
  const auto text = [](const Key& k) {
    return std::string(k.data(), static_cast<std::size_t>(k.length));
  };
  KeySource from, to;
  from.env = to.env = "QXENCODE_TEST_PAIR_KEY";
  ::setenv(from.env.c_str(), "shared-key", 1);
  Key key, toKey;
  std::string error;
  ASSERT_EQ(LoadKeyPair(from, to, key, toKey, error), KeyStatus::Loaded) << error;
  EXPECT_EQ(text(key), "shared-key");
  EXPECT_EQ(text(toKey), "shared-key");
  EXPECT_EQ(std::getenv(from.env.c_str()), nullptr);

  // from still names the first variable, which the load above unset, so both are set anew.
  to.env = "QXENCODE_TEST_PAIR_TO_KEY";
  ::setenv(from.env.c_str(), "from-key", 1);
  ::setenv(to.env.c_str(), "to-key", 1);
  // New keys, so nothing left from the first load can satisfy the checks below.
  Key key2, toKey2;
  ASSERT_EQ(LoadKeyPair(from, to, key2, toKey2, error), KeyStatus::Loaded) << error;
  EXPECT_EQ(text(key2), "from-key");
  EXPECT_EQ(text(toKey2), "to-key");

  // Neither given: nothing is loaded, and that is no failure.
  Key none, toNone;
  EXPECT_EQ(LoadKeyPair(KeySource(), KeySource(), none, toNone, error), KeyStatus::Loaded);
  // present stays false, which tells a key not given from one that is loaded but empty.
  EXPECT_FALSE(none.present || toNone.present);
}

// Text from outside reaches the terminal without its control characters.
TEST(ToolMessages, PrintableEscapesControlsAndBadBytes) {
  EXPECT_EQ(Printable("users.pw"), "users.pw");
  EXPECT_EQ(Printable("caf\xc3\xa9"), "caf\xc3\xa9");  // UTF-8 stays
  // The literal is split because "\x07b" would be read as the single character 0x7b.
  EXPECT_EQ(Printable("a\x1b]0;owned\x07"
                      "b"),
            "a\\x1b]0;owned\\x07b");
  EXPECT_EQ(Printable("\r\n\t\x7f"), "\\x0d\\x0a\\x09\\x7f");
  // Well-formed UTF-8 for U+009B, yet escaped, because terminals may obey it as a control.
  EXPECT_EQ(Printable("\xc2\x9b"), "\\xc2\\x9b");  // C1 CSI
  // 0xff never occurs in UTF-8, and 0xc3 lacks the byte that must follow it.
  EXPECT_EQ(Printable("\xff\xc3"), "\\xff\\xc3");  // not UTF-8
  // The limit counts the characters kept; the dots come on top of it.
  EXPECT_EQ(Printable(std::string(10, 'x'), 4), "xxxx...");
}

TEST(ToolProgress, Figures) {
  // With no time elapsed there is no rate to divide out, so only the rows are shown.
  EXPECT_EQ(Progress::Line(0, 0, 0, 0), "0 rows");
  // 1234567 / 2 is 617283.5, and the fraction is dropped. A total of 0 gives no time left.
  EXPECT_EQ(Progress::Line(1234567, 2.0, 0, 0), "1,234,567 rows, 617,283 rows/s");
  // A quarter of the file in 10 s: 30 s left.
  EXPECT_EQ(Progress::Line(1000, 10.0, 250, 1000), "1,000 rows, 100 rows/s, 0:30 left");
  // 1000 rows in 3600 s round down to 0 rows/s, yet the time left is known: it follows from the
  // share of the file read, half in an hour, and not from the row rate.
  EXPECT_EQ(Progress::Line(1000, 3600.0, 1, 2), "1,000 rows, 0 rows/s, 1:00:00 left");
}

}  // namespace
}  // namespace qxencode
