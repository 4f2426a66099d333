// SPDX-License-Identifier: MIT
// Choosing the RIVA TNT's PLL coefficients: every choice is checked against the formula
// and against a search of its own over every M, N and P.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <optional>

#include "core/bmp.h"
#include "core/pll.h"

namespace ferrolune {
namespace {

struct Coefficients {
  int m, n, p;
};
Coefficients Of(std::uint32_t word) {
  return {static_cast<int>(word & 0xFF), static_cast<int>((word >> 8) & 0xFF),
          static_cast<int>((word >> 16) & 7)};
}
double Clock(std::size_t crystal, Coefficients c) {
  return kCrystalMhz[crystal] * c.n / (c.m * std::pow(2.0, c.p));
}
// Within the limits: M 7-13 (13.5 MHz) or 8-14 (14.31818 MHz), N 1-255, P 0-4, the VCO
// within 128-256 MHz.
bool Allowed(std::size_t crystal, Coefficients c) {
  const int mLow = crystal == 0 ? 7 : 8;
  const double vco = kCrystalMhz[crystal] * c.n / c.m;
  return c.m >= mLow && c.m <= mLow + 6 && c.n >= 1 && c.n <= 255 && c.p >= 0 && c.p <= 4 && vco >= 128 &&
         vco <= 256;
}
// The smallest distance from `wanted` any allowed coefficients make, and the extremes.
struct Search {
  double nearest = 1e9, lowest = 1e9, highest = 0;
};
Search SearchAll(std::size_t crystal, double wanted) {
  Search s;
  for (int m = 1; m < 256; ++m)
    for (int n = 1; n < 256; ++n)
      for (int p = 0; p < 8; ++p) {
        const Coefficients c{m, n, p};
        if (!Allowed(crystal, c)) continue;
        const double f = Clock(crystal, c);
        s.nearest = std::min(s.nearest, std::abs(f - wanted));
        s.lowest = std::min(s.lowest, f);
        s.highest = std::max(s.highest, f);
      }
  return s;
}

TEST(Pll, AWantedClockGetsTheNearestCoefficientsOfEachCrystal) {
  const PllRange& range = MakeablePllRange();
  EXPECT_DOUBLE_EQ(range.lowest, std::max(SearchAll(0, 0).lowest, SearchAll(1, 0).lowest));
  EXPECT_DOUBLE_EQ(range.highest, std::min(SearchAll(0, 0).highest, SearchAll(1, 0).highest));
  EXPECT_EQ(PllRangeWords(), "8.06 to 255.46 MHz");
  for (const double wanted : {range.lowest, 8.06, 25.0, 95.73, 100.0, 143.17, 200.5, 255.46, range.highest}) {
    SCOPED_TRACE(wanted);
    const std::optional<std::array<std::uint32_t, 2>> words = ChoosePllWords(wanted);
    ASSERT_TRUE(words);
    for (std::size_t crystal = 0; crystal < 2; ++crystal) {
      const Coefficients c = Of((*words)[crystal]);
      EXPECT_EQ((*words)[crystal] >> 19, 0u);
      EXPECT_TRUE(Allowed(crystal, c)) << c.m << " " << c.n << " " << c.p;
      EXPECT_DOUBLE_EQ(std::abs(Clock(crystal, c) - wanted), SearchAll(crystal, wanted).nearest);
      EXPECT_DOUBLE_EQ(PllWordMhz((*words)[crystal], crystal), std::round(Clock(crystal, c) * 100) / 100);
    }
  }
  // Beyond both ends nothing is chosen.
  for (const double wanted :
       {0.0, range.lowest - 0.001, 8.05, 255.47, range.highest + 0.001, 300.0, std::nan("")})
    EXPECT_FALSE(ChoosePllWords(wanted)) << wanted;
}

// Words as near as the nearest stay as they are, so a clock asked again changes no byte;
// other words give way.
TEST(Pll, TheWordsThereAreKeptWhenTheyAreAsNear) {
  const std::array<std::uint32_t, 2> real = {0x00019C0B, 0x0001920B};  // 95.73 and 95.02 MHz
  const std::optional<std::array<std::uint32_t, 2>> again = ChoosePllWords(95.7272727, real);
  ASSERT_TRUE(again);
  EXPECT_EQ((*again)[0], real[0]);
  EXPECT_NE((*again)[1], real[1]) << "95.02 MHz is not the nearest a 14.318 MHz crystal makes to 95.73";
  EXPECT_EQ(PllCrystalWords(real), "95.73 MHz with 13.5 MHz, 95.02 MHz with 14.318 MHz");
}

// A step goes to the next clock the first crystal makes, none skipped.
TEST(Pll, TheNextClockIsTheNearestBeyond) {
  for (const auto& [from, up] : {std::pair{95.73, true}, {95.73, false}, {8.06, true}, {100.0, false}}) {
    const std::optional<double> next = NextPllClock(from, up);
    ASSERT_TRUE(next) << from;
    EXPECT_TRUE(up ? *next > from : *next < from);
    // No clock the first crystal makes lies strictly between.
    for (int m = 7; m <= 13; ++m)
      for (int n = 1; n < 256; ++n)
        for (int p = 0; p <= 4; ++p) {
          const Coefficients c{m, n, p};
          if (!Allowed(0, c)) continue;
          const double f = std::round(Clock(0, c) * 100) / 100;
          if (f < MakeablePllRange().lowest || f > MakeablePllRange().highest) continue;  // as kept
          EXPECT_FALSE(up ? (f > from && f < *next) : (f < from && f > *next)) << from << " " << f;
        }
  }
  EXPECT_FALSE(NextPllClock(255.46, true));
  EXPECT_FALSE(NextPllClock(8.06, false));
}

}  // namespace
}  // namespace ferrolune
