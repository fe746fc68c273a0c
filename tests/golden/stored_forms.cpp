// Prints the stored-form lines through the exports as a linked host calls
// them (tests/golden/stored_form_calls.h). Its output is compared with
// tests/golden/stored_forms.txt; after a deliberate change of stored forms,
// regenerate that file with this program and review the diff.
#include <cstdio>

#ifdef _WIN32
#  include <fcntl.h>
#  include <io.h>
#endif

#include "stored_form_calls.h"

int main() {
#ifdef _WIN32
  // The lines are compared byte for byte: no CR before each LF.
  _setmode(_fileno(stdout), _O_BINARY);
#endif
  qxgolden::Exports qx;
  qx.encode = &QXEncode;
  qx.encrypt = &QXEncrypt;
  qx.decrypt = &QXDecrypt;
  qx.encryptText = &QXEncryptText;
  qx.decryptText = &QXDecryptText;
  qx.reEncode = &QXReEncode;
  qx.hs = &QX2HsReEncode;
  qx.hsExt = &QX2HsReEncodeExt;
  const std::string lines = qxgolden::RunStoredForms(qx);
  std::fwrite(lines.data(), 1, lines.size(), stdout);
  return std::fflush(stdout) == 0 ? 0 : 1;
}
