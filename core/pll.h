// SPDX-License-Identifier: MIT
// Choosing the PLL coefficients of a wanted clock, for the original RIVA TNT whose init
// script sets its clocks as 13-byte records with a coefficient word for each crystal the
// card may have (core/bmp.h reads them). A word holds M (bits 7-0), N (bits 15-8) and P
// (bits 18-16); the clock is crystal x N / (M x 2^P). The limits are those of the chips of
// that time without a PLL-limits table of their own: the VCO (crystal x N / M) within
// 128-256 MHz, N 1-255, P 0-4, and M 7-13 with the 13.5 MHz crystal, 8-14 with the
// 14.31818 MHz one.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "core/bmp.h"

namespace ferrolune {

struct PllLimits {
  int mLowest, mHighest;
  int nLowest = 1, nHighest = 255;
  int pHighest = 4;
  double vcoLowest = 128, vcoHighest = 256;
};
// The limits with crystal `crystal` (an index into kCrystalMhz).
PllLimits PllLimitsFor(std::size_t crystal);

// The clocks that can be made with both crystals, in MHz: lowest and highest.
struct PllRange {
  double lowest = 0;
  double highest = 0;
};
const PllRange& MakeablePllRange();

// For a wanted clock, each crystal's coefficient word within its limits whose clock is
// nearest (the word in `keep` when it is as near as any, so a clock asked again changes no
// byte); nothing outside MakeablePllRange().
std::optional<std::array<std::uint32_t, 2>> ChoosePllWords(double wantedMhz,
                                                           const std::array<std::uint32_t, 2>& keep = {});

// The next clock above (or below) `fromMhz` that the first crystal's words make, within
// what both can make, as the editor keeps it; nothing past the end.
std::optional<double> NextPllClock(double fromMhz, bool up);

// A clock as the editor keeps it: the word's clock rounded to two decimals, or 0 for a word
// with no M.
double PllWordMhz(std::uint32_t word, std::size_t crystal);

// "100.00 MHz": a clock in the words of the messages.
std::string MhzText(double mhz);

// "99.89 MHz with 13.5 MHz, 100.23 MHz with 14.318 MHz": what each crystal's word gives.
std::string PllCrystalWords(const std::array<std::uint32_t, 2>& words);
// "8.03 to 255.94 MHz": what can be made.
std::string PllRangeWords();

}  // namespace ferrolune
