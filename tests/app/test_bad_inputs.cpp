// SPDX-License-Identifier: MIT
// Bad input end to end: what the user chose is odd, changes under us or fails to read or
// write. Each row of docs/bad-inputs.md is backed by a test here or beside it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <filesystem>

#include "app/bios_files.h"
#include "app/flasher.h"
#include "app/panel_codec.h"
#include "support/flasher_builder.h"
#include "ui_support.h"

namespace ferrolune::testing {
namespace {

namespace fs = std::filesystem;
const std::string kWriteError = "File write error!";

class BadInput : public ShellTest {
 protected:
  void LoadValid() {
    WriteFile(path("valid.bin"), ValidImage());
    dialogs.choose(path("valid.bin"));
    UserClick(mp, MAIN_OPEN);
    ASSERT_TRUE(ImageDecoded);
    dialogs.messages.clear();
    dialogs.openFilesAtMessage.clear();
  }
};

TEST_F(BadInput, AFileThatShrinksBetweenTheDialogAndTheReadIsReadAsItIsThen) {
  struct Case {
    const char* what;
    std::size_t keep;
    bool understood;
  } cases[] = {
      {"emptied", 0, false}, {"cut inside its records", 0x150, false}, {"cut after the image", 600, true}};
  for (const Case& c : cases) {
    WriteFile(path("shrinks.bin"), ValidImage(0x01));
    dialogs.messages.clear();
    dialogs.onSelect = [&] { fs::resize_file(path("shrinks.bin"), c.keep); };
    dialogs.choose(path("shrinks.bin"));
    UserClick(mp, MAIN_OPEN);
    dialogs.onSelect = nullptr;
    EXPECT_EQ(ImageDecoded, c.understood) << c.what;
    EXPECT_EQ(dialogs.messages.empty(), c.understood) << c.what;
    EXPECT_TRUE(std::all_of(buff + c.keep, buff + sizeof buff, [](uint8_t b) { return b == 0xFF; }))
        << c.what;
  }
}

TEST_F(BadInput, AnOpenThatTheSystemRefusesEndsSilently) {
  LoadValid();
  const std::vector<uint8_t> before(buff, buff + sizeof buff);
  faults.onOpen = [](const char*, int, mode_t) {
    errno = EACCES;
    return -1;
  };
  dialogs.choose(path("valid.bin"));
  UserClick(mp, MAIN_OPEN);
  EXPECT_TRUE(dialogs.messages.empty());
  EXPECT_EQ(std::vector<uint8_t>(buff, buff + sizeof buff), before);
}

TEST_F(BadInput, APathLongerThanThePathBufferIsNeverCut) {
  LoadValid();
  std::string longPath = dir.string();
  while (longPath.size() < 600) longPath += "/deep";
  longPath += "/x.bin";
  dialogs.choose(longPath);
  UserClick(mp, MAIN_OPEN);  // a dialog error ends Open silently
  EXPECT_TRUE(dialogs.messages.empty());
  dialogs.choose(longPath);
  UserClick(mp, MAIN_SAVE);  // and makes Save say so
  EXPECT_EQ(FirstLines(dialogs.messages), std::vector<std::string>{kWriteError});
  EXPECT_EQ(std::string(filename), path("valid.bin")) << "the path buffer keeps the last path";
}

// Every message comes after the file is closed: the shared read and write sequences close
// what they open before the command says anything.
TEST_F(BadInput, MessagesComeAfterTheFileIsClosed) {
  WriteFile(path("valid.bin"), ValidImage());
  faults.onRead = [](int, void*, size_t) -> ssize_t {
    errno = EIO;
    return -1;
  };
  dialogs.choose(path("valid.bin"));
  UserClick(mp, MAIN_OPEN);
  faults.clear();
  EXPECT_EQ(dialogs.messages,
            std::vector<std::string>{"Cannot read " + path("valid.bin") + ": input/output error."});
  EXPECT_EQ(dialogs.openFilesAtMessage, std::vector<int>{0});

  LoadValid();
  faults.onWrite = [](int, const void*, size_t) -> ssize_t {
    errno = ENOSPC;
    return -1;
  };
  dialogs.choose(path("out.bin"));
  UserClick(mp, MAIN_SAVE);
  faults.clear();
  EXPECT_EQ(FirstLines(dialogs.messages), std::vector<std::string>{kWriteError});
  EXPECT_EQ(dialogs.openFilesAtMessage, std::vector<int>{0});
  EXPECT_EQ(os::OpenDescriptorCount(), 0);
  EXPECT_FALSE(fs::exists(path("out.bin")));
}

TEST_F(BadInput, AFlasherThatCannotBeWrittenLosesNoByte) {
  // One marked image, long enough to take the edited one, which is marked as well.
  const std::vector<uint8_t> image = MarkedValidImage(0x01, "ASUS");
  const std::vector<uint8_t> flasher = FlasherBytes(100000, {{0x1000, image}});
  WriteFile(path("winFLASH.exe"), flasher);
  WriteFile(path("marked.bin"), image);
  dialogs.choose(path("marked.bin"));
  UserClick(mp, MAIN_OPEN);
  ASSERT_TRUE(ImageDecoded);
  // Opening for writing is refused, as for a read-only file (root passes permission bits).
  faults.onOpen = [](const char* p, int flags, mode_t mode) {
    if ((flags & O_ACCMODE) != O_RDONLY) {
      errno = EACCES;
      return -1;
    }
    return ::open(p, flags, mode);
  };
  dialogs.choose(path("winFLASH.exe"));
  UserClick(mp, MAIN_INSERT);
  faults.clear();
  EXPECT_EQ(dialogs.messages,
            std::vector<std::string>{std::string(kWriteError) + "\n" + path("winFLASH.exe") +
                                     ": the untouched flasher cannot be kept as " + path("winFLASH.exe") +
                                     ".bak: permission denied; nothing was changed."});
  EXPECT_EQ(ReadFile(path("winFLASH.exe")), flasher);
  EXPECT_FALSE(std::filesystem::exists(path("winFLASH.exe.bak")));
  EXPECT_EQ(os::OpenDescriptorCount(), 0);
}

}  // namespace
}  // namespace ferrolune::testing
