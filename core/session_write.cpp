// SPDX-License-Identifier: MIT
// Writing the image: the save policy (its own file, another file, standard output) and the
// insert into a flasher.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "core/session.h"
#include "core/session_detail.h"
#include "os/plain_words.h"

namespace ferrolune {

using session_detail::Copy;

std::string EditSession::ShortProblem() const {
  const long long arrived = origin_.arrived;
  const int length = image_.at.bufsize;
  if (arrived < 0 || arrived >= length) return "";
  if (origin_.source == ImageSource::File) return ShortImageProblem(arrived, length);
  const auto missing = static_cast<std::uint64_t>(length - arrived);
  return "only " + words::Count(static_cast<std::uint64_t>(arrived)) + " of the image's " +
         words::Bytes(static_cast<std::uint64_t>(length)) + " arrived: " + words::Count(missing) +
         (missing == 1 ? " byte is" : " bytes are") + " missing";
}

std::string SaveRefusalWords(const SaveOutcome& r, int imageLength) {
  using Outcome = SaveOutcome::Outcome;
  switch (r.outcome) {
    case Outcome::Saved: return "";
    case Outcome::NothingToSave: return "there is no understood image to save";
    case Outcome::CutShort: return r.problem;
    case Outcome::Unreadable: return r.stillDecodes && !r.problem.empty() ? r.problem : kUnreadableEdit;
    case Outcome::ChangedOnDisk: return "it has changed on disk since it was read";
    case Outcome::ReadOnly: return "the file is read-only";
    case Outcome::LongerFile:
      return "it holds " + words::Bytes(static_cast<std::uint64_t>(std::max(r.pastInFile, 0LL))) +
             " after the image's " + words::Bytes(static_cast<std::uint64_t>(std::max(imageLength, 0)));
    case Outcome::IsItsFlasher:
      return "it is the flasher the image came from, and the image would replace all of it";
    case Outcome::Failed:
      switch (r.step) {
        case SaveOutcome::Step::Read:
          return "cannot read it to keep its bytes past the image: " + os::ErrorText(r.error);
        case SaveOutcome::Step::TooLarge:
          return "it is longer than " + std::to_string(kFlasherFileLimit >> 20) +
                 " MiB: its bytes past the image cannot be kept";
        // What the name is, as a path cannot be looked up or locked: "a loop of symbolic links".
        case SaveOutcome::Step::LookUp: return os::ErrorText(r.error);
        case SaveOutcome::Step::Lock: return r.error == os::kErrLockGivenUp ? "" : os::ErrorText(r.error);
        case SaveOutcome::Step::Write: return "";
      }
  }
  return "";
}

SaveOutcome EditSession::ReadBack(std::span<const uint8_t> written) const {
  SaveOutcome out;
  // What goes out must read back, as Open reads it, with every field as shown.
  out.problem = ReadBackProblem(written, image_.at, values_);
  if (!out.problem.empty()) {
    out.outcome = SaveOutcome::Outcome::Unreadable;
    out.stillDecodes = StillDecodesAsBefore(ImageBytes(image_.buff, kBuffSize), image_.at);
  }
  return out;
}

SaveOutcome EditSession::CheckSave(const SaveRequest& request) const {
  SaveOutcome out;
  if (!understood()) {
    out.outcome = SaveOutcome::Outcome::NothingToSave;
  } else if (!StillDecodesAsBefore(ImageBytes(image_.buff, kBuffSize), image_.at)) {
    // Whatever the file, an edit that breaks a record or the length never reads back.
    out = ReadBack(bytes());
    out.outcome = SaveOutcome::Outcome::Unreadable;
    out.stillDecodes = false;
  } else if (std::string problem = ShortProblem(); !request.allowShort && !problem.empty()) {
    out.outcome = SaveOutcome::Outcome::CutShort;
    out.problem = std::move(problem);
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
  if (out = CheckSave(request); out.outcome != Outcome::Saved) return out;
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
    // A file that cannot be looked up is not taken for a file that is not there.
    struct stat st;
    const bool found = os::Sys().stat(path, &st) == 0;
    if (!found && errno != ENOENT && errno != ENOTDIR) return fail(SaveOutcome::Step::LookUp, errno);
    if (found && S_ISREG(st.st_mode) && st.st_size > static_cast<off_t>(imageBytes.size())) {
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
        if (image_.buff[i] != savedBytes_[i]) file[i] = image_.buff[i];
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
  savedBytes_ = Copy(image_.buff);
  notify(kOrigin | kHistory);
  return out;
}

EditSession::InsertCheck EditSession::CheckInsert(bool allowShort) const {
  if (!understood()) return InsertCheck::NothingToInsert;
  if (!IsMarkedImage(bytes())) return InsertCheck::NotMarked;
  if (!allowShort && !ShortProblem().empty()) return InsertCheck::CutShort;
  return InsertCheck::Ok;
}

InsertResult EditSession::Insert(const std::string& path, int pos, int number, const InsertChoices& options) {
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
  if (std::string problem = ShortProblem(); !options.allowShort && !problem.empty()) {
    InsertResult refused;
    refused.outcome = InsertResult::Outcome::CutShort;
    refused.problem = std::move(problem);
    return refused;
  }
  InsertRequest request;
  request.pos = pos;
  request.choose = options.choose;
  request.image = bytes();
  request.keepBackup = options.keepBackup;
  request.replaceReadOnly = options.replaceReadOnly;
  request.whileLocked = options.whileLocked;
  request.at = &image_.at;
  request.values = &values_;
  InsertResult result = InsertIntoFlasher(path.c_str(), request);
  if (result.outcome == InsertResult::Outcome::Written) {
    // Written back where it came from, the image has no unsaved edits left.
    if (origin_.source == ImageSource::Flasher && origin_.offset == result.pos &&
        os::SameFile(origin_.path.c_str(), path.c_str())) {
      savedBytes_ = Copy(image_.buff);
      origin_.image = number;
    }
    notify(kOrigin | kHistory);
  }
  return result;
}

}  // namespace ferrolune
