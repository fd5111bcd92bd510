/*
 * Guards an output place with flock on a file that is created on demand and removed at the end.
 * Since the file can vanish, Acquire also checks that the path still leads to the file it locked.
 * The text inside plays no part in the locking; it tells a refused run who is ahead of it.
 */
#include "batch/output_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "batch/durable_file.h"
#include "batch/signal_cleanup.h"

namespace casemix::batch {
namespace {

constexpr size_t kMostDescribed = 1024;

std::string ReadSome(int fd) {
  std::string text(kMostDescribed, '\0');
  // A failed read gives an empty text, as does a holder that has locked the file but not yet
  // written its line.
  const ssize_t got = pread(fd, text.data(), text.size(), 0);
  text.resize(got > 0 ? static_cast<size_t>(got) : 0);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\0')) text.pop_back();
  return text;
}

}  // namespace

bool OutputLock::Acquire(const std::string& path, const std::string& description,
                         std::string& held_by, std::string& error) {
  Release();
  // A run that finishes removes the lock file while it still holds the
  // lock; whoever opened the file just before then locks a file no longer
  // in the folder, sees so and starts again.
  for (int attempt = 0; attempt < 100; ++attempt) {
    // An flock lasts until every copy of its descriptor is closed; O_CLOEXEC keeps programs
    // started by this process from inheriting one.
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) {
      error = "cannot create the lock file \"" + path + "\"" + SystemReason(errno);
      return false;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
      const int reason = errno;
      // `error` is left untouched here, which is how OutputSet::Open tells a busy lock from a
      // failed one.
      if (reason == EWOULDBLOCK) {
        held_by = ReadSome(fd);
        close(fd);
        return false;
      }
      close(fd);
      error = "cannot lock \"" + path + "\"" + SystemReason(reason);
      return false;
    }
    struct stat opened {};
    struct stat named {};
    if (fstat(fd, &opened) != 0 || stat(path.c_str(), &named) != 0 ||
        opened.st_dev != named.st_dev || opened.st_ino != named.st_ino) {
      close(fd);
      continue;
    }
    const std::string line = description + "\n";
    // Truncating first removes the rest of a longer line that a killed run may have left.
    if (ftruncate(fd, 0) != 0 || !WriteFully(fd, line.data(), line.size())) {
      // The lock holds all the same; only the description is missing.
    }
    fd_ = fd;
    path_ = path;
    cleanup_slot_ = RegisterCleanupPath(path_);
    return true;
  }
  error = "cannot lock \"" + path + "\": it keeps being replaced";
  return false;
}

void OutputLock::Release() {
  if (fd_ < 0) return;
  ForgetCleanupPath(cleanup_slot_);
  cleanup_slot_ = -1;
  // Unlinked while the lock is still held; after the close, another run could have taken the lock
  // and would lose its file.
  unlink(path_.c_str());
  close(fd_);
  fd_ = -1;
}

std::string DescribeThisRun(const std::string& what, const std::string& started) {
  char host[HOST_NAME_MAX + 1] = {};
  // The byte held back keeps the name terminated even when it is cut short.
  if (gethostname(host, sizeof host - 1) != 0) host[0] = '\0';
  std::string text = what + ", pid " + std::to_string(getpid());
  if (host[0] != '\0') text += " on " + std::string(host);
  if (!started.empty()) text += ", started " + started;
  return text;
}

}  // namespace casemix::batch
