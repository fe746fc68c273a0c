// Round trips of the reversible methods through each export pair, on
// buffers of exactly the capacity the stored form needs: encoding and then
// decoding under the same key gives the input back. Method 5 gets letters and
// digits only, method 6 no zero bytes (and gives a plaintext shorter than 16
// bytes back followed by zeros up to the 16th).
//
// Input layout: method (index into 1, 3, 4, 5, 6), pair (general, plain,
// text), key shape, key payload length, fill byte, key payload, plaintext
// (see call_shapes.h).
#include <cstring>

#include "QXEncodeCli.h"
#include "api/dispatch.h"
#include "single_call.h"

namespace {

using namespace qxfuzz;

GuardedRegion plainRegion(InputMax + 1);
GuardedRegion keyRegion(KeyMax + 1);
GuardedRegion formRegion(OutputMax);
GuardedRegion outputRegion(OutputMax);
Output out;
std::uint8_t plain[InputMax];

enum class Pair { General, Plain, Text };

std::int32_t Encode(Pair pair, std::int32_t method, const std::uint8_t* in, std::int32_t n,
                    std::uint8_t* o, std::int32_t capacity, const Placed& key) {
  const Op op = pair == Pair::General ? Op::Encode
                : pair == Pair::Plain ? Op::Encrypt
                                      : Op::EncryptText;
  return CallExport(op, method, const_cast<std::uint8_t*>(in), n, o, capacity, key.pointer,
                    key.length);
}

std::int32_t Decode(Pair pair, std::int32_t method, std::uint8_t* in, std::int32_t n,
                    std::uint8_t* o, std::int32_t capacity, const Placed& key) {
  const Op op = pair == Pair::General ? Op::Decode
                : pair == Pair::Plain ? Op::Decrypt
                                      : Op::DecryptText;
  return CallExport(op, method, in, n, o, capacity, key.pointer, key.length);
}

std::int64_t Max(std::int64_t a, std::int64_t b) { return a > b ? a : b; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::int32_t Methods[5] = {1, 3, 4, 5, 6};
  static const char Alphanumeric[] =
      "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  Reader reader(data, size);
  const std::int32_t method = Methods[reader.Byte() % 5];
  Pair pair = static_cast<Pair>(reader.Byte() % 3);
  if (method == 6) pair = Pair::General;  // the only pair that offers it
  std::uint8_t keyShape = reader.Byte();
  if (method != 4) keyShape &= 0x7f;  // the keyed methods refuse a null key
  const std::size_t keySize = reader.Byte();
  const std::uint8_t fill = reader.Byte();
  const Bytes keyPayload = reader.Take(keySize);
  Bytes payload = reader.Rest();
  if (payload.size > InputMax) payload.size = InputMax;

  const std::size_t n = payload.size;
  for (std::size_t i = 0; i < n; ++i) {
    std::uint8_t b = payload.data[i];
    if (method == 5) b = static_cast<std::uint8_t>(Alphanumeric[b % 62]);
    if (method == 6 && b == 0) b = '0';
    plain[i] = b;
  }
  // The empty input has no stored form for these: method 6 answers it with
  // nothing, and Base64 text of length 0 is refused outside the text pair.
  if (n == 0 && (method == 6 || (method == 4 && pair != Pair::Text))) return 0;

  const bool raw = (method == 1 || method == 3) && pair != Pair::Text;
  const bool textual = !raw;
  const std::int64_t len = static_cast<std::int64_t>(n);
  const std::int64_t extended = Max(len, 16);
  std::int64_t form = 0, encodeTest = 0;
  if (raw) {
    form = len;
    encodeTest = len;
  } else if (method == 5) {
    form = 20 * ((len + 9) / 10);
    encodeTest = 20;
  } else {
    form = 4 * (((method == 6 ? extended : len) + 2) / 3);
    encodeTest = len + len / 3;
  }
  const std::int64_t encodeWrites = form + (textual ? 1 : 0);

  // Method 5 reads its plaintext as a text, the others read n bytes.
  std::uint8_t* in = plainRegion.Place(method == 5 ? n + 1 : n);
  std::memcpy(in, plain, n);
  if (method == 5) in[n] = 0;
  plainRegion.Seal();
  const Placed key = PlaceKey(keyRegion, method, true, keyShape, keyPayload);

  const std::int64_t encodeCapacity = Max(encodeWrites, encodeTest);
  out.Lay(outputRegion, static_cast<std::size_t>(encodeCapacity), fill);
  const std::int32_t r = Encode(pair, method, in, static_cast<std::int32_t>(n), out.pointer,
                                static_cast<std::int32_t>(encodeCapacity), key);
  QXFUZZ_CHECK(r == form, "method %d: %zu bytes encoded to %d, not %lld", method, n, r,
               (long long)form);
  QXFUZZ_CHECK(out.UntouchedFrom(static_cast<std::size_t>(encodeWrites)),
               "encoding wrote past its form");
  if (textual) QXFUZZ_CHECK(out.pointer[form] == 0, "no NUL after the form");

  // The form as a caller would store it: method 5 reads it as a text.
  const std::size_t t = static_cast<std::size_t>(form);
  std::uint8_t* stored = formRegion.Place(method == 5 ? t + 1 : t);
  std::memcpy(stored, out.pointer, method == 5 ? t + 1 : t);
  if (pair != Pair::Text) formRegion.Seal();  // the text pair decodes in place

  std::int64_t decodeWrites = 0, decodeTest = 0;
  const std::int64_t tl = form;
  if (raw) {
    decodeWrites = len;
    decodeTest = len;
  } else if (method == 5) {
    decodeWrites = len + 1;
    decodeTest = 10;
  } else {
    decodeWrites = (method == 6 ? extended : len) + 1;
    if ((method == 1 || method == 3) && len > 0) decodeWrites = len;  // raw plaintext
    decodeTest = 3 * tl / 4 + tl % 4;
  }
  const std::int64_t decodeCapacity = Max(decodeWrites, decodeTest);
  out.Lay(outputRegion, static_cast<std::size_t>(decodeCapacity), fill);
  const std::int32_t back =
      Decode(pair, method, stored, r, out.pointer, static_cast<std::int32_t>(decodeCapacity), key);
  QXFUZZ_CHECK(back == static_cast<std::int32_t>(n), "method %d: %zu bytes came back as %d", method,
               n, back);
  QXFUZZ_CHECK(std::memcmp(out.pointer, plain, n) == 0, "method %d: round trip changed bytes",
               method);
  if (method == 6) {
    QXFUZZ_CHECK(out.ZeroIn(n, static_cast<std::size_t>(extended) + 1),
                 "a short plaintext did not come back followed by zeros");
  } else if (textual && (n == 0 || method >= 4)) {
    QXFUZZ_CHECK(out.pointer[n] == 0, "no NUL after the plaintext");
  }
  QXFUZZ_CHECK(out.UntouchedFrom(static_cast<std::size_t>(decodeWrites)),
               "decoding wrote past the plaintext");
  return 0;
}
