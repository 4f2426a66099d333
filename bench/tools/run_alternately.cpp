// SPDX-License-Identifier: MIT
// Times whole programs against each other in turns: each round starts every command once,
// in an order that changes from round to round, so a machine that slows down or speeds up
// during the session weighs on every command alike (one command's runs all in a row would
// take the drift as a difference between them).
//
//   run_alternately ROUNDS WARMUP -- COMMAND [ARG...] -- COMMAND [ARG...] ...
//
// Every command runs on the one processor this program starts on: on a virtual machine the
// processors can differ by a third in speed for minutes at a time, and a run on either
// would make the medians of two commands tell where they ran more than what they cost.
// RUN_ALTERNATELY_ANY_CPU=1 leaves the runs where the system puts them.
//
// Standard output of the commands goes to /dev/null. For each command one line is printed:
// the median wall time in microseconds and the command's name. Exit status 1 when a command
// fails to start or exits non-zero. (Peak memory is left to time(1): a child started this
// way reports its parent's peak as its own.)
#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

extern char** environ;

namespace {

struct Command {
  std::vector<char*> argv;  // ends with nullptr
  std::vector<double> micros;
};

double Now() {
  timespec t{};
  ::clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_nsec) / 1e3;
}

// Runs the command once with standard output on /dev/null; false when it did not succeed.
bool RunOnce(Command& c, bool record) {
  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const double start = Now();
  const int err = ::posix_spawnp(&pid, c.argv[0], &actions, nullptr, c.argv.data(), environ);
  ::posix_spawn_file_actions_destroy(&actions);
  if (err != 0) {
    std::fprintf(stderr, "run_alternately: cannot start %s\n", c.argv[0]);
    return false;
  }
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return false;
  const double elapsed = Now() - start;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "run_alternately: %s did not succeed\n", c.argv[0]);
    return false;
  }
  if (record) c.micros.push_back(elapsed);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5 || std::string(argv[3]) != "--") {
    std::fprintf(stderr, "usage: run_alternately ROUNDS WARMUP -- COMMAND [ARG...] [-- COMMAND ...]\n");
    return 2;
  }
  const int rounds = std::atoi(argv[1]);
  const int warmup = std::atoi(argv[2]);
  std::vector<Command> commands;
  for (int i = 3; i < argc; ++i) {
    if (std::string(argv[i]) == "--") {
      commands.emplace_back();
      continue;
    }
    commands.back().argv.push_back(argv[i]);
  }
  for (Command& c : commands) {
    if (c.argv.empty()) {
      std::fprintf(stderr, "run_alternately: an empty command\n");
      return 2;
    }
    c.argv.push_back(nullptr);
  }

  // The commands inherit the affinity.
  if (std::getenv("RUN_ALTERNATELY_ANY_CPU") == nullptr) {
    const int cpu = ::sched_getcpu();
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    if (cpu < 0 || ::sched_setaffinity(0, sizeof one, &one) != 0) {
      std::fprintf(stderr,
                   "run_alternately: cannot keep the runs on one processor; they run where they fall\n");
    }
  }

  std::vector<std::size_t> order(commands.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  unsigned seed = 12345;
  for (int round = 0; round < warmup + rounds; ++round) {
    // A small fixed-seed shuffle: every command goes first as often as the others.
    for (std::size_t i = order.size(); i > 1; --i) {
      seed = seed * 1103515245u + 12345u;
      std::swap(order[i - 1], order[(seed >> 16) % i]);
    }
    for (const std::size_t i : order) {
      if (!RunOnce(commands[i], round >= warmup)) return 1;
    }
  }
  for (Command& c : commands) {
    std::sort(c.micros.begin(), c.micros.end());
    const std::size_t n = c.micros.size();
    const double median = n % 2 == 1 ? c.micros[n / 2] : (c.micros[n / 2 - 1] + c.micros[n / 2]) / 2;
    std::printf("%.1f %s\n", median, c.argv[0]);
  }
  return 0;
}
