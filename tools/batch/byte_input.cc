#include "batch/byte_input.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace casemix::batch {
namespace {

constexpr size_t kBlockBytes = 1 << 20;

std::string Describe(const std::string& path) {
  return path == kStandardStream ? std::string("standard input") : "\"" + path + "\"";
}

}  // namespace

ByteInput::~ByteInput() {
  if (owns_fd_ && fd_ >= 0) close(fd_);
}

bool ByteInput::Open(const std::string& path, std::string& error) {
  name_ = Describe(path);
  if (path == kStandardStream) {
    fd_ = STDIN_FILENO;
    owns_fd_ = false;
  } else {
    fd_ = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) {
      error = "cannot open " + name_ + ": " + std::strerror(errno);
      return false;
    }
    owns_fd_ = true;
  }
  struct stat info {};
  if (fstat(fd_, &info) == 0) {
    if (S_ISDIR(info.st_mode)) {
      error = "cannot read " + name_ + ": it is a folder";
      return false;
    }
    if (S_ISREG(info.st_mode)) total_size_ = static_cast<uint64_t>(info.st_size);
  }
  block_.resize(kBlockBytes);
  return true;
}

bool ByteInput::Fill() {
  if (at_end_ || fd_ < 0) return false;
  if (begin_ > 0) {
    std::memmove(block_.data(), block_.data() + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
  }
  if (end_ == block_.size()) block_.resize(block_.size() * 2);  // a very long line
  for (;;) {
    const ssize_t got = read(fd_, block_.data() + end_, block_.size() - end_);
    if (got > 0) {
      end_ += static_cast<size_t>(got);
      return true;
    }
    if (got == 0) {
      at_end_ = true;
      return false;
    }
    if (errno == EINTR) continue;
    error_ = "cannot read " + name_ + ": " + std::strerror(errno);
    at_end_ = true;
    return false;
  }
}

bool ByteInput::NextLine(std::string& line) {
  if (!started_) {
    started_ = true;
    // A byte order mark that some editors put before UTF-8 text would make
    // the first request unreadable and hide the first column's name.
    while (end_ - begin_ < 3 && Fill()) {
    }
    if (end_ - begin_ >= 3 && std::memcmp(block_.data() + begin_, "\xEF\xBB\xBF", 3) == 0) {
      begin_ += 3;
      consumed_ += 3;
    }
  }
  size_t scanned = begin_;
  for (;;) {
    const void* found = std::memchr(block_.data() + scanned, '\n', end_ - scanned);
    if (found != nullptr) {
      const size_t at = static_cast<size_t>(static_cast<const char*>(found) - block_.data());
      line.assign(block_.data() + begin_, at - begin_);
      consumed_ += at + 1 - begin_;
      begin_ = at + 1;
      return true;
    }
    scanned = end_ - begin_;  // offset after the move that Fill makes
    if (!Fill()) break;
  }
  if (failed() || begin_ == end_) return false;
  line.assign(block_.data() + begin_, end_ - begin_);
  consumed_ += end_ - begin_;
  begin_ = end_;
  return true;
}

}  // namespace casemix::batch
