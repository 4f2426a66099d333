// SPDX-License-Identifier: MIT
#include "core/pll.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace ferrolune {

namespace {

// Packs M into bits 0 to 7, N into bits 8 to 15 and P from bit 16 up: M 7, N 100, P 1 gives
// 0x016407. Nothing is masked, so an M or N above 255 would spill into the next field.
std::uint32_t Word(int m, int n, int p) {
  return static_cast<std::uint32_t>(m) | static_cast<std::uint32_t>(n) << 8 |
         static_cast<std::uint32_t>(p) << 16;
}

bool WithinLimits(std::uint32_t word, std::size_t crystal) {
  const PllLimits l = PllLimitsFor(crystal);
  const PllWord w = DecodePllWord(word, kCrystalMhz[crystal]);
  // Bits 19 and up must be clear, which leaves P three bits. Testing M here also keeps a zero M
  // out of the division below, since the lowest M is 7 or 8.
  if ((word >> 19) != 0 || w.m < l.mLowest || w.m > l.mHighest || w.n < l.nLowest || w.n > l.nHighest ||
      w.p > l.pHighest)
    return false;
  const double vco = kCrystalMhz[crystal] * w.n / w.m;
  return vco >= l.vcoLowest && vco <= l.vcoHighest;
}

// Every word within the limits of `crystal`, in the order M, N, P ascending: `visit(word, mhz)`.
template <typename Visit>
void EachWord(std::size_t crystal, const Visit& visit) {
  const PllLimits l = PllLimitsFor(crystal);
  const double xtal = kCrystalMhz[crystal];
  for (int m = l.mLowest; m <= l.mHighest; ++m) {
    for (int n = l.nLowest; n <= l.nHighest; ++n) {
      const double vco = xtal * n / m;
      if (vco < l.vcoLowest || vco > l.vcoHighest) continue;
      // Each step of P halves the clock: a VCO at 200 MHz gives 200, 100, 50 and so on.
      for (int p = 0; p <= l.pHighest; ++p) visit(Word(m, n, p), vco / (1 << p));
    }
  }
}

}  // namespace

// Only the M range depends on the crystal; the other limits stay as PllLimits initializes them.
PllLimits PllLimitsFor(std::size_t crystal) {
  PllLimits l{};
  l.mLowest = crystal == 0 ? 7 : 8;
  l.mHighest = crystal == 0 ? 13 : 14;
  return l;
}

// The range both crystals can reach: the higher of their lowest clocks to the lower of their
// highest. Spans of 10 to 300 and 12 to 320 would give 12 to 300. The search over all words runs
// once, on the first call.
const PllRange& MakeablePllRange() {
  static const PllRange range = [] {
    PllRange r{0, std::numeric_limits<double>::max()};
    for (std::size_t crystal = 0; crystal < kCrystalMhz.size(); ++crystal) {
      double lowest = std::numeric_limits<double>::max(), highest = 0;
      EachWord(crystal, [&](std::uint32_t, double mhz) {
        lowest = std::min(lowest, mhz);
        highest = std::max(highest, mhz);
      });
      r.lowest = std::max(r.lowest, lowest);
      r.highest = std::min(r.highest, highest);
    }
    return r;
  }();
  return range;
}

std::optional<std::array<std::uint32_t, 2>> ChoosePllWords(double wantedMhz,
                                                           const std::array<std::uint32_t, 2>& keep) {
  const PllRange& range = MakeablePllRange();
  // Written as a negated test so that a NaN, which fails every comparison, is refused too.
  if (!(wantedMhz >= range.lowest && wantedMhz <= range.highest)) return std::nullopt;
  std::array<std::uint32_t, 2> chosen{};
  for (std::size_t crystal = 0; crystal < kCrystalMhz.size(); ++crystal) {
    double best = std::numeric_limits<double>::max();
    EachWord(crystal, [&](std::uint32_t word, double mhz) {
      const double off = std::abs(mhz - wantedMhz);
      // With a strict comparison, the first of equally near words in M, N, P order wins.
      if (off < best) {
        best = off;
        chosen[crystal] = word;
      }
    });
    // A word already there that is as near is kept.
    if (WithinLimits(keep[crystal], crystal)) {
      const std::optional<double> kept = DecodePllWord(keep[crystal], kCrystalMhz[crystal]).mhz;
      if (kept && std::abs(*kept - wantedMhz) <= best) chosen[crystal] = keep[crystal];
    }
  }
  return chosen;
}

// Steps through the clocks of crystal 0 rounded to hundredths, so words that show the same clock
// count as one step. Clocks that round to outside the makeable range are skipped, so
// ChoosePllWords accepts any result. Empty when no clock lies further that way.
std::optional<double> NextPllClock(double fromMhz, bool up) {
  const PllRange& range = MakeablePllRange();
  std::optional<double> next;
  EachWord(0, [&](std::uint32_t word, double) {
    const double kept = PllWordMhz(word, 0);
    if (kept < range.lowest || kept > range.highest || (up ? kept <= fromMhz : kept >= fromMhz)) return;
    if (!next || (up ? kept < *next : kept > *next)) next = kept;
  });
  return next;
}

std::string MhzText(double mhz) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f MHz", mhz);
  return text;
}

// Rounded to hundredths of a MHz; a word that decodes to no clock gives 0.
double PllWordMhz(std::uint32_t word, std::size_t crystal) {
  const std::optional<double> mhz = DecodePllWord(word, kCrystalMhz[crystal]).mhz;
  return mhz ? std::round(*mhz * 100) / 100 : 0;
}

std::string PllCrystalWords(const std::array<std::uint32_t, 2>& words) {
  return MhzText(PllWordMhz(words[0], 0)) + " with 13.5 MHz, " + MhzText(PllWordMhz(words[1], 1)) +
         " with 14.318 MHz";
}

std::string PllRangeWords() {
  const PllRange& r = MakeablePllRange();
  // Shown inward, so that both ends as shown can be made.
  char text[48];
  // For example, 12.341 to 300.678 is shown as 12.35 to 300.67.
  std::snprintf(text, sizeof text, "%.2f to %.2f MHz", std::ceil(r.lowest * 100) / 100,
                std::floor(r.highest * 100) / 100);
  return text;
}

}  // namespace ferrolune
