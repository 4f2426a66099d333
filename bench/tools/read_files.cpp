// SPDX-License-Identifier: MIT
// The yardstick of the many-files benchmark: opens each file named on the command line,
// reads it to its end through one 64 KiB buffer and closes it, and nothing else.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

int main(int argc, char** argv) {
  static char buffer[65536];
  long long total = 0;
  for (int i = 1; i < argc; ++i) {
    const int fd = ::open(argv[i], O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      std::perror(argv[i]);
      return 1;
    }
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) total += n;
    ::close(fd);
  }
  return total > 0 ? 0 : 1;
}
