// SPDX-License-Identifier: MIT
// The option-ROM part of `info`: the image's own header and chain, and the precise reason a
// decode failed. JSON keys and text lines that follow the decoded fields.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "cli/commands.h"
#include "cli/image_files.h"

namespace ferrolune::cli {

class JsonWriter;

// Writes "reason_code", "reason_detail", "pci", "images" and "chain" into an open report;
// `image` is null when the file could not be read, and `unreadable` then says why.
void WriteRomJson(JsonWriter& w, const LoadedImage* image, std::string_view unreadable);

// The lines after the decoded fields: the precise reason, each image of the chain with its
// header, PCI data structure, checksum and notes, then the chain.
std::string RomText(const LoadedImage& image, const Streams& streams);

// For --check: what is wrong with a checksum of an understood image (the decoded image's,
// then each chain image's), or nothing.
std::optional<std::string> ChecksumProblem(const LoadedImage& image);

// Writes "bmp", "signon_from", "unverified" and "pll_clocks" into an open report; `image`
// is null when the file could not be read.
void WriteBiosStructureJson(JsonWriter& w, const LoadedImage* image);

// "version and sign-on: read from fixed offsets of an image not understood", or "".
std::string UnverifiedText(const LoadedImage& image);

// "95.73 MHz with a 13.5 MHz crystal, 95.02 MHz with 14.31818 MHz (PLL record at 0x7C4B);
// read-only"
std::string PllClockText(const PllRecord& record);

// A caption line as `info` prints it: two spaces, the caption padded to 21 columns, the value.
std::string InfoLine(std::string_view caption, std::string_view value);

}  // namespace ferrolune::cli
