// SPDX-License-Identifier: MIT
// Small file systems made for one test: a tmpfs of a chosen size and number of inodes,
// mounted on a scratch folder (root only; a test skips where it cannot mount), and ways to
// use it up.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

namespace ferrolune::testing {

class ScratchMount {
 public:
  // `options` as for mount -o, e.g. "size=256k,nr_inodes=64".
  explicit ScratchMount(const std::string& options) {
    char templ[] = "/tmp/ferrolune-mount-XXXXXX";
    if (::mkdtemp(templ) == nullptr) return;
    dir_ = templ;
    if (::mount("tmpfs", dir_.c_str(), "tmpfs", 0, options.c_str()) == 0) mounted_ = true;
  }
  ~ScratchMount() {
    if (mounted_) ::umount2(dir_.c_str(), MNT_DETACH);
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }
  ScratchMount(const ScratchMount&) = delete;
  ScratchMount& operator=(const ScratchMount&) = delete;

  bool mounted() const { return mounted_; }
  std::string path(const std::string& name) const { return dir_ + "/" + name; }
  const std::string& dir() const { return dir_; }

  // Makes the file system read-only from now on.
  bool remountReadOnly() const {
    return ::mount("tmpfs", dir_.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr) == 0;
  }
  // Fills every free block with a file of its own.
  void fillSpace() const {
    const int fd = ::open(path(".filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<char> block(4096, 'x');
    while (fd >= 0 && ::write(fd, block.data(), block.size()) > 0) {
    }
    if (fd >= 0) ::close(fd);
  }
  // Uses every free inode with empty files.
  void fillInodes() const {
    for (int i = 0; i < 100000; ++i) {
      const int fd = ::open(path(".inode" + std::to_string(i)).c_str(), O_WRONLY | O_CREAT, 0600);
      if (fd < 0) break;
      ::close(fd);
    }
  }
  // The names in the folder, the fillers left out.
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(dir_)) {
      const std::string n = e.path().filename().string();
      if (n.rfind(".filler", 0) != 0 && n.rfind(".inode", 0) != 0) out.push_back(n);
    }
    std::sort(out.begin(), out.end());
    return out;
  }

 private:
  std::string dir_;
  bool mounted_ = false;
};

}  // namespace ferrolune::testing
