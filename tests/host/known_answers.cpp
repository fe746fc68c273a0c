// Prints the known-answer lines through the library's exports as linked in;
// built natively, its output is what the Windows host must reproduce.
#include <cstdio>

#include "known_answer_calls.h"

int main() {
  qxhost::Exports qx;
  qx.encode = &QXEncode;
  qx.encrypt = &QXEncrypt;
  qx.decrypt = &QXDecrypt;
  qx.encryptText = &QXEncryptText;
  qx.decryptText = &QXDecryptText;
  qx.reEncode = &QXReEncode;
  qx.hs = &QX2HsReEncode;
  qx.hsExt = &QX2HsReEncodeExt;
  const std::string lines = qxhost::RunKnownAnswers(qx);
  std::fwrite(lines.data(), 1, lines.size(), stdout);
  return std::fflush(stdout) == 0 ? 0 : 1;
}
