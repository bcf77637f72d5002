// The block layer: both of its modes (the processor's byte shuffle where it has one) and, in a
// TRIMORA_NO_SIMD build, its portable form, against the byte-by-byte meaning of each operation.
#include "engine/Blocks16.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

using blocks16::ByteSet;

// Sixteen bytes that mix the bytes of `set` with others, including bytes above 0x7F.
std::string RandomBlock(std::mt19937& rng, const std::string& set) {
  std::string s(32, '\0');
  std::uniform_int_distribution<int> any(0, 255), pick(0, 2);
  for (char& c : s) {
    c = pick(rng) == 0 && !set.empty() ? set[static_cast<size_t>(any(rng)) % set.size()]
                                       : static_cast<char>(any(rng));
  }
  return s;
}

template <typename Mode>
void CheckMode(const char* name) {
  SCOPED_TRACE(name);
  // Sets of every size the block compare takes, one past it, and one whose bytes have more
  // than eight distinct high halves (no shuffle tables: compared only).
  // clang-format off
  const std::vector<std::string> sets = {
      "/", "\r\n", "'\"`<-/", std::string("/'\"`<-\0\x01", 8), "{}:; \r\n", "abcdefghij", "abcdefghijk",
      "\x01\x11\x21\x31\x41\x51\x61\x71\x81", std::string("\x80\xff\x9f\xe0", 4)};
  // clang-format on
  std::mt19937 rng(29);
  for (const std::string& set : sets) {
    SCOPED_TRACE(set);
    const ByteSet bs(
        [&](unsigned char c) { return set.find(static_cast<char>(c)) != std::string::npos; });
    EXPECT_EQ(bs.Count(), static_cast<int>(set.size()));
    for (int i = 0; i < 300; ++i) {
      const std::string text = RandomBlock(rng, set);
      uint32_t want = 0;
      for (int k = 0; k < 16; ++k)
        want |= (bs.Contains(static_cast<unsigned char>(text[k])) ? 1u : 0u) << k;
      if (Mode::kShuffle && !bs.Shuffles()) continue;
      ASSERT_EQ(bs.Bits<Mode>(blocks16::Load(text.data())), want);
    }
  }
  for (int i = 0; i < 2000; ++i) {
    const std::string text = RandomBlock(rng, " \t");
    const uint32_t keep = rng() & 0xFFFF;
    std::string want;
    for (int k = 0; k < 16; ++k)
      if (keep >> k & 1) want.push_back(text[k]);
    std::string out(16, '?');
    const size_t n = blocks16::Compact<Mode>(out.data(), blocks16::Load(text.data()), keep);
    ASSERT_EQ(out.substr(0, n), want);
  }
}

TEST(Blocks16, SetsAndPackingInEveryMode) {
  CheckMode<blocks16::Compare>("compare");
  if (blocks16::HasShuffle()) CheckMode<blocks16::Shuffle>("shuffle");
}

TEST(Blocks16, Searches) {
  const std::string text = "abc*x*/ def\r\n" + std::string(40, 'z') + "*/\n";
  const size_t n = text.size();
  const struct {
    size_t from;
    size_t pair;
    size_t any;
  } cases[] = {
      {0, 5, 11},   {5, 5, 11},         {6, 53, 11},        {12, 53, 12},
      {13, 53, 55}, {54, SIZE_MAX, 55}, {56, SIZE_MAX, 56},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.from);
    EXPECT_EQ(blocks16::FindPair(text.data(), n, c.from, '*', '/'), c.pair);
    EXPECT_EQ(blocks16::FindAny(text.data(), n, c.from, '\r', '\n', '\n'), c.any);
  }
}

}  // namespace
