/*
 * QXEncodeCli: turns short strings such as passwords into their stored forms
 * and back.
 *
 * Every function takes the caller's buffers with signed 32-bit lengths and
 * returns a signed 32-bit result: 0 or more is the count of bytes or
 * characters produced (a terminating NUL is never counted), a negative value
 * is a failure code. No function writes more than `capacity` bytes at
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
 * that handles a key clears the stack its work used before it returns.
 *
 * Any number of threads may call the library at once, as long as no two
 * concurrent calls share a buffer that either of them writes.
 *
 * Calling convention: the C default (cdecl on 32-bit Windows) unless the
 * library was built with QXENCODE_STDCALL, in which case QXCALL is __stdcall.
 * Names are undecorated in both cases.
 */
#ifndef QXENCODECLI_H
#define QXENCODECLI_H

#include <stdint.h>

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
 *   Method 5 writes the decoded letters and digits as NUL-terminated text.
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
 * to `output`; m is returned. A text whose first byte is NUL, or whose length
 * is not a multiple of 4, gives ResultError with `input` unchanged. Methods 4
 * and 5 as QXDecrypt. With methods 1, 3 and 4 an empty input gives the empty
 * text (a NUL at output[0]) and 0. Should no scratch memory be had for the
 * Base64 step, the result is ResultError with `input` and `output` unchanged.
 */
QXAPI int32_t QXCALL QXDecryptText(int32_t method, char* input, int32_t inputLength, char* output,
                                   int32_t capacity, const char* key, int32_t keyLength);

/*
 * QXReEncode: decodes `input` with fromMethod and fromKey, then encodes the
 * plaintext with toMethod and toKey into `output`. The same output and
 * capacity serve both steps, so the capacity must fit the decoded value and
 * its new form. Returns the encoding's result; a failed decoding's code
 * (ResultError, or ResultIrreversible for fromMethod 2) with `output`
 * unchanged; a failed encoding's code, or ResultError when no scratch memory
 * could be had for the plaintext copy, with the first `capacity` bytes of
 * `output` zero.
 */
QXAPI int32_t QXCALL QXReEncode(const char* input, int32_t inputLength, char* output,
                                int32_t capacity, int32_t fromMethod, const char* fromKey,
                                int32_t fromKeyLength, int32_t toMethod, const char* toKey,
                                int32_t toKeyLength);

/*
 * QX2HsReEncode: decodes `input` with `method` and `key`, and writes the Hs
 * form of the plaintext (its first 8 characters) under the built-in Hs key:
 * 24 decimal digits and a NUL. Needs capacity >= 25; the first `capacity`
 * bytes of `output` are cleared first. Returns the decoded length (not 24),
 * ResultError (capacity < 25 or NULL output: nothing written), or the failed
 * decoding's code. A failed decoding, or no scratch memory for the plaintext
 * copy (ResultError), leaves the first `capacity` bytes of `output` zero.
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
