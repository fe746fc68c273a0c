// Calls the library directly, one line at a time and with ample buffers, so
// that the tool's output can be compared with what a plain host gets.
//
//   qxencode_reference encode METHOD           plaintext lines -> hex of QXEncode
//   qxencode_reference reencode FROM TO        hex lines -> QXReEncode, text or hex
//
// Keys come from the variables QX_KEY and QX_TO_KEY.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "QXEncodeCli.h"

namespace {

std::string Hex(const char* p, std::size_t n) {
  static const char kDigits[] = "0123456789abcdef";
  std::string s;
  for (std::size_t i = 0; i < n; ++i) {
    const auto b = static_cast<unsigned char>(p[i]);
    s += kDigits[b >> 4];
    s += kDigits[b & 15];
  }
  return s;
}

std::string Unhex(const std::string& s) {
  std::string out;
  for (std::size_t i = 0; i + 1 < s.size(); i += 2) {
    out += static_cast<char>(std::stoi(s.substr(i, 2), nullptr, 16));
  }
  return out;
}

bool RawForm(int method) { return method >= 1 && method <= 3; }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s encode METHOD | reencode FROM TO\n", argv[0]);
    return 64;
  }
  const std::string mode = argv[1];
  const char* key = std::getenv("QX_KEY");
  const char* toKey = std::getenv("QX_TO_KEY");
  const auto keyLength = static_cast<std::int32_t>(key ? std::strlen(key) : 0);
  const auto toKeyLength = static_cast<std::int32_t>(toKey ? std::strlen(toKey) : 0);
  std::string line;
  std::vector<char> out;
  while (std::getline(std::cin, line)) {
    std::int32_t r = 0;
    int method = 0;
    if (mode == "encode") {
      method = std::atoi(argv[2]);
      out.assign(4 * line.size() + 64, '\0');
      r = QXEncode(method, line.c_str(), static_cast<std::int32_t>(line.size()), out.data(),
                   static_cast<std::int32_t>(out.size()), key, keyLength);
    } else if (mode == "reencode" && argc > 3) {
      const int from = std::atoi(argv[2]);
      method = std::atoi(argv[3]);
      const std::string in = RawForm(from) ? Unhex(line) : line;
      out.assign(4 * in.size() + 64, '\0');
      r = QXReEncode(in.c_str(), static_cast<std::int32_t>(in.size()), out.data(),
                     static_cast<std::int32_t>(out.size()), from, key, keyLength, method, toKey,
                     toKeyLength);
    } else {
      std::fprintf(stderr, "unknown mode %s\n", mode.c_str());
      return 64;
    }
    if (r < 0) {
      std::fprintf(stderr, "result %d\n", r);
      return 1;
    }
    const auto n = static_cast<std::size_t>(r);
    std::cout << (RawForm(method) ? Hex(out.data(), n) : std::string(out.data(), n)) << '\n';
  }
  return 0;
}
