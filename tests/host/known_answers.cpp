// Prints the known-answer lines through the exports as a linked host calls
// them. Built natively, its output is what the Windows hosts must reproduce;
// built for Windows, it links the DLL's import library.
#include <cstdio>

#ifdef _WIN32
#  include <fcntl.h>
#  include <io.h>
#endif

#include "known_answer_calls.h"

int main() {
#ifdef _WIN32
  // The lines are compared byte for byte: no CR before each LF.
  _setmode(_fileno(stdout), _O_BINARY);
#endif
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
