/*
 * Gathers bytes in a buffer, passes them to a descriptor and hashes them on the way. Open resets
 * the state and picks the target, Write feeds the digest and then the buffer, and Finish drains
 * the buffer, closes the target and publishes the hash. A failed write is remembered in failed_
 * and failure_, which stops later writes and is reported by Finish.
 */
#include "batch/output_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "batch/byte_input.h"
#include "batch/signal_cleanup.h"

namespace casemix::batch {

OutputFile::~OutputFile() { Discard(); }

std::string OutputFile::Shown() const {
  if (standard_output_) return "standard output";
  return "\"" + (in_place_ ? path_ : temporary_) + "\"";
}

void OutputFile::Discard() {
  if (fd_ >= 0 && !standard_output_) close(fd_);
  // Finish leaves ownership set, so a finished file that was never released is removed too. The
  // path stays registered for signal cleanup until the unlink is done.
  if (owns_temporary_) unlink(temporary_.c_str());
  owns_temporary_ = false;
  ForgetCleanupPath(cleanup_slot_);
  cleanup_slot_ = -1;
  fd_ = -1;
  standard_output_ = false;
}

void OutputFile::Release() {
  owns_temporary_ = false;
  ForgetCleanupPath(cleanup_slot_);
  cleanup_slot_ = -1;
}

bool OutputFile::Open(const std::string& path, const std::string& temporary, std::string& error) {
  Discard();
  path_ = path;
  temporary_.clear();
  failed_ = false;
  finished_ = false;
  failure_.clear();
  buffered_ = 0;
  size_ = 0;
  sha256_.clear();
  digest_ = std::make_unique<Sha256>();
  if (!buffer_) buffer_.reset(new char[kBufferBytes]);
  if (path == kStandardStream) {
    standard_output_ = true;
    in_place_ = true;
    fd_ = STDOUT_FILENO;
    return true;
  }
  in_place_ = IsSpecialFile(path);
  if (in_place_) {
    fd_ = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd_ < 0) {
      error = "cannot open \"" + path + "\"" + SystemReason(errno);
      return false;
    }
    return true;
  }
  temporary_ = temporary;
  fd_ = CreateExclusively(temporary_, error);
  if (fd_ < 0) {
    // owns_temporary_ is still false here, so a file of that name made by someone else is not
    // deleted by Discard.
    temporary_.clear();
    return false;
  }
  owns_temporary_ = true;
  cleanup_slot_ = RegisterCleanupPath(temporary_);
  return true;
}

bool OutputFile::Flush() {
  if (buffered_ == 0) return true;
  if (!WriteFully(fd_, buffer_.get(), buffered_)) {
    failed_ = true;
    failure_ = "cannot write " + Shown() + SystemReason(errno);
    return false;
  }
  buffered_ = 0;
  return true;
}

bool OutputFile::Write(std::string_view bytes) {
  Digest(bytes);
  return WriteDigested(bytes);
}

// Touches the digest alone, so that it may run beside WriteDigested.
void OutputFile::Digest(std::string_view bytes) {
  if (digest_ != nullptr && !bytes.empty()) digest_->Update(bytes);
}

bool OutputFile::WriteDigested(std::string_view bytes) {
  if (failed_ || fd_ < 0 || finished_) return false;
  if (bytes.empty()) return true;
  size_ += bytes.size();
  // buffered_ never exceeds kBufferBytes, so the subtraction cannot wrap. With 1,000,000 bytes
  // held, 48,576 are free, and a piece of 100,000 flushes first, which keeps the bytes in order.
  if (bytes.size() > kBufferBytes - buffered_) {
    if (!Flush()) return false;
    if (bytes.size() >= kBufferBytes) {
      // A large piece goes to the system as it is.
      if (!WriteFully(fd_, bytes.data(), bytes.size())) {
        failed_ = true;
        failure_ = "cannot write " + Shown() + SystemReason(errno);
        return false;
      }
      return true;
    }
  }
  std::memcpy(buffer_.get() + buffered_, bytes.data(), bytes.size());
  buffered_ += bytes.size();
  return true;
}

bool OutputFile::Finish(std::string& error) {
  if (fd_ < 0 || finished_) {
    error = "\"" + path_ + "\" was not opened";
    return false;
  }
  // The result is not tested here because failed_ records it, and the descriptor must be closed
  // either way.
  Flush();
  finished_ = true;
  if (standard_output_) {
    fd_ = -1;
    standard_output_ = false;
  } else {
    std::string sync_error;
    const bool synced = SyncAndClose(fd_, in_place_ ? path_ : temporary_, sync_error);
    fd_ = -1;
    // An earlier write failure keeps its message over a later sync error.
    if (!failed_ && !synced) {
      failed_ = true;
      failure_ = sync_error;
    }
  }
  if (failed_) {
    error = failure_;
    return false;
  }
  sha256_ = digest_->FinishHex();
  return true;
}

}  // namespace casemix::batch
