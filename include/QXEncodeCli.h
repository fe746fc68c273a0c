/*
 * QXEncodeCli: turns short strings such as passwords into their stored forms
 * and back.
 *
 * Every function takes the caller's buffers with signed 32-bit lengths and
 * returns a signed 32-bit result: 0 or more is the count of bytes or
 * characters produced (a terminating NUL is never counted; the Hs
 * conversions count the decoded password instead), a negative value is a
 * failure code. No function writes more than `capacity` bytes at
 * `output`; a call whose output would not fit is refused with ResultError
 * before anything is written. Nothing is logged and no error state is kept.
 *
 * Overlapping buffers. A key may lie anywhere in the output: every routine
 * reads the whole key before it writes. An input may share bytes with the
 * output only where the call reads or copies it all first: method 2 and
 * method 6 for any overlap, methods 1 and 3 when input == output (the
 * documented in-place use; QXDecryptText then leaves the plaintext there,
 * followed by the NUL of the decoded text). A key may also be the input,
 * except for QXDecryptText with methods 1 and 3, which writes its input
 * before it reads the key. QXReEncode follows the rules of its decoding and
 * needs a toKey clear of the output; the Hs conversions clear the output
 * first, so their input, key and hsKey must lie clear of it. Every other
 * overlap is refused with ResultError before anything is written; a served
 * overlap gives exactly the result and bytes of separate buffers. For the
 * five single-method functions the output here means the bytes a call may
 * write: `capacity`, or fewer where the input bounds them (an input after
 * them is served; one that QXDecryptText decodes in place there ends as it
 * would alone).
 *
 * Secrets. Scratch copies are wiped before they are freed, and each export
 * that handles a key clears the stack its work used before it returns. No
 * key, key schedule or plaintext is kept between calls.
 *
 * Any number of threads may call the library at once, as long as no two
 * concurrent calls share a buffer that either of them writes. No call takes
 * a lock, so a process may fork while other threads are inside calls and the
 * child can go on calling.
 *
 * Text is bytes as given: nothing is converted between character encodings.
 * The same password in UTF-8 and in a Windows ANSI code page gives different
 * stored forms, which do not match each other; a host must fix one encoding
 * for every value it stores and keep to it.
 *
 * NUL-terminated arguments. Method 5 reads its input and its key, and
 * method 6 a key whose keyLength is below 32, as texts up to their first NUL,
 * whatever inputLength and keyLength say: the caller must end them with a
 * NUL inside the buffer. A byte array without one (a .NET byte[] from
 * Encoding.GetBytes, a Pascal string) makes the library read past its end,
 * and the result then depends on whatever memory follows: it may differ
 * from call to call.
 *
 * Keys. Methods 1, 3, 5 and 6 refuse a NULL key with ResultError; methods 2
 * and 4 ignore the key. Each keyed method reads only part of a key and
 * ignores the rest:
 *   method 1: the first min(keyLength, QX_DES_KEY_BYTES) bytes, zero bytes
 *     included; the bytes of a shorter key are completed from the built-in
 *     DES key. A keyLength of 0 (with a non-NULL key) selects the built-in
 *     key whole.
 *   method 3: the first min(keyLength, QX_AES_KEY_BYTES) bytes, completed
 *     from the built-in AES key; a keyLength of 0 selects the built-in key
 *     whole. A zero byte in the 32 shortens the AES key: a zero among the
 *     first 16 bytes gives AES-128 on bytes 0 to 15, among bytes 16 to 23
 *     AES-192, else AES-256 (text keys have none and always give AES-256).
 *   method 5: the key text up to its NUL or QX_LETTER_KEY_BYTES characters,
 *     whichever comes first, whatever keyLength says; a shorter text is
 *     completed with built-in characters, and the empty text ("") selects
 *     the built-in fill whole.
 *   method 6: with keyLength >= QX_KEYED_CBC_KEY_BYTES, all keyLength bytes;
 *     below that, the key is a text read up to its NUL (its length, not
 *     keyLength, counts): a text of 32 characters or more is used whole, a
 *     shorter one is stretched to 32 with built-in characters, the empty
 *     text included.
 *   the Hs conversions: hsKey[0] and hsKey[1]; NULL selects the built-in
 *     pair.
 *
 * What the stored forms protect. The forms are fixed, because existing
 * stores depend on them; these are their weaknesses, for a host to weigh:
 *   - Methods 1 and 3 XOR every message's last part block with one key
 *     stream, fixed by the key alone. One known password and its stored
 *     form therefore reveal, by XOR alone, every method 3 value shorter than
 *     16 bytes and every method 1 value shorter than 8 stored under the same
 *     key, and the tails of longer ones. Whole blocks are enciphered on
 *     their own, without chaining, so equal blocks show as equal ciphertext.
 *   - The built-in keys and the other built-in values are plain bytes in the
 *     library's binary: anyone with the binary has them.
 *   - DES keys have 56 bits (the low bit of each key byte is ignored).
 *   - A key shorter than its method reads is padded with built-in bytes, so
 *     only its own bytes are secret.
 *   - Method 6's key derivation is one digest, with no salt and no work
 *     factor, and its IV comes from the key alone: equal passwords under one
 *     key give equal texts.
 *   - Method 2 is a fast digest without salt or work factor, and the Hs form
 *     uses only the first 8 characters of a password: neither is a password
 *     hash in the modern sense.
 *   - Method 4 is an encoding: anyone can decode it. Method 5 XORs each
 *     character with a key character and its plain neighbours: one known
 *     text of 10 characters and its letters give, by XOR, all that decoding
 *     every other value under the same key needs.
 *
 * Calling convention: the C default (cdecl on 32-bit Windows) unless the
 * library was built with QXENCODE_STDCALL, in which case QXCALL is __stdcall.
 * QXEncodeCliConfig.h, generated by the build and installed beside this
 * header, records which, so a host defines nothing itself. Names are
 * undecorated in both cases.
 */
#ifndef QXENCODECLI_H
#define QXENCODECLI_H

#include <stdint.h>

#include "QXEncodeCliConfig.h"

#if defined(_WIN32)
#  if defined(QXENCODECLI_BUILDING)
#    define QXAPI __declspec(dllexport)
#  elif defined(QXENCODECLI_STATIC)
#    define QXAPI
#  else
#    define QXAPI __declspec(dllimport)
#  endif
#  if defined(QXENCODE_STDCALL)
#    define QXCALL __stdcall
#  else
#    define QXCALL
#  endif
#else
#  if defined(__GNUC__)
#    define QXAPI __attribute__((visibility("default")))
#  else
#    define QXAPI
#  endif
#  define QXCALL
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Method codes. */
enum {
  MethodDes = 1,         /* DES over the whole buffer; output as long as the input, raw bytes */
  MethodDigest = 2,      /* one-way 16-byte digest, raw bytes; cannot be decoded */
  MethodAes = 3,         /* AES over the whole buffer; output as long as the input, raw bytes */
  MethodBase64 = 4,      /* RFC 4648 Base64 text and a NUL */
  MethodLetterBlock = 5, /* 20 letters "A".."P" per 10 characters of a NUL-terminated text */
  MethodKeyedCbc = 6     /* stretched key, digest, AES-256-CBC, Base64 text and a NUL */
};

/* Result codes (every other result is a non-negative count). */
enum {
  ResultError = -1,           /* refused or failed; see each function */
  ResultIrreversible = -10000 /* decoding was asked for the one-way method 2 */
};

/*
 * Capacities, in bytes, that make a call fit; no call is refused for room
 * when given at least this much. n is the input length, and for method 5 the
 * length of its text up to the NUL. Computed in 64 bits for any n (see
 * QXClampLength), so that no length overflows; a result above INT32_MAX
 * cannot be passed. 0 where nothing is
 * written: an unknown method, method 2 in decoding, a method that the text
 * pair does not offer.
 *   Encoding and the text pair's encryption are exact: one byte less is
 *   refused (but for method 6's input whose first byte is NUL, which writes
 *   nothing). Decoding gives room for the most that n bytes can decode to,
 *   exact where a text decodes to all it can (Base64 without padding,
 *   method 5 groups that keep 10 characters each) and for the text pair of
 *   methods 1 and 3.
 */
#define QX_DIGEST_BYTES 16  /* method 2's digest */
#define QX_HS_FORM_BYTES 25 /* the Hs form: 24 digits and a NUL */

/* How much of a key each method reads (see "Keys" above). */
#define QX_DES_KEY_BYTES 8        /* method 1: at most this many key bytes */
#define QX_AES_KEY_BYTES 32       /* method 3: at most this many key bytes */
#define QX_LETTER_KEY_BYTES 10    /* method 5: the key text up to its NUL or this many */
#define QX_KEYED_CBC_KEY_BYTES 32 /* method 6: a key this long or longer is read whole */
#define QX_HS_KEY_WORDS 2         /* hsKey: the first and the second 32-bit word */

/* The lengths a call can be given: any n below 0 counts as 0, any above
 * INT32_MAX as INT32_MAX, so that every helper is defined for every int64_t,
 * never negative, and never overflows. (A call with a negative length is
 * refused whatever its capacity.) */
static inline int64_t QXClampLength(int64_t n) {
  return n < 0 ? 0 : n > INT32_MAX ? (int64_t)INT32_MAX : n;
}

static inline int64_t QXBase64TextBytes(int64_t n) {
  n = QXClampLength(n);
  return 4 * ((n + 2) / 3) + 1;
}

/* QXEncode and QXEncrypt. */
static inline int64_t QXEncodeCapacity(int32_t method, int64_t n) {
  n = QXClampLength(n);
  switch (method) {
    case MethodDes:
    case MethodAes:
      return n;
    case MethodDigest:
      return QX_DIGEST_BYTES;
    case MethodBase64:
      return QXBase64TextBytes(n);
    case MethodLetterBlock: /* 20 letters per started 10 characters, a NUL; at least 20 */
      return n > 0 ? 20 * ((n + 9) / 10) + 1 : 20;
    case MethodKeyedCbc: /* the plaintext is padded to 16 bytes at least */
      return QXBase64TextBytes(n > 16 ? n : 16);
    default:
      return 0;
  }
}

/* The most bytes that decoding an input of n bytes can give, no NUL counted. */
static inline int64_t QXDecodedMax(int32_t method, int64_t n) {
  n = QXClampLength(n);
  switch (method) {
    case MethodDes:
    case MethodAes:
      return n;
    case MethodBase64:
    case MethodKeyedCbc:
      return 3 * n / 4;
    case MethodLetterBlock:
      return 10 * ((n + 19) / 20);
    default:
      return 0;
  }
}

/* QXDecrypt, and the decoding step of QXReEncode and the Hs conversions. */
static inline int64_t QXDecodeCapacity(int32_t method, int64_t n) {
  n = QXClampLength(n);
  switch (method) {
    case MethodDes:
    case MethodAes:
      return n;
    case MethodBase64:
    case MethodKeyedCbc:
      return QXDecodedMax(method, n) + 1;
    case MethodLetterBlock: /* 10 characters per group and a NUL; at least 10 */
      return n > 0 ? QXDecodedMax(method, n) + 1 : 10;
    default:
      return 0;
  }
}

/* QXEncryptText. */
static inline int64_t QXEncryptTextCapacity(int32_t method, int64_t n) {
  if (method == MethodDes || method == MethodAes) return QXBase64TextBytes(n);
  if (method == MethodBase64 || method == MethodLetterBlock) return QXEncodeCapacity(method, n);
  return 0;
}

/* QXDecryptText; methods 1 and 3 write only the plaintext (their Base64 text
 * is decoded in the input buffer). The empty text needs 1. */
static inline int64_t QXDecryptTextCapacity(int32_t method, int64_t n) {
  n = QXClampLength(n);
  if (method == MethodDes || method == MethodAes) return n > 0 ? 3 * n / 4 : 1;
  if (method == MethodBase64) return n > 0 ? QXDecodeCapacity(method, n) : 1;
  if (method == MethodLetterBlock) return QXDecodeCapacity(method, n);
  return 0;
}

/* QXReEncode: one buffer holds the decoded value, then its new form. */
static inline int64_t QXReEncodeCapacity(int32_t fromMethod, int32_t toMethod, int64_t n) {
  const int64_t decode = QXDecodeCapacity(fromMethod, n);
  const int64_t encode = QXEncodeCapacity(toMethod, QXDecodedMax(fromMethod, n));
  return decode > encode ? decode : encode;
}

/* QX2HsReEncode and QX2HsReEncodeExt: the decoded value, then the Hs form. */
static inline int64_t QXHsCapacity(int32_t method, int64_t n) {
  const int64_t decode = QXDecodeCapacity(method, n);
  return decode > QX_HS_FORM_BYTES ? decode : QX_HS_FORM_BYTES;
}

/*
 * QXEncode: encodes `input` (inputLength bytes; method 5 reads it as a
 * NUL-terminated text and only checks that inputLength is not negative) with
 * `method` into `output`.
 *   Methods 1 and 3 write inputLength raw bytes; method 2 writes 16 raw bytes;
 *   methods 4, 5 and 6 write text and a NUL.
 *   Methods 1, 3, 5 and 6 need a key (keyLength bytes; method 5 reads the key
 *   as a NUL-terminated text, and method 6 does so when keyLength < 32).
 *   Methods 2 and 4 ignore the key, which may then be NULL.
 *   Method 6 pads a plaintext shorter than 16 bytes with zero bytes, and
 *   treats an input whose first byte is NUL as empty: result 0, nothing
 *   written (it reads input[0] even when inputLength is 0).
 * Returns the count produced, 0 for an unknown method (nothing checked or
 * written), or ResultError when a pointer is NULL, inputLength is negative,
 * the output would not fit in `capacity` bytes, or no scratch memory could
 * be had; then nothing is written. Bytes after those written keep their
 * values.
 *   The 0 of an unknown method is not a value: it looks like the empty
 *   result of a real call (method 4 on an empty input gives 0 too), and
 *   nothing was written. Existing callers rely on it, so it stays; a host
 *   must check its method code before it stores what a call gives.
 */
QXAPI int32_t QXCALL QXEncode(int32_t method, const char* input, int32_t inputLength, char* output,
                              int32_t capacity, const char* key, int32_t keyLength);

/*
 * QXEncrypt: as QXEncode, for the reversible methods 1, 3, 4 and 5 only;
 * any other method gives ResultError.
 */
QXAPI int32_t QXCALL QXEncrypt(int32_t method, const char* input, int32_t inputLength, char* output,
                               int32_t capacity, const char* key, int32_t keyLength);

/*
 * QXDecrypt: the inverse of QXEncrypt for methods 1, 3, 4 and 5; any other
 * method gives ResultError.
 *   Methods 1 and 3 write inputLength raw bytes.
 *   Method 4 writes the decoded bytes and a NUL; a text whose length is not a
 *   positive multiple of 4 gives ResultError.
 *   Method 5 decodes each group of 20 letters on its own, group k into the
 *   10 bytes from output[10k]: the letters and digits it keeps, then a NUL.
 *   When a group keeps fewer than 10 characters (it held other characters,
 *   or the key is not the one it was made with), the text ends after that
 *   group; the later groups are still written past that NUL, within the
 *   capacity, and the result counts only the text.
 * Returns the count produced or ResultError (nothing written).
 */
QXAPI int32_t QXCALL QXDecrypt(int32_t method, const char* input, int32_t inputLength, char* output,
                               int32_t capacity, const char* key, int32_t keyLength);

/*
 * QXEncryptText: methods 1 and 3 encrypt and return the ciphertext as Base64
 * text and a NUL (4 * ceil(inputLength / 3) characters); methods 4 and 5 as
 * QXEncrypt. Any other method gives ResultError. Should no scratch memory be
 * had for the Base64 step, the result is ResultError and `output` holds the
 * inputLength raw ciphertext bytes.
 */
QXAPI int32_t QXCALL QXEncryptText(int32_t method, const char* input, int32_t inputLength,
                                   char* output, int32_t capacity, const char* key,
                                   int32_t keyLength);

/*
 * QXDecryptText: the inverse of QXEncryptText. With methods 1 and 3 the Base64
 * text is decoded IN PLACE: on success the first m bytes of `input` hold the
 * decoded ciphertext followed by a NUL, and m raw plaintext bytes are written
 * to `output`; m is returned. The text is then gone from `input`: a second
 * call on the same buffer (a retry) decodes that ciphertext as if it were
 * text and fails or gives other bytes; pass a copy to keep the text. A text whose first byte is
 * NUL, or whose length is not a multiple of 4, gives ResultError with `input` unchanged. Methods 4
 * and 5 as QXDecrypt. With methods 1, 3 and 4 an empty input gives the empty
 * text (a NUL at output[0]) and 0. Should no scratch memory be had for the
 * Base64 step, the result is ResultError with `input` and `output` unchanged.
 */
QXAPI int32_t QXCALL QXDecryptText(int32_t method, char* input, int32_t inputLength, char* output,
                                   int32_t capacity, const char* key, int32_t keyLength);

/*
 * QXReEncode: decodes `input` with fromMethod and fromKey, then encodes the
 * plaintext with toMethod and toKey into `output`. The same output and
 * capacity serve both steps, so the capacity must be the larger of the
 * decoding's (QXDecodeCapacity) and the target encoding's for the decoded
 * length, QXReEncodeCapacity; sized by the target alone, a call is refused
 * when the decoding needs more. Returns the encoding's result; ResultError
 * with nothing written when either method code is unknown (checked before
 * any other argument); a failed decoding's code (ResultError, or
 * ResultIrreversible for fromMethod 2) with `output` unchanged; a failed
 * encoding's code, or ResultError when no scratch memory could be had for
 * the plaintext copy, with the first `capacity` bytes of `output` zero.
 */
QXAPI int32_t QXCALL QXReEncode(const char* input, int32_t inputLength, char* output,
                                int32_t capacity, int32_t fromMethod, const char* fromKey,
                                int32_t fromKeyLength, int32_t toMethod, const char* toKey,
                                int32_t toKeyLength);

/*
 * QX2HsReEncode: decodes `input` with `method` and `key` into `output`, and
 * then writes the Hs form of the plaintext (its first 8 characters, up to a
 * NUL) under the built-in Hs key there: 24 decimal digits and a NUL. The
 * decoded value passes through `output` first, so the capacity must be the
 * larger of the decoding's and QX_HS_FORM_BYTES, QXHsCapacity: 25 is not
 * always enough. The first `capacity` bytes of `output` are cleared first.
 * Returns the decoded length, not 24 and not the length of the form; or
 * ResultError with nothing written when the method code is unknown (checked
 * before any other argument), when `output` is NULL or the capacity below
 * 25; or the failed decoding's code. A failed decoding, or no scratch memory
 * for the plaintext copy (ResultError), leaves the first `capacity` bytes of
 * `output` zero.
 */
QXAPI int32_t QXCALL QX2HsReEncode(const char* input, int32_t inputLength, char* output,
                                   int32_t capacity, int32_t method, const char* key,
                                   int32_t keyLength);

/*
 * QX2HsReEncodeExt: as QX2HsReEncode under the caller's Hs key pair hsKey[0]
 * (first word) and hsKey[1] (second word), in native byte order; a NULL hsKey
 * selects the built-in pair.
 */
QXAPI int32_t QXCALL QX2HsReEncodeExt(const char* input, int32_t inputLength, char* output,
                                      int32_t capacity, int32_t method, const char* key,
                                      int32_t keyLength, const uint32_t* hsKey);

#ifdef __cplusplus
}
#endif

#endif /* QXENCODECLI_H */
