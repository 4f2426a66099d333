// SPDX-License-Identifier: MIT
// Editing bytes: any byte of the image set by offset, with the rules every edit keeps (the
// checksum restored, the image still read as it is).
#include <algorithm>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "core/fields.h"
#include "core/image_files.h"
#include "core/session.h"
#include "core/session_detail.h"
#include "os/plain_words.h"

namespace ferrolune {

using session_detail::Copy;

namespace {

// "byte 0x1234: 0x4E → 0x41"; several bytes in a row: "bytes 0x1234–0x1235: 4E 4F → 41 42".
std::string ByteWords(int offset, std::span<const uint8_t> before, std::span<const uint8_t> after) {
  if (after.size() == 1)
    return "byte " + words::Hex(static_cast<unsigned>(offset), 4) + ": " + words::HexByte(before[0]) + " → " +
           words::HexByte(after[0]);
  return "bytes " + words::Hex(static_cast<unsigned>(offset), 4) + "–" +
         words::Hex(static_cast<unsigned>(offset) + after.size() - 1, 4) + ": " + words::HexRun(before) +
         " → " + words::HexRun(after);
}

}  // namespace

EditSession::ByteEdit EditSession::TryBytes(int offset, std::span<const uint8_t> bytes,
                                            std::vector<uint8_t>& edited, Decoded& again) const {
  using Outcome = ByteEdit::Outcome;
  if (!understood()) return {Outcome::NoImage, "there is no understood image to edit"};
  const ImageLayout& at = image_.at;
  const long long end = static_cast<long long>(offset) + static_cast<long long>(bytes.size());
  if (offset < 0 || bytes.empty()) return {Outcome::PastImage, "no byte at that offset"};
  if (end > at.bufsize) {
    const auto past = static_cast<std::uint64_t>(std::max(offset, at.bufsize));
    return {Outcome::PastImage, "byte " + words::Hex(past, 4) + " lies outside the image's " +
                                    words::Bytes(static_cast<std::uint64_t>(at.bufsize))};
  }
  const int checksum = at.bufsize - 1;
  if (offset <= checksum && checksum < end) {
    return {Outcome::Checksum, "byte " + words::Hex(static_cast<unsigned>(checksum), 4) +
                                   " is the checksum byte: it is set after every edit so that the image's " +
                                   "bytes sum to 0"};
  }
  edited = Copy(image_.buff);
  std::copy(bytes.begin(), bytes.end(), edited.begin() + offset);
  if (std::equal(bytes.begin(), bytes.end(), image_.buff + offset)) return {Outcome::Unchanged, ""};
  RestoreChecksum(edited.data(), at.bufsize);
  again = DecodeImage(ImageBytes(edited.data(), kBuffSize));
  // A field that would be found elsewhere (or the image with another length) is named.
  if (again.understood()) {
    if (again.at.bufsize != at.bufsize) {
      return {Outcome::Unreadable, "the image's length would become " +
                                       words::Bytes(static_cast<std::uint64_t>(again.at.bufsize)) +
                                       " (it is " + words::Bytes(static_cast<std::uint64_t>(at.bufsize)) +
                                       ")"};
    }
    for (const FieldRow& row : kFields) {
      // The sign-on too: its text is edited where the load found it. (A new device byte
      // that makes the image a RIVA TNT's, whose text lies elsewhere, is the Device field's
      // edit.)
      if (!row.editable || row.offset(at) == row.offset(again.at)) continue;
      return {Outcome::Unreadable, std::string(row.name) + " would be read at " +
                                       words::Hex(static_cast<unsigned>(row.offset(again.at)), 4) +
                                       ", not at " + words::Hex(static_cast<unsigned>(row.offset(at)), 4)};
    }
  }
  // The read-back check every save makes: the bytes as Open would read them, every field
  // as the decode reads it.
  if (std::string problem = ReadBackProblem(edited, at, again.fields); !problem.empty())
    return {Outcome::Unreadable, std::move(problem)};
  return {};
}

EditSession::ByteEdit EditSession::CheckBytes(int offset, std::span<const uint8_t> bytes) const {
  std::vector<uint8_t> edited;
  Decoded again;
  return TryBytes(offset, bytes, edited, again);
}

EditSession::ByteEdit EditSession::EditBytes(int offset, std::span<const uint8_t> bytes) {
  std::vector<uint8_t> edited;
  Decoded again;
  ByteEdit out = TryBytes(offset, bytes, edited, again);
  if (out.outcome != ByteEdit::Outcome::Done) return out;
  const std::vector<uint8_t> before = Copy(image_.buff);
  const ImageFields valuesBefore = values_;
  std::copy(edited.begin(), edited.end(), image_.buff);
  // The fields as the bytes now hold them; where they lie stays as loaded.
  values_ = again.fields;
  Step step = Between(before, valuesBefore);
  step.what = ByteWords(
      offset, std::span<const uint8_t>(before).subspan(static_cast<std::size_t>(offset), bytes.size()),
      bytes);
  step.field = -1;
  Push(std::move(step));
  notify(kBytes | kValues | kHistory);
  return out;
}

}  // namespace ferrolune
