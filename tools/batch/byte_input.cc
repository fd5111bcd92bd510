/*
 * Reads a descriptor into one growing buffer and cuts lines out of it. The bytes not yet handed
 * out lie between begin_ and end_; Fill moves them to the front and appends what one read returns,
 * and the other methods call it when they run short. Open must succeed first. NextLine calls Start
 * itself, so a byte order mark is passed over before the first line is cut.
 */
#include "batch/byte_input.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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
  path_ = path;
  if (path == kStandardStream) {
    fd_ = STDIN_FILENO;
    owns_fd_ = false;
  } else {
    fd_ = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) {
      error = "cannot open " + name_ + ": " + std::strerror(errno);
      return false;
    }
    // Set before the folder check, so the destructor also closes a descriptor that is refused
    // there.
    owns_fd_ = true;
  }
  struct stat info {};
  if (fstat(fd_, &info) == 0) {
    if (S_ISDIR(info.st_mode)) {
      error = "cannot read " + name_ + ": it is a folder";
      return false;
    }
    // A pipe or terminal has no meaningful size, so total_size_ stays unset for it.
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
  // The buffer is full with one unfinished line. At the default limit it doubles from 1 MiB to at
  // most 32 MiB, because NextLine cuts a line once more than 16 MiB of it is held.
  if (end_ == block_.size()) block_.resize(block_.size() * 2);  // a long line
  for (;;) {
    const ssize_t got = read(fd_, block_.data() + end_, block_.size() - end_);
    if (got > 0) {
      // Hashed as read, so the digest also covers the byte order mark, line ends and the dropped
      // parts of long lines.
      digest_.Update(block_.data() + end_, static_cast<size_t>(got));
      bytes_read_ += static_cast<uint64_t>(got);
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

std::string_view ByteInput::Start() {
  if (!started_) {
    started_ = true;
    // One read may return only a few bytes, from a pipe for instance, hence the loop.
    while (end_ - begin_ < kSniffBytes && Fill()) {
    }
    // A byte order mark that some editors put before UTF-8 text would make
    // the first request unreadable and hide the first column's name.
    if (end_ - begin_ >= 3 && std::memcmp(block_.data() + begin_, "\xEF\xBB\xBF", 3) == 0) {
      begin_ += 3;
      consumed_ += 3;
    }
  }
  return std::string_view(block_.data() + begin_, std::min(end_ - begin_, kSniffBytes));
}

// Reads on to the end of a line that was cut, counting its length.
bool ByteInput::SkipRestOfLine() {
  for (;;) {
    const void* found = std::memchr(block_.data() + begin_, end_char_, end_ - begin_);
    if (found != nullptr) {
      const size_t at = static_cast<size_t>(static_cast<const char*>(found) - block_.data());
      line_length_ += at - begin_;
      consumed_ += at + 1 - begin_;
      begin_ = at + 1;
      return true;
    }
    line_length_ += end_ - begin_;
    consumed_ += end_ - begin_;
    // Dropping the scanned bytes lets Fill reuse the block, so the rest of a long line needs no
    // extra memory.
    begin_ = end_ = 0;
    if (!Fill()) return !failed();
  }
}

bool ByteInput::NextLine(std::string& line) {
  Start();
  if (!decided_) {
    decided_ = true;
    if (line_ends_ == LineEnds::kDecideByContent) {
      const std::string_view first(block_.data() + begin_, std::min(end_ - begin_, kSniffBytes));
      // A single line feed in the sample keeps the default, so files with CR LF ends are split at
      // the line feed.
      if (first.find('\n') == std::string_view::npos &&
          first.find('\r') != std::string_view::npos) {
        end_char_ = '\r';
      }
    }
  }
  line_cut_ = false;
  size_t scanned = begin_;
  for (;;) {
    const void* found = std::memchr(block_.data() + scanned, end_char_, end_ - scanned);
    if (found != nullptr) {
      const size_t at = static_cast<size_t>(static_cast<const char*>(found) - block_.data());
      // A line end found beyond the limit is ignored here, and the line is cut below.
      if (at - begin_ <= max_line_) {
        line.assign(block_.data() + begin_, at - begin_);
        line_length_ = at - begin_;
        consumed_ += at + 1 - begin_;
        begin_ = at + 1;
        return true;
      }
    }
    if (end_ - begin_ > max_line_) {
      // Too long: the first bytes show what the line was; the rest is not
      // kept.
      const size_t kept = static_cast<size_t>(max_line_) + 1;
      line.assign(block_.data() + begin_, kept);
      line_cut_ = true;
      line_length_ = kept;
      consumed_ += kept;
      begin_ += kept;
      SkipRestOfLine();  // a failed read shows at the next line
      return true;
    }
    // Resumes the search where it stopped: with begin_ 100 and end_ 150, the 50 scanned bytes move
    // to the front and the search goes on at 50.
    scanned = end_ - begin_;  // offset after the move that Fill makes
    if (!Fill()) break;
  }
  // After a failed read the partial line is withheld, as it may be incomplete.
  if (failed() || begin_ == end_) return false;
  line.assign(block_.data() + begin_, end_ - begin_);
  line_length_ = end_ - begin_;
  consumed_ += end_ - begin_;
  begin_ = end_;
  return true;
}

}  // namespace casemix::batch
