// SPDX-License-Identifier: MIT
// One editing session: the image being edited and everything known about it. Both programs
// run their commands through it: the window binds its verbs to panels and popups, the
// command-line tool to options and exit statuses. It owns the image buffer and the located
// offsets, where the image came from (and what its file held), the edit history and the
// flasher context. Its verbs return what happened and why; they never show anything. One
// change notification tells every view what changed.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/codec.h"
#include "core/image_examine.h"
#include "core/image_files.h"
#include "core/layout.h"
#include "core/scan.h"
#include "os/files.h"
#include "os/physmem.h"
#include "os/whole_file.h"

namespace ferrolune {

// The image buffer and what the decoder located in it. The decoder is the only writer of
// the length and the located offsets; each keeps its value until a later decode reaches
// the step that sets it.
struct ImageState {
  uint8_t buff[kBuffSize] = {};  // the image occupies its first at.bufsize bytes
  ImageLayout at;                // bufsize and the located offsets
  // True while the located offsets belong to the bytes now in buff: the last decode of the
  // current buffer succeeded. Only then do edits and the checksum reach buff, and only then
  // may the image be written out.
  bool decoded = false;
};

// AdapterRom is the ROM in physical memory; PciRom an adapter's ROM read through sysfs,
// with the adapter's PCI address as `path`.
enum class ImageSource { None, File, AdapterRom, PciRom, Flasher };

// Where the image came from, as the last load (or save) left it.
struct ImageOrigin {
  ImageSource source = ImageSource::None;
  std::string path;  // the file, the flasher, or the adapter's PCI address
  int image = 0;     // a flasher's image: 1 or 2, 0 when it holds one
  int offset = 0;    // a flasher's image: where it lies in the flasher
  // How many bytes came from the source (the file's length, the bytes a capture
  // delivered); -1 when not known. Fewer than the image's length: the image arrived cut short.
  long long arrived = -1;
  FileFacts facts;      // a file's, as read: to tell whether it changed on disk before a save
  bool stream = false;  // read from a stream (standard input): no file to compare or keep
};

// The last part of a path, for the words a user reads ("winFLASH.exe").
std::string BaseName(const std::string& path);
// The image's name in words: the file's name, "adapter ROM", "ROM of 0000:01:00.0",
// "image 2 of winFLASH.exe", "the image in winFLASH.exe"; "" with nothing loaded.
std::string ImageName(const ImageOrigin& origin);

// Why an examined image is not understood: the short words ("" when it is: the missing
// signature, a file that ends before the length byte, the clocks stored as PLL
// coefficients, else the decode's reason) and where the rule failed. Every loader words
// its bytes through this one function.
struct NotUnderstoodWords {
  std::string reason;
  std::string detail;
};
NotUnderstoodWords WhyNotUnderstood(const ExaminedImage& examined);
// Its short words alone.
std::string BriefReason(const ExaminedImage& examined);

// What a load did.
struct LoadOutcome {
  // False: nothing was read and the session is as it was (`error` says why, and `opened`
  // whether the file could be opened at all).
  bool loaded = false;
  bool opened = false;
  int error = 0;
  bool understood = false;
  std::string reason;  // the short words, "" when understood
  std::string detail;  // where the rule failed, "" when there is nothing more to say
  // A file's length beside the image's: bytes missing (the rest reads as 0xFF) or bytes
  // past the image (kept by a save over the file).
  long long missing = 0;
  long long past = 0;
};

// What a change touched, for the views.
enum SessionChange : unsigned {
  kNewImage = 1u << 0,  // a load: everything is new
  kBytes = 1u << 1,     // bytes of the image (an edit, undo, redo, revert)
  kValues = 1u << 2,    // the values shown changed other than as typed (undo, redo, revert)
  kHistory = 1u << 3,   // what undo and redo can do
  kOrigin = 1u << 4,    // where the image came from, or that it was saved
};

struct SaveRequest {
  std::string path;
  // Writes the bytes somewhere other than a file (standard output): no lock, no look at
  // the file, no read-only question.
  std::function<void(std::span<const uint8_t>)> writeElsewhere;
  bool lockHeld = false;          // the caller holds the lock on `path`
  bool allowShort = false;        // write an image whose source was cut short
  bool replaceReadOnly = false;   // replace a file the user may not write
  bool overwriteChanged = false;  // replace its own file though it changed since it was read
  os::LockWaiting whileLocked;    // while another program holds the file's lock
  // Another file that holds bytes past the image's length: Ask (the outcome LongerFile),
  // Keep them (the image goes over the file's start), or Drop them (the file becomes the image).
  enum class PastImage { Ask, Keep, Drop } pastImage = PastImage::Ask;
};

struct SaveOutcome {
  enum class Outcome {
    Saved,          // written (see flushError)
    NothingToSave,  // no understood image
    CutShort,       // refused: the image arrived cut short (see problem)
    Unreadable,     // refused: what would be written does not read back (see problem)
    ChangedOnDisk,  // refused: its own file changed on disk since it was read
    ReadOnly,       // refused: the file is read-only
    LongerFile,     // asked: another file, holding `pastInFile` bytes past the image's length
    IsItsFlasher,   // refused: the file is the flasher the image came from (Insert writes there)
    Failed,         // a lock, a lookup, a read or the write failed (see error, step)
  };
  Outcome outcome = Outcome::Saved;
  std::string problem;
  bool stillDecodes = true;  // Unreadable: false when the edit breaks a record or the length
  int error = 0;
  enum class Step { Lock, LookUp, Read, TooLarge, Write } step = Step::Write;
  os::WriteResult write;     // Write: how the write ended
  int flushError = 0;        // saved, but the folder could not be flushed (the errno)
  long long written = 0;     // bytes written
  long long keptPast = 0;    // bytes past the image in the file replaced, kept
  long long pastInFile = 0;  // LongerFile: bytes the file holds past the image's length
};

// What a save that wrote nothing says after the file's name, in the words the window and
// the command line both show: "the file is read-only", "it holds 3 bytes after the image's
// 512 bytes". A failed write (Step::Write) and a lock given up are worded by each front end
// (the one offers to wait, the other names its option); for them, and for Saved, "".
std::string SaveRefusalWords(const SaveOutcome& r, int imageLength);

// The flasher a command works on: its first kFlasherBufferSize bytes and the images marked
// in them.
struct FlasherContext {
  uint8_t* buf = nullptr;  // kFlasherBufferSize bytes, owned by the session
  int size = 0;            // bytes read, or -1 when the read failed
  std::string path;
  FlasherLoad load;
  MarkedImages marks;  // count 0, 1 or 2; offsets ascending
  std::span<const uint8_t> read() const { return {buf, static_cast<size_t>(size < 0 ? 0 : size)}; }
};

struct InsertChoices {
  // Chooses the image to replace from the flasher as the insert reads it (see
  // InsertRequest::choose); the position Insert is given is then not used.
  std::function<int(const FlasherLoad& load, std::span<const uint8_t> bytes)> choose;
  bool keepBackup = true;
  bool allowShort = false;  // insert an image that arrived cut short
  bool replaceReadOnly = false;
  os::LockWaiting whileLocked;  // while another program holds the flasher's lock
};

class EditSession {
 public:
  EditSession();

  // The image buffer with what the decoder located, and the flasher context: read here,
  // changed only by the verbs below.
  const ImageState& image() const { return image_; }
  const FlasherContext& flasher() const { return flasher_; }

  const ImageOrigin& origin() const { return origin_; }
  std::string name() const { return ImageName(origin_); }
  // The last decode's outcome (what the decoder last found in the buffer).
  const Decoded& lastDecode() const { return lastDecode_; }
  // The sign-on as shown: where the BIOS's own BMP points when it can be trusted, else the
  // decoder's fixed field (see core/image_examine.h).
  const ShownSignOn& signOn() const { return signOn_; }
  // The fields of an image not understood that were read from fixed offsets, as `info` lists
  // them (ExaminedImage::unverified: "version", "signon"); none for an understood image.
  const std::vector<const char*>& unverified() const { return unverified_; }
  // Whether a decode ran over the bytes now in the buffer (not for a file without the
  // signature, nor before the first load).
  bool decodeRan() const { return decodeRan_; }
  bool understood() const { return understood_ && image_.decoded; }
  // The values the image holds as the editor shows them (the last edit's).
  const ImageFields& values() const { return values_; }
  std::span<const uint8_t> bytes() const { return {image_.buff, static_cast<size_t>(image_.at.bufsize)}; }
  // The buffer as loaded: what Revert goes back to and what "changed" is measured against.
  const std::vector<uint8_t>& loadedBytes() const { return loadedBytes_; }
  // The image's name as loaded (a save may rename the image; Revert goes back to this one).
  const std::string& loadedName() const { return loadedName_; }
  int loadedLength() const { return loadedLength_; }
  bool checksumWasRight() const { return checksumWasRight_; }
  // Bytes of the image that did not arrive with the load.
  long long missing() const { return missing_; }

  // Tells `listener` of every change from now on (SessionChange bits).
  void listen(std::function<void(unsigned)> listener);

  // --- loading ---
  // An image file, examined as `ferrolune-cli info` examines it: 0xFF past its end, decoded
  // when it starts with the signature.
  LoadOutcome LoadFile(const std::string& path);
  // The same for a file read already (`read` from os::ReadWhole, or standard input with
  // `stream`), named `path` in the words.
  LoadOutcome LoadRead(const std::string& path, os::WholeRead read, bool stream = false);
  // The ROM the system maps at 0xC0000, decoded as it is (no signature test).
  LoadOutcome LoadAdapterRom(os::PhysicalRead* read = nullptr);
  // Bytes of an adapter's ROM read through sysfs, decoded as the capture is.
  LoadOutcome LoadPciRom(const std::string& address, std::span<const uint8_t> bytes);
  // Reads a flasher and finds its images: the flasher context. False when the file could
  // not be opened (flasher.load.read says why).
  bool OpenFlasher(const std::string& path);
  // The flasher's image at `pos` (its whole 65,536-byte slot), decoded.
  LoadOutcome LoadFlasherImage(int pos, int number);
  // Back to nothing loaded.
  void Clear();
  // Decodes the buffer as it stands and takes it as loaded from where the last image came
  // from. Returns the decode.
  const Decoded& Decode();
  // A test seam: puts `bytes` at the start of the buffer as a loader does before its decode
  // (the rest of the buffer as it was, nothing decoded yet).
  void TestPlaceBytes(std::span<const uint8_t> bytes);
  // Makes room for a flasher (kFlasherBufferSize bytes) before it is first needed; false
  // when there is no memory for it.
  bool ReserveFlasherBuffer();

  // --- editing ---
  // How an edit was made: a value typed (or pasted, or given on a command line) and
  // committed, or a step of an arrow key or the wheel.
  enum class EditKind { Typed, Stepped };
  // Writes every editable value into the image and restores its checksum: one step of the
  // history when bytes or values changed, and then true. Nothing without an understood image.
  // A typed edit is a step of its own. Steps of one and the same field in a row (each arrow
  // step of a number) make one step: while the last step is on top of the history, was
  // itself stepped and changed only that field, a step of only that field extends it (it
  // keeps its `before`; back where it began, it is gone). Undo, redo, revert, a save, an
  // insert, a load, a typed edit, or an edit of any other field ends it.
  //
  // With the original RIVA TNT's PLL records, a clock asked is settled first: each crystal's
  // word is the one whose clock is nearest (a step of an arrow key goes to the next clock the
  // first crystal can make), and the clock shown becomes what the first crystal gives. A
  // clock that cannot be made is no edit (see EditProblem).
  bool Edit(const ImageFields& values, EditKind kind = EditKind::Typed);
  // Why `values` cannot be written, or "": a PLL clock outside what the records can make
  // ("Core clock: 300.00 MHz cannot be made: the PLL makes 8.06 to 255.46 MHz"), or a sign-on
  // that does not fit the bytes its text took or would not read back (RewriteSignOn).
  std::string EditProblem(const ImageFields& values) const;
  // What the last edit made of the clocks it settled, or "": "Core clock: 100.00 MHz asked;
  // 100.02 MHz with 13.5 MHz, 100.23 MHz with 14.318 MHz".
  const std::string& clockNote() const { return clockNote_; }
  bool canUndo() const { return understood() && done_ > 0; }
  bool canRedo() const { return understood() && done_ < history_.size(); }
  bool canRevert() const;
  // What the step undo or redo would take, in words ("Core clock"); "" when none.
  std::string undoWhat() const;
  std::string redoWhat() const;
  bool Undo();
  bool Redo();
  bool Revert();
  // The words of the last step applied (Edit, Undo, Redo): "Core clock, Memory clock".
  std::string lastWhat() const { return lastWhat_; }
  bool hasUnsavedEdits() const;

  // --- editing bytes ---
  // What setting bytes did, or why it did not: the checksum byte is the session's to set,
  // and bytes that would leave the image not understood, or move a field or the image's
  // length, are refused with the read-back check's words.
  struct ByteEdit {
    enum class Outcome {
      Done,        // one step of the history; lastWhat() names it by offset
      Unchanged,   // the bytes hold these values already: no step
      NoImage,     // no understood image
      PastImage,   // a byte lies past the image's length
      Checksum,    // a byte is the checksum byte
      Unreadable,  // the image would no longer read back as it does
    };
    Outcome outcome = Outcome::Done;
    std::string problem;  // why, in words ("" when done or unchanged)
    bool done() const { return outcome == Outcome::Done || outcome == Outcome::Unchanged; }
  };
  // The same checks as EditBytes, nothing written.
  ByteEdit CheckBytes(int offset, std::span<const uint8_t> bytes) const;
  // Writes `bytes` at `offset` of the image, restores the checksum and reads the fields
  // again: one step of the history ("byte 0x1234: 0x4E → 0x41"), undone and redone as any
  // other.
  ByteEdit EditBytes(int offset, std::span<const uint8_t> bytes);

  // --- writing ---
  // Writes the image to a file. Over the file it came from, the file's bytes past the image
  // are kept; another file gets exactly the image.
  SaveOutcome Save(const SaveRequest& request);
  // What Save checks before it looks at any file: an understood image (NothingToSave)
  // whose edits left its records and length where they were (Unreadable), which arrived
  // whole unless `request` allows one cut short (CutShort, with what is missing); else
  // Saved. Whether the bytes written read back depends on the file they go to; Save checks
  // that. A front end asks its questions on these outcomes before it asks for a file.
  SaveOutcome CheckSave(const SaveRequest& request) const;
  // The same before an insert asks the user anything: no understood image, not marked as
  // an image the flasher finds, or cut short unless `allowShort`; else Ok.
  enum class InsertCheck { Ok, NothingToInsert, NotMarked, CutShort };
  InsertCheck CheckInsert(bool allowShort) const;
  // Why the image arrived cut short ("" when it did not).
  std::string ShortProblem() const;
  // Writes the image over the flasher's image at `pos`; `number` (1, 2, or 0 for a flasher
  // with one) names it afterwards.
  InsertResult Insert(const std::string& path, int pos, int number, const InsertChoices& options);

 private:
  struct Step {
    std::vector<int> at;
    std::vector<uint8_t> before, after;
    ImageFields valuesBefore, valuesAfter;
    std::string what;
    int field = -1;  // the row of kFields when it changed that one field alone, else -1
  };
  void notify(unsigned what);
  // Settles the PLL clocks `values` asks for (see Edit); false when one cannot be made.
  bool SettleClocks(ImageFields& values, EditKind kind);
  SaveOutcome ReadBack(std::span<const uint8_t> written) const;
  // The buffer with `bytes` at `offset` and the checksum restored, and what a decode of it
  // reads; the outcome says whether it may be taken.
  ByteEdit TryBytes(int offset, std::span<const uint8_t> bytes, std::vector<uint8_t>& edited,
                    Decoded& again) const;
  // Takes a decode of the buffer as the decoder has always left the state: each offset
  // only where its step was passed.
  void TakeDecode(const Decoded& d);
  void Loaded(const ImageOrigin& origin, bool understood);
  // Decodes the buffer as it stands and takes it as loaded from `origin`.
  LoadOutcome TakeBuffer(const ImageOrigin& origin);
  ExaminedImage ExamineBuffer();
  Step Between(const std::vector<uint8_t>& before, const ImageFields& valuesBefore) const;
  void Apply(const std::vector<int>& at, const std::vector<uint8_t>& bytes, const ImageFields& values);
  void Push(Step step);

  ImageState image_;
  FlasherContext flasher_;
  std::unique_ptr<uint8_t[]> flasherBuffer_;
  ImageOrigin origin_;
  Decoded lastDecode_;
  ShownSignOn signOn_;
  std::vector<const char*> unverified_;
  bool decodeRan_ = false;
  bool understood_ = false;
  ImageFields values_;
  std::vector<uint8_t> loadedBytes_;
  std::string loadedName_;
  ImageFields loadedValues_;
  std::vector<uint8_t> savedBytes_;
  int loadedLength_ = 0;
  long long missing_ = 0;
  bool checksumWasRight_ = false;
  std::vector<Step> history_;
  std::size_t done_ = 0;
  bool extendable_ = false;  // the next edit of the top step's one field extends it
  std::string lastWhat_;
  std::string clockNote_;
  std::vector<std::function<void(unsigned)>> listeners_;
};

}  // namespace ferrolune
