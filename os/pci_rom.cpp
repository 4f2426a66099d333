// SPDX-License-Identifier: MIT
// Adapter ROMs through sysfs. Every file is opened without following a final symlink,
// without blocking and without becoming a controlling terminal, and is used only when it is
// a regular file, checked before and after the open: a FIFO or a device node planted in a
// stand-in tree is refused instead of hanging or being written to. Nothing is ever created.
#include "os/pci_rom.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <optional>
#include <system_error>

#include "os/files.h"
#include "os/plain_words.h"

namespace ferrolune {

namespace {

constexpr int kOpenFlags = O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY;
// The identity files hold one hex number and a newline, e.g. "0x030000\n".
constexpr std::size_t kSmallFileMax = 64;

// Error words for a failed call on `path`, with a hint where the cause is usual.
std::string Failure(const std::string& path, int err) {
  std::string text = path + ": " + os::ErrorText(err);
  if (err == EACCES || err == EPERM) text += " (reading an adapter ROM needs root)";
  return text;
}

bool IsHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

// An address as it can be shown in a message: printable ASCII, the rest as \xNN, cut short.
std::string Shown(std::string_view text) {
  constexpr std::size_t kMax = 40;
  std::string out;
  for (std::size_t i = 0; i < text.size() && i < kMax; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
      out += static_cast<char>(c);
    } else {
      out += "\\x" + words::HexByte(c).substr(2);
    }
  }
  if (text.size() > kMax) out += "...";
  return out;
}

// Opens `path` for `access` if it is a regular file; else -1 with `error` set.
int OpenRegular(const std::string& path, int access, std::string& error) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    error = Failure(path, errno);
    return -1;
  }
  if (!S_ISREG(st.st_mode)) {
    error = path + " is not a regular file; refused";
    return -1;
  }
  int fd;
  do {
    fd = os::Sys().open(path.c_str(), access | kOpenFlags, 0);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    error = Failure(path, errno);
    return -1;
  }
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    error = path + " is not a regular file; refused";
    return -1;
  }
  return fd;
}

// Reads up to `max` bytes from `fd` into `out`; false with errno words in `error` on a
// failed read.
bool ReadUpTo(int fd, std::vector<uint8_t>& out, std::size_t max, const std::string& path,
              std::string& error) {
  out.resize(max);
  std::size_t done = 0;
  while (done < max) {
    const ssize_t n = os::Sys().read(fd, out.data() + done, max - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      error = "reading " + Failure(path, errno);
      out.resize(done);
      return false;
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  out.resize(done);
  return true;
}

// "0x10de\n" -> 0x10DE. Only "0x" and one to eight hex digits, then white space.
std::optional<uint32_t> ParseHexFile(std::string_view text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ' || text.back() == '\t')) {
    text.remove_suffix(1);
  }
  if (text.size() < 3 || text.size() > 10 || text[0] != '0' || (text[1] != 'x' && text[1] != 'X')) {
    return std::nullopt;
  }
  uint32_t value = 0;
  for (char c : text.substr(2)) {
    if (!IsHex(c)) return std::nullopt;
    value = value << 4 | static_cast<uint32_t>(HexValue(c));
  }
  return value;
}

std::optional<uint32_t> ReadHexFile(const std::string& path) {
  std::string error;
  const int fd = OpenRegular(path, O_RDONLY, error);
  if (fd < 0) return std::nullopt;
  std::vector<uint8_t> bytes;
  const bool ok = ReadUpTo(fd, bytes, kSmallFileMax, path, error);
  ::close(fd);
  if (!ok) return std::nullopt;
  return ParseHexFile(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

bool IsRegularFile(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

enum class Control { NotOpened, Failed, Written };

// Writes `text` to the `rom` file at offset 0 in one call: the kernel takes each write on
// its own, and only a whole "0\n" at offset 0 switches the ROM off.
Control WriteControl(const std::string& path, std::string_view text, std::string& error) {
  const int fd = OpenRegular(path, O_WRONLY, error);
  if (fd < 0) return Control::NotOpened;
  ssize_t n;
  do {
    n = os::Sys().write(fd, text.data(), text.size());
  } while (n < 0 && errno == EINTR);
  const int err = errno;
  ::close(fd);
  if (n < 0) {
    error = "writing " + Failure(path, err);
    return Control::Failed;
  }
  if (static_cast<std::size_t>(n) != text.size()) {
    error = "writing " + path + ": only " + std::to_string(n) + " of " + std::to_string(text.size()) +
            " bytes written";
    return Control::Failed;
  }
  return Control::Written;
}

std::string DevicesFolder() { return SysfsRoot() + "/bus/pci/devices"; }

// Writes "0" back; a failure is kept apart from the read's own result.
void Disable(const std::string& rom, const std::string& name, PciRomRead& result) {
  std::string error;
  if (WriteControl(rom, "0\n", error) != Control::Written) {
    result.disableError = "cannot switch off the ROM of " + name + ": " + error;
  }
}

}  // namespace

bool IsPciAddress(std::string_view a) {
  // DDDD:BB:DD.F
  if (a.size() != 12 || a[4] != ':' || a[7] != ':' || a[10] != '.') return false;
  for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9, 11}) {
    if (!IsHex(a[i])) return false;
  }
  const int device = HexValue(a[8]) * 16 + HexValue(a[9]);
  const int function = HexValue(a[11]);
  return device <= 0x1F && function <= 7;
}

std::string SysfsRoot() {
  const char* standIn = std::getenv("FERROLUNE_SYSFS");
  return standIn != nullptr && standIn[0] != '\0' ? std::string(standIn) : std::string("/sys");
}

PciAdapterList ListDisplayAdapters() {
  PciAdapterList list;
  const std::string folder = DevicesFolder();
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) {
    list.error = "cannot list PCI devices: " + Failure(folder, errno);
    return list;
  }
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (!IsPciAddress(name)) continue;  // no path is built from any other name
    const std::string device = folder + "/" + std::string(name);
    const auto classCode = ReadHexFile(device + "/class");
    if (!classCode || (*classCode >> 16) != 0x03) continue;
    PciDisplayAdapter adapter;
    adapter.address = std::string(name);
    adapter.classCode = *classCode;
    adapter.vendor = static_cast<uint16_t>(ReadHexFile(device + "/vendor").value_or(0));
    adapter.device = static_cast<uint16_t>(ReadHexFile(device + "/device").value_or(0));
    adapter.hasRom = IsRegularFile(device + "/rom");
    list.adapters.push_back(std::move(adapter));
  }
  ::closedir(dir);
  std::sort(list.adapters.begin(), list.adapters.end(),
            [](const PciDisplayAdapter& a, const PciDisplayAdapter& b) { return a.address < b.address; });
  return list;
}

PciRomRead ReadPciRom(std::string_view address) {
  PciRomRead result;
  if (!IsPciAddress(address)) {
    result.error =
        "\"" + Shown(address) + "\" is not a PCI address of the form DDDD:BB:DD.F (for example 0000:01:00.0)";
    return result;
  }
  // The folders are named in lowercase.
  std::string name(address);
  std::transform(name.begin(), name.end(), name.begin(),
                 [](char c) { return c >= 'A' && c <= 'F' ? static_cast<char>(c - 'A' + 'a') : c; });
  const std::string device = DevicesFolder() + "/" + name;
  struct stat st {};
  if (::stat(device.c_str(), &st) != 0) {
    const int err = errno;
    result.error = "no PCI device " + name + " (" + device +
                   (err == ENOENT ? std::string(" does not exist") : ": " + os::ErrorText(err)) + ")";
    return result;
  }
  if (!S_ISDIR(st.st_mode)) {
    result.error = "no PCI device " + name + " (" + device + " is not a folder)";
    return result;
  }
  const std::string rom = device + "/rom";
  if (::lstat(rom.c_str(), &st) != 0 && errno == ENOENT) {
    result.error = "PCI device " + name + " has no rom file: the system exposes no ROM for it";
    return result;
  }

  // Nothing is written beside a rom that is no regular file.
  if (!IsRegularFile(rom)) {
    result.error = "cannot switch on the ROM of " + name + ": " + rom + " is not a regular file; refused";
    return result;
  }
  // The kernel's rom file keeps its content whatever is written to switch it; a stand-in
  // tree of plain files would take the switch into the content, so it has a file of its own
  // for the switch, "rom.switch", made on the first read.
  const bool standIn = SysfsRoot() != "/sys";
  const std::string control = standIn ? rom + ".switch" : rom;
  if (standIn && !IsRegularFile(control)) {
    const int made = ::open(control.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (made >= 0) ::close(made);
  }

  std::string error;
  const Control enabled = WriteControl(control, "1\n", error);
  if (enabled != Control::Written) {
    result.error = "cannot switch on the ROM of " + name + ": " + error;
    // A failed write may still have reached the file; one that never opened it did not.
    if (enabled == Control::Failed) Disable(control, name, result);
    return result;
  }

  const int fd = OpenRegular(rom, O_RDONLY, error);
  if (fd < 0) {
    result.error = "cannot read the ROM of " + name + ": " + error;
  } else {
    const bool ok = ReadUpTo(fd, result.bytes, kMaxPciRomBytes, rom, error);
    if (ok && result.bytes.size() == kMaxPciRomBytes) {
      uint8_t more = 0;
      ssize_t n;
      do {
        n = os::Sys().read(fd, &more, 1);
      } while (n < 0 && errno == EINTR);
      result.cut = n > 0;
    }
    ::close(fd);
    if (!ok) {
      result.error = "cannot read the ROM of " + name + ": " + error;
      result.bytes.clear();
    } else if (result.bytes.empty()) {
      result.error = "the ROM of " + name + " gave no bytes (" + rom + " is empty)";
    }
  }

  Disable(control, name, result);
  return result;
}

}  // namespace ferrolune
