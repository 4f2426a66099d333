// SPDX-License-Identifier: MIT
// Drives one editing session with a run of verbs read from the input (fuzz/session_input.h):
// loads of generated images and flashers from files in a folder of its own, edits of any
// field with any value, undo, redo, revert, saves and inserts. Beside the session it keeps
// a plain model: the buffer as loaded, the edit history as a stack of whole buffers with a
// position, and what each file on disk should hold.
//
// Checks, after every verb:
// - the session's buffer (all 65,536 bytes, so nothing past the image is lost or written)
//   and values are the model's; whether it may undo, redo and revert, and whether it has
//   unsaved edits, are the model's; a change of the bytes or the history was told to the
//   listeners;
// - an edit encodes the values over the current buffer at the offsets the load located,
//   and makes a step exactly when bytes or values changed; arrow steps of one field in a
//   row make one step, a typed value one of its own, as EditSession::Edit describes;
// - bytes set by offset are taken exactly when they lie in an understood image, off its
//   checksum byte, and the image with them (its checksum restored) still starts with the
//   signature and decodes with its length and every editable field where it was: one step,
//   the values read again, or no step for bytes it holds already;
// - undoing to the start (the RoundTrip verb, and at the end of every input) passes every
//   earlier state and ends at the bytes as loaded; redoing passes them again to the end;
// - a saved file holds the image, and past it either nothing, or, over a longer file whose
//   bytes past the image are kept, the file's own bytes there (over the image's own file:
//   changed only where an edit changed a record past the image); what is written reads
//   back, opened again, with every field as edited, and a save refused as unreadable would
//   not have; a save is refused where it must be (nothing understood, cut short, its own
//   file changed on disk, another file holding more than the image, the flasher it came
//   from), and a refused save leaves the file as it was;
// - an insert leaves the flasher with the image at its offset and every other byte as
//   before, the image reading back from it, keeps the untouched flasher as the backup when
//   asked, and is refused where it must be (not marked, no flasher, no image at the
//   offset, too large, not reading back) without a change.
// A mismatch prints what differed and the verbs so far, and aborts.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/codec.h"
#include "core/fields.h"
#include "core/layout.h"
#include "core/scan.h"
#include "core/session.h"
#include "fuzz/session_input.h"
#include "support/flasher_builder.h"
#include "support/image_builder.h"

namespace {

using namespace ferrolune;
using namespace ferrolune::fuzz_session;
using Bytes = std::vector<uint8_t>;
using testing::FlasherBytes;
using testing::ImageBuilder;
using testing::MarkedValidImage;
using testing::ValidBuilder;
using Outcome = SaveOutcome::Outcome;
using InsertOutcome = InsertResult::Outcome;

// --- what went on, for the message of a mismatch ---

std::vector<std::string> trace;

void Note(const char* format, ...) {
  char text[160];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  trace.emplace_back(text);
}

// Adds what a verb returned to its line.
void NoteOutcome(const char* outcome) {
  if (!trace.empty()) trace.back() += std::string(": ") + outcome;
}

void RemoveFolder();

[[noreturn]] void Mismatch(const char* format, va_list args) {
  std::fprintf(stderr, "fuzz_session: ");
  std::vfprintf(stderr, format, args);
  std::fprintf(stderr, "\nverbs:\n");
  for (std::size_t i = 0; i < trace.size(); ++i) std::fprintf(stderr, "  %zu. %s\n", i + 1, trace[i].c_str());
  RemoveFolder();  // the input, kept by libFuzzer, makes the files again
  std::abort();
}

void Require(bool condition, const char* format, ...) {
  if (condition) return;
  va_list args;
  va_start(args, format);
  Mismatch(format, args);
}

template <std::size_t N>
const char* NameOf(const char* const (&names)[N], std::size_t i) {
  return i < N ? names[i] : "(another outcome)";
}

// --- files, read and written plainly ---

std::string folder;

const char* const kNames[] = {"a.rom", "b.rom", "new.rom", "flasher.exe"};
constexpr const char* kFlasherName = "flasher.exe";

std::string PathOf(const char* name) { return folder + "/" + name; }

// A file without write permission for anyone, which a save or an insert replaces only when
// told to.
bool ReadOnly(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && (st.st_mode & 0222) == 0;
}

bool ReadFile(const std::string& path, Bytes& bytes) {
  bytes.clear();
  const int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) return false;
  uint8_t chunk[65536];
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    Require(n >= 0, "cannot read %s", path.c_str());
    if (n == 0) break;
    bytes.insert(bytes.end(), chunk, chunk + n);
  }
  ::close(fd);
  return true;
}

// A new file under the name (so that one made read-only is written as well).
void WriteFile(const std::string& path, const Bytes& bytes) {
  ::unlink(path.c_str());
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  Require(fd >= 0, "cannot create %s", path.c_str());
  Require(::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()), "cannot write %s",
          path.c_str());
  ::close(fd);
}

void ClearFolder() {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return;
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(dir);
  for (const std::string& name : names) {
    const std::string path = folder + "/" + name;
    if (::unlink(path.c_str()) != 0) ::rmdir(path.c_str());
  }
}

void RemoveFolder() {
  ClearFolder();
  ::rmdir(folder.c_str());
}

void MakeFolder() {
  struct stat st;
  std::string pattern = (::stat("/dev/shm", &st) == 0 && S_ISDIR(st.st_mode) ? "/dev/shm" : "/tmp") +
                        std::string("/fuzz-session-XXXXXX");
  Require(::mkdtemp(pattern.data()) != nullptr, "cannot make a folder for the files");
  folder = pattern;
  std::atexit(RemoveFolder);
}

// --- the generated images and flashers ---

Bytes Head(const ImageBuilder& b, std::size_t size) {
  const Bytes& all = b.bytes();
  return Bytes(all.begin(), all.begin() + static_cast<long>(std::min(size, all.size())));
}

// Bytes past an image in its file: no 0xFF and no 0x55 0xAA, so a loss shows.
Bytes WithPast(Bytes bytes, int past) {
  for (int i = 0; i < past; ++i) bytes.push_back(static_cast<uint8_t>(0x20 + (i * 7) % 90));
  return bytes;
}

std::vector<Bytes> MakeImages() {
  using testing::ValidLayout;
  std::vector<Bytes> images(kImageCount);
  images[kPlain512] = Head(ValidBuilder(0x01).fixChecksum(), 512);
  images[kPlain1024] = Head(ValidBuilder(0x02).fixChecksum(), 1024);
  images[kPast512] = WithPast(Head(ValidBuilder(0x01).fixChecksum(), 512), 200);
  images[kRecordsPast512] = WithPast(Head(testing::EdgeRecordsBuilder(0x01).fixChecksum(), 0x408), 0x78);
  images[kCutShort2048] = Head(ValidBuilder(0x04).fixChecksum(), 1000);
  images[kTnt512] = Head(
      ValidBuilder().pci(0x60, 0x0020).signOn("RIVA TNT VGA BIOS\r\nVersion 2.04.01\r\n", 0x9E).fixChecksum(),
      512);
  images[kChecksumInTiming] =
      Head(ValidBuilder().put(0x160, "-----").record(Record::Timing, 0x1FA, 0x12345678).fixChecksum(), 512);
  images[kNoTiming] = Head(ValidBuilder().put(0x160, "-----").fixChecksum(), 512);
  images[kMarked512] = MarkedValidImage(0x01, "FILE 512");
  images[kMarked1024] = MarkedValidImage(0x02, "FILE 1024");
  images[kNoSignature] = WithPast({'M', 'Z'}, 100);
  {
    ImageBuilder b(0x01);
    b.signature()
        .pci(0x32, 0x0028)
        .word54(0x1234)
        .word56(0xABCD)
        .signOn("Shared\r\nBytes\r\n")
        .record(Record::CoreClock, ValidLayout::kCore, ValidLayout::kCoreValue)
        .record(Record::MemClock, ValidLayout::kMem, ValidLayout::kMemValue)
        .record(Record::Timing, ValidLayout::kTiming, ValidLayout::kTimingValue);
    images[kDeviceInText38] = Head(b.fixChecksum(), 512);
  }
  images[kPast4096] = WithPast(Head(ValidBuilder(0x08).fixChecksum(), 4096), 100);
  images[kLengthZero] = Head(ValidBuilder(0x00), 512);
  return images;
}

const std::vector<Bytes>& Images() {
  static const std::vector<Bytes> images = MakeImages();
  return images;
}

struct FlasherKind {
  Bytes bytes;
  std::vector<int> marks;
};

std::vector<FlasherKind> MakeFlashers() {
  std::vector<FlasherKind> flashers(kFlasherCount);
  flashers[kOneImage] = {FlasherBytes(0x10800, {{0x400, MarkedValidImage(0x01, "ONE")}}), {0x400}};
  flashers[kTwoImages] = {FlasherBytes(0x11000, {{0x200, MarkedValidImage(0x01, "FIRST")},
                                                 {0x800, MarkedValidImage(0x02, "SECOND")}}),
                          {0x200, 0x800}};
  flashers[kOverlapping] = {FlasherBytes(0x10600, {{0x100, MarkedValidImage(0x02, "BIG")},
                                                   {0x300, MarkedValidImage(0x01, "SMALL")}}),
                            {0x100, 0x300}};
  return flashers;
}

const std::vector<FlasherKind>& Flashers() {
  static const std::vector<FlasherKind> flashers = MakeFlashers();
  return flashers;
}

bool MarkedAt(const Bytes& bytes, std::size_t pos) {
  return pos + kVideoMarkerDelta + 5 <= bytes.size() && bytes[pos] == 0x55 && bytes[pos + 1] == 0xAA &&
         std::memcmp(bytes.data() + pos + kVideoMarkerDelta, "VIDEO", 5) == 0;
}

// --- the values an edit writes ---

// Whether two sets of values differ in one field, as a user sees a field change (IEEE
// comparison: a NaN clock differs from everything).
bool Differs(const ImageFields& a, const ImageFields& b, int field) {
  switch (field) {
    case kText38: return a.text38 != b.text38;
    case kWord54: return a.word54 != b.word54;
    case kWord56: return a.word56 != b.word56;
    case kDevice: return a.device != b.device;
    case kCoreClock: return a.coreMhz != b.coreMhz;
    case kMemClock: return a.memMhz != b.memMhz;
    default:
      return a.timing[static_cast<std::size_t>(field - kTiming0)] !=
             b.timing[static_cast<std::size_t>(field - kTiming0)];
  }
}

bool AnyDiffers(const ImageFields& a, const ImageFields& b) {
  for (int f = 0; f < kEditedFields; ++f)
    if (Differs(a, b, f)) return true;
  return false;
}

// The one field two sets of values differ in, else -1 (none, or more than one).
int OnlyField(const ImageFields& a, const ImageFields& b) {
  int only = -1;
  for (int f = 0; f < kEditedFields; ++f) {
    if (!Differs(a, b, f)) continue;
    if (only >= 0) return -1;
    only = f;
  }
  return only;
}

bool SameDouble(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The values exactly as given (a NaN equals the same NaN).
bool SameValues(const ImageFields& a, const ImageFields& b) {
  return a.word54 == b.word54 && a.word56 == b.word56 && a.device == b.device &&
         SameDouble(a.coreMhz, b.coreMhz) && SameDouble(a.memMhz, b.memMhz) && a.text38 == b.text38 &&
         a.timing == b.timing;
}

const char* FieldName(int field) {
  static const char* const names[] = {"text38", "word54", "word56", "device", "core", "mem"};
  if (field < kTiming0) return names[field];
  static const char* const parts[] = {"timing31", "timing28", "timing24", "timing20", "timing16",
                                      "timing12", "timing8",  "timing4",  "timing0"};
  return parts[field - kTiming0];
}

// --- what reads back ---

bool SameLayout(const ImageLayout& a, const ImageLayout& b) {
  return a.bufsize == b.bufsize && a.deviceOffset == b.deviceOffset &&
         a.coreClockOffset == b.coreClockOffset && a.memClockOffset == b.memClockOffset &&
         a.timingOffset == b.timingOffset;
}

// Whether the buffer still decodes with the edited fields where the load found them.
bool StillDecodes(const Bytes& buff, const ImageLayout& at) {
  const Decoded d = DecodeImage(ImageBytes(buff.data(), kBuffSize));
  return d.understood() && SameLayout(d.at, at);
}

// Whether a file of these bytes, opened again (0xFF past its end), holds the image with
// every field where it was and as the values give it.
bool ReadsBack(std::span<const uint8_t> file, const ImageLayout& at, const ImageFields& v) {
  Bytes buff(kBuffSize, 0xFF);
  std::copy_n(file.begin(), std::min(file.size(), buff.size()), buff.begin());
  const Decoded d = DecodeImage(ImageBytes(buff.data(), kBuffSize));
  if (buff[0] != 0x55 || buff[1] != 0xAA || !d.understood() || !SameLayout(d.at, at)) return false;
  const ImageFields& f = d.fields;
  const std::string text =
      v.text38.substr(0, std::min(v.text38.find('\0'), static_cast<std::size_t>(kText38Size)));
  return f.word54 == v.word54 && f.word56 == v.word56 && f.device == v.device &&
         ReadU16(buff.data() + at.coreClockOffset) == ClockValue(v.coreMhz) &&
         ReadU16(buff.data() + at.memClockOffset) == ClockValue(v.memMhz) && f.text38 == text &&
         f.timing == v.timing;
}

// --- the input ---

class Input {
 public:
  Input(const uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool empty() const { return at_ >= size_; }
  uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
  uint16_t word() { return static_cast<uint16_t>(byte() | (byte() << 8)); }
  uint32_t u32() { return word() | (static_cast<uint32_t>(word()) << 16); }
  uint64_t u64() { return u32() | (static_cast<uint64_t>(u32()) << 32); }

 private:
  const uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

// --- the model ---

struct Step {
  Bytes before, after;
  ImageFields valuesBefore, valuesAfter;
  int field = -1;  // the one field the step changed, else -1
};

enum class Source { None, File, Flasher };

struct Model {
  Bytes buff = Bytes(kBuffSize, 0);
  bool understood = false;
  ImageLayout at;
  ImageFields values, loadedValues;
  Bytes loaded = Bytes(kBuffSize, 0);
  Bytes saved = Bytes(kBuffSize, 0);  // as last loaded, saved, or inserted where it came from
  std::vector<Step> history;
  std::size_t done = 0;
  bool extendable = false;  // the next arrow step of the top step's one field extends it

  Source source = Source::None;
  std::string path;    // the file or flasher the image came from
  int flasherPos = 0;  // where in the flasher
  bool cutShort = false;
  Bytes fileAsKnown;         // its own file as read or saved
  bool fileTouched = false;  // written by anything but the session since

  bool flasherReserved = false;  // the session has a flasher buffer
  Bytes flasherBytes;            // what the last OpenFlasher read
  int flasherSize = -1;

  int bufsize() const { return at.bufsize; }
  bool canRevert() const { return understood && (buff != loaded || AnyDiffers(values, loadedValues)); }

  void Load(const Bytes& buffer, bool isUnderstood) {
    buff = buffer;
    understood = isUnderstood;
    if (understood) {
      const Decoded d = DecodeImage(ImageBytes(buff.data(), kBuffSize));
      at = d.at;
      values = d.fields;
    }
    loadedValues = values;
    loaded = saved = buff;
    history.clear();
    done = 0;
    extendable = false;
  }

  // An edit the session made: `after` holds the values encoded over the buffer.
  void Edit(const Bytes& after, const ImageFields& v, bool stepped) {
    const ImageFields valuesBefore = values;
    Bytes before = std::move(buff);
    buff = after;
    values = v;
    if (buff == before && !AnyDiffers(valuesBefore, v)) return;  // no step
    const int field = OnlyField(valuesBefore, v);
    if (stepped && extendable && done == history.size() && field >= 0 && history.back().field == field) {
      Step& top = history.back();
      if (top.before == buff && !AnyDiffers(top.valuesBefore, v)) {
        history.pop_back();
        done = history.size();
        extendable = false;
      } else {
        top.after = buff;
        top.valuesAfter = v;
        top.field = OnlyField(top.valuesBefore, v);
      }
      return;
    }
    Push({std::move(before), buff, valuesBefore, v, field});
    extendable = stepped && field >= 0;
  }

  void Push(Step step) {
    history.resize(done);
    history.push_back(std::move(step));
    done = history.size();
    extendable = false;
  }

  void Touched(const std::string& written) {
    if (source == Source::File && written == path) fileTouched = true;
  }
};

// --- the checks every verb ends with ---

struct Seen {
  Bytes buff;
  bool canUndo, canRedo;
  unsigned notified = 0;
};

std::size_t FirstDifference(const uint8_t* a, const uint8_t* b, std::size_t n) {
  std::size_t i = 0;
  while (i < n && a[i] == b[i]) ++i;
  return i;
}

void CompareBuffer(const EditSession& s, const Bytes& want, const char* what) {
  if (std::memcmp(s.image().buff, want.data(), kBuffSize) == 0) return;
  const std::size_t at = FirstDifference(s.image().buff, want.data(), kBuffSize);
  Require(false, "%s: the session's buffer holds 0x%02x at 0x%zx, the model 0x%02x", what, s.image().buff[at],
          at, want[at]);
}

void CheckState(const EditSession& s, const Model& m, const Seen& before) {
  CompareBuffer(s, m.buff, "after the verb");
  Require(s.understood() == m.understood, "understood: session %d, model %d", s.understood(), m.understood);
  if (m.understood) {
    Require(s.bytes().size() == static_cast<std::size_t>(m.bufsize()),
            "the image is %zu bytes, the model's %d", s.bytes().size(), m.bufsize());
    Require(SameValues(s.values(), m.values), "the session's values differ from the model's");
    Require(s.canUndo() == (m.done > 0), "canUndo %d, the model has %zu steps done", s.canUndo(), m.done);
    Require(s.canRedo() == (m.done < m.history.size()), "canRedo %d, the model has %zu of %zu steps done",
            s.canRedo(), m.done, m.history.size());
    Require(s.canRevert() == m.canRevert(), "canRevert %d, the model %d", s.canRevert(), m.canRevert());
    Require(s.hasUnsavedEdits() == (m.buff != m.saved), "hasUnsavedEdits %d, the model %d",
            s.hasUnsavedEdits(), m.buff != m.saved);
    Require(s.loadedBytes() == m.loaded, "the bytes as loaded differ from the model's");
  } else {
    Require(!s.canUndo() && !s.canRedo() && !s.canRevert() && !s.hasUnsavedEdits(),
            "undo, redo, revert or unsaved edits without an understood image");
  }
  if (std::memcmp(before.buff.data(), s.image().buff, kBuffSize) != 0)
    Require((before.notified & (kBytes | kNewImage)) != 0, "the bytes changed and no listener was told");
  if (before.canUndo != s.canUndo() || before.canRedo != s.canRedo())
    Require((before.notified & (kHistory | kNewImage)) != 0, "the history changed and no listener was told");
}

// --- the verbs ---

struct Run {
  EditSession session;
  Model model;
  unsigned notified = 0;

  Run() {
    session.listen([this](unsigned what) { notified |= what; });
  }

  // Loads a file written just now (or refused): the buffer is its bytes, then 0xFF.
  void LoadFile(const std::string& path, const Bytes& file) {
    const LoadOutcome out = session.LoadFile(path);
    Require(out.loaded, "a file written just now did not load");
    Bytes buffer(kBuffSize, 0xFF);
    std::copy_n(file.begin(), std::min(file.size(), buffer.size()), buffer.begin());
    const bool signature = file.size() >= 2 && file[0] == 0x55 && file[1] == 0xAA;
    const Decoded d = DecodeImage(ImageBytes(buffer.data(), kBuffSize));
    const bool understood = signature && d.understood();
    Require(out.understood == understood, "the load says understood %d, the model %d", out.understood,
            understood);
    NoteOutcome(understood ? "understood" : "not understood");
    if (signature && d.passed(DecodeStep::Length)) {
      const long long length = static_cast<long long>(file.size());
      const long long image = d.at.bufsize;
      Require(out.past == std::max(0LL, length - image),
              "the load counts %lld bytes past the image, not %lld", out.past, std::max(0LL, length - image));
      Require(out.missing == std::max(0LL, image - length), "the load counts %lld bytes missing, not %lld",
              out.missing, std::max(0LL, image - length));
    }
    model.Load(buffer, understood);
    model.source = Source::File;
    model.path = path;
    model.cutShort = understood && static_cast<long long>(file.size()) < d.at.bufsize;
    model.fileAsKnown = file;
    model.fileTouched = false;
  }

  void VerbLoadFile(Input& in) {
    const int image = in.byte() % kImageCount;
    const char* name = kNames[in.byte() % kNameCount];
    Note("load image %d from %s", image, name);
    const std::string path = PathOf(name);
    WriteFile(path, Images()[static_cast<std::size_t>(image)]);
    LoadFile(path, Images()[static_cast<std::size_t>(image)]);
  }

  void LoadFlasherImage(int pos, int number) {
    const LoadOutcome out = session.LoadFlasherImage(pos, number);
    const bool fits = model.flasherReserved && pos >= 0 && pos + kBuffSize <= model.flasherSize;
    Require(out.loaded == fits, "a flasher image at 0x%x of %d bytes: loaded %d", pos, model.flasherSize,
            out.loaded);
    if (!fits) return;
    const Bytes buffer(model.flasherBytes.begin() + pos, model.flasherBytes.begin() + pos + kBuffSize);
    const bool understood = DecodeImage(ImageBytes(buffer.data(), kBuffSize)).understood();
    Require(out.understood == understood, "the flasher image says understood %d, the model %d",
            out.understood, understood);
    NoteOutcome(understood ? "understood" : "not understood");
    model.Load(buffer, understood);
    model.source = Source::Flasher;
    model.path = PathOf(kFlasherName);
    model.flasherPos = pos;
    model.cutShort = false;
  }

  void VerbFlasher(Input& in) {
    const int how = in.byte() % 3;
    const int kind = in.byte() % kFlasherCount;
    const int which = in.byte();
    const std::string path = PathOf(kFlasherName);
    if (how == 0) {
      WriteFile(path, Flashers()[static_cast<std::size_t>(kind)].bytes);
      model.Touched(path);
    }
    if (how != 2) {
      Bytes file;
      const bool exists = ReadFile(path, file);
      const bool opened = session.OpenFlasher(path);
      Require(opened == exists, "OpenFlasher of %s a file: %d", exists ? "" : "no", opened);
      model.flasherReserved = true;
      if (exists) {
        if (file.size() > static_cast<std::size_t>(kFlasherBufferSize)) file.resize(kFlasherBufferSize);
        model.flasherBytes = file;
        model.flasherSize = static_cast<int>(file.size());
      } else {
        model.flasherBytes.clear();
        model.flasherSize = -1;
      }
      Require(session.flasher().size == model.flasherSize, "the flasher holds %d bytes, not %d",
              session.flasher().size, model.flasherSize);
      if (how == 0) {
        const std::vector<int>& marks = Flashers()[static_cast<std::size_t>(kind)].marks;
        Require(session.flasher().marks.count == static_cast<int>(marks.size()),
                "the flasher's scan found %d images", session.flasher().marks.count);
        for (std::size_t i = 0; i < marks.size(); ++i)
          Require(session.flasher().marks.pos[i] == marks[i], "the flasher's image %zu is at 0x%x, not 0x%x",
                  i + 1, session.flasher().marks.pos[i], marks[i]);
      }
    }
    const MarkedImages& marks = session.flasher().marks;
    const int pos =
        marks.count > 0 ? marks.pos[static_cast<std::size_t>(which % marks.count)] : which * 0x100;
    const int number = marks.count == 2 ? which % 2 + 1 : 0;
    Note("flasher: %s, image at 0x%x", how == 0 ? "fresh" : how == 1 ? "as on disk" : "as opened", pos);
    LoadFlasherImage(pos, number);
  }

  // A value for `field`, from the input; `v` holds the others.
  void EditValue(Input& in, ImageFields& v, int field, std::string& words) {
    char text[64];
    switch (field) {
      case kText38: {
        const int length = in.byte() % 12;
        v.text38.clear();
        for (int i = 0; i < length; ++i) v.text38 += static_cast<char>(in.byte());
        std::snprintf(text, sizeof text, "text38=(%d bytes)", length);
        break;
      }
      case kWord54:
        v.word54 = in.word();
        std::snprintf(text, sizeof text, "word54=0x%04x", v.word54);
        break;
      case kWord56:
        v.word56 = in.word();
        std::snprintf(text, sizeof text, "word56=0x%04x", v.word56);
        break;
      case kDevice:
        v.device = in.byte();
        std::snprintf(text, sizeof text, "device=0x%02x", v.device);
        break;
      case kCoreClock:
      case kMemClock: {
        double& mhz = field == kCoreClock ? v.coreMhz : v.memMhz;
        switch (in.byte() % 4) {
          case 0: mhz = in.word() / 100.0; break;
          case 1: mhz = static_cast<int32_t>(in.u32()) / 1000.0; break;
          case 2: {
            const uint64_t raw = in.u64();
            std::memcpy(&mhz, &raw, sizeof mhz);
            break;
          }
          default: mhz += static_cast<int8_t>(in.byte()) / 100.0; break;
        }
        std::snprintf(text, sizeof text, "%s=%.17g", FieldName(field), mhz);
        break;
      }
      default: {
        uint8_t& part = v.timing[static_cast<std::size_t>(field - kTiming0)];
        part = in.byte();
        std::snprintf(text, sizeof text, "%s=%u", FieldName(field), part);
        break;
      }
    }
    if (!words.empty()) words += ", ";
    words += text;
  }

  void Edit(const ImageFields& v, bool stepped) {
    Bytes after = model.buff;
    bool made = false;
    if (model.understood) {
      EncodeImage(MutableImageBytes(after.data(), kBuffSize), model.at, v);
      made = after != model.buff || AnyDiffers(model.values, v);
    }
    const bool got = session.Edit(v, stepped ? EditSession::EditKind::Stepped : EditSession::EditKind::Typed);
    Require(got == made, "Edit returned %d, the model %s a step", got, made ? "makes" : "makes no");
    if (model.understood) model.Edit(after, v, stepped);
  }

  void VerbEdit(Input& in, int fields) {
    ImageFields v = model.understood ? model.values : session.values();
    std::string words;
    bool stepped = false;
    for (int i = 0; i < fields; ++i) {
      const uint8_t field = in.byte();
      if (i == 0) stepped = (field & kStepped) != 0;
      EditValue(in, v, (field & ~kStepped) % kEditedFields, words);
    }
    Note("%s %s", stepped ? "step" : "type", words.c_str());
    Edit(v, stepped);
  }

  void Undo() {
    const bool can = model.understood && model.done > 0;
    Require(session.Undo() == can, "Undo did %s, the model has %zu steps done", can ? "nothing" : "a step",
            model.done);
    if (!can) return;
    const Step& s = model.history[--model.done];
    model.buff = s.before;
    model.values = s.valuesBefore;
    model.extendable = false;
  }

  void Redo() {
    const bool can = model.understood && model.done < model.history.size();
    Require(session.Redo() == can, "Redo did %s, the model has %zu of %zu steps done",
            can ? "nothing" : "a step", model.done, model.history.size());
    if (!can) return;
    const Step& s = model.history[model.done++];
    model.buff = s.after;
    model.values = s.valuesAfter;
    model.extendable = false;
  }

  void Revert() {
    const bool can = model.canRevert();
    Require(session.Revert() == can, "Revert returned %d, the model %d", !can, can);
    if (!can) return;
    Step step{model.buff, model.loaded, model.values, model.loadedValues,
              OnlyField(model.values, model.loadedValues)};
    model.Push(std::move(step));
    model.buff = model.loaded;
    model.values = model.loadedValues;
  }

  // Undoes every step, comparing each state with the model's, ends at the bytes as
  // loaded; redoes every step the same way, then undoes back to where it was.
  void RoundTrip() {
    if (!model.understood || model.history.empty()) return;
    const std::size_t done = model.done;
    while (model.done > 0) {
      Undo();
      CompareBuffer(session, model.buff, "undoing to the start");
      Require(SameValues(session.values(), model.values), "undoing to the start: the values differ");
    }
    Require(!session.canUndo(), "undone to the start, the session can undo still");
    CompareBuffer(session, model.loaded, "undone to the start, against the bytes as loaded");
    Require(std::memcmp(session.image().buff, session.loadedBytes().data(), kBuffSize) == 0,
            "undone to the start, the buffer is not the session's own bytes as loaded");
    while (model.done < model.history.size()) {
      Redo();
      CompareBuffer(session, model.buff, "redoing to the end");
      Require(SameValues(session.values(), model.values), "redoing to the end: the values differ");
    }
    Require(!session.canRedo(), "redone to the end, the session can redo still");
    while (model.done > done) {
      Undo();
      CompareBuffer(session, model.buff, "undoing back");
    }
  }

  // What a save should write: the image, over a longer file of its own (or another one
  // whose bytes past the image are kept) the file with the image at its start.
  Bytes Wanted(const SaveRequest& r, bool elsewhere, bool own, bool longer, const Bytes& old) const {
    Bytes want(model.buff.begin(), model.buff.begin() + model.bufsize());
    if (elsewhere || !longer) return want;
    if (own) {
      // Past the image, only what an edit changed since the load or the last save.
      Bytes file = old;
      std::copy(want.begin(), want.end(), file.begin());
      for (std::size_t i = want.size(); i < std::min(old.size(), static_cast<std::size_t>(kBuffSize)); ++i)
        if (model.buff[i] != model.saved[i]) file[i] = model.buff[i];
      return file;
    }
    if (r.pastImage != SaveRequest::PastImage::Keep) return want;
    Bytes file = old;
    std::copy(want.begin(), want.end(), file.begin());
    return file;
  }

  // Checks one call of Save: what it returned against what the model knows, and the file.
  void CheckSave(const SaveOutcome& out, const SaveRequest& r, bool elsewhere, const Bytes& written,
                 const std::string& path, bool existed, const Bytes& old, bool readOnly) {
    static const char* const outcomes[] = {"saved",       "nothing to save", "cut short",
                                           "unreadable",  "changed on disk", "read-only",
                                           "longer file", "its flasher",     "failed"};
    NoteOutcome(NameOf(outcomes, static_cast<std::size_t>(out.outcome)));
    const bool own = !elsewhere && model.source == Source::File && path == model.path && existed;
    const bool longer = existed && old.size() > static_cast<std::size_t>(model.bufsize());
    if (!model.understood)
      Require(out.outcome == Outcome::NothingToSave, "a save without an understood image");
    Bytes now;
    const bool exists = !elsewhere && ReadFile(path, now);
    if (out.outcome != Outcome::Saved) {
      Require(elsewhere || (exists == existed && now == old), "a refused save (%d) changed the file",
              static_cast<int>(out.outcome));
      Require(!elsewhere || written.empty(), "a refused save wrote elsewhere");
    }
    switch (out.outcome) {
      case Outcome::Saved: break;
      case Outcome::NothingToSave:
        Require(!model.understood, "NothingToSave with an understood image");
        return;
      case Outcome::Unreadable: {
        Require(model.understood, "Unreadable without an understood image");
        if (!StillDecodes(model.buff, model.at)) return;
        // What would have been written.
        const Bytes want = Wanted(r, elsewhere, own, longer, old);
        Require(!ReadsBack(want, model.at, model.values),
                "refused as unreadable a save of %zu bytes that reads back", want.size());
        return;
      }
      case Outcome::CutShort:
        Require(model.cutShort && !r.allowShort, "CutShort for an image that is not, or was allowed");
        return;
      case Outcome::ChangedOnDisk:
        Require(own && !r.overwriteChanged && model.fileTouched,
                "ChangedOnDisk for a file the session did not read, or that did not change");
        return;
      case Outcome::LongerFile:
        Require(!own && longer && r.pastImage == SaveRequest::PastImage::Ask,
                "LongerFile for its own file, a file no longer than the image, or a question answered");
        Require(out.pastInFile == static_cast<long long>(old.size()) - model.bufsize(),
                "LongerFile counts %lld bytes past the image, not %zu", out.pastInFile,
                old.size() - model.bufsize());
        return;
      case Outcome::IsItsFlasher:
        Require(model.source == Source::Flasher && path == model.path && existed,
                "IsItsFlasher for another file");
        return;
      case Outcome::ReadOnly:
        Require(readOnly, "ReadOnly for a file that may be written, or with the answer given");
        Require(StillDecodes(model.buff, model.at) &&
                    ReadsBack(Wanted(r, elsewhere, own, longer, old), model.at, model.values),
                "ReadOnly for a save that would not read back");
        return;
      default:
        Require(false, "the save failed (outcome %d, error %d)", static_cast<int>(out.outcome), out.error);
    }
    const Bytes image(model.buff.begin(), model.buff.begin() + model.bufsize());
    Require(!readOnly, "replaced a read-only file unasked");
    Require(!(model.cutShort && !r.allowShort),
            "saved an image that arrived cut short without being allowed");
    if (elsewhere) {
      Require(written == image, "the bytes written elsewhere are not the image");
      Require(StillDecodes(model.buff, model.at) && ReadsBack(image, model.at, model.values),
              "wrote elsewhere bytes that do not read back as the image");
      return;
    }
    Require(!(model.source == Source::Flasher && path == model.path && existed),
            "saved over the flasher the image came from");
    // What the session knows of its file: its length and its first kBuffSize bytes (and its
    // time, which may not change within one tick of the clock).
    const std::size_t head = std::min(old.size(), static_cast<std::size_t>(kBuffSize));
    const bool changed =
        old.size() != model.fileAsKnown.size() ||
        !std::equal(old.begin(), old.begin() + static_cast<long>(head), model.fileAsKnown.begin());
    Require(!(own && !r.overwriteChanged && changed),
            "saved over its own file, which changed on disk, unasked");
    Require(!(!own && longer && r.pastImage == SaveRequest::PastImage::Ask),
            "the bytes past the image of another file dropped unasked");
    const Bytes want = Wanted(r, elsewhere, own, longer, old);
    Require(StillDecodes(model.buff, model.at) && ReadsBack(want, model.at, model.values),
            "saved %zu bytes that do not read back as the image", want.size());
    Require(exists, "the saved file is not there");
    if (now != want) {
      const std::size_t at = FirstDifference(now.data(), want.data(), std::min(now.size(), want.size()));
      Require(false, "the saved file (%zu bytes) differs from what it should hold (%zu bytes) at 0x%zx",
              now.size(), want.size(), at);
    }
    Require(out.written == static_cast<long long>(want.size()), "the save says it wrote %lld bytes, not %zu",
            out.written, want.size());
    Require(!session.hasUnsavedEdits(), "unsaved edits right after a save");
    model.source = Source::File;
    model.path = path;
    model.cutShort = false;
    model.fileAsKnown = now;
    model.fileTouched = false;
    model.saved = model.buff;
  }

  void VerbSave(Input& in) {
    const int target = in.byte() % kTargetCount;
    const uint8_t flags = in.byte();
    std::string path;
    switch (target) {
      case kOwnFile: path = model.source == Source::None ? PathOf("a.rom") : model.path; break;
      case kFileA: path = PathOf("a.rom"); break;
      case kFileB: path = PathOf("b.rom"); break;
      case kNewFile: path = PathOf("new.rom"); break;
      case kFlasherFile: path = PathOf(kFlasherName); break;
      default: break;
    }
    const bool elsewhere = target == kElsewhere;
    SaveRequest r;
    Bytes written;
    if (elsewhere) {
      r.writeElsewhere = [&written](std::span<const uint8_t> bytes) {
        written.assign(bytes.begin(), bytes.end());
      };
    } else {
      r.path = path;
    }
    r.allowShort = (flags & kAllowShort) != 0;
    r.overwriteChanged = (flags & kOverwriteChanged) != 0;
    r.replaceReadOnly = (flags & kReplaceReadOnly) != 0;
    const int past = flags & (kPastKeep | kPastDrop);
    r.pastImage = past == kPastKeep   ? SaveRequest::PastImage::Keep
                  : past == kPastDrop ? SaveRequest::PastImage::Drop
                                      : SaveRequest::PastImage::Ask;
    Note("save to %s (flags 0x%02x)", elsewhere ? "elsewhere" : path.c_str() + folder.size() + 1, flags);
    Bytes old;
    const bool existed = !elsewhere && ReadFile(path, old);
    const bool readOnly = !elsewhere && ReadOnly(path) && !r.replaceReadOnly;
    const SaveOutcome out = session.Save(r);
    model.extendable = false;
    CheckSave(out, r, elsewhere, written, path, existed, old, readOnly);
    if (out.outcome == Outcome::LongerFile) {
      r.pastImage = (flags & kAnswerDrop) != 0 ? SaveRequest::PastImage::Drop : SaveRequest::PastImage::Keep;
      NoteOutcome((flags & kAnswerDrop) != 0 ? "answered drop" : "answered keep");
      CheckSave(session.Save(r), r, elsewhere, written, path, existed, old, readOnly);
    }
  }

  void VerbInsert(Input& in) {
    const int which = in.byte() % 3;
    const uint8_t flags = in.byte();
    const MarkedImages& marks = session.flasher().marks;
    int pos = 0x1234;
    if (which < marks.count) pos = marks.pos[static_cast<std::size_t>(which)];
    InsertChoices options;
    options.keepBackup = (flags & 1) != 0;
    const int number = (flags >> 1 & 3) % 3;
    options.replaceReadOnly = (flags & 8) != 0;
    options.allowShort = (flags & 16) != 0;
    Note("insert at 0x%x as image %d, %s", pos, number, options.keepBackup ? "with a backup" : "no backup");
    const std::string path = PathOf(kFlasherName);
    const std::vector<uint8_t> image(session.bytes().begin(), session.bytes().end());
    const bool marked = MarkedAt(image, 0);
    const auto check = session.CheckInsert(options.allowShort);
    const auto wantCheck = !model.understood                       ? EditSession::InsertCheck::NothingToInsert
                           : !marked                               ? EditSession::InsertCheck::NotMarked
                           : model.cutShort && !options.allowShort ? EditSession::InsertCheck::CutShort
                                                                   : EditSession::InsertCheck::Ok;
    Require(check == wantCheck, "CheckInsert says %d, the model %d", static_cast<int>(check),
            static_cast<int>(wantCheck));

    Bytes old;
    const bool existed = ReadFile(path, old);
    const bool readOnly = ReadOnly(path) && !options.replaceReadOnly;
    // An image saved over the flasher's file has that file as its own: no flasher for it.
    const ImageOrigin& origin = session.origin();
    const bool ownFile = model.understood && origin.source == ImageSource::File && !origin.stream &&
                         os::SameFile(origin.path.c_str(), path.c_str());
    const InsertResult r = session.Insert(path, pos, number, options);
    model.extendable = false;
    static const char* const outcomes[] = {"written",         "image not marked", "flasher unreadable",
                                           "flasher changed", "read-only",        "too large",
                                           "overlaps",        "unreadable",       "backup failed",
                                           "write failed",    "not as written",   "image is the flasher",
                                           "cut short"};
    NoteOutcome(NameOf(outcomes, static_cast<std::size_t>(r.outcome)));
    Bytes now;
    const bool exists = ReadFile(path, now);
    const bool markedThere = existed && pos >= 0 && static_cast<std::size_t>(pos) + kBuffSize <= old.size() &&
                             MarkedAt(old, static_cast<std::size_t>(pos));
    const std::size_t room = markedThere ? old[static_cast<std::size_t>(pos) + 2] * std::size_t{512} : 0;
    if (r.outcome != InsertOutcome::Written) {
      Require(exists == existed && now == old, "a refused insert (%d) changed the flasher",
              static_cast<int>(r.outcome));
    }
    Require(
        ownFile == (r.outcome == InsertOutcome::ImageIsFlasher),
        ownFile ? "an insert into the image's own file was not refused" : "ImageIsFlasher for another file");
    const bool refusedShort = model.understood && !ownFile && model.cutShort && !options.allowShort;
    Require(refusedShort == (r.outcome == InsertOutcome::CutShort),
            refusedShort ? "an image cut short was inserted unasked"
                         : "CutShort for an image that is not, or was allowed");
    switch (r.outcome) {
      case InsertOutcome::Written: break;
      case InsertOutcome::ImageIsFlasher:
      case InsertOutcome::CutShort: return;
      case InsertOutcome::ImageNotMarked:
        Require(!marked || !model.understood, "ImageNotMarked for a marked, understood image");
        return;
      case InsertOutcome::FlasherUnreadable:
        Require(marked && !existed, "FlasherUnreadable for a flasher that is there");
        return;
      case InsertOutcome::FlasherChanged:
        Require(marked && existed && !markedThere, "FlasherChanged where an image is marked");
        return;
      case InsertOutcome::TooLarge:
        Require(markedThere && image.size() > room && r.room == static_cast<int>(room),
                "TooLarge for an image of %zu bytes over one of %zu", image.size(), room);
        return;
      case InsertOutcome::ReadOnly:
        Require(readOnly && marked && markedThere && image.size() <= room,
                "ReadOnly for a flasher that may be written, or before the checks before it");
        return;
      case InsertOutcome::Overlaps:
        Require(marked && markedThere && image.size() <= room, "Overlaps before the checks before it");
        return;
      case InsertOutcome::Unreadable: {
        Require(marked && markedThere && image.size() <= room, "Unreadable before the checks before it");
        if (!model.understood) return;
        Bytes slot(old.begin() + pos, old.begin() + pos + kBuffSize);
        std::copy(image.begin(), image.end(), slot.begin());
        Require(!ReadsBack(slot, model.at, model.values), "refused as unreadable an insert that reads back");
        return;
      }
      default:
        Require(false, "the insert failed (outcome %d, error %d)", static_cast<int>(r.outcome), r.error);
    }
    Require(marked && markedThere && image.size() <= room && !readOnly,
            "an insert wrote what it should have refused");
    Bytes want = old;
    std::copy(image.begin(), image.end(), want.begin() + pos);
    if (now != want) {
      const std::size_t at = FirstDifference(now.data(), want.data(), std::min(now.size(), want.size()));
      Require(false,
              "the flasher after an insert (%zu bytes) differs from what it should hold (%zu) at 0x%zx",
              now.size(), want.size(), at);
    }
    if (model.understood) {
      Require(ReadsBack(std::span<const uint8_t>(now).subspan(static_cast<std::size_t>(pos), kBuffSize),
                        model.at, model.values),
              "the inserted image does not read back from the flasher");
    }
    if (options.keepBackup) {
      Bytes backup;
      Require(!r.backup.empty() && ReadFile(r.backup, backup), "no backup after an insert that kept one");
      if (r.backupKind == InsertResult::Backup::MadeNow || r.backupKind == InsertResult::Backup::SameCopy)
        Require(backup == old, "the backup %s is not the untouched flasher", r.backup.c_str());
    } else {
      Require(r.backup.empty(), "a backup made unasked");
    }
    model.Touched(path);
    if (model.source == Source::Flasher && model.path == path && model.flasherPos == pos)
      model.saved = model.buff;
  }

  void VerbDisturb(Input& in) {
    const char* name = kNames[in.byte() % 4];
    const int how = in.byte() % 5;
    const uint16_t arg = in.word();
    const std::string path = PathOf(name);
    Bytes file;
    if (!ReadFile(path, file)) {
      Note("disturb %s: not there", name);
      return;
    }
    static const char* const hows[] = {"flip a byte", "append", "cut", "delete", "make read-only"};
    Note("disturb %s: %s (%u)", name, hows[how], arg);
    switch (how) {
      case 0:
        if (file.empty()) return;
        file[arg % file.size()] ^= static_cast<uint8_t>(arg >> 8 | 1);
        break;
      case 1: file.insert(file.end(), arg % 64 + 1, static_cast<uint8_t>(arg >> 8)); break;
      case 2: file.resize(std::min<std::size_t>(file.size(), arg % 0x1200)); break;
      default: break;
    }
    if (how == 4) {
      Require(::chmod(path.c_str(), 0444) == 0, "cannot make %s read-only", path.c_str());
      return;  // its bytes and time are as they were
    }
    if (how == 3) {
      ::unlink(path.c_str());
    } else {
      WriteFile(path, file);
    }
    model.Touched(path);
  }

  void VerbRefused(Input& in) {
    const int how = in.byte() % 3;
    if (how == 2) {
      const int pos = model.flasherSize > 0 ? model.flasherSize - kBuffSize + 1 : -1;
      Note("load the flasher image at 0x%x (out of bounds)", pos);
      LoadFlasherImage(pos, 1);
      return;
    }
    const std::string path = how == 0 ? PathOf("missing.rom") : folder;
    Note("load %s", how == 0 ? "a file that is not there" : "a folder");
    const LoadOutcome out = session.LoadFile(path);
    Require(!out.loaded, "a load of %s loaded", path.c_str());
  }

  void VerbBytes(Input& in) {
    const int offset = static_cast<int>(in.word() % static_cast<unsigned>(model.bufsize() + 2));
    Bytes bytes(static_cast<std::size_t>(in.byte() % 4 + 1));
    for (uint8_t& b : bytes) b = in.byte();
    Note("bytes at 0x%x: %zu", offset, bytes.size());
    const EditSession::ByteEdit r = session.EditBytes(offset, bytes);
    const int end = offset + static_cast<int>(bytes.size());
    bool taken = model.understood && end <= model.bufsize() - 1;
    Bytes after = model.buff;
    ImageFields values = model.values;
    if (taken) {
      std::copy(bytes.begin(), bytes.end(), after.begin() + offset);
      if (after == model.buff) {
        Require(r.outcome == EditSession::ByteEdit::Outcome::Unchanged, "bytes it holds already: outcome %d",
                static_cast<int>(r.outcome));
        return;
      }
      RestoreChecksum(after.data(), model.bufsize());
      const Decoded d = DecodeImage(ImageBytes(after.data(), kBuffSize));
      taken = after[0] == 0x55 && after[1] == 0xAA && d.understood() && d.at.bufsize == model.at.bufsize;
      for (const FieldRow& row : kFields)
        if (taken && row.editable && row.offset(d.at) != row.offset(model.at)) taken = false;
      values = d.fields;
    }
    NoteOutcome(taken ? "taken" : "refused");
    Require(taken ? r.outcome == EditSession::ByteEdit::Outcome::Done : !r.done(),
            "bytes at 0x%x: outcome %d (%s), the model %s them", offset, static_cast<int>(r.outcome),
            r.problem.c_str(), taken ? "takes" : "refuses");
    Require(taken || !r.problem.empty(), "a refusal without words");
    if (!taken) return;
    model.Push({model.buff, after, model.values, values, -1});
    model.buff = after;
    model.values = values;
  }

  void Verb(Input& in) {
    Seen seen{Bytes(session.image().buff, session.image().buff + kBuffSize), session.canUndo(),
              session.canRedo()};
    notified = 0;
    switch (in.byte() % kVerbCount) {
      case kLoadFile: VerbLoadFile(in); break;
      case kFlasher: VerbFlasher(in); break;
      case kEdit: VerbEdit(in, 1); break;
      case kEditTwo: VerbEdit(in, 2); break;
      case kUndo:
        Note("undo");
        Undo();
        break;
      case kRedo:
        Note("redo");
        Redo();
        break;
      case kRevert:
        Note("revert");
        Revert();
        break;
      case kRoundTrip:
        Note("undo to the start and redo to the end");
        RoundTrip();
        break;
      case kSave: VerbSave(in); break;
      case kInsert: VerbInsert(in); break;
      case kDisturb: VerbDisturb(in); break;
      case kSetBytes: VerbBytes(in); break;
      default: VerbRefused(in); break;
    }
    seen.notified = notified;
    static const bool tracing = std::getenv("FUZZ_SESSION_TRACE") != nullptr;
    if (tracing && !trace.empty()) std::fprintf(stderr, "%zu. %s\n", trace.size(), trace.back().c_str());
    CheckState(session, model, seen);
  }
};

// The editable rows the verbs know. The sign-on's lines are not edited here (their values
// stay as loaded, so every encode leaves their bytes as they are); the command line's and
// the window's tests edit them.
int EditedRows() {
  int rows = 0;
  for (const FieldRow& row : kFields)
    rows += row.editable && row.str != &ImageFields::signon1 && row.str != &ImageFields::signon2 ? 1 : 0;
  return rows;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (folder.empty()) {
    // The verbs edit one field each of kFields' editable rows: a new row needs a verb here.
    Require(EditedRows() == kEditedFields, "kFields has %d editable rows, the verbs know %d", EditedRows(),
            kEditedFields);
    MakeFolder();
  }
  ClearFolder();
  trace.clear();
  Input in(data, size);
  Run run;
  for (int verbs = 0; verbs < kMaxVerbs && !in.empty(); ++verbs) run.Verb(in);
  Note("at the end: undo to the start and redo to the end");
  run.RoundTrip();
  return 0;
}
