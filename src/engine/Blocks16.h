// Sixteen bytes at a time: the few vector operations the byte scans of the text passes share.
// This is the only place that knows about processor vector instructions; every pass uses the
// functions below.
//
// A block is sixteen bytes of the text; comparing it with a byte gives a block whose bytes are
// 0xFF where they matched and 0 elsewhere, and Bits() gathers those into the low sixteen bits
// of a word, bit k for byte k. With SSE2 (every x86-64) these are single instructions; other
// targets get the same results from two 64-bit words. TRIMORA_NO_SIMD forces the portable form
// (to test it on x86).
//
// Two operations have a faster form with SSSE3's byte shuffle, which not every x86-64 has:
// looking a block up in a set of bytes (ByteSet) and packing the kept bytes of a block
// (Compact). A loop that uses them is written as a template on a mode, Compare or Shuffle, and
// run through Dispatch(), which takes the Shuffle form where the processor has it.
// TRIMORA_NO_SHUFFLE leaves the Shuffle form out, so that the Compare form can be tested.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__) && !defined(TRIMORA_NO_SIMD)
#include <emmintrin.h>
#define TRIMORA_BLOCKS16_SSE2 1
#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__)) && \
    !defined(TRIMORA_NO_SHUFFLE)
#include <tmmintrin.h>
#define TRIMORA_BLOCKS16_SHUFFLE 1
#endif
#endif

namespace blocks16 {

// ---- Blocks ----------------------------------------------------------------------------------

#if defined(TRIMORA_BLOCKS16_SSE2)

struct Block {
  __m128i v;
};

inline Block Load(const char* p) { return {_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))}; }
inline void Store(char* p, Block b) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), b.v); }
inline Block Splat(char c) { return {_mm_set1_epi8(c)}; }
inline Block Eq(Block a, Block b) { return {_mm_cmpeq_epi8(a.v, b.v)}; }
inline Block Or(Block a, Block b) { return {_mm_or_si128(a.v, b.v)}; }
inline Block And(Block a, Block b) { return {_mm_and_si128(a.v, b.v)}; }
inline Block Xor(Block a, Block b) { return {_mm_xor_si128(a.v, b.v)}; }
inline uint32_t Bits(Block b) { return static_cast<uint32_t>(_mm_movemask_epi8(b.v)); }
// Bytes 0-7 and 8-15 read as words (as memcpy into a uint64_t reads them).
inline uint64_t Low64(Block b) { return static_cast<uint64_t>(_mm_cvtsi128_si64(b.v)); }
inline uint64_t High64(Block b) {
  return static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(b.v, b.v)));
}
// ASCII letters made lower case, every other byte kept.
inline Block LowerAscii(Block b) {
  const __m128i upper = _mm_and_si128(_mm_cmpgt_epi8(b.v, _mm_set1_epi8('A' - 1)),
                                      _mm_cmpgt_epi8(_mm_set1_epi8('Z' + 1), b.v));
  return {_mm_add_epi8(b.v, _mm_and_si128(upper, _mm_set1_epi8(0x20)))};
}

#else

struct Block {
  uint64_t lo, hi;  // bytes 0-7 and 8-15, byte k of a half in bits 8k .. 8k + 7
};

inline uint64_t LoadWord(const char* p) {
  uint64_t w;
  std::memcpy(&w, p, 8);
  if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap64(w);
  return w;
}

inline void StoreWord(char* p, uint64_t w) {
  if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap64(w);
  std::memcpy(p, &w, 8);
}

inline Block Load(const char* p) { return {LoadWord(p), LoadWord(p + 8)}; }
inline void Store(char* p, Block b) {
  StoreWord(p, b.lo);
  StoreWord(p + 8, b.hi);
}
inline Block Splat(char c) {
  const uint64_t w = 0x0101010101010101ULL * static_cast<unsigned char>(c);
  return {w, w};
}

// 0xFF in each byte of `w` that is zero, 0 elsewhere (exact: no borrow runs between bytes).
inline uint64_t ZeroBytes(uint64_t w) {
  constexpr uint64_t low7 = 0x7F7F7F7F7F7F7F7FULL;
  const uint64_t high = ~(((w & low7) + low7) | w | low7);  // 0x80 in the zero bytes
  return (high >> 7) * 0xFF;
}

inline Block Eq(Block a, Block b) { return {ZeroBytes(a.lo ^ b.lo), ZeroBytes(a.hi ^ b.hi)}; }
inline Block Or(Block a, Block b) { return {a.lo | b.lo, a.hi | b.hi}; }
inline Block And(Block a, Block b) { return {a.lo & b.lo, a.hi & b.hi}; }
inline Block Xor(Block a, Block b) { return {a.lo ^ b.lo, a.hi ^ b.hi}; }

// Bits() of a block of comparison results (every byte 0 or 0xFF).
inline uint32_t Bits(Block b) {
  auto half = [](uint64_t w) {
    return static_cast<uint32_t>((((w >> 7) & 0x0101010101010101ULL) * 0x0102040810204080ULL) >>
                                 56);
  };
  return half(b.lo) | (half(b.hi) << 8);
}

inline uint64_t Low64(Block b) {
  if constexpr (std::endian::native == std::endian::big) return __builtin_bswap64(b.lo);
  return b.lo;
}
inline uint64_t High64(Block b) {
  if constexpr (std::endian::native == std::endian::big) return __builtin_bswap64(b.hi);
  return b.hi;
}

inline Block LowerAscii(Block b) {
  auto half = [](uint64_t w) {
    uint64_t out = 0;
    for (int k = 0; k < 64; k += 8) {
      uint64_t c = (w >> k) & 0xFF;
      if (c >= 'A' && c <= 'Z') c += 0x20;
      out |= c << k;
    }
    return out;
  };
  return {half(b.lo), half(b.hi)};
}

#endif

// The first `len` bytes of `b` (len <= 16), the others zero.
inline Block FirstBytes(Block b, size_t len) {
  alignas(16) static constexpr unsigned char kOnes[32] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                                          0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                                          0xFF, 0xFF, 0xFF, 0xFF};
  return And(b, Load(reinterpret_cast<const char*>(kOnes) + 16 - len));
}

// Bit k set where p[k] == c, k = 0..15.
inline uint32_t EqBits(const char* p, char c) { return Bits(Eq(Load(p), Splat(c))); }

// ---- Searches built on blocks ----------------------------------------------------------------

// The first i >= from with d[i] == c1 and d[i + 1] == c2 (i + 1 < n); SIZE_MAX (npos) when
// none.   FindPair("a*/b", 4, 0, '*', '/') -> 1
inline size_t FindPair(const char* d, size_t n, size_t from, char c1, char c2) {
  size_t i = from;
  const Block v1 = Splat(c1), v2 = Splat(c2);
  for (; i + 17 <= n; i += 16) {
    const uint32_t hits = Bits(And(Eq(Load(d + i), v1), Eq(Load(d + i + 1), v2)));
    if (hits) return i + static_cast<size_t>(std::countr_zero(hits));
  }
  for (; i + 1 < n; ++i)
    if (d[i] == c1 && d[i + 1] == c2) return i;
  return SIZE_MAX;
}

// The first i >= from with d[i] one of a, b, c (repeat a byte for fewer); n when none.
//   FindAny("ab\ncd", 5, 0, '\r', '\n', '\n') -> 2
inline size_t FindAny(const char* d, size_t n, size_t from, char a, char b, char c) {
  size_t i = from;
  const Block va = Splat(a), vb = Splat(b), vc = Splat(c);
  for (; i + 16 <= n; i += 16) {
    const Block v = Load(d + i);
    const uint32_t hits = Bits(Or(Or(Eq(v, va), Eq(v, vb)), Eq(v, vc)));
    if (hits != 0) return i + static_cast<size_t>(std::countr_zero(hits));
  }
  while (i < n && d[i] != a && d[i] != b && d[i] != c) ++i;
  return i;
}

// ---- Modes -----------------------------------------------------------------------------------

// Compare: one comparison per byte of a set, bytes packed one by one. Shuffle: SSSE3's byte
// shuffle for both (the same results). Without TRIMORA_BLOCKS16_SHUFFLE the Shuffle mode is
// never dispatched to.
struct Compare {
  static constexpr bool kShuffle = false;
};
struct Shuffle {
#if defined(TRIMORA_BLOCKS16_SHUFFLE)
  static constexpr bool kShuffle = true;
#else
  static constexpr bool kShuffle = false;
#endif
};

#if defined(TRIMORA_BLOCKS16_SHUFFLE)
#define TRIMORA_BLOCKS16_SSSE3 __attribute__((target("ssse3")))
#else
#define TRIMORA_BLOCKS16_SSSE3
#endif

inline bool HasShuffle() {
#if defined(TRIMORA_BLOCKS16_SHUFFLE)
  return __builtin_cpu_supports("ssse3");
#else
  return false;
#endif
}

namespace detail {
// The Shuffle form of a loop, everything it calls compiled into this one function so that the
// shuffles are inlined into it.
template <typename Fn>
#if defined(TRIMORA_BLOCKS16_SHUFFLE)
__attribute__((target("ssse3"), flatten))
#endif
decltype(auto)
RunShuffle(Fn& fn) {
  return fn(Shuffle{});
}
}  // namespace detail

// fn(Shuffle{}) where the processor has the byte shuffle, fn(Compare{}) elsewhere. `fn` is a
// generic callable whose body instantiates the loop for the mode it is given.
//   Dispatch([&](auto mode) { return Scan<decltype(mode)>(text); })
template <typename Fn>
decltype(auto) Dispatch(Fn&& fn) {
#if defined(TRIMORA_BLOCKS16_SHUFFLE)
  if (HasShuffle()) return detail::RunShuffle(fn);
#endif
  return fn(Compare{});
}

// ---- Sets of bytes ---------------------------------------------------------------------------

// A set of bytes to look for sixteen at a time. Bits<Compare>() compares a block with each byte
// of the set when it has at most kMaxCompare of them. Bits<Shuffle>() looks each byte up in two
// tables of sixteen entries, indexed by its low and its high half; that serves any set whose
// bytes have at most eight distinct high halves (Shuffles()), and only such a set may be looked
// at in that mode: a loop over one set decides once which mode it runs in.
class ByteSet {
 public:
  static constexpr int kMaxCompare = 10;

  ByteSet() = default;
  // The bytes c for which member(c) is true.
  template <typename Member>
  explicit ByteSet(Member member) {
    for (unsigned c = 0; c < 256; ++c) {
      if (!member(static_cast<unsigned char>(c))) continue;
      member_[c] = true;
      if (count_ < kMaxCompare) splat_[count_] = Splat(static_cast<char>(c));
      ++count_;
    }
    int groups = 0;
    for (unsigned h = 0; h < 16; ++h) {
      bool used = false;
      for (unsigned l = 0; l < 16; ++l) used = used || member_[h * 16 + l];
      if (!used) continue;
      if (groups == 8) return;  // nibbles_ stays false
      const unsigned char bit = static_cast<unsigned char>(1u << groups++);
      hi_[h] = bit;
      for (unsigned l = 0; l < 16; ++l)
        if (member_[h * 16 + l]) lo_[l] |= bit;
    }
    nibbles_ = groups > 0;
  }

  bool Contains(unsigned char c) const { return member_[c]; }
  int Count() const { return count_; }
  // Whether Bits<Compare> looks at a block at once (else byte by byte).
  bool Blockwise() const { return count_ > 0 && count_ <= kMaxCompare; }
  // Whether Bits<Shuffle> may be used.
  bool Shuffles() const { return nibbles_; }

  // Bit k set where byte k of `v` is in the set.
  template <typename Mode>
  uint32_t Bits(Block v) const {
#if defined(TRIMORA_BLOCKS16_SHUFFLE)
    if constexpr (Mode::kShuffle) return ShuffleBits(v);
#endif
#if defined(TRIMORA_BLOCKS16_SSE2)
    switch (count_) {
      case 1: return CompareBits<1>(v);
      case 2: return CompareBits<2>(v);
      case 3: return CompareBits<3>(v);
      case 4: return CompareBits<4>(v);
      case 5: return CompareBits<5>(v);
      case 6: return CompareBits<6>(v);
      case 7: return CompareBits<7>(v);
      case 8: return CompareBits<8>(v);
      case 9: return CompareBits<9>(v);
      case 10: return CompareBits<10>(v);
      default: break;
    }
#endif
    return TableBits(v);
  }

 private:
  template <int N>
  uint32_t CompareBits(Block v) const {
    Block m = Eq(v, splat_[0]);
#pragma GCC unroll 10
    for (int k = 1; k < N; ++k) m = Or(m, Eq(v, splat_[k]));
    return blocks16::Bits(m);
  }

  // One byte at a time through the membership table: the portable form, where comparing a
  // block with each byte would cost more.
  uint32_t TableBits(Block v) const {
    char bytes[16];
    Store(bytes, v);
    uint32_t bits = 0;
    for (int k = 0; k < 16; ++k)
      bits |= static_cast<uint32_t>(member_[static_cast<unsigned char>(bytes[k])]) << k;
    return bits;
  }

#if defined(TRIMORA_BLOCKS16_SHUFFLE)
  TRIMORA_BLOCKS16_SSSE3 uint32_t ShuffleBits(Block v) const {
    const __m128i low = _mm_set1_epi8(0x0F);
    const __m128i l = _mm_shuffle_epi8(_mm_load_si128(reinterpret_cast<const __m128i*>(lo_)),
                                       _mm_and_si128(v.v, low));
    const __m128i h = _mm_shuffle_epi8(_mm_load_si128(reinterpret_cast<const __m128i*>(hi_)),
                                       _mm_and_si128(_mm_srli_epi16(v.v, 4), low));
    const __m128i none = _mm_cmpeq_epi8(_mm_and_si128(l, h), _mm_setzero_si128());
    return ~static_cast<uint32_t>(_mm_movemask_epi8(none)) & 0xFFFFu;
  }
#endif

  int count_ = 0;
  Block splat_[kMaxCompare]{};
  // Byte c is in the set when lo_[c & 15] & hi_[c >> 4] is not 0 (one bit per high half used).
  alignas(16) unsigned char lo_[16] = {};
  alignas(16) unsigned char hi_[16] = {};
  bool nibbles_ = false;
  bool member_[256] = {};
};

// ---- Packing ---------------------------------------------------------------------------------

namespace detail {
// For each set of eight bytes to keep (bit k: byte k): their positions in order, and how many.
struct Compact8Table {
  uint8_t index[256][8] = {};
  uint8_t count[256] = {};
};

constexpr Compact8Table MakeCompact8Table() {
  Compact8Table t;
  for (int m = 0; m < 256; ++m) {
    int c = 0;
    for (int k = 0; k < 8; ++k)
      if (m & (1 << k)) t.index[m][c++] = static_cast<uint8_t>(k);
    t.count[m] = static_cast<uint8_t>(c);
  }
  return t;
}

alignas(16) inline constexpr Compact8Table kCompact8 = MakeCompact8Table();
}  // namespace detail

#if defined(TRIMORA_BLOCKS16_SHUFFLE)
namespace detail {
// Compact() with the shuffle: eight bytes at a time by the table of kept positions, without a
// branch on the mask.
TRIMORA_BLOCKS16_SSSE3 inline size_t CompactShuffle(char* dst, Block v, uint32_t keep) {
  const uint32_t lo = keep & 0xFF, hi = keep >> 8;
  const __m128i idxLo = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(kCompact8.index[lo]));
  const __m128i idxHi = _mm_add_epi8(
      _mm_loadl_epi64(reinterpret_cast<const __m128i*>(kCompact8.index[hi])), _mm_set1_epi8(8));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(dst), _mm_shuffle_epi8(v.v, idxLo));
  const size_t nLo = kCompact8.count[lo];
  _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + nLo), _mm_shuffle_epi8(v.v, idxHi));
  return nLo + kCompact8.count[hi];
}
}  // namespace detail
#endif

// Writes the bytes of `v` whose bit is set in `keep` (bit k: byte k; keep < 0x10000) to dst, in
// order, and returns how many. It may write all sixteen bytes from dst on: the bytes past the kept
// ones are left for the caller to overwrite.   (block "a  b", keep 0b1011) -> "a b", 3
template <typename Mode>
inline size_t Compact(char* dst, Block v, uint32_t keep) {
#if defined(TRIMORA_BLOCKS16_SHUFFLE)
  if constexpr (Mode::kShuffle) return detail::CompactShuffle(dst, v, keep);
#endif
  if ((keep & 0xFFFF) == 0xFFFF) {
    Store(dst, v);
    return 16;
  }
  char bytes[16];
  Store(bytes, v);
  size_t w = 0;
  for (int k = 0; k < 16; ++k) {
    dst[w] = bytes[k];
    w += (keep >> k) & 1;
  }
  return w;
}

}  // namespace blocks16
