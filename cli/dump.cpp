// SPDX-License-Identifier: MIT
// `ferrolune-cli dump FILE`: a hex and code-page-437 dump, 16 bytes a row, with the bytes of
// every located field marked on a line under the row.
#include <algorithm>
#include <limits>
#include <span>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/edits.h"
#include "cli/file_errors.h"
#include "cli/long_input.h"
#include "cli/output.h"
#include "core/cp437.h"
#include "core/image_examine.h"
#include "os/files.h"
#include "os/plain_words.h"

namespace ferrolune::cli {
namespace {

// The letter each header structure and register record is marked with; the table's fields
// carry their own. All are listed by --help (see DumpMarkerLegend).
struct FieldMarker {
  const char* key;
  char letter;
};
constexpr FieldMarker kHeaderMarkers[] = {
    {"signature", 's'}, {"length_byte", 'l'}, {"pci_pointer", 'p'}, {"pci_data", 'P'}, {"checksum", 'k'},
};
constexpr FieldMarker kRecordMarkers[] = {
    {"core_record", 'C'}, {"mem_record", 'M'},      {"timing_record", 'I'},
    {"bmp", 'B'},         {"core_pll_record", 'N'}, {"mem_pll_record", 'R'},
};

constexpr std::size_t kRow = 16;

char LetterFor(const FieldSpan& span) {
  if (span.letter != 0) return span.letter;
  for (const auto& markers :
       {std::span<const FieldMarker>(kHeaderMarkers), std::span<const FieldMarker>(kRecordMarkers)}) {
    for (const FieldMarker& m : markers) {
      if (std::string_view(m.key) == span.key) return m.letter;
    }
  }
  return '?';
}

// One character for the right-hand column: the byte's CP437 glyph, or in ASCII the byte
// itself when printable; a dot for 0x00 and 0xFF (blank in CP437) and for what ASCII lacks.
std::string Glyph(const Streams& streams, uint8_t byte) {
  if (byte == 0x00 || byte == 0xFF) return ".";
  if (!streams.utf8) {
    return byte >= 0x20 && byte < 0x7F ? std::string(1, static_cast<char>(byte)) : ".";
  }
  return Cp437ToUtf8(std::string(1, static_cast<char>(byte)));
}

// Which field marks each byte of [from, to): the shortest field over it, so a device byte
// shows inside its PCI data structure. -1 where none.
std::vector<int> MarkBytes(const std::vector<FieldSpan>& spans, std::size_t from, std::size_t to) {
  std::vector<int> mark(to - from, -1);
  for (std::size_t f = 0; f < spans.size(); ++f) {
    const FieldSpan& s = spans[f];
    const std::size_t lo = std::max(s.offset, from);
    const std::size_t hi = std::min(s.offset + s.length, to);
    for (std::size_t i = lo; i < hi; ++i) {
      int& m = mark[i - from];
      if (m < 0 || spans[static_cast<std::size_t>(m)].length > s.length) m = static_cast<int>(f);
    }
  }
  return mark;
}

std::string FieldName(const FieldSpan& s) {
  std::string name = s.name;
  if (s.image > 1) name = "image " + std::to_string(s.image) + " " + name;
  return name;
}

}  // namespace

std::string DumpMarkerLegend() {
  std::string text;
  const auto add = [&text](char letter, const char* key) {
    text += (text.empty() ? "" : ", ") + std::string(1, letter) + " " + key;
  };
  for (const FieldMarker& m : kHeaderMarkers) add(m.letter, m.key);
  for (const FieldRow& row : kFields) {
    if (row.firstOfSpan()) add(row.letter, row.span);
  }
  for (const FieldMarker& m : kRecordMarkers) add(m.letter, m.key);
  return text;
}

int RunDump(const DumpOptions& options, const Streams& streams) {
  os::PipeReads pipes;
  LongInput input = LoadLongInput(options.file, pipes);
  const ExaminedImage& in = input.image;
  constexpr unsigned long kAny = std::numeric_limits<unsigned long>::max();
  const std::size_t offset = options.offset ? ParseNumber("--offset", *options.offset, kAny) : 0;
  // The file's length: known when the whole file was examined or it is a regular file;
  // otherwise (standard input, a device past the examined bytes) found by reading on.
  long long known = in.cut ? input.rest.FileSize() : static_cast<long long>(in.fileSize);
  const auto pastTheEnd = [&](std::size_t size) {
    return CliError{kExitUsage, "--offset " + *options.offset + " is past the end of " +
                                    words::Quoted(options.file) + " (" + words::Bytes(size) + ")"};
  };
  if (known >= 0 && offset > static_cast<std::size_t>(known))
    throw pastTheEnd(static_cast<std::size_t>(known));
  // The bytes past the examined ones come from the rest of the input, read in order from
  // the first row shown.
  std::size_t restAt = in.fileSize;  // offset of the rest's next byte
  const std::size_t firstRow = offset / kRow * kRow;
  if (in.cut && firstRow > restAt) {
    const std::size_t passed = input.rest.Skip(firstRow - restAt);
    restAt += passed;
    if (restAt < firstRow) throw pastTheEnd(restAt);  // the input ended before
  }
  std::size_t length = options.length ? ParseNumber("--length", *options.length, kAny) : kAny;
  std::size_t end = offset + std::min(length, kAny - offset);
  if (known >= 0) end = std::min(end, static_cast<std::size_t>(known));
  // The bytes of one row, from memory or from the rest; fewer at the end of the input.
  uint8_t rowBytes[kRow];
  const auto readRow = [&](std::size_t row) {
    std::size_t have = 0;
    for (; have < kRow && row + have < in.fileSize; ++have) rowBytes[have] = in.storage[row + have];
    if (have < kRow && in.cut) {
      const std::size_t got = input.rest.Read(rowBytes + have, kRow - have);
      restAt += got;
      have += got;
    }
    return have;
  };

  const std::vector<FieldSpan> spans = LocatedFields(in);
  for (std::size_t row = firstRow; row < end; row += kRow) {
    const std::size_t have = readRow(row);
    if (have < kRow && row + have < end) end = row + have;  // the input ended here
    if (end < offset) throw pastTheEnd(end);                // only where its length was not known
    if (row >= end) break;
    const std::vector<int> mark = MarkBytes(spans, row, row + kRow);
    std::string hex = Format("%08zX ", row);
    std::string marks(hex.size(), ' ');
    std::string glyphs;
    std::vector<int> named;  // the fields marked on this row, in order of appearance
    for (std::size_t i = 0; i < kRow; ++i) {
      const std::size_t at = row + i;
      const std::string gap = i == 8 ? "  " : " ";
      hex += gap;
      marks += gap;
      if (at < offset || at >= end) {
        hex += "  ";
        marks += "  ";
        glyphs += ' ';
        continue;
      }
      hex += Format("%02X", rowBytes[i]);
      glyphs += Glyph(streams, rowBytes[i]);
      const int m = mark[i];
      if (m < 0) {
        marks += "  ";
        continue;
      }
      marks += std::string(2, LetterFor(spans[static_cast<std::size_t>(m)]));
      if (std::find(named.begin(), named.end(), m) == named.end()) named.push_back(m);
    }
    std::string text = hex + "  |" + glyphs + "|\n";
    if (named.empty()) {
      Print(streams.out, text);  // row by row: a whole file's dump is never held at once
      continue;
    }
    std::string legend;
    for (int m : named) {
      const FieldSpan& s = spans[static_cast<std::size_t>(m)];
      if (!legend.empty()) legend += ", ";
      legend += std::string(1, LetterFor(s)) + " " + FieldName(s);
    }
    text += marks + "   " + legend + "\n";
    Print(streams.out, text);
  }
  return kExitOk;
}

}  // namespace ferrolune::cli
