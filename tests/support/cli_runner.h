// SPDX-License-Identifier: MIT
// Runs the real ferrolune-cli as a child process in a scratch folder, and the small file
// helpers the command-line tests share.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "support/files.h"

extern char** environ;

namespace ferrolune::testing {

struct CliResult {
  int status = -1;    // exit status; -1 when the program did not exit normally
  int signal = 0;     // the signal that ended it, when one did
  bool hung = false;  // stopped by the watchdog
  std::string out;
  std::string err;
};

// How long a run may take before it counts as hung: far longer than any run needs, so
// only a program that waits for something that never comes reaches it.
inline constexpr int kWatchdogMs = 20000;

// Each test gets its own folder, removed afterwards.
class CliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char templ[] = "/tmp/ferrolune-cli-test-XXXXXX";
    ASSERT_NE(::mkdtemp(templ), nullptr);
    dir_ = templ;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string Path(const std::string& name) const { return (dir_ / name).string(); }
  std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) const {
    WriteBytes(Path(name), bytes);
    return Path(name);
  }

  // Runs the program with `args`; `env` entries ("NAME=value") are added to the environment.
  // The locale is C.UTF-8 unless `env` names LC_ALL itself, so that text output does not
  // depend on the machine's locale. Standard input is empty.
  CliResult Run(const std::vector<std::string>& args, const std::vector<std::string>& env = {},
                int watchdogMs = kWatchdogMs) const {
    return RunWithInput(args, {}, env, watchdogMs);
  }

  // The same with `input` on standard input.
  CliResult RunWithInput(const std::vector<std::string>& args, const std::vector<uint8_t>& input,
                         const std::vector<std::string>& env = {}, int watchdogMs = kWatchdogMs) const {
    return RunRedirected(args, input, env, watchdogMs, -1);
  }

  // The same with standard output on the descriptor `outFd` (a pipe, /dev/full); `out` stays
  // empty.
  CliResult RunWithStdout(const std::vector<std::string>& args, int outFd,
                          const std::vector<std::string>& env = {}) const {
    return RunRedirected(args, {}, env, kWatchdogMs, outFd);
  }

  CliResult RunRedirected(const std::vector<std::string>& args, const std::vector<uint8_t>& input,
                          const std::vector<std::string>& env, int watchdogMs, int outFd) const {
    std::vector<std::string> argStore{Program()};
    argStore.insert(argStore.end(), args.begin(), args.end());
    return SpawnProgram(argStore, input, env, watchdogMs, outFd);
  }

  // Runs the command line `line` as bash runs it (pipes, process substitution), in the
  // scratch folder, with the program's path in $CLI; standard output as for RunRedirected.
  // The watchdog stops the whole line.
  CliResult RunShell(const std::string& line, int outFd = -1) const {
    return SpawnProgram({"/bin/bash", "-c", line}, {}, {"CLI=" + Program()}, kWatchdogMs, outFd);
  }

  // FERROLUNE_CLI_UNDER_TEST runs another build of the tool (to compare two versions).
  static std::string Program() {
    const char* other = std::getenv("FERROLUNE_CLI_UNDER_TEST");
    return other != nullptr && other[0] != '\0' ? other : FERROLUNE_CLI;
  }

  CliResult SpawnProgram(std::vector<std::string> argStore, const std::vector<uint8_t>& input,
                         const std::vector<std::string>& env, int watchdogMs, int outFd) const {
    const std::string outPath = Path(".stdout"), errPath = Path(".stderr"), inPath = Path(".stdin");
    WriteBytes(inPath, input);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, inPath.c_str(), O_RDONLY, 0);
    if (outFd >= 0) {
      posix_spawn_file_actions_adddup2(&actions, outFd, 1);
    } else {
      posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    }
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addchdir_np(&actions, dir_.c_str());
    // A group of its own, so that the watchdog stops what a shell line started too.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);

    const std::string program = argStore.front();
    std::vector<char*> argv;
    for (auto& a : argStore) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> envStore(env);
    envStore.emplace_back("LC_ALL=C.UTF-8");  // after env: the first of a name counts
    for (char** e = environ; *e != nullptr; ++e) envStore.emplace_back(*e);
    std::vector<char*> envp;
    for (auto& e : envStore) envp.push_back(e.data());
    envp.push_back(nullptr);

    CliResult result;
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    EXPECT_EQ(spawned, 0) << "cannot start " << program;
    if (spawned != 0) return result;
    int wstatus = 0;
    // A run that has not ended after the watchdog's time is stopped and counts as hung.
    bool hung = false;
    for (int waited = 0;; waited += 10) {
      if (::waitpid(pid, &wstatus, WNOHANG) == pid) break;
      if (waited >= watchdogMs) {
        ::kill(-pid, SIGKILL);
        ::waitpid(pid, &wstatus, 0);
        hung = true;
        break;
      }
      ::usleep(10000);
    }
    result.hung = hung;
    result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
    result.signal = WIFSIGNALED(wstatus) ? WTERMSIG(wstatus) : 0;
    auto text = [](const std::string& p) {
      auto b = ReadBytes(p);
      return std::string(b.begin(), b.end());
    };
    if (outFd < 0) result.out = text(outPath);
    result.err = text(errPath);
    return result;
  }

  std::filesystem::path dir_;
};

// A failure is reported as exactly one line on standard error.
inline ::testing::AssertionResult OneErrorLine(const CliResult& r) {
  const auto lines = std::count(r.err.begin(), r.err.end(), '\n');
  if (lines == 1 && r.err.back() == '\n' && r.err.rfind("ferrolune-cli: ", 0) == 0) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << "stderr is not one error line: \"" << r.err << '"';
}

}  // namespace ferrolune::testing
