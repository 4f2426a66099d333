// SPDX-License-Identifier: MIT
#include "core/image_files.h"

#include "core/fields.h"
#include "core/image_examine.h"
#include "os/plain_words.h"
#include "os/whole_file.h"

#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace ferrolune {

FileFacts FactsOf(const os::ReadResult& read, std::span<const uint8_t> firstBytes) {
  FileFacts facts;
  if (!read.ok()) return facts;
  facts.known = true;
  facts.size = read.fileSize;
  facts.modifiedNs = read.modifiedNs;
  // FNV-1a: enough to tell bytes that changed, not a defence against anyone.
  uint64_t hash = 0xcbf29ce484222325ULL;
  for (const uint8_t byte : firstBytes) hash = (hash ^ byte) * 0x100000001b3ULL;
  facts.hash = hash;
  return facts;
}

FileFacts ReadFileFacts(const char* path) {
  const os::WholeRead file = os::ReadWhole(path, kBuffSize);
  return FactsOf(file.read, file.bytes);
}

os::PhysicalRead ReadAdapterRom(MutableImageBytes buff) {
  std::fill(buff.begin(), buff.end(), uint8_t{0xFF});
  return os::ReadPhysicalMemory(kAdapterRomAddress, buff);
}

std::string ShortFileReason(size_t bytesInFile) {
  if (bytesInFile == 0) return "the file is empty";
  return "the file ends before the length byte (" + std::to_string(bytesInFile) +
         (bytesInFile == 1 ? " byte)" : " bytes)");
}

std::string NotUnderstoodReason(bool signature, const Decoded& decoded, long long bytesInFile) {
  if (bytesInFile == 0 || (signature && bytesInFile > 0 && bytesInFile <= kLengthOffset)) {
    return ShortFileReason(static_cast<size_t>(bytesInFile));
  }
  if (!signature) return "no 0x55 0xAA signature at offset 0";
  return DecodeReasonText(decoded.result);
}

std::vector<std::string> LengthWarnings(long long fileLength, int imageLength) {
  std::vector<std::string> warnings;
  if (fileLength < 0) return warnings;
  if (fileLength < imageLength) {
    warnings.push_back("the file holds " + words::Count(static_cast<uint64_t>(fileLength)) +
                       " of the image's " + words::Bytes(static_cast<uint64_t>(imageLength)) +
                       "; the rest reads as 0xFF");
  } else if (fileLength > imageLength) {
    const long long past = fileLength - imageLength;
    warnings.push_back("the " + words::Bytes(static_cast<uint64_t>(past)) +
                       " past the image are not part of it");
  }
  return warnings;
}

std::string CaptureWarning(long count) {
  if (count < 0 || count >= kBuffSize) return "";  // a failed read is the caller's to say
  return "only " + words::Count(static_cast<uint64_t>(count)) + " of " + words::Bytes(kBuffSize) +
         " arrived; the rest reads as 0xFF";
}

bool StillDecodesAsBefore(ImageBytes buff, const ImageLayout& at) {
  // The fields an edit writes must be found where they were written. The sign-on text may
  // move: a new device byte can make the image a RIVA TNT's, whose text starts at 0x9E.
  const Decoded again = DecodeImage(buff);
  return again.understood() && again.at.bufsize == at.bufsize && again.at.deviceOffset == at.deviceOffset &&
         again.at.coreClockOffset == at.coreClockOffset && again.at.memClockOffset == at.memClockOffset &&
         again.at.timingOffset == at.timingOffset;
}

bool IsMarkedImage(std::span<const uint8_t> image) {
  return image.size() >= kVideoMarkerDelta + 5 && image[0] == 0x55 && image[1] == 0xAA &&
         std::memcmp(image.data() + kVideoMarkerDelta, "VIDEO", 5) == 0;
}

int MarkedImageCutOff(std::span<const uint8_t> bytes) {
  const size_t first = bytes.size() >= static_cast<size_t>(kBuffSize) ? bytes.size() - kBuffSize + 1 : 0;
  for (size_t p = first; p + kVideoMarkerDelta + 5 <= bytes.size(); ++p) {
    if (IsMarkedImage(bytes.subspan(p))) return static_cast<int>(p);
  }
  return -1;
}

namespace {

// An edited field: its name in messages, where its bytes are, whether the bytes read back
// hold what was written, and the value read back in words.
struct FieldCheck {
  const char* name;
  int offset;
  int size;
  bool same;
  std::string readBack;
};

// Every editable row of the table, by construction: what was written against what a decode
// of the bytes reads back (laid out as `gotAt`). A sign-on that a new device byte moves to
// the other fixed field is not compared: the text written stays where it was.
std::vector<FieldCheck> CompareFields(const ImageLayout& at, const ImageFields& want,
                                      const ImageFields& gotFields, const ImageLayout& gotAt) {
  const ImageFields got = gotFields;
  std::vector<FieldCheck> checks;
  for (const FieldRow& row : kFields) {
    if (!row.editable) continue;
    if (row.offset(at) != row.offset(gotAt)) continue;
    FieldCheck check{row.checkName, row.offset(at), row.bytes(at), true, ""};
    switch (row.type) {
      case FieldType::Text: {
        // What the field holds: up to its size, and up to a NUL.
        const std::string& text = want.*row.str;
        const std::string stored =
            text.substr(0, std::min({text.find('\0'), text.size(), static_cast<size_t>(row.bytes(at))}));
        check.same = stored == got.*row.str;
        check.readBack = "\"" + got.*row.str + "\"";
        break;
      }
      case FieldType::U8:
      case FieldType::U16: {
        const auto value = static_cast<unsigned>(row.number(got));
        check.same = row.number(want) == row.number(got);
        check.readBack = words::Hex(value, row.type == FieldType::U8 ? 2 : 4);
        break;
      }
      case FieldType::Mhz: {
        char clock[32];
        std::snprintf(clock, sizeof clock, "%.2f MHz", row.number(got));
        check.same = at.pllClocks ? want.*row.pll == got.*row.pll
                                  : ClockValue(row.number(want)) == ClockValue(row.number(got));
        check.readBack = clock;
        break;
      }
      case FieldType::Timing:
        check.same = row.number(want) == row.number(got);
        check.readBack = "other fields";
        break;
    }
    checks.push_back(std::move(check));
  }
  return checks;
}

// Equal outside the marked images' slots: `candidate` is an earlier copy of `flasher`,
// which inserts have changed only inside its images.
bool SameOutsideImages(std::span<const uint8_t> candidate, std::span<const uint8_t> flasher) {
  if (candidate.size() != flasher.size()) return false;
  const MarkedImages marks =
      FindMarkedImages(flasher.first(std::min(flasher.size(), static_cast<size_t>(kFlasherBufferSize))));
  size_t from = 0;
  for (int i = 0; i <= marks.count; ++i) {
    const size_t to =
        i < marks.count ? static_cast<size_t>(marks.pos[static_cast<size_t>(i)]) : flasher.size();
    if (to > from && std::memcmp(candidate.data() + from, flasher.data() + from, to - from) != 0)
      return false;
    if (i < marks.count) from = std::max(from, std::min(flasher.size(), to + static_cast<size_t>(kBuffSize)));
  }
  return true;
}

constexpr int kMaxBackupNames = 100;  // NAME.bak, then NAME.bak.1 ... NAME.bak.99

}  // namespace

std::string ReadBackProblem(std::span<const uint8_t> file, const ImageLayout& at, const ImageFields& values,
                            bool signature) {
  std::vector<uint8_t> buffer(kBuffSize);
  const MutableImageBytes buff(buffer.data(), kBuffSize);
  if (!FillOpenBuffer(file, buff) && signature) return "the file written would not start with 0x55 0xAA";
  const Decoded again = DecodeImage(buff);
  if (!again.understood()) {
    return "read back, the file written would not be understood (" +
           std::string(DecodeReasonText(again.result)) +
           (file.size() < static_cast<size_t>(kBuffSize)
                ? ": the file ends after " + words::Count(file.size()) + " bytes)"
                : ")");
  }
  if (again.at.bufsize != at.bufsize || again.at.deviceOffset != at.deviceOffset ||
      again.at.coreClockOffset != at.coreClockOffset || again.at.memClockOffset != at.memClockOffset ||
      again.at.timingOffset != at.timingOffset) {
    return kUnreadableEdit;
  }
  const std::vector<FieldCheck> fields = CompareFields(at, values, again.fields, again.at);
  for (const FieldCheck& f : fields) {
    if (f.same) continue;
    for (const FieldCheck& other : fields) {
      if (std::string_view(other.name) == f.name) continue;  // the same field (the timing's parts)
      if (f.offset < other.offset + other.size && other.offset < f.offset + f.size) {
        return std::string(f.name) + " and " + other.name + " share bytes: " + f.name +
               " would read back as " + f.readBack;
      }
    }
    return std::string(f.name) + " would read back as " + f.readBack;
  }
  return "";
}

std::string ShortImageProblem(long long fileLength, int imageLength) {
  if (fileLength < 0 || fileLength >= imageLength) return "";
  const long long missing = imageLength - fileLength;
  return "the file holds " + words::Count(static_cast<uint64_t>(fileLength)) + " of the image's " +
         words::Bytes(static_cast<uint64_t>(imageLength)) + ": " +
         words::Bytes(static_cast<uint64_t>(missing)) + (missing == 1 ? " is" : " are") +
         " missing, so the dump is cut short";
}

InsertResult InsertIntoFlasher(const char* path, const InsertRequest& request) {
  using Outcome = InsertResult::Outcome;
  InsertResult result;
  int pos = request.pos;
  const std::span<const uint8_t> image = request.image;
  if (!IsMarkedImage(image)) {
    result.outcome = Outcome::ImageNotMarked;
    return result;
  }
  int lockError = 0;
  const os::FileLock lock = os::FileLock::Acquire(path, &lockError, request.whileLocked);
  os::WholeRead whole = os::ReadWhole(path, kFlasherFileLimit);
  if (!whole.ok() || whole.cut || lockError != 0) {
    result.outcome = Outcome::FlasherUnreadable;
    result.opened = whole.ok() || whole.read.opened;
    result.error = !whole.ok() ? whole.read.error : whole.cut ? os::kErrTooLarge : lockError;
    return result;
  }
  const std::vector<uint8_t> flasher = std::move(whole.bytes);
  const std::span<const uint8_t> bytes(flasher);
  if (request.choose) {
    // Chosen from this one read: its scan covers what a load of the flasher reads.
    const std::span<const uint8_t> start =
        bytes.first(std::min(bytes.size(), static_cast<size_t>(kFlasherBufferSize)));
    pos = request.choose(ScanFlasherBytes(whole.read, start), start);
  }
  result.pos = pos;
  // The flasher may have changed since it was scanned: the image must still be there.
  if (pos < 0 || static_cast<size_t>(pos) + kBuffSize > flasher.size() ||
      !IsMarkedImage(bytes.subspan(static_cast<size_t>(pos)))) {
    result.outcome = Outcome::FlasherChanged;
    return result;
  }
  result.room = MarkedImageLength(bytes, pos);
  if (static_cast<int>(image.size()) > result.room) {
    result.outcome = Outcome::TooLarge;
    return result;
  }
  // An image that runs into another marked image would undo what was written there.
  const MarkedImages marks =
      FindMarkedImages(bytes.first(std::min(flasher.size(), static_cast<size_t>(kFlasherBufferSize))));
  for (int i = 0; i < marks.count; ++i) {
    const int other = marks.pos[static_cast<size_t>(i)];
    if (other == pos) continue;
    const int otherEnd = other + MarkedImageLength(bytes, other);
    if (pos < otherEnd && other < pos + static_cast<int>(image.size())) {
      result.outcome = Outcome::Overlaps;
      result.otherImage = other;
      return result;
    }
  }
  // Asked last of the refusals, so that a user is not asked to write into a read-only
  // flasher what would be refused anyway.
  if (!request.replaceReadOnly && os::IsReadOnlyFile(path)) {
    result.outcome = Outcome::ReadOnly;
    result.error = os::kErrReadOnly;
    return result;
  }
  std::vector<uint8_t> updated = flasher;
  std::copy(image.begin(), image.end(), updated.begin() + pos);
  if (request.at != nullptr && request.values != nullptr) {
    // What Extract would take from the new flasher: the image's whole slot.
    const auto slot = std::span<const uint8_t>(updated).subspan(static_cast<size_t>(pos), kBuffSize);
    result.problem = ReadBackProblem(slot, *request.at, *request.values);
    if (!result.problem.empty()) {
      result.outcome = Outcome::Unreadable;
      return result;
    }
  }

  if (request.keepBackup) {
    const os::Target target = os::ResolveTarget(path);
    struct stat flasherStat;
    const mode_t mode = os::Sys().stat(path, &flasherStat) == 0 ? flasherStat.st_mode & 0777 : 0600;
    for (int n = 0; n < kMaxBackupNames && result.backup.empty(); ++n) {
      const std::string name = target.path + ".bak" + (n == 0 ? "" : "." + std::to_string(n));
      struct stat st;
      if (os::Sys().lstat(name.c_str(), &st) == 0) {
        // Another name of the flasher itself is no copy of it: a write in place changes both.
        const bool flasherItself = os::SameFile(path, name.c_str());
        if (S_ISREG(st.st_mode) && !flasherItself) {
          const os::WholeRead earlier = os::ReadWhole(name.c_str(), kFlasherFileLimit);
          if (earlier.ok() && !earlier.cut && SameOutsideImages(earlier.bytes, flasher)) {
            result.backup = name;
            result.backupKind =
                earlier.bytes == flasher ? InsertResult::Backup::SameCopy : InsertResult::Backup::Earlier;
            break;
          }
        }
        if (n == 0) {
          result.backupTaken = name;
          result.backupTakenIsFlasher = flasherItself;
        }
        continue;
      }
      if (errno != ENOENT) {
        result.outcome = Outcome::BackupFailed;
        result.error = errno;
        result.backupTried = name;
        return result;
      }
      // The backup is a copy of its own, never a second name of the flasher's file: it
      // appears whole or not at all, and no later write to the flasher reaches it.
      const os::WriteResult copy = os::WriteNew(name.c_str(), flasher, mode);
      if (copy.error == EEXIST) continue;
      if (!copy.written()) {
        result.outcome = Outcome::BackupFailed;
        result.error = copy.error;
        result.backupTried = name;
        return result;
      }
      result.backup = name;
      result.backupKind = InsertResult::Backup::MadeNow;
    }
    if (result.backup.empty()) {
      result.outcome = Outcome::BackupFailed;
      result.error = EEXIST;
      result.backupTried = target.path + ".bak." + std::to_string(kMaxBackupNames - 1);
      return result;
    }
  }
  const os::WriteResult w = os::WriteReplacing(path, updated, {.replaceReadOnly = request.replaceReadOnly});
  if (!w.written()) {
    // The flasher is as it was; a backup made just now would only be a stray copy of it.
    if (result.backupKind == InsertResult::Backup::MadeNow) {
      if (os::Sys().unlink(result.backup.c_str()) == 0) {
        result.backup.clear();
        result.backupKind = InsertResult::Backup::None;
      } else {
        result.backupLeft = true;
      }
    }
    result.outcome = Outcome::WriteFailed;
    result.error = w.error;
    result.write = w;
    return result;
  }
  // From here the new flasher is in place: the backup stays, whatever follows.
  if (!w.ok()) result.flushError = w.error;
  const os::WholeRead back = os::ReadWhole(path, kFlasherFileLimit);
  if (!back.ok()) {
    result.outcome = Outcome::NotAsWritten;
    result.error = back.read.error;
  } else if (back.bytes != updated) {
    result.outcome = Outcome::NotAsWritten;
  }
  return result;
}

std::string BackupWords(const InsertResult& result) {
  if (result.backup.empty()) return "";
  std::string words;
  if (!result.backupTaken.empty() && result.backupTaken != result.backup) {
    words =
        result.backupTaken + (result.backupTakenIsFlasher
                                  ? " is another name of the flasher itself (a hard link), not a copy, so "
                                  : " is something else, so ");
  }
  if (result.backupKind == InsertResult::Backup::Earlier) {
    words += "the flasher as it was before an earlier insert is kept as " + words::Quoted(result.backup) +
             " (left as it was; this insert made no new copy)";
  } else if (result.backupKind == InsertResult::Backup::SameCopy) {
    words += "the untouched flasher is kept as " + words::Quoted(result.backup) +
             " (a copy made earlier, left as it was; this insert made no new copy)";
  } else {
    words += "the untouched flasher is kept as " + words::Quoted(result.backup);
  }
  return words;
}

std::string FlasherLoad::reason() const {
  switch (outcome) {
    case Outcome::TooShort:
      return "shorter than 65,536 bytes (" + words::Bytes(static_cast<std::uint64_t>(read.count)) + " read)";
    case Outcome::NoImage: return "no image marked by 0x55 0xAA with \"VIDEO\" 14 bytes on";
    default: return "";
  }
}

FlasherLoad ScanFlasherBytes(const os::ReadResult& read, std::span<const uint8_t> bytes) {
  FlasherLoad load;
  load.read = read;
  if (!load.read.ok()) return load;
  if (bytes.size() < static_cast<std::size_t>(kBuffSize)) {
    load.outcome = FlasherLoad::Outcome::TooShort;
    return load;
  }
  load.marks = FindMarkedImages(bytes);
  load.outcome = load.marks.count == 0 ? FlasherLoad::Outcome::NoImage : FlasherLoad::Outcome::Found;
  return load;
}

FlasherLoad LoadFlasherFile(const char* path, std::span<uint8_t, kFlasherBufferSize> buf) {
  const os::ReadResult read = os::ReadStart(path, buf);
  return ScanFlasherBytes(
      read, std::span<const uint8_t>(buf.data(), read.ok() ? static_cast<std::size_t>(read.count) : 0));
}

ScannedFlasher ScanFlasherFile(const char* path, std::size_t keep, std::size_t chunk, os::PipeReads* pipes) {
  ScannedFlasher out;
  FlasherLoad& load = out.load;
  // Opened as ReadStart opens, and the file's type taken from the open descriptor.
  bool regular = false;
  const os::Descriptor fd = os::OpenToRead(path, load.read, &regular, pipes);
  if (!fd) return out;
  if (!regular) chunk = kFlasherBufferSize;  // a device's read ends where it has nothing more at once
  FlasherScan scan(chunk, keep);
  for (;;) {
    const std::size_t want = std::min(chunk, static_cast<std::size_t>(kFlasherBufferSize - scan.size()));
    if (want == 0) break;
    const long n = os::ReadFully(fd.get(), scan.room().data(), static_cast<long>(want));
    if (n < 0) {
      // As one read of the whole: a failure after some bytes ends it with what it got.
      if (scan.size() == 0) load.read.error = errno;
      break;
    }
    scan.added(static_cast<std::size_t>(n));
    if (static_cast<std::size_t>(n) < want) break;  // the end
  }
  if (!load.read.ok()) return out;
  load.read.count = static_cast<long>(scan.size());
  if (load.read.count < kBuffSize) {
    load.outcome = FlasherLoad::Outcome::TooShort;
    return out;
  }
  load.marks = scan.marks();
  load.outcome = load.marks.count == 0 ? FlasherLoad::Outcome::NoImage : FlasherLoad::Outcome::Found;
  if (load.marks.count == 0) out.cutOff = scan.cutOff();
  for (int i = 0; i < load.marks.count; ++i) out.slotBytes[static_cast<std::size_t>(i)] = scan.takeSlot(i);
  return out;
}

ImageChoice ChooseImage(const MarkedImages& marks, std::optional<int> index) {
  ImageChoice choice;
  if (marks.count == 2) {
    if (!index)
      choice.outcome = ImageChoice::Outcome::NeedsIndex;
    else
      choice.pos = marks.pos[static_cast<size_t>(*index - 1)];
    return choice;
  }
  if (index)
    choice.outcome = ImageChoice::Outcome::IndexNotWanted;
  else
    choice.pos = marks.pos[0];
  return choice;
}

std::string InsertRefusalWords(const InsertResult& r, int imageLength) {
  using Outcome = InsertResult::Outcome;
  const std::string at = words::Hex(static_cast<std::uint64_t>(std::max(r.pos, 0)));
  const std::string image = words::Bytes(static_cast<std::uint64_t>(std::max(imageLength, 0)));
  switch (r.outcome) {
    case Outcome::FlasherChanged:
      return "the flasher changed since it was read: no marked image at offset " + at + " any more";
    case Outcome::ReadOnly: return "the file is read-only";
    case Outcome::TooLarge:
      return "the image (" + image + ") is larger than the one it would replace (" +
             words::Bytes(static_cast<std::uint64_t>(std::max(r.room, 0))) + " at offset " + at + ")";
    case Outcome::Overlaps:
      return "the image (" + image + " at offset " + at + ") would run into the image marked at offset " +
             words::Hex(static_cast<std::uint64_t>(std::max(r.otherImage, 0)));
    case Outcome::Unreadable:
    case Outcome::CutShort: return r.problem;
    case Outcome::BackupFailed:
      return "the untouched flasher cannot be kept as " + words::Quoted(r.backupTried) + ": " +
             os::ErrorText(r.error);
    case Outcome::ImageIsFlasher:
      return "it is the file the image in the editor came from, not a flasher to write it into";
    case Outcome::Written:
    case Outcome::ImageNotMarked:
    case Outcome::FlasherUnreadable:
    case Outcome::WriteFailed:
    case Outcome::NotAsWritten: break;
  }
  return "";
}

}  // namespace ferrolune
