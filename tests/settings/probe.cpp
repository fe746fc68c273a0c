// Prints one line per call: a tag, whether the built-in values enter the
// result ("differ") or not ("same"), the result code and the output in hex.
// Built once per settings file; compare_probes.cmake compares the two runs.
#include <cstdio>
#include <cstring>
#include <string>

#include "QXEncodeCli.h"
#include "support/hex.h"

namespace {

// Runs a fixed series of calls with constant inputs and prints each outcome to standard output.
// Encode handles the plain QXEncode cases, while main chains Base64 output into the two Hs calls
// itself. The kind is only a printed label: nothing here checks it, and main returns 0 whatever
// the calls report.
void Print(const char* tag, const char* kind, int r, const char* out, int count) {
  std::printf("%s %s %d %s\n", tag, kind, r,
              qxtest::Hex(out, static_cast<std::size_t>(count)).c_str());
}

void Encode(const char* tag, const char* kind, int method, const std::string& in,
            const std::string& key) {
  char out[256] = {};
  const int r = QXEncode(method, in.data(), static_cast<int>(in.size()), out, sizeof out,
                         key.data(), static_cast<int>(key.size()));
  // A positive result is the byte count to show; zero or a negative code prints no hex, and never
  // reaches the cast to size_t in Print.
  Print(tag, kind, r, out, r > 0 ? r : 0);
}

}  // namespace

int main() {
  Encode("des-short-key", "differ", MethodDes, "password", "k");
  Encode("des-full-key", "same", MethodDes, "password", "8bytekey");
  Encode("digest", "differ", MethodDigest, "password", "");
  Encode("aes-short-key", "differ", MethodAes, "a password of 20 b", "k");
  Encode("base64", "same", MethodBase64, "password", "");
  Encode("letters-short-key", "differ", MethodLetterBlock, "abc123", "");
  Encode("letters-full-chunks", "differ", MethodLetterBlock, "abcdefghij", "0123456789");
  Encode("cbc-short-key", "differ", MethodKeyedCbc, "password", "short");
  Encode("cbc-long-key", "differ", MethodKeyedCbc, "password", "a key of thirty-two bytes or more");

  char stored[32] = {};
  // Eight bytes become 12 Base64 characters, and the zeroed array ends them for strlen below.
  QXEncode(MethodBase64, "password", 8, stored, sizeof stored, nullptr, 0);
  char hs[32] = {};
  int r = QX2HsReEncode(stored, static_cast<int>(std::strlen(stored)), hs, sizeof hs, MethodBase64,
                        nullptr, 0);
  // Prints 24 bytes whatever r is.
  Print("hs-default-key", "differ", r, hs, 24);
  const uint32_t pair[2] = {0x01020304u, 0x05060708u};
  // The same stored text again, now with the caller's two words, hence the label "same".
  r = QX2HsReEncodeExt(stored, static_cast<int>(std::strlen(stored)), hs, sizeof hs, MethodBase64,
                       nullptr, 0, pair);
  Print("hs-caller-key", "same", r, hs, 24);
  return 0;
}
