#include "forms/registry.h"

#include <cctype>

#include "QXEncodeCli.h"

namespace qxencode {

// Each form's factory, defined in the form's own file.
std::unique_ptr<Form> LibraryForm(const FormRow& row, const FormSetup& setup);
std::unique_ptr<Form> HsForm(const FormRow& row, const FormSetup& setup);
std::unique_ptr<Form> Argon2idForm(const FormRow& row, const FormSetup& setup);

namespace {

// Codes from QXEncodeCli.h; how each method treats its key and its plaintext
// as the library documents it: des reads 8 key bytes, aes 32 (its key size
// set by the first zero byte), letters the key text's first 10 characters,
// cbc every byte of a key of 32 or more and a shorter one as text; letters
// keeps only ASCII letters and digits, letters and cbc end a text at a NUL;
// des and aes decipher any buffer of any length, and encipher it back. The
// Hs form and Argon2id are one-way and take no key of this kind.
constexpr FormRow kForms[] = {
    // name, code, decodes, raw, key use, key bytes, text, keeps, canonical, pair, listing, make
    {"des", MethodDes, true, true, KeyUse::Bytes, 8, false, nullptr, true, true,
     "ciphertext as long as the plaintext, raw bytes (--format)", LibraryForm},
    {"digest", MethodDigest, false, true, KeyUse::None, 0, false, nullptr, false, false,
     "16-byte digest, raw bytes (--format); cannot be decoded", LibraryForm},
    {"aes", MethodAes, true, true, KeyUse::AesBytes, 32, false, nullptr, true, true,
     "ciphertext as long as the plaintext, raw bytes (--format)", LibraryForm},
    {"base64", MethodBase64, true, false, KeyUse::None, 0, false, nullptr, false, true,
     "Base64 text", LibraryForm},
    {"letters", MethodLetterBlock, true, false, KeyUse::Text, 10, true,
     "keeps only letters and digits", false, true, "20 letters A to P per 10 characters",
     LibraryForm},
    {"cbc", MethodKeyedCbc, true, false, KeyUse::TextBelow, 32, true, nullptr, false, false,
     "Base64 text", LibraryForm},
    {"hs", 0, false, false, KeyUse::None, 0, false, nullptr, false, false,
     "24 digits; the Hs key pair is its own (--hs-key-env, --hs-key-file)", HsForm},
    {"argon2id", 0, false, false, KeyUse::None, 0, false, nullptr, false, false,
     "Argon2id string (libsodium); cannot be decoded", Argon2idForm},
};

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != static_cast<unsigned char>(b[i]))
      return false;
  }
  return true;
}

}  // namespace

const FormRow* FindForm(std::string_view text) {
  for (const FormRow& row : kForms) {
    if (SameIgnoringCase(text, row.name)) return &row;
    if (row.method != 0 && text.size() == 1 && text[0] == static_cast<char>('0' + row.method))
      return &row;
  }
  return nullptr;
}

const FormRow* FormOfMethod(std::int32_t method) {
  for (const FormRow& row : kForms) {
    if (row.method != 0 && row.method == method) return &row;
  }
  return nullptr;
}

const char* MethodName(std::int32_t method) {
  const FormRow* row = FormOfMethod(method);
  return row == nullptr ? "unknown" : row->name;
}

bool AnyForm(const FormRow&) { return true; }
bool LibraryMethod(const FormRow& row) { return row.method != 0; }
bool Decodes(const FormRow& row) { return row.decodes; }

std::string FormList(bool (*keep)(const FormRow&)) {
  std::string list;
  for (const FormRow& row : kForms) {
    if (!keep(row)) continue;
    if (!list.empty()) list += ", ";
    list += row.name;
    if (row.method != 0) list += " (" + std::to_string(row.method) + ")";
  }
  return list;
}

std::string FormTable() {
  std::string text = "method   code  key  value\n";
  for (const FormRow& row : kForms) {
    std::string line = row.name;
    line.resize(9, ' ');
    line += row.method == 0 ? "-" : std::to_string(row.method);
    line.resize(15, ' ');
    line += row.NeedsKey() ? "yes  " : "no   ";
    text += line + row.listing + "\n";
  }
  return text;
}

std::unique_ptr<Form> MakeForm(const FormRow& row, const FormSetup& setup) {
  return row.make(row, setup);
}

}  // namespace qxencode
