// The six methods, one row each (rows/): what the dispatcher must check, the
// capacity a caller can work out from the input length, the exact byte count
// the routine will write (found before writing), the routines themselves,
// the key and input bytes they read, and the stack they leave to scrub.
//
// The rows are constants that run_call.h takes as template arguments, so the
// checks, counts and routine of one call compile and inline together. A
// seventh method is one row header and one entry in Methods.
#pragma once

#include <cstddef>
#include <cstdint>

#include "api/method_row.h"
#include "api/rows/aes.h"
#include "api/rows/base64.h"
#include "api/rows/des.h"
#include "api/rows/digest.h"
#include "api/rows/keyed_cbc.h"
#include "api/rows/letter_block.h"

namespace qx {

template <const MethodRow&... Rows>
struct MethodList {};

// Every method, in code order.
using Methods = MethodList<Des, Digest, Aes, Base64, LetterBlock, KeyedCbc>;

template <const MethodRow&... Rows>
constexpr const MethodRow* RowIn(MethodList<Rows...>, std::int32_t method) {
  const MethodRow* const rows[] = {&Rows...};
  for (const MethodRow* row : rows) {
    if (row->code == method) return row;
  }
  return nullptr;
}

// The row of a method code, or null for an unknown method: for the checks
// that look at a call before it is dispatched.
constexpr const MethodRow* RowOf(std::int32_t method) { return RowIn(Methods{}, method); }

template <const MethodRow&... Rows>
constexpr bool CodesDistinct(MethodList<Rows...>) {
  return ((RowOf(Rows.code) == &Rows) && ...);
}
static_assert(CodesDistinct(Methods{}), "two rows share a method code");

// The deepest scrub any row asks for: what a call that may run any two
// methods scrubs.
template <const MethodRow&... Rows>
constexpr std::size_t DeepestScrub(MethodList<Rows...>) {
  const std::size_t depths[] = {Rows.scrubBytes...};
  std::size_t most = 0;
  for (std::size_t depth : depths) most = depth > most ? depth : most;
  return most;
}

}  // namespace qx
