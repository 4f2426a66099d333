// SPDX-License-Identifier: MIT
// System calls that fail where a test says: each hook, once set, answers in place of the
// system; the calls without a hook go to the system. A hook may keep state of its own
// (a countdown, the paths it saw) in its captures.
#pragma once

#include <functional>

#include "os/files.h"

namespace ferrolune::testing {

class FaultySyscalls : public os::Syscalls {
 public:
  std::function<int(const char*, int, mode_t)> onOpen;
  std::function<ssize_t(int, void*, size_t)> onRead;
  std::function<ssize_t(int, const void*, size_t)> onWrite;
  std::function<off_t(int, off_t, int)> onLseek;
  std::function<int(int)> onFsync;
  std::function<int(const char*, const char*)> onRename;
  std::function<int(char*, int)> onMkostemp;

  // Every hook off again.
  void clear() { *this = FaultySyscalls{}; }

  int open(const char* p, int f, mode_t m) override {
    return onOpen ? onOpen(p, f, m) : Syscalls::open(p, f, m);
  }
  ssize_t read(int fd, void* b, size_t n) override {
    return onRead ? onRead(fd, b, n) : Syscalls::read(fd, b, n);
  }
  ssize_t write(int fd, const void* b, size_t n) override {
    return onWrite ? onWrite(fd, b, n) : Syscalls::write(fd, b, n);
  }
  off_t lseek(int fd, off_t o, int w) override {
    return onLseek ? onLseek(fd, o, w) : Syscalls::lseek(fd, o, w);
  }
  int fsync(int fd) override { return onFsync ? onFsync(fd) : Syscalls::fsync(fd); }
  int rename(const char* a, const char* b) override {
    return onRename ? onRename(a, b) : Syscalls::rename(a, b);
  }
  int mkostemp(char* t, int f) override { return onMkostemp ? onMkostemp(t, f) : Syscalls::mkostemp(t, f); }
};

}  // namespace ferrolune::testing
