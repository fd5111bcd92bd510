/*
 * Replaces a file so that its path shows either the old content or the complete new one. The bytes
 * go to a uniquely named temporary file in the same folder, are flushed and then renamed over the
 * target, after which the folder is flushed too so that the rename itself survives a crash.
 * Fallible steps report through their return value, with the message in `error` where they take
 * one.
 */
#include "batch/durable_file.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <random>

#include "batch/fault_point.h"
#include "batch/signal_cleanup.h"

namespace casemix::batch {
namespace {

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

}  // namespace

std::string SystemReason(int error_number) {
  return error_number != 0 ? std::string(": ") + std::strerror(error_number) : std::string();
}

std::string UniqueId() {
  uint64_t value = 0;
  if (getrandom(&value, sizeof value, 0) != static_cast<ssize_t>(sizeof value)) {
    // No entropy source: the process and the clock still tell runs apart,
    // and names are created exclusively anyway.
    std::random_device device;
    // The random device supplies the upper 32 bits; the process number and the clock are mixed in
    // by exclusive or.
    value = (static_cast<uint64_t>(device()) << 32) ^ static_cast<uint64_t>(getpid()) ^
            static_cast<uint64_t>(
                std::chrono::steady_clock::now().time_since_epoch().count());
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string id(16, '0');
  // The highest four bits come first: the shift runs from 60 down to 0, so leading zeros are kept
  // and the id is 16 digits long.
  for (size_t i = 0; i < id.size(); ++i) id[i] = kHex[(value >> (4 * (15 - i))) & 0x0F];
  return id;
}

std::string TemporaryName(const std::string& path, const std::string& id) {
  // Only the end of the path changes, so the file lies in the target's folder; rename() cannot
  // move a file between file systems.
  return path + "." + id + kPartialSuffix;
}

// "out/a.csv" gives "out", "/a.csv" gives "/" and "a.csv" gives ".".
std::string FolderOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool IsSpecialFile(const std::string& path) {
  struct stat info {};
  // stat() follows symbolic links, so a link to a device counts as special; a path that does not
  // exist does not.
  return stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode);
}

// write() may take only part of the bytes, so the loop goes on from where it stopped. On false,
// errno is still that of the failed write, and callers read it.
bool WriteFully(int fd, const char* bytes, size_t size) {
  while (size > 0) {
    const ssize_t written = write(fd, bytes, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes += written;
    size -= static_cast<size_t>(written);
  }
  return true;
}

int CreateExclusively(const std::string& path, std::string& error) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) error = "cannot create " + Quoted(path) + SystemReason(errno);
  return fd;
}

// The descriptor is closed whatever the flush returned, so the caller must not use it again; the
// first error is the one reported.
bool SyncAndClose(int fd, const std::string& path, std::string& error) {
  bool sound = true;
  if (fsync(fd) != 0 && errno != EINVAL && errno != EROFS) {
    // EINVAL and EROFS: a file that cannot be synchronised (a pipe, a
    // special file system) has nothing to flush.
    error = "cannot write " + Quoted(path) + SystemReason(errno);
    sound = false;
  }
  if (close(fd) != 0 && sound) {
    error = "cannot write " + Quoted(path) + SystemReason(errno);
    sound = false;
  }
  return sound;
}

bool SyncFolder(const std::string& folder, std::string& error) {
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    error = "cannot open the folder " + Quoted(folder) + SystemReason(errno);
    return false;
  }
  bool sound = true;
  if (fsync(fd) != 0 && errno != EINVAL && errno != EROFS) {
    error = "cannot flush the folder " + Quoted(folder) + SystemReason(errno);
    sound = false;
  }
  close(fd);
  return sound;
}

bool RenameFile(const std::string& from, const std::string& to, std::string& error) {
  if (std::rename(from.c_str(), to.c_str()) == 0) return true;
  error = "cannot rename " + Quoted(from) + " to " + Quoted(to) + SystemReason(errno);
  return false;
}

bool WriteFileDurably(const std::string& path, std::string_view bytes, std::string& error) {
  // A rename would put a regular file in place of the device or pipe, so the bytes are written
  // straight into it.
  if (IsSpecialFile(path)) {
    const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
      error = "cannot open " + Quoted(path) + SystemReason(errno);
      return false;
    }
    const bool written = WriteFully(fd, bytes.data(), bytes.size());
    // Saved before close(), which may overwrite errno.
    const int reason = errno;
    close(fd);
    if (!written) error = "cannot write " + Quoted(path) + SystemReason(reason);
    return written;
  }
  // Errors name the file asked for; the temporary one beside it is gone by
  // the time anyone reads them.
  const std::string temporary = TemporaryName(path, UniqueId());
  const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) {
    error = "cannot create " + Quoted(path) + SystemReason(errno);
    return false;
  }
  // Registered only after the exclusive open succeeded, so the path is a file this call made.
  const int slot = RegisterCleanupPath(temporary);
  // The file that is replaced keeps its permissions.
  struct stat previous {};
  if (stat(path.c_str(), &previous) == 0 && S_ISREG(previous.st_mode)) {
    fchmod(fd, previous.st_mode & 07777);
  }
  bool sound = WriteFully(fd, bytes.data(), bytes.size());
  if (!sound) {
    error = "cannot write " + Quoted(path) + SystemReason(errno);
    close(fd);
  } else {
    FaultPoint("file written");
    // The flush must come before the rename: otherwise a crash could leave the final name on
    // incomplete data.
    sound = SyncAndClose(fd, path, error) && RenameFile(temporary, path, error);
  }
  if (!sound) {
    unlink(temporary.c_str());
    ForgetCleanupPath(slot);
    return false;
  }
  ForgetCleanupPath(slot);
  FaultPoint("file renamed");
  // If this fails the result is false although the new file is already in place.
  return SyncFolder(FolderOf(path), error);
}

}  // namespace casemix::batch
