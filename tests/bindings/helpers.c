/* The header's size helpers as a table, one value a line, for methods -1 to
 * 8 (the unknown ones included) and lengths 0 to 70 and a few large and negative ones.
 * The bindings print the same table from their own ports of the helpers;
 * tests/bindings/bindings.bats compares them with this one. */
#include <inttypes.h>
#include <stdio.h>

#include "QXEncodeCli.h"

/* Past both ends of the helpers' domain too: they clamp to 0..INT32_MAX. */
static const int64_t Large[] = {1000, 2147483647, 4294967296, 1099511627776, -1, -1099511627776};

typedef int64_t (*Helper)(int32_t, int64_t);

int main(void) {
  int64_t lengths[71 + sizeof Large / sizeof Large[0]];
  const size_t count = sizeof lengths / sizeof lengths[0];
  for (size_t i = 0; i < count; ++i) lengths[i] = i < 71 ? (int64_t)i : Large[i - 71];

  const struct {
    const char* name;
    Helper helper;
  } single[] = {
      {"EncodeCapacity", QXEncodeCapacity},
      {"DecodedMax", QXDecodedMax},
      {"DecodeCapacity", QXDecodeCapacity},
      {"EncryptTextCapacity", QXEncryptTextCapacity},
      {"DecryptTextCapacity", QXDecryptTextCapacity},
      {"HsCapacity", QXHsCapacity},
  };
  for (size_t i = 0; i < count; ++i)
    printf("Base64TextBytes %" PRId64 " %" PRId64 "\n", lengths[i], QXBase64TextBytes(lengths[i]));
  for (size_t h = 0; h < sizeof single / sizeof single[0]; ++h)
    for (int32_t m = -1; m <= 8; ++m)
      for (size_t i = 0; i < count; ++i)
        printf("%s %" PRId32 " %" PRId64 " %" PRId64 "\n", single[h].name, m, lengths[i],
               single[h].helper(m, lengths[i]));
  for (int32_t from = -1; from <= 8; ++from)
    for (int32_t to = -1; to <= 8; ++to)
      for (size_t i = 0; i < count; ++i)
        printf("ReEncodeCapacity %" PRId32 " %" PRId32 " %" PRId64 " %" PRId64 "\n", from, to,
               lengths[i], QXReEncodeCapacity(from, to, lengths[i]));
  printf("DigestBytes %d\nHsFormBytes %d\n", QX_DIGEST_BYTES, QX_HS_FORM_BYTES);
  return 0;
}
