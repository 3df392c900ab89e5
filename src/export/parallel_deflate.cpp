#include "export/parallel_deflate.h"

#include <libdeflate.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <exception>
#include <memory>
#include <thread>

#include "toolkit/errors.h"

namespace velumbra {
namespace {

// Reads a deflate stream's bits, least significant first, from a 64-bit
// buffer refilled a word at a time. Bits beyond the end read as zero; past()
// tells when any of them was used.
class BitWalker {
 public:
  BitWalker(const uint8_t* bytes, size_t size)
      : bytes_(bytes), size_(size), limit_(uint64_t{size} * 8) {}

  // At least 56 bits in the buffer afterwards: a length and a distance
  // with their extra bits (48 at most) fit after one refill. Without a
  // branch on the count, as libdeflate's decoder does it: the word goes in
  // whole (bytes beyond the count are put in again, the same, next time).
  void refill() {
    if (next_ + 8 <= size_) {
      uint64_t word;
      std::memcpy(&word, bytes_ + next_, 8);  // little-endian machines only
      buffer_ |= word << count_;
      next_ += static_cast<size_t>((63 - count_) >> 3);
      count_ |= 56;
      return;
    }
    while (count_ <= 56) {
      if (next_ < size_) buffer_ |= uint64_t{bytes_[next_]} << count_;
      ++next_;
      count_ += 8;
    }
  }
  uint64_t peek() const { return buffer_; }
  void skip(int count) {
    buffer_ >>= count;
    count_ -= count;
  }
  uint32_t take(int count) {
    refill();
    const uint32_t value =
        static_cast<uint32_t>(buffer_ & ((uint64_t{1} << count) - 1));
    skip(count);
    return value;
  }
  void alignToByte() { skip(count_ & 7); }
  // Moves `bytes` whole bytes on from a byte boundary; never further than
  // just past the end.
  void skipBytes(uint64_t bytes) {
    const uint64_t target = position() / 8 + bytes;
    next_ = static_cast<size_t>(std::min<uint64_t>(target, uint64_t{size_} + 1));
    buffer_ = 0;
    count_ = 0;
  }
  uint64_t position() const {
    return uint64_t{next_} * 8 - static_cast<uint64_t>(count_);
  }
  bool past() const { return position() > limit_; }

 private:
  const uint8_t* bytes_;
  size_t size_;
  uint64_t limit_;
  size_t next_ = 0;  // the next byte to enter the buffer
  uint64_t buffer_ = 0;
  int count_ = 0;  // bits in the buffer
};

constexpr int kMaxCodeBits = 15;
constexpr int kFastBits = 10;

// A canonical Huffman code: a table of the codes of up to kFastBits bits,
// and the counts per length for the longer ones (decoded bit by bit).
class HuffmanCode {
 public:
  // False for an over-subscribed set of lengths. Incomplete codes are
  // allowed (a single distance code is one), their unused codes fail later.
  bool build(const uint8_t* lengths, int symbols) {
    counts_.fill(0);
    for (int s = 0; s < symbols; ++s) ++counts_[lengths[s]];
    counts_[0] = 0;
    int left = 1;
    for (int len = 1; len <= kMaxCodeBits; ++len) {
      left = 2 * left - counts_[len];
      if (left < 0) return false;
    }
    std::array<int, kMaxCodeBits + 2> offsets{};
    for (int len = 1; len <= kMaxCodeBits; ++len) {
      offsets[len + 1] = offsets[len] + counts_[len];
    }
    for (int s = 0; s < symbols; ++s) {
      if (lengths[s]) sorted_[offsets[lengths[s]]++] = static_cast<uint16_t>(s);
    }
    fast_.fill(0);
    uint32_t code = 0;
    int index = 0;
    for (int len = 1; len <= kFastBits; ++len) {
      for (int k = 0; k < counts_[len]; ++k, ++code, ++index) {
        const uint32_t reversed = reverseBits(code, len);
        const uint16_t entry = static_cast<uint16_t>(sorted_[index] << 4 | len);
        for (uint32_t i = reversed; i < (1u << kFastBits); i += 1u << len) {
          fast_[i] = entry;
        }
      }
      code <<= 1;
    }
    return true;
  }

  // The next symbol, or -1 for a code the table does not have.
  // The buffer holds at least kMaxCodeBits bits (BitWalker::refill).
  int decode(BitWalker& bits) const {
    const uint64_t word = bits.peek();
    if (const uint16_t entry = fast_[word & ((1u << kFastBits) - 1)]) {
      bits.skip(entry & 15);
      return entry >> 4;
    }
    int code = 0, first = 0, index = 0;
    for (int len = 1; len <= kMaxCodeBits; ++len) {
      code |= static_cast<int>((word >> (len - 1)) & 1);
      const int count = counts_[len];
      if (code - count < first) {
        bits.skip(len);
        return sorted_[index + (code - first)];
      }
      index += count;
      first = (first + count) << 1;
      code <<= 1;
    }
    return -1;
  }

 private:
  static uint32_t reverseBits(uint32_t code, int len) {
    uint32_t reversed = 0;
    for (int i = 0; i < len; ++i) reversed |= ((code >> i) & 1) << (len - 1 - i);
    return reversed;
  }

  std::array<int, kMaxCodeBits + 1> counts_{};
  std::array<uint16_t, 288> sorted_{};
  std::array<uint16_t, 1 << kFastBits> fast_{};
};

constexpr uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1,
                                      1, 1, 2, 2, 2, 2, 3, 3, 3, 3,
                                      4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr uint8_t kDistanceExtra[30] = {0, 0, 0, 0, 1, 1, 2,  2,  3,  3,
                                        4, 4, 5, 5, 6, 6, 7,  7,  8,  8,
                                        9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

// Passes over one Huffman block's symbols up to its end-of-block code. The
// walker is a local copy while it runs, so its buffer stays in registers.
bool walkSymbols(BitWalker& walker, const HuffmanCode& literals,
                 const HuffmanCode& distances) {
  BitWalker bits = walker;
  bool ended = false;
  for (;;) {
    bits.refill();
    // Zeros read past the end decode as symbols too: stop there.
    if (bits.past()) break;
    const int symbol = literals.decode(bits);
    if (symbol < 256) {
      if (symbol < 0) break;
      continue;
    }
    if (symbol == 256) {
      ended = true;
      break;
    }
    if (symbol > 285) break;
    bits.skip(kLengthExtra[symbol - 257]);
    const int distance = distances.decode(bits);
    if (distance < 0 || distance > 29) break;
    bits.skip(kDistanceExtra[distance]);
  }
  walker = bits;
  return ended;
}

bool readDynamicCodes(BitWalker& bits, HuffmanCode& literals,
                      HuffmanCode& distances) {
  static constexpr uint8_t kOrder[19] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                         11, 4,  12, 3, 13, 2, 14, 1, 15};
  const int literalCount = static_cast<int>(bits.take(5)) + 257;
  const int distanceCount = static_cast<int>(bits.take(5)) + 1;
  const int lengthCodes = static_cast<int>(bits.take(4)) + 4;
  if (literalCount > 286 || distanceCount > 30) return false;
  uint8_t codeLengths[19] = {};
  for (int i = 0; i < lengthCodes; ++i) {
    codeLengths[kOrder[i]] = static_cast<uint8_t>(bits.take(3));
  }
  HuffmanCode lengthCode;
  if (!lengthCode.build(codeLengths, 19)) return false;
  uint8_t lengths[286 + 30] = {};
  const int total = literalCount + distanceCount;
  for (int i = 0; i < total;) {
    bits.refill();
    const int symbol = lengthCode.decode(bits);
    if (symbol < 0 || bits.past()) return false;
    if (symbol < 16) {
      lengths[i++] = static_cast<uint8_t>(symbol);
      continue;
    }
    uint8_t value = 0;
    int repeat = 0;
    if (symbol == 16) {
      if (i == 0) return false;
      value = lengths[i - 1];
      repeat = 3 + static_cast<int>(bits.take(2));
    } else if (symbol == 17) {
      repeat = 3 + static_cast<int>(bits.take(3));
    } else {
      repeat = 11 + static_cast<int>(bits.take(7));
    }
    if (i + repeat > total) return false;
    std::fill(lengths + i, lengths + i + repeat, value);
    i += repeat;
  }
  if (lengths[256] == 0) return false;  // no end-of-block code
  return literals.build(lengths, literalCount) &&
         distances.build(lengths + literalCount, distanceCount);
}

const HuffmanCode& fixedLiterals() {
  static const HuffmanCode code = [] {
    uint8_t lengths[288];
    std::fill(lengths, lengths + 144, 8);
    std::fill(lengths + 144, lengths + 256, 9);
    std::fill(lengths + 256, lengths + 280, 7);
    std::fill(lengths + 280, lengths + 288, 8);
    HuffmanCode built;
    built.build(lengths, 288);
    return built;
  }();
  return code;
}

const HuffmanCode& fixedDistances() {
  static const HuffmanCode code = [] {
    uint8_t lengths[30];
    std::fill(lengths, lengths + 30, 5);
    HuffmanCode built;
    built.build(lengths, 30);
    return built;
  }();
  return code;
}

struct CompressorDeleter {
  void operator()(libdeflate_compressor* compressor) const {
    libdeflate_free_compressor(compressor);
  }
};

[[noreturn]] void outOfMemory() {
  throw OutOfMemoryError("Not enough memory to compress a PNG image.");
}

// One piece's raw deflate stream and the Adler-32 of its data.
struct Piece {
  const uint8_t* data = nullptr;
  size_t count = 0;
  std::unique_ptr<uint8_t[]> deflated;
  size_t size = 0;
  uint32_t adler = 1;
  std::optional<FinalBlock> last;  // found for every piece but the last
};

void compressPiece(Piece& piece, libdeflate_compressor* compressor) {
  const size_t bound = libdeflate_deflate_compress_bound(compressor, piece.count);
  // Left uninitialised: the bound is about the input's size, and only the
  // few pages the compressed stream takes are ever touched.
  piece.deflated.reset(new (std::nothrow) uint8_t[bound]);
  if (!piece.deflated) outOfMemory();
  piece.size = libdeflate_deflate_compress(compressor, piece.data, piece.count,
                                           piece.deflated.get(), bound);
  if (piece.size == 0) throw Error("PNG compression failed.");
  piece.adler = libdeflate_adler32(1, piece.data, piece.count);
}

// The pieces depend on the data's size alone, never on the threads, so a
// file has the same bytes on every machine: up to kMaxPieces of at least
// kMinPieceBytes, cut at multiples of `align`.
constexpr size_t kMinPieceBytes = size_t{1} << 20;
constexpr size_t kMaxPieces = 8;

std::vector<Piece> cutIntoPieces(const uint8_t* data, size_t count,
                                 size_t align) {
  align = std::max<size_t>(align, 1);
  const size_t wanted = std::clamp<size_t>(count / kMinPieceBytes, 1, kMaxPieces);
  std::vector<Piece> pieces;
  size_t begin = 0;
  for (size_t k = 1; k <= wanted; ++k) {
    const size_t end =
        k == wanted ? count
                    : std::min(count, (count / wanted * k + align / 2) / align * align);
    if (end <= begin) continue;
    Piece piece;
    piece.data = data + begin;
    piece.count = end - begin;
    pieces.push_back(std::move(piece));
    begin = end;
  }
  if (pieces.empty()) {
    Piece empty;
    empty.data = data;
    pieces.push_back(std::move(empty));
  }
  return pieces;
}

// Each thread takes the next piece not yet taken, with a compressor of its
// own.
void compressAll(std::vector<Piece>& pieces, int level, int threads) {
  std::atomic<size_t> next{0};
  std::vector<std::exception_ptr> errors(pieces.size());
  auto work = [&] {
    const std::unique_ptr<libdeflate_compressor, CompressorDeleter> compressor(
        libdeflate_alloc_compressor(level));
    for (size_t k; (k = next++) < pieces.size();) {
      try {
        if (!compressor) outOfMemory();
        compressPiece(pieces[k], compressor.get());
        // Walked here, by the thread whose cache holds the stream.
        if (k + 1 < pieces.size()) {
          pieces[k].last =
              findFinalBlock(pieces[k].deflated.get(), pieces[k].size);
        }
      } catch (...) {
        errors[k] = std::current_exception();
      }
    }
  };
  const size_t workers =
      std::min(pieces.size(), static_cast<size_t>(std::max(threads, 1)));
  std::vector<std::thread> helpers;
  for (size_t w = 1; w < workers; ++w) helpers.emplace_back(work);
  work();
  for (std::thread& helper : helpers) helper.join();
  for (const std::exception_ptr& error : errors) {
    if (error) std::rethrow_exception(error);
  }
}

// Appends a piece whose stream goes on after it: its final block unmarked,
// then an empty stored block, which ends on a byte boundary. False when the
// stream is not as expected (it then must not be joined).
bool appendOpenPiece(const Piece& piece, std::vector<uint8_t>& out) {
  const std::optional<FinalBlock>& last = piece.last;
  if (!last || (last->endBit + 7) / 8 != piece.size) return false;
  const size_t at = out.size();
  out.insert(out.end(), piece.deflated.get(), piece.deflated.get() + piece.size);
  out[at + last->headerBit / 8] &=
      static_cast<uint8_t>(~(1u << (last->headerBit % 8)));
  // The stored block's three header bits are zeros: the padding after the
  // final block holds them when at least three bits of it are left.
  const unsigned used = static_cast<unsigned>(last->endBit % 8);
  if (used != 0) out.back() &= static_cast<uint8_t>((1u << used) - 1);
  if (used == 0 || used > 5) out.push_back(0);
  for (const uint8_t byte : {0x00, 0x00, 0xFF, 0xFF}) out.push_back(byte);
  return true;
}

// The zlib stream of the compressed pieces in order, or nothing when a
// piece's stream could not be opened for the next.
std::optional<std::vector<uint8_t>> joinPieces(const std::vector<Piece>& pieces) {
  std::vector<uint8_t> out;
  size_t total = 2 + 4 + 5 * pieces.size();
  for (const Piece& piece : pieces) total += piece.size;
  out.reserve(total);
  out.push_back(0x78);
  out.push_back(0xDA);
  uint32_t adler = 1;
  for (size_t k = 0; k < pieces.size(); ++k) {
    const Piece& piece = pieces[k];
    if (k + 1 < pieces.size()) {
      if (!appendOpenPiece(piece, out)) return std::nullopt;
    } else {
      out.insert(out.end(), piece.deflated.get(),
                 piece.deflated.get() + piece.size);
    }
    adler = adler32Combine(adler, piece.adler, piece.count);
  }
  for (int i = 0; i < 4; ++i) {
    out.push_back(static_cast<uint8_t>(adler >> (24 - 8 * i)));
  }
  return out;
}

}  // namespace

std::optional<FinalBlock> findFinalBlock(const uint8_t* stream, size_t size) {
  BitWalker bits(stream, size);
  HuffmanCode literals, distances;
  for (;;) {
    const uint64_t header = bits.position();
    const bool final = bits.take(1) != 0;
    const uint32_t type = bits.take(2);
    if (type == 0) {
      bits.alignToByte();
      const uint32_t length = bits.take(16);
      const uint32_t check = bits.take(16);
      if ((length ^ 0xFFFF) != check) return std::nullopt;
      bits.skipBytes(length);
    } else if (type == 1) {
      if (!walkSymbols(bits, fixedLiterals(), fixedDistances())) {
        return std::nullopt;
      }
    } else if (type == 2) {
      if (!readDynamicCodes(bits, literals, distances) ||
          !walkSymbols(bits, literals, distances)) {
        return std::nullopt;
      }
    } else {
      return std::nullopt;
    }
    if (bits.past()) return std::nullopt;
    if (final) return FinalBlock{header, bits.position()};
  }
}

uint32_t adler32Combine(uint32_t first, uint32_t second,
                        uint64_t secondLength) {
  constexpr uint32_t kBase = 65521;
  const uint32_t rem = static_cast<uint32_t>(secondLength % kBase);
  uint64_t sum1 = first & 0xFFFF;
  uint64_t sum2 = (uint64_t{rem} * sum1) % kBase;
  sum1 += (second & 0xFFFF) + kBase - 1;
  sum2 += (first >> 16) + (second >> 16) + kBase - rem;
  sum1 %= kBase;
  sum2 %= kBase;
  return static_cast<uint32_t>(sum1 | (sum2 << 16));
}

std::vector<uint8_t> zlibStream(const uint8_t* data, size_t count, int level,
                                int threads, size_t pieceAlign) {
  std::vector<Piece> pieces = cutIntoPieces(data, count, pieceAlign);
  compressAll(pieces, level, threads);
  if (std::optional<std::vector<uint8_t>> joined = joinPieces(pieces)) {
    return std::move(*joined);
  }
  // Never expected of libdeflate; the whole buffer as one piece is always
  // right.
  std::vector<Piece> whole(1);
  whole[0].data = data;
  whole[0].count = count;
  compressAll(whole, level, 1);
  return std::move(*joinPieces(whole));
}

}  // namespace velumbra
