// SPDX-License-Identifier: MIT
// The editing session at its own interface: what loads, edits, undo, saves and inserts
// return and leave on disk, with no window and no process.
#include "core/session.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/fields.h"
#include "support/bmp_builder.h"
#include "support/files.h"
#include "support/flasher_builder.h"
#include "support/image_builder.h"

namespace ferrolune::testing {
namespace {

namespace fs = std::filesystem;
using L = ValidLayout;
using Outcome = SaveOutcome::Outcome;

SaveRequest To(const std::string& path) {
  SaveRequest r;
  r.path = path;
  return r;
}

InsertChoices NoBackup() {
  InsertChoices o;
  o.keepBackup = false;
  return o;
}

class Session : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("ferrolune-session-" + std::to_string(::getpid()) + "-" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir);
    session.listen([this](unsigned what) { changes.push_back(what); });
  }
  void TearDown() override {
    fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add);
    fs::remove_all(dir);
  }
  std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) {
    const std::string p = (dir / name).string();
    WriteBytes(p, bytes);
    return p;
  }
  ImageFields WithCore(double mhz) {
    ImageFields v = session.values();
    v.coreMhz = mhz;
    return v;
  }

  fs::path dir;
  EditSession session;
  std::vector<unsigned> changes;
};

// What a load says about a file, whatever its length: the reasons are about the file's own
// bytes, never about the 0xFF that fills the buffer past its end.
TEST_F(Session, LoadsJudgeTheFileItself) {
  std::vector<uint8_t> long40k = ValidImage(0x10);  // an 8,192-byte image ...
  long40k.resize(40000, 0x5A);                      // ... in a 40,000-byte file
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    bool understood;
    std::string reason;
    long long missing = 0;
    long long past = 0;
  };
  const std::vector<Case> cases = {
      {"an image", Head(ValidImage(), 512), true, ""},
      {"empty", {}, false, "the file is empty"},
      {"one byte", {0x55}, false, "no 0x55 0xAA signature at offset 0"},
      {"two bytes", {0x55, 0xAA}, false, "the file ends before the length byte (2 bytes)"},
      {"no signature", {0x4D, 0x5A, 0x90, 0x00}, false, "no 0x55 0xAA signature at offset 0"},
      {"cut short", Head(ValidImage(0x02), 600), true, "", 1024 - 600},
      {"longer than its image", long40k, true, "", 0, 40000 - 8192},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const LoadOutcome out = session.LoadFile(Write("f.rom", c.bytes));
    EXPECT_TRUE(out.loaded);
    EXPECT_EQ(out.understood, c.understood);
    EXPECT_EQ(out.reason, c.reason);
    EXPECT_EQ(out.detail.find("0xFF"), std::string::npos) << out.detail;
    EXPECT_EQ(out.missing, c.missing);
    EXPECT_EQ(out.past, c.past);
    EXPECT_EQ(session.name(), "f.rom");
    EXPECT_EQ(session.understood(), c.understood);
  }
  // A file that cannot be opened leaves the image in the editor as it was.
  ASSERT_TRUE(session.LoadFile(Write("good.rom", ValidImage())).understood);
  const LoadOutcome missing = session.LoadFile((dir / "nowhere.rom").string());
  EXPECT_FALSE(missing.loaded);
  EXPECT_FALSE(missing.opened);
  EXPECT_EQ(missing.error, ENOENT);
  EXPECT_EQ(session.name(), "good.rom");
  EXPECT_TRUE(session.understood());
}

// The same bytes get the same words whichever way they were loaded: a file, standard input,
// the adapter ROM in physical memory, an adapter's ROM through sysfs, a flasher's image.
TEST_F(Session, EveryLoaderGivesTheSameBytesTheSameReason) {
  std::vector<uint8_t> noTiming = ValidImage();
  noTiming[L::kTiming] = 0x00;  // no memory-timing record where the search looks
  const struct {
    const char* what;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"a RIVA TNT's clocks as PLL records", TntImage()},
      {"no memory-timing record", Head(noTiming, 512)},
      {"an image", Head(ValidImage(), 512)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> slot = c.bytes;
    slot.resize(kBuffSize, 0xFF);
    std::vector<uint8_t> memory(0xC0000, 0x00);
    memory.insert(memory.end(), slot.begin(), slot.end());
    const std::string physmem = Write("physmem", memory);
    const std::string flasher = Write("flasher.exe", FlasherBytes(0x30000, {{0x10000, slot}}));
    const std::string file = Write("image.rom", c.bytes);
    const std::vector<std::pair<const char*, std::function<LoadOutcome()>>> loaders = {
        {"file", [&] { return session.LoadFile(file); }},
        {"standard input",
         [&] { return session.LoadRead("-", os::ReadWhole(file.c_str(), kBuffSize), true); }},
        {"physical memory",
         [&] {
           ::setenv("FERROLUNE_PHYSMEM", physmem.c_str(), 1);
           LoadOutcome out = session.LoadAdapterRom();
           ::unsetenv("FERROLUNE_PHYSMEM");
           return out;
         }},
        {"sysfs", [&] { return session.LoadPciRom("0000:01:00.0", c.bytes); }},
        {"flasher",
         [&] {
           EXPECT_TRUE(session.OpenFlasher(flasher));
           return session.LoadFlasherImage(0x10000, 0);
         }},
    };
    const LoadOutcome first = loaders.front().second();
    for (const auto& [name, load] : loaders) {
      SCOPED_TRACE(name);
      const LoadOutcome out = load();
      EXPECT_TRUE(out.loaded);
      EXPECT_EQ(out.understood, first.understood);
      EXPECT_EQ(out.reason, first.reason);
      EXPECT_EQ(out.detail, first.detail);
    }
  }
}

// Every step of the history says what changed, and undo, redo and revert tell every view
// that the bytes changed (the ROM and bytes window follows them, not only edits).
TEST_F(Session, UndoRedoAndRevertRestoreBytesAndTellTheViews) {
  const std::vector<uint8_t> image = ValidImage();
  ASSERT_TRUE(session.LoadFile(Write("e1.rom", image)).understood);
  const std::vector<uint8_t> loaded(session.image().buff, session.image().buff + kBuffSize);
  ASSERT_TRUE(session.Edit(WithCore(100)));
  EXPECT_EQ(session.lastWhat(), "Core clock");
  EXPECT_EQ(ReadU16(session.image().buff + L::kCore + 5), 10000);
  EXPECT_EQ(ByteSum(session.image().buff, 512), 0);
  EXPECT_FALSE(session.Edit(session.values())) << "the same values again are no step";
  ImageFields v = session.values();
  v.timing[3] = 9;
  v.memMhz = 120;
  ASSERT_TRUE(session.Edit(v));
  EXPECT_EQ(session.lastWhat(), "Memory clock, Memory timing");
  const std::vector<uint8_t> edited(session.image().buff, session.image().buff + kBuffSize);

  const auto bytes = [this] {
    return std::vector<uint8_t>(session.image().buff, session.image().buff + kBuffSize);
  };
  struct Step {
    const char* what;
    bool (EditSession::*verb)();
    double core;
  };
  const Step steps[] = {
      {"undo", &EditSession::Undo, 100},
      {"undo", &EditSession::Undo, 143.17},
      {"redo", &EditSession::Redo, 100},
      {"redo", &EditSession::Redo, 100},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    changes.clear();
    ASSERT_TRUE((session.*s.verb)());
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_TRUE(changes[0] & kBytes);
    EXPECT_TRUE(changes[0] & kValues);
    EXPECT_EQ(session.values().coreMhz, s.core);
  }
  EXPECT_EQ(bytes(), edited);
  EXPECT_FALSE(session.Redo());

  // Saved under another name, the image is that file's now, but Revert goes back to the
  // bytes loaded from e1.rom, and says so.
  ASSERT_EQ(session.Save(To((dir / "e1_redo.rom").string())).outcome, Outcome::Saved);
  EXPECT_EQ(session.name(), "e1_redo.rom");
  EXPECT_FALSE(session.hasUnsavedEdits());
  changes.clear();
  ASSERT_TRUE(session.Revert());
  EXPECT_TRUE(changes.at(0) & kBytes);
  EXPECT_EQ(bytes(), loaded);
  EXPECT_EQ(session.loadedName(), "e1.rom");
  EXPECT_EQ(session.lastWhat(), "revert to the image as loaded");
  EXPECT_TRUE(session.hasUnsavedEdits());
  EXPECT_FALSE(session.Revert()) << "nothing left to revert";
  ASSERT_TRUE(session.Undo());
  EXPECT_EQ(bytes(), edited);
}

// Edits of one field in a row (each arrow step of a number) are one step of the history,
// undone at once back to where they began; any other command or field in between starts a
// new step, and edits that come back to where they began leave no step.
TEST_F(Session, EditsOfOneFieldInARowAreOneStep) {
  const std::string file = Write("m.rom", ValidImage());
  using Act = std::function<void(EditSession&)>;
  // Steps of an arrow key; a text and two fields at once are typed.
  const auto field = [](void (*set)(ImageFields&, int), int value) {
    return Act([=](EditSession& s) {
      ImageFields v = s.values();
      set(v, value);
      EXPECT_TRUE(s.Edit(v, EditSession::EditKind::Stepped)) << value;
    });
  };
  const auto typedCore = [](int mhz) {
    return Act([=](EditSession& s) {
      ImageFields v = s.values();
      v.coreMhz = mhz;
      EXPECT_TRUE(s.Edit(v, EditSession::EditKind::Typed));
    });
  };
  const auto core = [&](int mhz) { return field([](ImageFields& v, int n) { v.coreMhz = n; }, mhz); };
  const auto mem = [&](int mhz) { return field([](ImageFields& v, int n) { v.memMhz = n; }, mhz); };
  const auto timing = [&](int part, int n) {
    return part == 3 ? field([](ImageFields& v, int x) { v.timing[3] = static_cast<uint8_t>(x); }, n)
                     : field([](ImageFields& v, int x) { v.timing[2] = static_cast<uint8_t>(x); }, n);
  };
  const auto text = [](const char* t) {
    return Act([=](EditSession& s) {
      ImageFields v = s.values();
      v.text38 = t;
      EXPECT_TRUE(s.Edit(v));
    });
  };
  const auto both = [](int core, int mem) {
    return Act([=](EditSession& s) {
      ImageFields v = s.values();
      v.coreMhz = core;
      v.memMhz = mem;
      EXPECT_TRUE(s.Edit(v));
    });
  };
  const Act undo = [](EditSession& s) { EXPECT_TRUE(s.Undo()); };
  const Act redo = [](EditSession& s) { EXPECT_TRUE(s.Redo()); };
  const Act revert = [](EditSession& s) { EXPECT_TRUE(s.Revert()); };
  const Act save = [&](EditSession& s) { EXPECT_EQ(s.Save(To(file)).outcome, Outcome::Saved); };
  struct Case {
    const char* what;
    std::vector<Act> acts;
    std::size_t steps;  // undo steps left
    double coreAfterOneUndo;
  } cases[] = {
      {"one field, three times", {core(144), core(145), core(146)}, 1, 143.17},
      {"text, twice", {text("AB"), text("ABC")}, 2, 143.17},
      {"typed, then two steps", {typedCore(150), core(151), core(152)}, 2, 150},
      {"steps, then typed twice", {core(144), typedCore(150), typedCore(151)}, 3, 150},
      {"back where it began", {core(144), core(143), core(142), both(143, 0)}, 2, 142},
      {"up and down again",
       {core(144), core(145), field([](ImageFields& v, int) { v.coreMhz = 143.17; }, 0)},
       0,
       143.17},
      {"another field between", {core(144), mem(120), core(145)}, 3, 144},
      {"two parts of the timing", {timing(3, 9), timing(2, 5), timing(2, 6)}, 2, 143.17},
      {"two fields at once, twice", {both(144, 120), both(145, 121)}, 2, 144},
      {"after an undo and a redo", {core(144), core(145), undo, redo, core(146)}, 2, 145},
      {"after an undo", {core(144), mem(120), undo, core(145)}, 2, 144},
      {"after a save", {core(144), save, core(145)}, 2, 144},
      {"after a revert", {core(144), revert, core(145)}, 3, 143.17},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteBytes(file, ValidImage());
    ASSERT_TRUE(session.LoadFile(file).understood);
    const std::vector<uint8_t> loaded(session.image().buff, session.image().buff + kBuffSize);
    for (const Act& act : c.acts) act(session);
    const std::vector<uint8_t> edited(session.image().buff, session.image().buff + kBuffSize);
    const double coreEdited = session.values().coreMhz;
    std::size_t steps = 0;
    while (session.Undo()) {
      if (++steps == 1) {
        EXPECT_EQ(session.values().coreMhz, c.coreAfterOneUndo);
      }
    }
    EXPECT_EQ(steps, c.steps);
    EXPECT_TRUE(std::vector<uint8_t>(session.image().buff, session.image().buff + kBuffSize) == loaded);
    while (session.Redo()) {
    }
    EXPECT_TRUE(std::vector<uint8_t>(session.image().buff, session.image().buff + kBuffSize) == edited);
    EXPECT_EQ(session.values().coreMhz, coreEdited);
  }
}

// Nothing is edited or written without an understood image.
TEST_F(Session, WithoutAnUnderstoodImageNothingIsEditedOrWritten) {
  ASSERT_FALSE(session.LoadFile(Write("x.bin", {0x4D, 0x5A})).understood);
  const std::vector<uint8_t> before(session.image().buff, session.image().buff + kBuffSize);
  EXPECT_FALSE(session.Edit(WithCore(100)));
  const uint8_t one[] = {0x41};
  EXPECT_EQ(session.EditBytes(0x30, one).outcome, EditSession::ByteEdit::Outcome::NoImage);
  EXPECT_EQ(std::vector<uint8_t>(session.image().buff, session.image().buff + kBuffSize), before);
  EXPECT_EQ(session.Save(To((dir / "out.rom").string())).outcome, Outcome::NothingToSave);
  EXPECT_EQ(session.CheckInsert(false), EditSession::InsertCheck::NothingToInsert);
  EXPECT_FALSE(fs::exists(dir / "out.rom"));
}

// Any byte of the image is set by offset as one step of the history, the checksum restored
// and the fields read again; undo and redo are byte-exact. The checksum byte, a byte past the
// image and bytes that would leave the image unread or a field elsewhere are refused, and
// nothing changes.
TEST_F(Session, BytesAreSetByOffsetWithTheRulesOfEveryEdit) {
  using BO = EditSession::ByteEdit::Outcome;
  const struct {
    int offset;
    std::vector<uint8_t> bytes;
    BO outcome;
    const char* words;  // lastWhat() when done, else the problem
  } cases[] = {
      {0x30, {0x41}, BO::Done, "byte 0x0030: 0x00 → 0x41"},
      {0x54, {0x78, 0x56}, BO::Done, "bytes 0x0054–0x0055: 34 12 → 78 56"},
      {0x30, {0x00}, BO::Unchanged, ""},
      {0x1FF,
       {0x00},
       BO::Checksum,
       "byte 0x01FF is the checksum byte: it is set after every edit so that the image's bytes sum to 0"},
      {0x1FE,
       {0x00, 0x00},
       BO::Checksum,
       "byte 0x01FF is the checksum byte: it is set after every edit so that the image's bytes sum to 0"},
      {0x200, {0x00}, BO::PastImage, "byte 0x0200 lies outside the image's 512 bytes"},
      {0x01, {0x00}, BO::Unreadable, "the file written would not start with 0x55 0xAA"},
      {0x02, {0x02}, BO::Unreadable, "the image's length would become 1,024 bytes (it is 512 bytes)"},
      {L::kCore,
       {0x00},
       BO::Unreadable,
       "read back, the file written would not be understood (no core-clock record)"},
      // A core-clock record before the one read: the clock would be read there.
      {L::kCore - 0x10,
       {0x79, 0x00, 0x05, 0x68, 0x00, 0x10, 0x27},
       BO::Unreadable,
       "Core clock would be read at 0x0135, not at 0x0145"},
      // The RIVA TNT's device byte: its sign-on lies at 0x9E (the Device field makes that edit).
      {L::kPci + 6, {0x20}, BO::Unreadable, "Sign-on would be read at 0x009E, not at 0x00A2"},
      {L::kPci + 6, {0x29}, BO::Done, "byte 0x0066: 0x28 → 0x29"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.offset);
    ASSERT_TRUE(session.LoadFile(Write("b.rom", ValidImage())).understood);
    const std::vector<uint8_t> loaded(session.image().buff, session.image().buff + kBuffSize);
    const ImageFields values = session.values();
    EXPECT_EQ(session.CheckBytes(c.offset, c.bytes).outcome, c.outcome);
    changes.clear();
    const EditSession::ByteEdit r = session.EditBytes(c.offset, c.bytes);
    EXPECT_EQ(r.outcome, c.outcome);
    const std::vector<uint8_t> now(session.image().buff, session.image().buff + kBuffSize);
    if (c.outcome != BO::Done) {
      EXPECT_EQ(r.problem, c.words);
      EXPECT_EQ(now, loaded);
      EXPECT_TRUE(changes.empty());
      EXPECT_FALSE(session.canUndo());
      continue;
    }
    EXPECT_EQ(session.lastWhat(), c.words);
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0], kBytes | kValues | kHistory);
    for (std::size_t i = 0; i < c.bytes.size(); ++i) EXPECT_EQ(now[c.offset + i], c.bytes[i]);
    EXPECT_EQ(ByteSum(now.data(), 512), 0);
    for (int i = 0; i < kBuffSize - 1; ++i) {
      if (i < c.offset || i >= c.offset + static_cast<int>(c.bytes.size())) {
        EXPECT_TRUE(i == 0x1FF || now[i] == loaded[i]) << i;
      }
    }
    EXPECT_EQ(session.values(), DecodeImage(ImageBytes(now.data(), kBuffSize)).fields) << "read again";
    EXPECT_EQ(session.undoWhat(), c.words);
    ASSERT_TRUE(session.Undo());
    EXPECT_EQ(std::vector<uint8_t>(session.image().buff, session.image().buff + kBuffSize), loaded);
    EXPECT_EQ(session.values(), values);
    ASSERT_TRUE(session.Redo());
    EXPECT_EQ(std::vector<uint8_t>(session.image().buff, session.image().buff + kBuffSize), now);
  }
}

// One rule for a file longer than its image: saved over itself, every byte past the image is
// kept; saved elsewhere, the new file holds exactly the image.
TEST_F(Session, SaveKeepsTheBytesPastTheImageOfItsOwnFile) {
  std::vector<uint8_t> file = ValidImage(0x10);
  file.resize(40000, 0x5A);
  const std::string own = Write("long.rom", file);
  ASSERT_TRUE(session.LoadFile(own).understood);
  ASSERT_TRUE(session.Edit(WithCore(100)));
  SaveOutcome out = session.Save(To(own));
  ASSERT_EQ(out.outcome, Outcome::Saved);
  EXPECT_EQ(out.keptPast, 40000 - 8192);
  const std::vector<uint8_t> saved = ReadBytes(own);
  ASSERT_EQ(saved.size(), 40000u);
  EXPECT_TRUE(std::equal(saved.begin(), saved.begin() + 8192, session.image().buff));
  EXPECT_TRUE(std::equal(saved.begin() + 8192, saved.end(), file.begin() + 8192));

  out = session.Save(To((dir / "other.rom").string()));
  ASSERT_EQ(out.outcome, Outcome::Saved);
  EXPECT_EQ(out.keptPast, 0);
  EXPECT_EQ(ReadBytes(dir / "other.rom").size(), 8192u);
}

// The questions a save needs answered come back as outcomes, each with the file untouched,
// and the same request with the answer writes.
TEST_F(Session, SaveAsksBeforeWhatTheUserMustAllow) {
  const std::vector<uint8_t> image = ValidImage();
  struct Case {
    const char* what;
    std::function<std::string()> arrange;  // returns the path to save to
    Outcome refused;
    void (*allow)(SaveRequest&);
  };
  const std::vector<Case> cases = {
      {"changed on disk",
       [&] {
         const std::string p = Write("a.rom", image);
         EXPECT_TRUE(session.LoadFile(p).understood);
         std::vector<uint8_t> other = image;
         other[0x100] ^= 1;
         WriteBytes(p, other);
         return p;
       },
       Outcome::ChangedOnDisk, [](SaveRequest& r) { r.overwriteChanged = true; }},
      {"read-only",
       [&] {
         EXPECT_TRUE(session.LoadFile(Write("b.rom", image)).understood);
         const std::string p = Write("ro.rom", {1, 2, 3});
         ::chmod(p.c_str(), 0444);
         return p;
       },
       Outcome::ReadOnly, [](SaveRequest& r) { r.replaceReadOnly = true; }},
      {"cut short",
       [&] {
         EXPECT_TRUE(session.LoadFile(Write("c.rom", Head(ValidImage(0x02), 600))).understood);
         return (dir / "c_out.rom").string();
       },
       Outcome::CutShort, [](SaveRequest& r) { r.allowShort = true; }},
      {"another file longer than the image",
       [&] {
         EXPECT_TRUE(session.LoadFile(Write("d.rom", image)).understood);
         return Write("longer.rom", std::vector<uint8_t>(image.size() + 100, 0x33));
       },
       Outcome::LongerFile, [](SaveRequest& r) { r.pastImage = SaveRequest::PastImage::Keep; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = c.arrange();
    ASSERT_TRUE(session.Edit(WithCore(100)));
    const bool existed = fs::exists(path);
    const std::vector<uint8_t> before = existed ? ReadBytes(path) : std::vector<uint8_t>{};
    SaveRequest request = To(path);
    EXPECT_EQ(session.Save(request).outcome, c.refused);
    EXPECT_EQ(fs::exists(path), existed);
    if (existed) {
      EXPECT_EQ(ReadBytes(path), before);
    }
    c.allow(request);
    EXPECT_EQ(session.Save(request).outcome, Outcome::Saved);
    EXPECT_FALSE(session.hasUnsavedEdits());
  }
}

// An image from a flasher saved over that flasher, under any of its names, would take the
// place of the whole program: refused, the flasher untouched.
TEST_F(Session, SaveOverTheFlasherItCameFromIsRefused) {
  const std::vector<uint8_t> flasherBytes = FlasherBytes(0x30000, {{0x10000, MarkedValidImage(0x01, "M")}});
  const std::string flasher = Write("winFLASH.exe", flasherBytes);
  ASSERT_EQ(::link(flasher.c_str(), (dir / "other.exe").c_str()), 0);
  ASSERT_TRUE(session.OpenFlasher(flasher));
  ASSERT_TRUE(session.LoadFlasherImage(0x10000, 0).understood);
  ASSERT_TRUE(session.Edit(WithCore(100)));
  for (const std::string& path : {flasher, (dir / "other.exe").string()}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(session.Save(To(path)).outcome, Outcome::IsItsFlasher);
    EXPECT_EQ(ReadBytes(flasher), flasherBytes);
  }
  EXPECT_EQ(session.Save(To((dir / "image.rom").string())).outcome, Outcome::Saved);
}

// The refusals of an insert are reachable from the session: an image too large for the
// image it would replace, an image the flasher would not find again, an image cut short.
TEST_F(Session, InsertRefusesWhatTheFlasherCouldNotHold) {
  const std::vector<uint8_t> small = MarkedValidImage(0x01, "small");
  const std::vector<uint8_t> flasherBytes = FlasherBytes(0x30000, {{0x10000, small}});
  const std::string flasher = Write("winFLASH.exe", flasherBytes);
  ASSERT_TRUE(session.OpenFlasher(flasher));
  ASSERT_EQ(session.flasher().marks.count, 1);

  // A marked image of 1,024 bytes over one of 512.
  ASSERT_TRUE(session.LoadFile(Write("big.rom", MarkedValidImage(0x02, "big"))).understood);
  InsertResult r = session.Insert(flasher, 0x10000, 0, NoBackup());
  EXPECT_EQ(r.outcome, InsertResult::Outcome::TooLarge);
  EXPECT_EQ(r.room, 512);
  EXPECT_EQ(ReadBytes(flasher), flasherBytes);

  // An image without "VIDEO": refused before anything is asked, and by the insert itself.
  ASSERT_TRUE(session.LoadFile(Write("plain.rom", ValidImage())).understood);
  EXPECT_EQ(session.CheckInsert(false), EditSession::InsertCheck::NotMarked);
  r = session.Insert(flasher, 0x10000, 0, NoBackup());
  EXPECT_EQ(r.outcome, InsertResult::Outcome::ImageNotMarked);
  EXPECT_EQ(ReadBytes(flasher), flasherBytes);

  // A marked image whose file ends before its length: the session asks first, refuses unasked,
  // and writes it once allowed.
  ASSERT_TRUE(session.LoadFile(Write("cut.rom", Head(MarkedValidImage(0x01, "cut"), 400))).understood);
  EXPECT_EQ(session.CheckInsert(false), EditSession::InsertCheck::CutShort);
  EXPECT_EQ(session.CheckInsert(true), EditSession::InsertCheck::Ok);
  r = session.Insert(flasher, 0x10000, 0, NoBackup());
  EXPECT_EQ(r.outcome, InsertResult::Outcome::CutShort);
  EXPECT_NE(r.problem.find("missing"), std::string::npos) << r.problem;
  EXPECT_EQ(ReadBytes(flasher), flasherBytes);
  InsertChoices allowed = NoBackup();
  allowed.allowShort = true;
  EXPECT_EQ(session.Insert(flasher, 0x10000, 0, allowed).outcome, InsertResult::Outcome::Written);
  ASSERT_TRUE(session.OpenFlasher(Write("winFLASH.exe", flasherBytes)));

  // The flasher's own image, edited and written back: no unsaved edits left.
  ASSERT_TRUE(session.LoadFlasherImage(0x10000, 0).understood);
  EXPECT_EQ(session.name(), "the image in winFLASH.exe");
  ASSERT_TRUE(session.Edit(WithCore(100)));
  EXPECT_TRUE(session.hasUnsavedEdits());
  r = session.Insert(flasher, 0x10000, 0, NoBackup());
  ASSERT_EQ(r.outcome, InsertResult::Outcome::Written);
  EXPECT_FALSE(session.hasUnsavedEdits());
  const std::vector<uint8_t> after = ReadBytes(flasher);
  EXPECT_TRUE(std::equal(after.begin() + 0x10000, after.begin() + 0x10000 + 512, session.image().buff));
}

// The table of fields and the values the encoder takes agree: every editable row reads back
// what it wrote, and the history names each field once.
TEST(FieldTable, RowsReadBackWhatTheyWrite) {
  for (const FieldRow& row : kFields) {
    SCOPED_TRACE(row.key);
    EXPECT_EQ(FindField(row.key), &row);
    if (!row.editable || row.type == FieldType::Text) continue;
    ImageFields v;
    row.setNumber(v, row.max);
    EXPECT_EQ(row.number(v), row.max);
    EXPECT_EQ(FieldsChanged(ImageFields{}, v), row.name);
    // Each row is a value of its own: setting it changes no other row.
    for (const FieldRow& other : kFields) {
      if (&other != &row && other.editable && other.type != FieldType::Text) {
        EXPECT_EQ(other.number(v), 0) << other.key;
      }
    }
  }
  EXPECT_EQ(FindField("nothing"), nullptr);
}

// The read-back check covers every editable row: bytes an encoder left as they were (as if
// it forgot the row) are caught for each, named in the row's words.
TEST(FieldTable, TheReadBackCheckCatchesAnyRowTheEncoderForgot) {
  const std::vector<uint8_t> image = ValidImage();
  std::vector<uint8_t> buffer(kBuffSize, 0xFF);
  std::copy(image.begin(), image.end(), buffer.begin());
  const Decoded d = DecodeImage(ImageBytes(buffer.data(), kBuffSize));
  ASSERT_TRUE(d.understood());
  const ImageFields loaded = d.fields;
  EXPECT_EQ(ReadBackProblem(image, d.at, loaded), "");
  for (const FieldRow& row : kFields) {
    if (!row.editable) continue;
    SCOPED_TRACE(row.key);
    ImageFields wanted = loaded;
    if (row.type == FieldType::Text) {
      wanted.*row.str = "CHANGED";
    } else {
      row.setNumber(wanted, row.number(loaded) == row.max ? 0 : row.max);
    }
    const std::string problem = ReadBackProblem(image, d.at, wanted);
    EXPECT_TRUE(problem.starts_with(std::string(row.checkName) + " would read back as")) << problem;
  }
}

}  // namespace
}  // namespace ferrolune::testing
