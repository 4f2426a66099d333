// SPDX-License-Identifier: MIT
// The engine's numbered file handles and its physical-memory read, kept for the engine's
// completeness: one run of steps over one scratch folder, each with the result the
// operation promises (engine/engine.h).
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/engine_testing.h"
#include "support/files.h"

namespace ferrolune::testing {
namespace {

// Runs one table of engine calls in order and compares each result with the number the table
// expects. The steps share a current handle, a read buffer and a file on disk, so each group
// starts from what the earlier ones left, and moving or dropping a step changes later results.
// File contents are checked through the path rather than the handle, and physical memory is a
// small file named by an environment variable, which is put back at the end.
constexpr long kAnyHandle = LONG_MAX;  // a handle: any number above 0

std::vector<uint8_t> Text(const std::string& s) { return {s.begin(), s.end()}; }

TEST(EngineFiles, EachOperationGivesItsDocumentedResult) {
  // mkdtemp overwrites the six X's in place, so this has to be a writable array and not a pointer
  // to a literal.
  char templ[] = "/tmp/ferrolune-engine-files-XXXXXX";
  ASSERT_NE(::mkdtemp(templ), nullptr);
  const std::filesystem::path dir = templ;
  const std::string file = (dir / "f.bin").string();
  const std::string memory = (dir / "mem.bin").string();
  std::vector<uint8_t> memoryBytes(0x40);
  // Each byte equals its own offset, so a value read back shows where it came from: offset 0x10
  // holds 0x10, and the last byte, at 0x3F, holds 0x3F.
  for (size_t i = 0; i < memoryBytes.size(); ++i) memoryBytes[i] = static_cast<uint8_t>(i);
  WriteBytes(memory, memoryBytes);
  const char* savedPhysmem = std::getenv("FERROLUNE_PHYSMEM");
  // Copied before the setenv below, which may invalidate the pointer getenv returned. From then on
  // the pointer is only compared with null, to tell an unset variable from an empty one.
  const std::string physmemBefore = savedPhysmem != nullptr ? savedPhysmem : "";
  ::setenv("FERROLUNE_PHYSMEM", memory.c_str(), 1);
  // A baseline, so that handles already open in this process do not count against the step that
  // expects every handle closed.
  const int openBefore = OpenFileHandleCount();

  // Holds the result of the latest open, and closing does not reset it. The closed-handle steps
  // rely on this: they pass the old number again.
  int h = 0;
  // Keeps its bytes from step to step. The physical read at 0x10 leaves 0x10 to 0x13 here; the one
  // at 0x3E delivers only 0x3E and 0x3F, so index 2 must still be 0x12.
  char buffer[16] = {};
  const auto open = [&](const std::string& path, int mode, int action) {
    h = CVI_OpenFile(path.c_str(), mode, action, FILE_BINARY);
    // The number of a new handle is not fixed, so a positive one is mapped to a single value the
    // table can name. Zero and negative results pass unchanged, which lets a refusal be compared
    // with its exact error code.
    return h > 0 ? kAnyHandle : h;
  };
  const auto write = [&](const std::string& s) {
    return CVI_WriteFile(h, s.data(), static_cast<long>(s.size()));
  };
  const auto read = [&](long count) { return CVI_ReadFile(h, buffer, count); };
  // Compares the whole file, so extra or missing bytes fail as well as wrong ones. The answer is 1
  // or 0 because a step returns a long.
  const auto holds = [&](const std::string& s) { return ReadBytes(file) == Text(s) ? 1L : 0L; };

  // For example, "hello" leaves the pointer at 5; moving to 1 and writing "E" gives "hEllo"; two
  // back from the end is then 3.
  const struct {
    const char* what;
    // The lambdas capture by reference and run only in the loop below, so each sees the handle and
    // buffer as the previous step left them, not as they were when the table was built.
    std::function<long()> run;
    long expected;
  } steps[] = {
      // Opening: the modes, what each does to an existing file, and the refusals.
      {"open a missing file for reading", [&] { return open(file, FILE_READ_ONLY, FILE_KEEP); },
       kErrNoSuchFile},
      {"open an empty path", [&] { return open("", FILE_READ_ONLY, FILE_KEEP); }, kErrNoSuchFile},
      {"open in a missing folder",
       [&] { return open((dir / "no" / "f").string(), FILE_WRITE_ONLY, FILE_TRUNCATE); }, kErrNoSuchFile},
      {"open a folder", [&] { return open(dir.string(), FILE_READ_ONLY, FILE_KEEP); }, kErrIo},
      {"open with an unknown mode", [&] { return open(file, 7, FILE_KEEP); }, kErrGeneral},
      {"open with an unknown action", [&] { return open(file, FILE_WRITE_ONLY, 9); }, kErrGeneral},
      {"open for writing creates the file", [&] { return open(file, FILE_WRITE_ONLY, FILE_TRUNCATE); },
       kAnyHandle},
      {"write counts the bytes written", [&] { return write("hello"); }, 5},
      {"write of nothing", [&] { return CVI_WriteFile(h, nullptr, 0); }, 0},
      {"write of a negative count", [&] { return CVI_WriteFile(h, "x", -1); }, kErrGeneral},
      {"a write-only handle does not read", [&] { return read(1); }, kErrIo},
      // Moving the file pointer: from the start (0), from where it is (1), from the end (2).
      {"pointer from where it is", [&] { return SetFilePtr(h, 0, 1); }, 5},
      {"pointer from the start", [&] { return SetFilePtr(h, 1, 0); }, 1},
      {"write there", [&] { return write("E"); }, 1},
      {"pointer from the end", [&] { return SetFilePtr(h, -2, 2); }, 3},
      {"pointer before the start", [&] { return SetFilePtr(h, -10, 0); }, kErrIo},
      {"pointer from an unknown origin", [&] { return SetFilePtr(h, 0, 3); }, kErrGeneral},
      {"close", [&] { return static_cast<long>(CVI_CloseFile(h)); }, 0},
      {"the bytes are in the file", [&] { return holds("hEllo"); }, 1},
      // A closed handle is no handle.
      {"close again", [&] { return static_cast<long>(CVI_CloseFile(h)); }, kErrGeneral},
      {"write to a closed handle", [&] { return write("x"); }, kErrGeneral},
      {"read from a closed handle", [&] { return read(1); }, kErrGeneral},
      {"pointer of a closed handle", [&] { return SetFilePtr(h, 0, 0); }, kErrGeneral},
      {"a handle never opened", [&] { return CVI_ReadFile(1000, buffer, 1); }, kErrGeneral},
      {"handle 0", [&] { return static_cast<long>(CVI_CloseFile(0)); }, kErrGeneral},
      // Reading: the count read, short at the end of the file; reading ignores the action.
      {"open for reading, truncation asked", [&] { return open(file, FILE_READ_ONLY, FILE_TRUNCATE); },
       kAnyHandle},
      {"read stops at the end of the file", [&] { return read(sizeof buffer); }, 5},
      {"what was read", [&] { return std::string(buffer, 5) == "hEllo" ? 1L : 0L; }, 1},
      {"read at the end", [&] { return read(1); }, 0},
      {"read of nothing", [&] { return read(0); }, 0},
      {"read into no buffer", [&] { return CVI_ReadFile(h, nullptr, 1); }, kErrGeneral},
      {"read of a negative count", [&] { return read(-1); }, kErrGeneral},
      {"a read-only handle does not write", [&] { return write("x"); }, kErrIo},
      {"close the reader", [&] { return static_cast<long>(CVI_CloseFile(h)); }, 0},
      {"reading did not truncate", [&] { return holds("hEllo"); }, 1},
      // Read and write: appending, or keeping the bytes and writing from the start.
      {"open to append", [&] { return open(file, FILE_READ_WRITE, FILE_APPEND); }, kAnyHandle},
      {"append", [&] { return write("!"); }, 1},
      {"close after appending", [&] { return static_cast<long>(CVI_CloseFile(h)); }, 0},
      {"appended", [&] { return holds("hEllo!"); }, 1},
      {"open keeping the bytes", [&] { return open(file, FILE_READ_WRITE, FILE_KEEP); }, kAnyHandle},
      {"write at the start", [&] { return write("J"); }, 1},
      {"read on from there", [&] { return read(2); }, 2},
      {"close after keeping", [&] { return static_cast<long>(CVI_CloseFile(h)); }, 0},
      {"kept", [&] { return holds("JEllo!"); }, 1},
      {"open truncating", [&] { return open(file, FILE_WRITE_ONLY, FILE_TRUNCATE); }, kAnyHandle},
      {"the truncated file ends at 0", [&] { return SetFilePtr(h, 0, 2); }, 0},
      {"close after truncating", [&] { return static_cast<long>(CVI_CloseFile(h)); }, 0},
      {"every handle closed", [&] { return static_cast<long>(OpenFileHandleCount() - openBefore); }, 0},
      // Physical memory, from the stand-in file: the bytes delivered, those missing left.
      {"physical memory", [&] { return ReadFromPhysicalMemory(0x10, buffer, 4); }, 4},
      {"what physical memory held", [&] { return buffer[0] == 0x10 && buffer[3] == 0x13 ? 1L : 0L; }, 1},
      {"physical memory up to the end", [&] { return ReadFromPhysicalMemory(0x3E, buffer, 4); }, 2},
      {"bytes not delivered stay", [&] { return buffer[1] == 0x3F && buffer[2] == 0x12 ? 1L : 0L; }, 1},
      {"physical memory past the end delivers nothing",
       [&] { return ReadFromPhysicalMemory(0x100, buffer, 4); }, 0},
      {"physical memory with no file to read",
       [&] {
         ::setenv("FERROLUNE_PHYSMEM", (dir / "none").c_str(), 1);
         // Nothing creates "none", so the open fails. The variable stays pointed there, so a step
         // that needs the memory file has to come before this one.
         return ReadFromPhysicalMemory(0, buffer, 4);
       },
       kErrNoSuchFile},
  };
  for (const auto& step : steps) {
    const long result = step.run();
    // EXPECT rather than ASSERT: a failed step is reported by name and the loop goes on, so the
    // environment and the folder are still restored below. One early failure can bring down later
    // steps, so read the first one first.
    EXPECT_EQ(result, step.expected) << step.what;
  }

  // A variable that was unset is removed again, not left as an empty string, since other tests in
  // this process would see the difference.
  if (savedPhysmem != nullptr) {
    ::setenv("FERROLUNE_PHYSMEM", physmemBefore.c_str(), 1);
  } else {
    ::unsetenv("FERROLUNE_PHYSMEM");
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace ferrolune::testing
