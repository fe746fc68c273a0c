// The registry of forms: one row each, read by the command line (names,
// which need a key, which decode, which travel in --format), by the
// conversion path and by the databases' records.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "forms/form.h"

namespace qxencode {

// The row of a name (any case), or of a method's code typed as a digit;
// null for anything else.
const FormRow* FindForm(std::string_view text);

// The row of one of the library's method codes; null for another number.
const FormRow* FormOfMethod(std::int32_t method);

// "des", ..., "cbc" for 1 to 6; "unknown" for anything else.
const char* MethodName(std::int32_t method);

// "des (1), digest (2), ..., cbc (6), hs, argon2id", the forms that pass
// the filter, for messages and help.
std::string FormList(bool (*keep)(const FormRow&));
bool AnyForm(const FormRow&);
bool LibraryMethod(const FormRow&);
bool Decodes(const FormRow&);

// The table printed by `qxencode methods`.
std::string FormTable();

std::unique_ptr<Form> MakeForm(const FormRow& row, const FormSetup& setup);

}  // namespace qxencode
