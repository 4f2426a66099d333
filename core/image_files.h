// SPDX-License-Identifier: MIT
// The file sequences the window and the command-line tool share: loading an image file
// the way Open does, loading a flasher and finding its images, choosing one. They return
// what happened and why; they never show anything.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/codec.h"
#include "core/layout.h"
#include "core/scan.h"
#include "os/files.h"
#include "os/physmem.h"

namespace ferrolune {

// What a file held when it was read, to tell later whether it has changed on disk: its
// length, modification time and a hash of its first kBuffSize bytes.
struct FileFacts {
  bool known = false;  // false: the file could not be read
  long long size = -1;
  long long modifiedNs = 0;
  uint64_t hash = 0;
  bool operator==(const FileFacts&) const = default;
};
FileFacts FactsOf(const os::ReadResult& read, std::span<const uint8_t> firstBytes);
// Reads the file at `path` again for its facts.
FileFacts ReadFileFacts(const char* path);

// The adapter ROM as the system maps it: the buffer is filled with 0xFF and kBuffSize
// bytes are read from physical address 0xC0000. No signature test.
os::PhysicalRead ReadAdapterRom(MutableImageBytes buff);

// Why a file of 0, 1 or 2 bytes is not understood: it is empty, or ends before the length
// byte (what the buffer holds there is the 0xFF filler, not the file).
std::string ShortFileReason(size_t bytesInFile);

// Why the bytes in the buffer are not understood: the missing signature, else the
// decode's reason; "" when they are understood. With the number of bytes the file held,
// a file that ends before the length byte is told as such, not by what the 0xFF filler
// after it would mean.
std::string NotUnderstoodReason(bool signature, const Decoded& decoded, long long bytesInFile = -1);

// What a user should know about a file's length beside an understood image: that it is
// shorter than the image ("the file holds 20,000 of the image's 32,768 bytes; the rest
// reads as 0xFF") or longer ("the 100 bytes past the image are not part of it").
std::vector<std::string> LengthWarnings(long long fileLength, int imageLength);

// The same for the adapter ROM: fewer than kBuffSize bytes arrived.
std::string CaptureWarning(long count);

// True when the encoded image still decodes with its edited fields where they were
// written: an edit that breaks a record or the PCI data structure would leave an image the
// editor cannot read back, and is not written.
bool StillDecodesAsBefore(ImageBytes buff, const ImageLayout& at);
inline constexpr char kUnreadableEdit[] = "the edit would make the image unreadable";

// A flasher loaded and scanned. At most kFlasherBufferSize bytes are read; fewer than
// kBuffSize bytes, or no marked image, is not a flasher Ferrolune understands.
struct FlasherLoad {
  enum class Outcome { Unreadable, TooShort, NoImage, Found };
  Outcome outcome = Outcome::Unreadable;
  os::ReadResult read;
  MarkedImages marks;
  int size() const { return static_cast<int>(read.count); }
  // Why the flasher is not understood (TooShort, NoImage); "" otherwise.
  std::string reason() const;
};
FlasherLoad LoadFlasherFile(const char* path, std::span<uint8_t, kFlasherBufferSize> buf);
// The same outcome and scan for bytes already read (`read` says how the read went).
FlasherLoad ScanFlasherBytes(const os::ReadResult& read, std::span<const uint8_t> bytes);

// The same load for a command that only needs the images: the file is read a chunk at a
// time into one buffer used again and again (FlasherScan), not into a fresh megabyte, with
// the same outcome, and the first `keep` bytes (at most kBuffSize) of each marked image's
// slot are kept. A file that is not a regular one is read in one step, as
// LoadFlasherFile reads it. A pipe is read only with `pipes` (see os::PipeReads).
inline constexpr std::size_t kFlasherChunk = 64 * 1024;
struct ScannedFlasher {
  FlasherLoad load;
  int cutOff = -1;  // NoImage: the marked image whose slot runs past the bytes read, or -1
  std::array<std::vector<uint8_t>, 2> slotBytes;  // of load.marks.pos[0] and pos[1]
};
ScannedFlasher ScanFlasherFile(const char* path, std::size_t keep, std::size_t chunk = kFlasherChunk,
                               os::PipeReads* pipes = nullptr);

// An image can go into a flasher only if the flasher's scan will find it there again:
// 0x55 0xAA at its start and "VIDEO" 14 bytes on.
bool IsMarkedImage(std::span<const uint8_t> image);

// A marked image the scan passed over because its 65,536-byte slot runs past the bytes
// read: its offset, or -1. Tells "no image marked" from "the image is cut off".
int MarkedImageCutOff(std::span<const uint8_t> bytes);

// Why `file` (exactly the bytes a write will leave on disk, from the file's first byte)
// would not read back, as Open reads it, as the image with `values` at `at`: "" when it
// would. An image whose fields lie past its own end, or an edit that changes another
// field's bytes (the device byte inside the text at 0x38), is caught here, with the
// field that reads back otherwise and the field it shares bytes with named.
// An adapter's ROM is decoded without the signature test: `signature` false skips it.
std::string ReadBackProblem(std::span<const uint8_t> file, const ImageLayout& at, const ImageFields& values,
                            bool signature = true);

// Why an image file of `fileLength` bytes is cut short of its `imageLength`: "" when it
// is not. A dump cut short is damaged; it is written only when the user asks.
std::string ShortImageProblem(long long fileLength, int imageLength);

// Writes an edited image over the marked image at `pos` of the flasher at `path`. The
// flasher is locked, read whole and checked again (still marked at `pos`, room for the
// image, no other marked image under the bytes written, the image reads back with its
// fields); the new flasher is the old one with only those bytes changed, written as a new
// file and renamed over the old (os::WriteReplacing), then read back and compared.
// Unless told not to, the untouched flasher is kept beside it as NAME.bak: made the first
// time, and never overwritten; an earlier copy of this flasher there is kept as it is.
// Where NAME.bak is something else (another file, a folder, a link), the next free name
// of NAME.bak.1 ... NAME.bak.99 is used.
// With `choose` given, the image to replace is chosen from the flasher as read under the
// lock, so that the flasher is read once: `choose` gets the load (its scan of the first
// kFlasherBufferSize bytes) and those bytes, and returns the offset of a marked image; it
// may throw to end the insert before anything is written.
struct InsertRequest {
  int pos = 0;
  std::function<int(const FlasherLoad& load, std::span<const uint8_t> bytes)> choose;
  std::span<const uint8_t> image;
  bool keepBackup = true;
  bool replaceReadOnly = false;  // write a flasher the user may not write
  // When given, the fields the image was encoded with: the image as the flasher will hold
  // it must read back with them.
  const ImageLayout* at = nullptr;
  const ImageFields* values = nullptr;
  os::LockWaiting whileLocked;  // while another program holds the flasher's lock
};
struct InsertResult {
  enum class Outcome {
    Written,
    ImageNotMarked,
    FlasherUnreadable,
    FlasherChanged,
    ReadOnly,
    TooLarge,
    Overlaps,
    Unreadable,
    BackupFailed,
    WriteFailed,
    NotAsWritten,
    ImageIsFlasher,  // the image's own file is the flasher: written into itself
    CutShort,        // the image arrived cut short and writing it was not allowed (see problem)
  };
  // Earlier: a copy from before an earlier insert (its images differ); SameCopy: a copy made
  // earlier that holds the flasher byte for byte.
  enum class Backup { None, MadeNow, Earlier, SameCopy };
  Outcome outcome = Outcome::Written;
  int pos = -1;         // the offset of the image replaced, once known
  bool opened = true;   // FlasherUnreadable: false when the flasher could not be opened
  int error = 0;        // errno for FlasherUnreadable, BackupFailed, WriteFailed and a
                        // read-back that failed (NotAsWritten)
  int room = 0;         // the replaced image's own length (TooLarge)
  int otherImage = -1;  // the offset of the marked image the bytes would run into (Overlaps)
  std::string problem;  // ReadBackProblem's words (Unreadable); what is missing (CutShort)
  Backup backupKind = Backup::None;
  std::string backup;                 // where the untouched flasher is kept; "" when nowhere
  std::string backupTaken;            // NAME.bak, when something else has that name
  bool backupTakenIsFlasher = false;  // ... and that is another name of the flasher itself
  std::string backupTried;            // the name a backup could not be made under (BackupFailed)
  bool backupLeft = false;            // a write failed and the backup made for it could not be removed
  int flushError = 0;                 // written, but the folder could not be flushed (the errno)
  os::WriteResult write;              // WriteFailed: how the write ended
};
inline constexpr size_t kFlasherFileLimit = 256u << 20;  // a larger "flasher" is refused
InsertResult InsertIntoFlasher(const char* path, const InsertRequest& request);

// Why an insert wrote nothing, in the words both the window and the command line use (no
// file name first, no full stop): for FlasherChanged, ReadOnly, TooLarge, Overlaps,
// Unreadable, CutShort, BackupFailed and ImageIsFlasher; "" for the other outcomes, which
// each front end words with its own means. `imageLength` is the edited image's.
std::string InsertRefusalWords(const InsertResult& r, int imageLength);

// The words for where the untouched flasher is, after an insert that wrote: "the untouched
// flasher is kept as F.bak", "the flasher as it was before the first insert is kept as
// F.bak (an earlier copy, left as it was)", with why another name was taken; "" when no
// backup was asked for.
std::string BackupWords(const InsertResult& result);

// The offset of the image a command works on: `index` (1 or 2) is needed when the flasher
// holds two images and refused when it holds one.
struct ImageChoice {
  enum class Outcome { Chosen, NeedsIndex, IndexNotWanted };
  Outcome outcome = Outcome::Chosen;
  int pos = 0;
};
ImageChoice ChooseImage(const MarkedImages& marks, std::optional<int> index);

}  // namespace ferrolune
