// SPDX-License-Identifier: MIT
#include "core/session.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <utility>

#include "core/decode_reason.h"
#include "core/fields.h"
#include "core/image_examine.h"
#include "os/plain_words.h"

namespace ferrolune {

namespace {

std::vector<uint8_t> Copy(const uint8_t* buff) { return std::vector<uint8_t>(buff, buff + kBuffSize); }

bool Same(const std::vector<uint8_t>& bytes, const uint8_t* buff) {
  return bytes.size() == kBuffSize && std::memcmp(bytes.data(), buff, kBuffSize) == 0;
}

// The row of kFields that alone differs between two sets of values, else -1 (none, or
// more than one: each part of the memory timing is a field of its own).
int OnlyFieldChanged(const EditorValues& a, const EditorValues& b) {
  int only = -1;
  for (std::size_t i = 0; i < kFields.size(); ++i) {
    const FieldRow& row = kFields[i];
    if (!row.editable) continue;
    if (!row.differs(a, b)) continue;
    if (only >= 0) return -1;
    only = static_cast<int>(i);
  }
  return only;
}

}  // namespace

std::string BaseName(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string ImageName(const ImageOrigin& origin) {
  switch (origin.source) {
    case ImageSource::File: return BaseName(origin.path);
    case ImageSource::AdapterRom: return "adapter ROM";
    case ImageSource::PciRom: return "ROM of " + origin.path;
    case ImageSource::Flasher:
      return (origin.image > 0 ? "image " + std::to_string(origin.image) + " of " : "the image in ") +
             BaseName(origin.path);
    case ImageSource::None: break;
  }
  return "";
}

NotUnderstoodWords WhyNotUnderstood(const ExaminedImage& ex) {
  if (ex.understood()) return {};
  // The one reason no decode step names: the clocks are there, in a form not edited.
  if (ex.reason.code == decode_reason::kCoreClockPll) return {ex.reason.brief, ex.reason.detail};
  return {NotUnderstoodReason(ex.signature, ex.decoded, ex.cut ? -1 : static_cast<long long>(ex.fileSize)),
          ex.reason.detail};
}

std::string BriefReason(const ExaminedImage& examined) { return WhyNotUnderstood(examined).reason; }

EditSession::EditSession() { Clear(); }

void EditSession::listen(std::function<void(unsigned)> listener) {
  listeners_.push_back(std::move(listener));
}

void EditSession::notify(unsigned what) {
  for (const auto& l : listeners_) l(what);
}

void EditSession::Clear() {
  std::memset(image.buff, 0, sizeof image.buff);
  image.at = {};
  image.decoded = false;
  origin_ = {};
  lastDecode_ = {};
  signOn_ = {};
  decodeRan_ = false;
  understood_ = false;
  values_ = loadedValues_ = {};
  loadedBytes_ = savedBytes_ = Copy(image.buff);
  loadedName_.clear();
  loadedLength_ = 0;
  missing_ = 0;
  checksumWasRight_ = false;
  history_.clear();
  done_ = 0;
  extendable_ = false;
  lastWhat_.clear();
  notify(kNewImage | kBytes | kValues | kHistory | kOrigin);
}

void EditSession::TakeDecode(const Decoded& d) {
  lastDecode_ = d;
  decodeRan_ = true;
  image.decoded = false;
  ImageLayout& at = image.at;
  if (!d.passed(DecodeStep::Length)) {
    at.bufsize = 0;
    return;
  }
  at.bufsize = d.at.bufsize;
  if (!d.passed(DecodeStep::PciData)) return;
  at.tntDevice = d.at.tntDevice;
  at.tnt1 = d.at.tnt1;
  at.biosTextSize = d.at.biosTextSize;
  at.biosText = d.at.biosText;
  if (!d.passed(DecodeStep::CoreClock)) return;
  at.coreClock = d.at.coreClock;
  if (!d.passed(DecodeStep::MemClock)) return;
  at.memClock = d.at.memClock;
  if (!d.passed(DecodeStep::Timing)) return;
  at.biosTiming = d.at.biosTiming;
  image.decoded = true;
}

void EditSession::Loaded(const ImageOrigin& origin, bool understood) {
  origin_ = origin;
  understood_ = understood;
  loadedName_ = ImageName(origin_);
  history_.clear();
  done_ = 0;
  extendable_ = false;
  lastWhat_.clear();
  loadedBytes_ = savedBytes_ = Copy(image.buff);
  if (understood) values_ = EditorValuesFrom(lastDecode_.fields);
  loadedValues_ = values_;
  loadedLength_ = image.at.bufsize;
  checksumWasRight_ = understood && ByteSum(image.buff, image.at.bufsize) == 0;
  missing_ = origin.arrived >= 0 && origin.arrived < image.at.bufsize ? image.at.bufsize - origin.arrived : 0;
  notify(kNewImage | kBytes | kValues | kHistory | kOrigin);
}

LoadOutcome EditSession::LoadFile(const std::string& path) {
  return LoadRead(path, os::ReadWhole(path.c_str(), kMaxExaminedBytes));
}

LoadOutcome EditSession::LoadRead(const std::string& path, os::WholeRead read, bool stream) {
  LoadOutcome out;
  out.opened = read.read.opened;
  if (!read.read.opened || !read.ok()) {
    // Nothing arrived: the image in the editor stays as it was.
    out.error = read.read.error;
    return out;
  }
  ImageOrigin origin;
  origin.source = ImageSource::File;
  origin.path = path;
  origin.stream = stream;
  const std::span<const uint8_t> bytes(read.bytes);
  origin.facts = FactsOf(read.read, bytes.first(std::min(bytes.size(), static_cast<std::size_t>(kBuffSize))));
  // The file's whole length: what a regular file says it holds, else what was read.
  const long long length =
      read.read.fileSize >= 0 ? read.read.fileSize : static_cast<long long>(read.bytes.size());
  const bool cut = read.cut;
  const ExaminedImage ex = ExamineImage(std::move(read.bytes), cut);
  std::memcpy(image.buff, ex.buffer().data(), kBuffSize);
  signOn_ = ex.signOn;
  image.decoded = false;
  if (ex.signature) {
    TakeDecode(ex.decoded);
  } else {
    decodeRan_ = false;  // the decode does not run over a file without the signature
  }
  origin.arrived = static_cast<long long>(ex.fileSize);
  out.loaded = true;
  out.understood = ex.understood();
  if (!out.understood) {
    NotUnderstoodWords words = WhyNotUnderstood(ex);
    out.reason = std::move(words.reason);
    out.detail = std::move(words.detail);
  }
  if (ex.signature && ex.decoded.passed(DecodeStep::Length)) {
    const long long imageLength = ex.decoded.at.bufsize;
    out.missing = length < imageLength ? imageLength - length : 0;
    out.past = length > imageLength ? length - imageLength : 0;
  }
  Loaded(origin, out.understood);
  return out;
}

LoadOutcome EditSession::LoadAdapterRom(os::PhysicalRead* read) {
  // Read beside the image: a read that delivers nothing leaves the editor as it was.
  std::vector<uint8_t> scratch(kBuffSize);
  const os::PhysicalRead got = ReadAdapterRom(MutableImageBytes(scratch.data(), kBuffSize));
  if (read != nullptr) *read = got;
  if (got.count <= 0) {
    LoadOutcome out;
    out.error = got.error;
    return out;
  }
  image.decoded = false;
  std::copy(scratch.begin(), scratch.end(), image.buff);
  ImageOrigin origin;
  origin.source = ImageSource::AdapterRom;
  origin.arrived = got.count;
  return TakeBuffer(origin);
}

LoadOutcome EditSession::LoadPciRom(const std::string& address, std::span<const uint8_t> bytes) {
  image.decoded = false;
  FillOpenBuffer(bytes, MutableImageBytes(image.buff, kBuffSize));
  ImageOrigin origin;
  origin.source = ImageSource::PciRom;
  origin.path = address;
  origin.arrived = static_cast<long long>(bytes.size());
  return TakeBuffer(origin);
}

const Decoded& EditSession::Decode() {
  TakeDecode(DecodeImage(ImageBytes(image.buff, kBuffSize)));
  ExamineBuffer();
  Loaded(origin_, lastDecode_.accepted());
  return lastDecode_;
}

bool EditSession::ReserveFlasherBuffer() {
  if (!flasherBuffer_) {
    // Left uninitialised: the read fills what is used.
    flasherBuffer_.reset(new (std::nothrow) uint8_t[kFlasherBufferSize]);
    flasher.buf = flasherBuffer_.get();
  }
  return flasherBuffer_ != nullptr;
}

bool EditSession::OpenFlasher(const std::string& path) {
  if (!ReserveFlasherBuffer()) {
    flasher.load = {};
    flasher.load.read.error = ENOMEM;
    flasher.size = -1;
    return false;
  }
  flasher.path = path;
  flasher.load =
      LoadFlasherFile(path.c_str(), std::span<uint8_t, kFlasherBufferSize>(flasher.buf, kFlasherBufferSize));
  flasher.marks = {};
  if (!flasher.load.read.opened) {
    flasher.size = -1;
    return false;
  }
  flasher.size = flasher.load.read.ok() ? flasher.load.size() : -1;
  // The load has scanned the bytes it read already.
  flasher.marks = flasher.load.marks;
  return true;
}

LoadOutcome EditSession::LoadFlasherImage(int pos, int number) {
  if (flasher.buf == nullptr || pos < 0 || static_cast<long long>(pos) + kBuffSize > flasher.size) return {};
  image.decoded = false;
  // The whole slot: the record search may read past the image.
  std::memcpy(image.buff, flasher.buf + pos, kBuffSize);
  ImageOrigin origin;
  origin.source = ImageSource::Flasher;
  origin.path = flasher.path;
  origin.image = number;
  origin.offset = pos;
  return TakeBuffer(origin);
}

ExaminedImage EditSession::ExamineBuffer() {
  // The BMP is looked for in the buffer's bytes, as in a file of them.
  ExaminedImage ex = ExamineImage(std::vector<uint8_t>(image.buff, image.buff + kBuffSize));
  signOn_ = ex.signOn;
  return ex;
}

LoadOutcome EditSession::TakeBuffer(const ImageOrigin& origin) {
  // No signature test: a capture's or a flasher's bytes are decoded as they are.
  TakeDecode(DecodeImage(ImageBytes(image.buff, kBuffSize)));
  const ExaminedImage ex = ExamineBuffer();
  LoadOutcome out;
  out.opened = out.loaded = true;
  out.understood = lastDecode_.accepted();
  if (!out.understood) {
    // Bytes with the signature get the words a file of them gets; without it, the words of
    // the decode that ran anyway.
    NotUnderstoodWords words =
        ex.signature
            ? WhyNotUnderstood(ex)
            : NotUnderstoodWords{NotUnderstoodReason(true, lastDecode_),
                                 ExplainDecode(ImageBytes(image.buff, kBuffSize), lastDecode_).detail};
    out.reason = std::move(words.reason);
    out.detail = std::move(words.detail);
  }
  Loaded(origin, out.understood);
  return out;
}

EditSession::Step EditSession::Between(const std::vector<uint8_t>& before,
                                       const EditorValues& valuesBefore) const {
  Step s;
  for (int i = 0; i < kBuffSize; ++i) {
    if (before[static_cast<std::size_t>(i)] == image.buff[i]) continue;
    s.at.push_back(i);
    s.before.push_back(before[static_cast<std::size_t>(i)]);
    s.after.push_back(image.buff[i]);
  }
  s.valuesBefore = valuesBefore;
  s.valuesAfter = values_;
  s.what = FieldsChanged(valuesBefore, values_);
  s.field = OnlyFieldChanged(valuesBefore, values_);
  return s;
}

void EditSession::Apply(const std::vector<int>& at, const std::vector<uint8_t>& bytes,
                        const EditorValues& values) {
  for (std::size_t i = 0; i < at.size(); ++i) image.buff[at[i]] = bytes[i];
  values_ = values;
}

void EditSession::Push(Step step) {
  lastWhat_ = step.what;
  history_.resize(done_);
  history_.push_back(std::move(step));
  done_ = history_.size();
  extendable_ = false;
}

bool EditSession::Edit(const EditorValues& values, EditKind kind) {
  // Only a decoded image's own offsets are written: before the first decode, or after a
  // load whose decode was rejected, they would land in bytes of another image.
  if (!understood()) return false;
  const std::vector<uint8_t> before = Copy(image.buff);
  const EditorValues valuesBefore = values_;
  EncodeImage(MutableImageBytes(image.buff, kBuffSize), image.at, values);
  values_ = values;
  Step step = Between(before, valuesBefore);
  if (step.at.empty() && step.what == "nothing") return false;
  if (kind == EditKind::Stepped && extendable_ && done_ == history_.size() && step.field >= 0 &&
      history_.back().field == step.field) {
    // The same field again: the top step now runs from where it began to here.
    const Step& top = history_.back();
    std::vector<uint8_t> start = before;
    for (std::size_t i = 0; i < top.at.size(); ++i)
      start[static_cast<std::size_t>(top.at[i])] = top.before[i];
    Step extended = Between(start, top.valuesBefore);
    lastWhat_ = step.what;
    if (extended.at.empty() && extended.what == "nothing") {
      // Back where it began: no step is left to undo.
      history_.pop_back();
      done_ = history_.size();
      extendable_ = false;
    } else {
      history_.back() = std::move(extended);
    }
  } else {
    Push(std::move(step));
    extendable_ = kind == EditKind::Stepped && history_.back().field >= 0;
  }
  notify(kBytes | kHistory);
  return true;
}

bool EditSession::canRevert() const {
  return understood() &&
         !(Same(loadedBytes_, image.buff) && FieldsChanged(values_, loadedValues_) == "nothing");
}

std::string EditSession::undoWhat() const { return canUndo() ? history_[done_ - 1].what : ""; }
std::string EditSession::redoWhat() const { return canRedo() ? history_[done_].what : ""; }

bool EditSession::Undo() {
  if (!canUndo()) return false;
  extendable_ = false;
  const Step& s = history_[--done_];
  Apply(s.at, s.before, s.valuesBefore);
  lastWhat_ = s.what;
  notify(kBytes | kValues | kHistory);
  return true;
}

bool EditSession::Redo() {
  if (!canRedo()) return false;
  extendable_ = false;
  const Step& s = history_[done_++];
  Apply(s.at, s.after, s.valuesAfter);
  lastWhat_ = s.what;
  notify(kBytes | kValues | kHistory);
  return true;
}

bool EditSession::Revert() {
  if (!canRevert()) return false;
  const std::vector<uint8_t> before = Copy(image.buff);
  const EditorValues valuesBefore = values_;
  std::memcpy(image.buff, loadedBytes_.data(), kBuffSize);
  values_ = loadedValues_;
  // Going back is a step of its own, so that it can be undone too.
  Step step = Between(before, valuesBefore);
  step.what = "revert to the image as loaded";
  Push(std::move(step));
  notify(kBytes | kValues | kHistory);
  return true;
}

bool EditSession::hasUnsavedEdits() const { return understood() && !Same(savedBytes_, image.buff); }

std::string EditSession::ShortProblem() const {
  const long long arrived = origin_.arrived;
  const int length = image.at.bufsize;
  if (arrived < 0 || arrived >= length) return "";
  if (origin_.source == ImageSource::File) return ShortImageProblem(arrived, length);
  const auto missing = static_cast<std::uint64_t>(length - arrived);
  return "only " + words::Count(static_cast<std::uint64_t>(arrived)) + " of the image's " +
         words::Bytes(static_cast<std::uint64_t>(length)) + " arrived: " + words::Count(missing) +
         (missing == 1 ? " byte is" : " bytes are") + " missing";
}

SaveOutcome EditSession::ReadBack(std::span<const uint8_t> written) const {
  SaveOutcome out;
  // What goes out must read back, as Open reads it, with every field as shown.
  out.problem = ReadBackProblem(written, image.at, values_);
  if (!out.problem.empty()) {
    out.outcome = SaveOutcome::Outcome::Unreadable;
    out.stillDecodes = StillDecodesAsBefore(ImageBytes(image.buff, kBuffSize), image.at);
  }
  return out;
}

SaveOutcome EditSession::CheckSave() const {
  SaveOutcome out;
  if (!understood()) {
    out.outcome = SaveOutcome::Outcome::NothingToSave;
  } else if (!StillDecodesAsBefore(ImageBytes(image.buff, kBuffSize), image.at)) {
    // Whatever the file, an edit that breaks a record or the length never reads back.
    out = ReadBack(bytes());
    out.outcome = SaveOutcome::Outcome::Unreadable;
    out.stillDecodes = false;
  }
  return out;
}

SaveOutcome EditSession::Save(const SaveRequest& request) {
  using Outcome = SaveOutcome::Outcome;
  SaveOutcome out;
  const auto fail = [&out](SaveOutcome::Step step, int error) {
    out.outcome = Outcome::Failed;
    out.step = step;
    out.error = error;
    return out;
  };
  extendable_ = false;  // an edit after a save is a step of its own, whatever the save did
  if (out = CheckSave(); out.outcome != Outcome::Saved) return out;
  if (!request.allowShort) {
    if (std::string problem = ShortProblem(); !problem.empty()) {
      out.outcome = Outcome::CutShort;
      out.problem = std::move(problem);
      return out;
    }
  }
  const std::span<const uint8_t> imageBytes = bytes();
  if (request.writeElsewhere) {
    if (const SaveOutcome again = ReadBack(imageBytes); again.outcome != Outcome::Saved) return again;
    request.writeElsewhere(imageBytes);
    out.written = static_cast<long long>(imageBytes.size());
    return out;
  }
  const char* path = request.path.c_str();
  // Another program editing the same file waits until this one has replaced it.
  os::FileLock lock;
  if (!request.lockHeld) {
    int lockError = 0;
    lock = os::FileLock::Acquire(path, &lockError, request.whileLocked);
    if (lockError != 0) return fail(SaveOutcome::Step::Lock, lockError);
  }
  // A name of standard output (or error) is written where it is open: no file is replaced.
  const bool toDescriptor = os::WrittenDescriptor(path) >= 0;
  int sameError = 0;
  const bool overItsFile = !toDescriptor && origin_.source == ImageSource::File && !origin_.stream &&
                           os::SameFile(path, origin_.path.c_str(), &sameError);
  if (sameError != 0) return fail(SaveOutcome::Step::LookUp, sameError);
  // The flasher an image came from is no image file: saved over it, the image would take
  // the place of the whole program.
  if (!toDescriptor && origin_.source == ImageSource::Flasher && os::SameFile(path, origin_.path.c_str())) {
    out.outcome = Outcome::IsItsFlasher;
    return out;
  }
  // Another file that holds more than the image: its bytes past the image are not dropped
  // unasked.
  bool keepOthers = false;
  if (!overItsFile && !toDescriptor) {
    struct stat st;
    if (os::Sys().stat(path, &st) == 0 && S_ISREG(st.st_mode) &&
        st.st_size > static_cast<off_t>(imageBytes.size())) {
      if (request.pastImage == SaveRequest::PastImage::Ask) {
        out.outcome = Outcome::LongerFile;
        out.pastInFile = static_cast<long long>(st.st_size) - static_cast<long long>(imageBytes.size());
        return out;
      }
      keepOthers = request.pastImage == SaveRequest::PastImage::Keep;
    }
  }
  std::vector<uint8_t> file;
  std::span<const uint8_t> written = imageBytes;
  if (overItsFile || keepOthers) {
    // Saved back over the file it came from, the file is read again: another program may
    // have changed it since it was read (its changes are not overwritten unasked), and it
    // keeps every byte past the image. Another file whose bytes past the image are kept is
    // read the same way.
    os::WholeRead now = os::ReadWhole(path, kFlasherFileLimit);
    if (!now.ok()) return fail(SaveOutcome::Step::Read, now.read.error);
    if (now.cut) return fail(SaveOutcome::Step::TooLarge, os::kErrTooLarge);
    const std::span<const uint8_t> read(now.bytes);
    const FileFacts facts =
        FactsOf(now.read, read.first(std::min(read.size(), static_cast<size_t>(kBuffSize))));
    if (overItsFile && !request.overwriteChanged && origin_.facts.known && facts.known &&
        facts != origin_.facts) {
      out.outcome = Outcome::ChangedOnDisk;
      return out;
    }
    file = std::move(now.bytes);
    if (file.size() > imageBytes.size()) {
      // The image goes over the file's start. Past it, in its own file, only what the edits
      // changed (a record may lie past the image's end) since the file was read or saved
      // replaces its bytes; another file keeps its own.
      std::copy(imageBytes.begin(), imageBytes.end(), file.begin());
      const std::size_t reach = std::min(file.size(), static_cast<std::size_t>(kBuffSize));
      for (std::size_t i = imageBytes.size(); overItsFile && i < reach; ++i)
        if (image.buff[i] != savedBytes_[i]) file[i] = image.buff[i];
      out.keptPast = static_cast<long long>(file.size() - imageBytes.size());
      written = file;
    }
  }
  // What goes to disk must read back, as Open reads it, with every field as shown: an image
  // whose records lie past its end reads back only with the file's bytes after it.
  if (const SaveOutcome again = ReadBack(written); again.outcome != Outcome::Saved) return again;
  if (!request.replaceReadOnly && os::IsReadOnlyFile(path)) {
    out.outcome = Outcome::ReadOnly;
    return out;
  }
  out.write = os::WriteReplacing(path, written, {.replaceReadOnly = request.replaceReadOnly});
  if (!out.write.written()) {
    if (out.write.error == os::kErrReadOnly) {
      out.outcome = Outcome::ReadOnly;
      return out;
    }
    return fail(SaveOutcome::Step::Write, out.write.error);
  }
  out.flushError = out.write.ok() ? 0 : out.write.error;
  out.written = static_cast<long long>(written.size());
  origin_.source = ImageSource::File;
  origin_.path = request.path;
  origin_.image = 0;
  origin_.offset = 0;
  origin_.stream = false;
  origin_.facts = ReadFileFacts(path);
  origin_.arrived = origin_.facts.size;
  savedBytes_ = Copy(image.buff);
  notify(kOrigin | kHistory);
  return out;
}

EditSession::InsertCheck EditSession::CheckInsert() const {
  if (!understood()) return InsertCheck::NothingToInsert;
  if (!IsMarkedImage(bytes())) return InsertCheck::NotMarked;
  return InsertCheck::Ok;
}

InsertResult EditSession::Insert(const std::string& path, int pos, int number, const InsertOptions& options) {
  extendable_ = false;
  // Without an understood image the located offsets belong to no image in the buffer.
  if (!understood()) {
    InsertResult refused;
    refused.outcome = InsertResult::Outcome::ImageNotMarked;
    return refused;
  }
  // The image's own file is no flasher to write it into, under whatever name.
  if (origin_.source == ImageSource::File && !origin_.stream &&
      os::SameFile(origin_.path.c_str(), path.c_str())) {
    InsertResult refused;
    refused.outcome = InsertResult::Outcome::ImageIsFlasher;
    return refused;
  }
  InsertRequest request;
  request.pos = pos;
  request.image = bytes();
  request.keepBackup = options.keepBackup;
  request.replaceReadOnly = options.replaceReadOnly;
  request.whileLocked = options.whileLocked;
  request.at = &image.at;
  request.values = &values_;
  InsertResult result = InsertIntoFlasher(path.c_str(), request);
  if (result.outcome == InsertResult::Outcome::Written) {
    // Written back where it came from, the image has no unsaved edits left.
    if (origin_.source == ImageSource::Flasher && origin_.offset == pos &&
        os::SameFile(origin_.path.c_str(), path.c_str())) {
      savedBytes_ = Copy(image.buff);
      origin_.image = number;
    }
    notify(kOrigin | kHistory);
  }
  return result;
}

}  // namespace ferrolune
