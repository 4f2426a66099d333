// SPDX-License-Identifier: MIT
// The session: naming the image, loading it from every source, and telling the views.
#include "core/session.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <utility>

#include "core/decode_reason.h"
#include "core/fields.h"
#include "core/image_examine.h"
#include "core/session_detail.h"

namespace ferrolune {

using session_detail::Copy;

// Returns what follows the last '/': "roms/card.bin" gives "card.bin". A path without a slash
// comes back whole, and one that ends in a slash gives "".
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
  // A cut read passes -1 for the length, because fileSize then counts only the bytes that were
  // examined and says nothing of where the file ends.
  return {NotUnderstoodReason(ex.signature, ex.decoded, ex.cut ? -1 : static_cast<long long>(ex.fileSize)),
          ex.reason.detail};
}

std::string BriefReason(const ExaminedImage& examined) { return WhyNotUnderstood(examined).reason; }

// Clear makes the loaded and saved copies match the zeroed buffer before the first load. No
// listener can be registered yet, so its notification reaches nobody.
EditSession::EditSession() { Clear(); }

void EditSession::listen(std::function<void(unsigned)> listener) {
  listeners_.push_back(std::move(listener));
}

// Listeners run in the order they were added, before the verb that changed something returns. One
// must not call listen() from here: growing the vector would invalidate this loop.
void EditSession::notify(unsigned what) {
  for (const auto& l : listeners_) l(what);
}

// The flasher context and the listeners are left alone, so an opened flasher can still be loaded
// from afterwards. The notification goes out last, when every field reset here has its new value.
void EditSession::Clear() {
  std::memset(image_.buff, 0, sizeof image_.buff);
  image_.at = {};
  image_.decoded = false;
  origin_ = {};
  lastDecode_ = {};
  signOn_ = {};
  unverified_.clear();
  decodeRan_ = false;
  understood_ = false;
  values_ = loadedValues_ = {};
  loadedBytes_ = savedBytes_ = Copy(image_.buff);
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

// Copies the offsets in the order the decode finds them and stops at the first step not passed.
// When the memory clock step fails, for example, the length, sign-on and core clock are new, while
// memClockOffset and timingOffset still hold the values of an earlier decode. `decoded` stays
// false then, which marks the offsets as not belonging to these bytes.
void EditSession::TakeDecode(const Decoded& d) {
  lastDecode_ = d;
  decodeRan_ = true;
  image_.decoded = false;
  ImageLayout& at = image_.at;
  // A zero length makes bytes() empty, so no view reads the buffer by the length of an earlier
  // image.
  if (!d.passed(DecodeStep::Length)) {
    at.bufsize = 0;
    return;
  }
  at.bufsize = d.at.bufsize;
  if (!d.passed(DecodeStep::PciData)) return;
  at.deviceOffset = d.at.deviceOffset;
  at.tnt1 = d.at.tnt1;
  at.signOnSize = d.at.signOnSize;
  at.signOnOffset = d.at.signOnOffset;
  at.signOnTextOffset = d.at.signOnTextOffset;
  at.signOnTextSize = d.at.signOnTextSize;
  at.signOnRoom = d.at.signOnRoom;
  if (!d.passed(DecodeStep::CoreClock)) return;
  at.coreClockOffset = d.at.coreClockOffset;
  at.pllClocks = d.at.pllClocks;  // what the clock offsets lead to
  if (!d.passed(DecodeStep::MemClock)) return;
  at.memClockOffset = d.at.memClockOffset;
  if (!d.passed(DecodeStep::Timing)) return;
  at.timingOffset = d.at.timingOffset;
  image_.decoded = true;
}

// The common end of every load. The buffer, image_.at and lastDecode_ must be set before the call,
// since the baselines for revert and for "changed" are taken from them here; listeners are told
// only once all of it is in place.
void EditSession::Loaded(const ImageOrigin& origin, bool understood) {
  origin_ = origin;
  understood_ = understood;
  loadedName_ = ImageName(origin_);
  history_.clear();
  done_ = 0;
  extendable_ = false;
  lastWhat_.clear();
  loadedBytes_ = savedBytes_ = Copy(image_.buff);
  // Without an understood image values_ stays as it was, and loadedValues_ is set equal to it, so
  // the values do not count as changed.
  if (understood) values_ = lastDecode_.fields;
  loadedValues_ = values_;
  loadedLength_ = image_.at.bufsize;
  // The bytes of an image with a right checksum add up to 0. `understood` is tested first, so no
  // sum is taken over a length from a failed decode.
  checksumWasRight_ = understood && ByteSum(image_.buff, image_.at.bufsize) == 0;
  // With a length of 32,768, 32,000 bytes arrived give 768 missing; an unknown count (-1), or one
  // at or above the length, gives 0.
  missing_ =
      origin.arrived >= 0 && origin.arrived < image_.at.bufsize ? image_.at.bufsize - origin.arrived : 0;
  notify(kNewImage | kBytes | kValues | kHistory | kOrigin);
}

LoadOutcome EditSession::LoadFile(const std::string& path) {
  return LoadRead(path, os::ReadWhole(path.c_str(), kMaxExaminedBytes));
}

LoadOutcome EditSession::LoadRead(const std::string& path, os::WholeRead read, bool stream) {
  LoadOutcome out;
  // Set before the test below, so a file that opened but failed while being read returns with
  // `opened` true and `loaded` false.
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
  // Taken now because read.bytes is moved away below. The min is needed for a file shorter than
  // kBuffSize: first() must not ask for more than the span holds.
  origin.facts = FactsOf(read.read, bytes.first(std::min(bytes.size(), static_cast<std::size_t>(kBuffSize))));
  // The file's whole length: what a regular file says it holds, else what was read.
  const long long length =
      read.read.fileSize >= 0 ? read.read.fileSize : static_cast<long long>(read.bytes.size());
  const bool cut = read.cut;
  const ExaminedImage ex = ExamineImage(std::move(read.bytes), cut);
  std::memcpy(image_.buff, ex.buffer().data(), kBuffSize);
  signOn_ = ex.signOn;
  unverified_ = ex.unverified();
  // Needed for bytes without the signature, which skip TakeDecode: a true left from the last image
  // would tie its offsets to these bytes.
  image_.decoded = false;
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
  // Only a passed length step gives a length to compare with. A file of 33,000 bytes around an
  // image of 32,768 has 232 past it and none missing.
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
  // A capture that delivered only some of the bytes is still loaded; origin.arrived carries the
  // count from which Loaded works out what is missing.
  if (got.count <= 0) {
    LoadOutcome out;
    out.error = got.error;
    return out;
  }
  image_.decoded = false;
  std::copy(scratch.begin(), scratch.end(), image_.buff);
  ImageOrigin origin;
  origin.source = ImageSource::AdapterRom;
  origin.arrived = got.count;
  return TakeBuffer(origin);
}

// Unlike LoadAdapterRom, this writes straight into the session's buffer and has no failing return,
// so a caller whose read failed must not call it if the image before is to stay.
LoadOutcome EditSession::LoadPciRom(const std::string& address, std::span<const uint8_t> bytes) {
  image_.decoded = false;
  FillOpenBuffer(bytes, MutableImageBytes(image_.buff, kBuffSize));
  ImageOrigin origin;
  origin.source = ImageSource::PciRom;
  origin.path = address;
  origin.arrived = static_cast<long long>(bytes.size());
  return TakeBuffer(origin);
}

// ExamineBuffer is called for the sign-on and unverified fields it stores. Loaded empties the undo
// history, and the returned reference shows the result of whichever decode ran last.
const Decoded& EditSession::Decode() {
  TakeDecode(DecodeImage(ImageBytes(image_.buff, kBuffSize)));
  ExamineBuffer();
  Loaded(origin_, lastDecode_.understood());
  return lastDecode_;
}

void EditSession::TestPlaceBytes(std::span<const uint8_t> bytes) {
  image_.decoded = false;
  std::copy_n(bytes.begin(), std::min(bytes.size(), sizeof image_.buff), image_.buff);
}

// Allocates once and keeps the buffer for later flashers; after a failed allocation the next call
// tries again.
bool EditSession::ReserveFlasherBuffer() {
  if (!flasherBuffer_) {
    // Left uninitialised: the read fills what is used.
    flasherBuffer_.reset(new (std::nothrow) uint8_t[kFlasherBufferSize]);
    flasher_.buf = flasherBuffer_.get();
  }
  return flasherBuffer_ != nullptr;
}

bool EditSession::OpenFlasher(const std::string& path) {
  if (!ReserveFlasherBuffer()) {
    flasher_.load = {};
    flasher_.load.read.error = ENOMEM;
    flasher_.size = -1;
    return false;
  }
  flasher_.path = path;
  flasher_.load =
      LoadFlasherFile(path.c_str(), std::span<uint8_t, kFlasherBufferSize>(flasher_.buf, kFlasherBufferSize));
  // Emptied before the open test, so a file that cannot be opened does not keep the marks of the
  // flasher before it.
  flasher_.marks = {};
  if (!flasher_.load.read.opened) {
    flasher_.size = -1;
    return false;
  }
  // A file that opened but could not be read still returns true; its size of -1 makes read() empty
  // and LoadFlasherImage refuse every position.
  flasher_.size = flasher_.load.read.ok() ? flasher_.load.size() : -1;
  // The load has scanned the bytes it read already.
  flasher_.marks = flasher_.load.marks;
  return true;
}

LoadOutcome EditSession::LoadFlasherImage(int pos, int number) {
  // The whole slot must lie within the bytes read: with 100,000 bytes the last position accepted
  // is 34,464. The sum is made in long long so that a large `pos` cannot overflow. A refusal
  // leaves the session untouched.
  if (flasher_.buf == nullptr || pos < 0 || static_cast<long long>(pos) + kBuffSize > flasher_.size)
    return {};
  image_.decoded = false;
  // The whole slot: the record search may read past the image.
  std::memcpy(image_.buff, flasher_.buf + pos, kBuffSize);
  ImageOrigin origin;
  origin.source = ImageSource::Flasher;
  origin.path = flasher_.path;
  origin.image = number;
  // `arrived` stays -1, so Loaded counts nothing as missing; the test above has already required
  // the full slot.
  origin.offset = pos;
  return TakeBuffer(origin);
}

ExaminedImage EditSession::ExamineBuffer() {
  // The BMP is looked for in the buffer's bytes, as in a file of them.
  ExaminedImage ex = ExamineImage(std::vector<uint8_t>(image_.buff, image_.buff + kBuffSize));
  signOn_ = ex.signOn;
  unverified_ = ex.unverified();
  return ex;
}

LoadOutcome EditSession::TakeBuffer(const ImageOrigin& origin) {
  // No signature test: a capture's or a flasher's bytes are decoded as they are.
  TakeDecode(DecodeImage(ImageBytes(image_.buff, kBuffSize)));
  const ExaminedImage ex = ExamineBuffer();
  LoadOutcome out;
  out.opened = out.loaded = true;
  out.understood = lastDecode_.understood();
  // The decode ran whatever the signature, so for bytes without one `true` is passed in its place
  // and the reason comes from lastDecode_.
  if (!out.understood) {
    // Bytes with the signature get the words a file of them gets; without it, the words of
    // the decode that ran anyway.
    NotUnderstoodWords words =
        ex.signature
            ? WhyNotUnderstood(ex)
            : NotUnderstoodWords{NotUnderstoodReason(true, lastDecode_),
                                 ExplainDecode(ImageBytes(image_.buff, kBuffSize), lastDecode_).detail};
    out.reason = std::move(words.reason);
    out.detail = std::move(words.detail);
  }
  Loaded(origin, out.understood);
  return out;
}

}  // namespace ferrolune
