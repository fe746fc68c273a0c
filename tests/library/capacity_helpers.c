/*
 * The header's size helpers against the library's refusals, in C99 as a host
 * compiles them: each call succeeds with the helper's capacity and, where
 * the helper is exact, is refused with one byte less.
 */
#include <QXEncodeCli.h>
#include <stdio.h>
#include <string.h>

enum { Room = 256 };

typedef int32_t (*Fn)(int32_t, const char*, int32_t, char*, int32_t, const char*, int32_t);

static int failures = 0;
static int checks = 0;

static const char Key[] = "capacity-key";
static const char Plain[] = "Passw0rd42XyzAbcDef98765QrstUvwPassw0rd42XyzAbcDef98765Qrst";

/* One call with `capacity` on a copy of the Room bytes at input, which
   QXDecryptText may write. */
static int32_t Call(int text, Fn fn, int32_t method, const char* input, int32_t n,
                    int64_t capacity) {
  char in[Room];
  char out[Room];
  memcpy(in, input, sizeof in);
  if (text) return QXDecryptText(method, in, n, out, (int32_t)capacity, Key, (int32_t)strlen(Key));
  return fn(method, in, n, out, (int32_t)capacity, Key, (int32_t)strlen(Key));
}

/* exact: the call needs exactly `capacity`; otherwise it only fits in it. */
static void Check(const char* name, int text, Fn fn, int32_t method, const char* input, int32_t n,
                  int64_t capacity, int exact) {
  ++checks;
  if (capacity < 0 || capacity > Room) {
    printf("FAIL %s method %d n=%d: helper gave %lld\n", name, (int)method, (int)n,
           (long long)capacity);
    ++failures;
    return;
  }
  if (Call(text, fn, method, input, n, capacity) < 0) {
    printf("FAIL %s method %d n=%d: refused with the helper's %lld\n", name, (int)method, (int)n,
           (long long)capacity);
    ++failures;
  }
  if (exact && Call(text, fn, method, input, n, capacity - 1) != ResultError) {
    printf("FAIL %s method %d n=%d: accepted with one byte under %lld\n", name, (int)method, (int)n,
           (long long)capacity);
    ++failures;
  }
}

/* The first n characters of Plain and a NUL (method 5 reads the text up to
   it). Method 6 reads input[0] even for n = 0, and pads what it reads. */
static void Input(int32_t method, int32_t n, char* in) {
  memset(in, 0, Room);
  memcpy(in, Plain, (size_t)n);
  if (method == MethodKeyedCbc && n == 0) in[0] = Plain[0];
}

/* What the call produces from Input, as the next call's input. */
static int32_t Made(Fn fn, int32_t method, int32_t n, char* out) {
  char in[Room];
  Input(method, n, in);
  memset(out, 0, Room);
  return fn(method, in, n, out, Room, Key, (int32_t)strlen(Key));
}

int main(void) {
  static const int32_t Methods[] = {MethodDes,    MethodDigest,      MethodAes,
                                    MethodBase64, MethodLetterBlock, MethodKeyedCbc};
  static const int32_t Reversible[] = {MethodDes, MethodAes, MethodBase64, MethodLetterBlock};
  char made[Room];
  char plain[Room];
  size_t i;
  int32_t n;

  for (n = 0; n <= 50; ++n) {
    for (i = 0; i < sizeof Methods / sizeof Methods[0]; ++i) {
      const int32_t m = Methods[i];
      int32_t r;
      Input(m, n, plain);
      Check("QXEncode", 0, QXEncode, m, plain, n, QXEncodeCapacity(m, n), 1);
      if (m == MethodDigest) continue;
      r = Made(QXEncode, m, n, made);
      if (r < 0) {
        printf("FAIL QXEncode method %d n=%d gave %d\n", (int)m, (int)n, (int)r);
        ++failures;
        continue;
      }
      /* Base64 of the empty text is refused whatever the room. */
      if (r == 0 && (m == MethodBase64 || m == MethodKeyedCbc)) continue;
      /* Decoding is exact for Base64 without padding (n a multiple of 3),
         for method 6 when its ciphertext is (48 bytes: 33 to 47 bytes of
         plaintext), for method 5 when every group keeps 10 characters. */
      {
        int exact = m == MethodDes || m == MethodAes || (m == MethodBase64 && n % 3 == 0) ||
                    (m == MethodKeyedCbc && n >= 32 && n < 48) ||
                    (m == MethodLetterBlock && n % 10 == 0);
        if (m != MethodKeyedCbc) {
          Check("QXDecrypt", 0, QXDecrypt, m, made, r, QXDecodeCapacity(m, r), exact);
        }
        /* QXReEncode to method 4 decodes with the same capacity test first. */
        ++checks;
        {
          char out[Room];
          const int64_t cap = QXReEncodeCapacity(m, MethodBase64, r);
          const int32_t e = QXReEncode(made, r, out, (int32_t)cap, m, Key, (int32_t)strlen(Key),
                                       MethodBase64, NULL, 0);
          if (cap > Room || e < 0) {
            printf("FAIL QXReEncode %d>4 n=%d: %d with the helper's %lld\n", (int)m, (int)n, (int)e,
                   (long long)cap);
            ++failures;
          }
        }
        ++checks;
        {
          char out[Room];
          const int64_t cap = QXHsCapacity(m, r);
          const int32_t e = QX2HsReEncode(made, r, out, (int32_t)cap, m, Key, (int32_t)strlen(Key));
          if (cap > Room || e < 0) {
            printf("FAIL QX2HsReEncode %d n=%d: %d with the helper's %lld\n", (int)m, (int)n,
                   (int)e, (long long)cap);
            ++failures;
          }
        }
      }
    }
    for (i = 0; i < sizeof Reversible / sizeof Reversible[0]; ++i) {
      const int32_t m = Reversible[i];
      int32_t r;
      Input(m, n, plain);
      Check("QXEncrypt", 0, QXEncrypt, m, plain, n, QXEncodeCapacity(m, n), 1);
      Check("QXEncryptText", 0, QXEncryptText, m, plain, n, QXEncryptTextCapacity(m, n), 1);
      r = Made(QXEncryptText, m, n, made);
      if (r < 0) {
        printf("FAIL QXEncryptText method %d n=%d gave %d\n", (int)m, (int)n, (int)r);
        ++failures;
        continue;
      }
      /* The text pair of methods 1 and 3 decodes exactly 3n/4 bytes; Base64
         and method 5 as QXDecrypt; the empty text needs its NUL. */
      Check("QXDecryptText", 1, NULL, m, made, r, QXDecryptTextCapacity(m, r),
            m == MethodDes || m == MethodAes || r == 0 || (m == MethodBase64 && n % 3 == 0) ||
                (m == MethodLetterBlock && n % 10 == 0));
    }
  }

  /* Every re-encoding between the methods, from a value made of 30 bytes. */
  for (i = 0; i < sizeof Methods / sizeof Methods[0]; ++i) {
    size_t j;
    const int32_t from = Methods[i];
    int32_t r;
    if (from == MethodDigest) continue;
    r = Made(QXEncode, from, 30, made);
    for (j = 0; j < sizeof Methods / sizeof Methods[0]; ++j) {
      char out[Room];
      const int32_t to = Methods[j];
      const int64_t cap = QXReEncodeCapacity(from, to, r);
      int32_t e;
      ++checks;
      e = QXReEncode(made, r, out, (int32_t)cap, from, Key, (int32_t)strlen(Key), to, Key,
                     (int32_t)strlen(Key));
      if (cap > Room || e < 0) {
        printf("FAIL QXReEncode %d>%d: %d with the helper's %lld\n", (int)from, (int)to, (int)e,
               (long long)cap);
        ++failures;
      }
    }
  }

  /* The fixed sizes, and the functions a method is not offered by. */
  ++checks;
  if (QX_DIGEST_BYTES != 16 || QX_HS_FORM_BYTES != 25 || QXEncodeCapacity(7, 10) != 0 ||
      QXEncryptTextCapacity(MethodKeyedCbc, 10) != 0 || QXDecodeCapacity(MethodDigest, 10) != 0) {
    printf("FAIL fixed sizes or methods not offered\n");
    ++failures;
  }
  {
    char out[Room];
    ++checks;
    if (QX2HsReEncode("YWJj", 4, out, QX_HS_FORM_BYTES - 1, MethodBase64, NULL, 0) != ResultError) {
      printf("FAIL QX2HsReEncode accepted %d bytes\n", QX_HS_FORM_BYTES - 1);
      ++failures;
    }
  }

  /* The ends of the domain: every helper is defined for any int64_t, never
     negative; below 0 it gives what it gives for 0, above INT32_MAX what it
     gives for INT32_MAX (built with the sanitizers, an overflow aborts). */
  {
    static const int64_t Low[] = {INT64_MIN, INT32_MIN, -1};
    static const int64_t High[] = {(int64_t)INT32_MAX + 1, (int64_t)UINT32_MAX, INT64_MAX};
    static const int32_t Codes[] = {MethodDes,         MethodDigest,   MethodAes, MethodBase64,
                                    MethodLetterBlock, MethodKeyedCbc, 0,         7};
    size_t c, k;
    for (c = 0; c < sizeof Codes / sizeof Codes[0]; ++c) {
      const int32_t m = Codes[c];
      for (k = 0; k < 3; ++k) {
        int64_t at[2];
        int64_t edge[2];
        int side;
        at[0] = Low[k];
        at[1] = High[k];
        edge[0] = 0;
        edge[1] = INT32_MAX;
        for (side = 0; side < 2; ++side) {
          const int64_t len = at[side];
          const int64_t e = edge[side];
          const int64_t got[7] = {QXEncodeCapacity(m, len),      QXDecodedMax(m, len),
                                  QXDecodeCapacity(m, len),      QXEncryptTextCapacity(m, len),
                                  QXDecryptTextCapacity(m, len), QXReEncodeCapacity(m, m, len),
                                  QXHsCapacity(m, len)};
          const int64_t want[7] = {QXEncodeCapacity(m, e),      QXDecodedMax(m, e),
                                   QXDecodeCapacity(m, e),      QXEncryptTextCapacity(m, e),
                                   QXDecryptTextCapacity(m, e), QXReEncodeCapacity(m, m, e),
                                   QXHsCapacity(m, e)};
          int h;
          for (h = 0; h < 7; ++h) {
            ++checks;
            if (got[h] < 0 || got[h] != want[h]) {
              printf("FAIL helper %d method %d n=%lld: %lld, for %lld %lld\n", h, (int)m,
                     (long long)len, (long long)got[h], (long long)e, (long long)want[h]);
              ++failures;
            }
          }
        }
      }
    }
    /* The largest results, worked out by hand. */
    ++checks;
    if (QXBase64TextBytes(INT32_MAX) != 2863311533LL ||
        QXEncodeCapacity(MethodLetterBlock, INT32_MAX) != 4294967301LL ||
        QXDecodeCapacity(MethodBase64, INT32_MAX) != 1610612736LL ||
        QXDecodeCapacity(MethodLetterBlock, INT32_MAX) != 1073741831LL ||
        QXEncodeCapacity(MethodKeyedCbc, 0) != 25 || QXBase64TextBytes(-5) != 1) {
      printf("FAIL the helpers' values at the ends\n");
      ++failures;
    }
  }

  printf("%d checks, %d failed\n", checks, failures);
  return failures == 0 ? 0 : 1;
}
