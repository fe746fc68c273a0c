#include "codec/letter_block.h"

#include <cstring>

#include "QXEncodeCli.h"
#include "common/wipe.h"
#include "settings/settings.h"

namespace qx {
namespace {

constexpr std::size_t BlockSize = 10;
static_assert(QX_LETTER_KEY_BYTES == BlockSize, "the block key has a character per position");
constexpr std::size_t GroupSize = 20;

// The 80 cells are held as five rows of 16, row j being block bytes 2j and
// 2j + 1 with cell i at bit 15 - i; a letter group lists the columns of this
// grid, each from the top row down, 4 cells per letter.
struct GroupCells {
  std::uint8_t key[BlockSize];
  std::uint8_t block[BlockSize];
  std::uint16_t rows[5];
};

void FormBlockKey(const char* key, std::uint8_t out[BlockSize]) {
  std::size_t k = 0;
  while (k < BlockSize && key[k] != '\0') {
    out[k] = static_cast<std::uint8_t>(key[k]);
    ++k;
  }
  for (std::size_t j = k; j < BlockSize; ++j) out[j] = LetterKeyFill[j - k];
}

// The neighbours that stand in for the two preceding characters at a block
// position, XORed together.
std::uint8_t Neighbours(std::size_t i, const std::uint8_t* prior, std::size_t known) {
  if (i == 0) return static_cast<std::uint8_t>(LetterSeeds[0] ^ LetterSeeds[1]);
  if (i == 1) return static_cast<std::uint8_t>(LetterSeeds[2] ^ LetterSeeds[3]);
  const std::uint8_t x = i - 1 < known ? prior[i - 1] : 0;
  const std::uint8_t y = i - 2 < known ? prior[i - 2] : 0;
  return static_cast<std::uint8_t>(x ^ y);
}

bool IsAsciiAlnum(std::uint8_t c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// The group steps take the block key already formed: the routines read the
// whole key before they write, so a key inside the output is read as given.
void EncodeGroup(const char* chunk, std::size_t m, const std::uint8_t blockKey[BlockSize],
                 char* destination) {
  GroupCells cells;
  WipeOnExit<GroupCells> wipe(cells);
  std::memcpy(cells.key, blockKey, BlockSize);
  // The chunk stands at the end, the fill before it in reverse order.
  const std::size_t fill = BlockSize - m;
  for (std::size_t j = 0; j < fill; ++j) cells.block[j] = LetterTextFill[fill - 1 - j];
  for (std::size_t r = 0; r < m; ++r) cells.block[fill + r] = static_cast<std::uint8_t>(chunk[r]);

  // Only plain characters are mixed in, never earlier cipher bytes.
  for (std::size_t j = 0; j < 5; ++j) {
    const std::size_t i = 2 * j;
    const unsigned hi = cells.block[i] ^ cells.key[i] ^ Neighbours(i, cells.block, BlockSize);
    const unsigned lo =
        cells.block[i + 1] ^ cells.key[i + 1] ^ Neighbours(i + 1, cells.block, BlockSize);
    cells.rows[j] = static_cast<std::uint16_t>(hi << 8 | lo);
  }

  unsigned value = 0;
  std::size_t letter = 0;
  std::size_t cell = 0;
  for (unsigned column = 0; column < 16; ++column) {
    for (std::size_t row = 0; row < 5; ++row) {
      value = value << 1 | ((unsigned{cells.rows[row]} >> (15 - column)) & 1u);
      if (++cell % 4 == 0) {
        destination[letter++] = static_cast<char>('A' + value);
        value = 0;
      }
    }
  }
  destination[GroupSize] = '\0';
}

std::size_t DecodeGroup(const char* group, const std::uint8_t blockKey[BlockSize],
                        char* destination) {
  GroupCells cells = {};
  WipeOnExit<GroupCells> wipe(cells);
  std::memcpy(cells.key, blockKey, BlockSize);

  bool ended = false;
  std::size_t cell = 0;
  for (std::size_t g = 0; g < GroupSize; ++g) {
    const std::uint8_t c = ended ? 0 : static_cast<std::uint8_t>(group[g]);
    ended = c == 0;
    // (code - 65) mod 16: lower case reads as upper case, NUL as 15.
    const unsigned value = (c + 256u - 65u) & 15u;
    for (unsigned bit = 4; bit-- > 0; ++cell) {
      const std::size_t column = cell / 5;
      const std::size_t row = cell % 5;
      cells.rows[row] =
          static_cast<std::uint16_t>(cells.rows[row] | ((value >> bit) & 1u) << (15 - column));
    }
  }

  // W: a zero result is left out, so later positions see W's own neighbours.
  std::uint8_t* decoded = cells.block;
  std::size_t known = 0;
  for (std::size_t i = 0; i < BlockSize; ++i) {
    const unsigned row = cells.rows[i / 2];
    const unsigned b = (i % 2 == 0 ? row >> 8 : row) & 0xffu;
    const auto ch = static_cast<std::uint8_t>(b ^ cells.key[i] ^ Neighbours(i, decoded, known));
    if (ch != 0) decoded[known++] = ch;
  }

  std::size_t kept = 0;
  for (std::size_t i = 0; i < known; ++i) {
    if (!IsAsciiAlnum(decoded[i])) continue;
    if (destination != nullptr) {
      destination[kept] = static_cast<char>(decoded[i]);
      destination[kept + 1] = '\0';
    }
    ++kept;
  }
  return kept;
}

// The key block as a local that is wiped on every exit.
struct BlockKey {
  std::uint8_t bytes[BlockSize];
  explicit BlockKey(const char* key) { FormBlockKey(key, bytes); }
  ~BlockKey() { Wipe(bytes, sizeof bytes); }
  BlockKey(const BlockKey&) = delete;
  BlockKey& operator=(const BlockKey&) = delete;
};

}  // namespace

void LetterEncodeGroup(const char* chunk, std::size_t m, const char* key, char* destination) {
  const BlockKey k(key);
  EncodeGroup(chunk, m, k.bytes, destination);
}

std::size_t LetterDecodeGroup(const char* group, const char* key, char* destination) {
  const BlockKey k(key);
  return DecodeGroup(group, k.bytes, destination);
}

void LetterEncode(const char* input, const char* key, char* output) {
  const BlockKey k(key);
  const std::size_t length = std::strlen(input);
  if (length == 0) {
    output[0] = '\0';
    return;
  }
  for (std::size_t g = 0; g * BlockSize < length; ++g) {
    const std::size_t rest = length - g * BlockSize;
    EncodeGroup(input + g * BlockSize, rest < BlockSize ? rest : BlockSize, k.bytes,
                output + g * GroupSize);
  }
}

void LetterDecode(const char* input, const char* key, char* output) {
  // Key and length are read before output[0] is written.
  const BlockKey k(key);
  const std::size_t length = std::strlen(input);
  output[0] = '\0';
  for (std::size_t g = 0; g * GroupSize < length; ++g) {
    DecodeGroup(input + g * GroupSize, k.bytes, output + g * BlockSize);
  }
}

std::uint64_t LetterEncodedSize(const char* input) {
  const std::uint64_t length = std::strlen(input);
  if (length == 0) return 1;
  return GroupSize * ((length + BlockSize - 1) / BlockSize) + 1;
}

std::uint64_t LetterDecodedSize(const char* input, const char* key) {
  const BlockKey k(key);
  const std::size_t length = std::strlen(input);
  std::uint64_t end = 1;  // the NUL at output[0]
  for (std::size_t g = 0; g * GroupSize < length; ++g) {
    const std::size_t kept = DecodeGroup(input + g * GroupSize, k.bytes, nullptr);
    // Slots lie in order, so the last group that keeps anything decides.
    if (kept > 0) end = std::uint64_t{g} * BlockSize + kept + 1;
  }
  return end;
}

}  // namespace qx
