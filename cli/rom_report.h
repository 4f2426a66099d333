// SPDX-License-Identifier: MIT
// The option-ROM part of `info`: the image's own header and chain, and the precise reason a
// decode failed. JSON keys here; the text lines are core/rom_text.h's, which the window shows
// too.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "cli/commands.h"
#include "cli/file_errors.h"
#include "core/rom_text.h"

namespace ferrolune::cli {

class JsonWriter;

// Writes "reason_code", "reason_detail", "pci", "images" and "chain" into an open report;
// `image` is null when the file could not be read, and `unreadable` then says why.
void WriteRomJson(JsonWriter& w, const ExaminedImage* image, std::string_view unreadable);

// The lines after the decoded fields (RomReportText in the streams' character set): the
// precise reason, the BMP, each image of the chain with its header, PCI data structure,
// checksum and notes, then the chain.
std::string RomText(const ExaminedImage& image, const Streams& streams);

// For --check: what is wrong with a checksum of an understood image (the decoded image's,
// then each chain image's), or nothing.
std::optional<std::string> ChecksumProblem(const ExaminedImage& image);

// Writes "bmp", "signon_from", "unverified" and "pll_clocks" into an open report; `image`
// is null when the file could not be read.
void WriteBiosStructureJson(JsonWriter& w, const ExaminedImage* image);

// The "Unverified" and PLL clock texts of the decoded fields: UnverifiedText and PllClockText
// of core/rom_text.h.
using ferrolune::PllClockText;
using ferrolune::UnverifiedText;

}  // namespace ferrolune::cli
