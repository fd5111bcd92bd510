#include "batch/output_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "batch/byte_input.h"

namespace casemix::batch {
namespace {

constexpr size_t kStreamBuffer = 1 << 20;

std::string Reason() { return std::string(": ") + std::strerror(errno); }

}  // namespace

OutputFile::~OutputFile() { Discard(); }

void OutputFile::Discard() {
  if (standard_output_) {
    std::fflush(stdout);
    standard_output_ = false;
    return;
  }
  if (stream_ != nullptr) {
    std::fclose(stream_);
    stream_ = nullptr;
    if (!direct_) std::remove(temporary_.c_str());
  }
}

bool OutputFile::Open(const std::string& path, std::string& error) {
  Discard();
  path_ = path;
  failed_ = false;
  failure_.clear();
  if (path == kStandardStream) {
    standard_output_ = true;
    stream_ = stdout;
    return true;
  }
  // A device or a pipe (/dev/null, a named pipe) is written in place:
  // renaming a file over it would replace it, and it never looks finished.
  struct stat info {};
  direct_ = stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode);
  temporary_ = direct_ ? path : path + kPartialSuffix;
  errno = 0;
  stream_ = std::fopen(temporary_.c_str(), "wb");
  if (stream_ == nullptr) {
    error = "cannot create \"" + temporary_ + "\"" + Reason();
    return false;
  }
  std::setvbuf(stream_, nullptr, _IOFBF, kStreamBuffer);
  return true;
}

bool OutputFile::Write(std::string_view bytes) {
  if (failed_ || stream_ == nullptr) return false;
  if (bytes.empty()) return true;
  errno = 0;
  if (std::fwrite(bytes.data(), 1, bytes.size(), stream_) != bytes.size()) {
    failed_ = true;
    failure_ = "cannot write " +
               (standard_output_ ? std::string("standard output") : "\"" + temporary_ + "\"") +
               Reason();
    return false;
  }
  return true;
}

bool OutputFile::Commit(std::string& error) {
  if (stream_ == nullptr) {
    error = "\"" + path_ + "\" was not opened";
    return false;
  }
  errno = 0;
  if (!failed_ && std::fflush(stream_) != 0) {
    failed_ = true;
    failure_ = "cannot write \"" + (standard_output_ ? std::string("standard output") : temporary_) +
               "\"" + Reason();
  }
  if (standard_output_) {
    standard_output_ = false;
    stream_ = nullptr;
    if (failed_) error = failure_;
    return !failed_;
  }
  errno = 0;
  const bool closed = std::fclose(stream_) == 0;
  stream_ = nullptr;
  if (!failed_ && !closed) {
    failed_ = true;
    failure_ = "cannot write \"" + temporary_ + "\"" + Reason();
  }
  if (!failed_ && !direct_ && std::rename(temporary_.c_str(), path_.c_str()) != 0) {
    failed_ = true;
    failure_ = "cannot rename \"" + temporary_ + "\" to \"" + path_ + "\"" + Reason();
  }
  if (failed_) {
    if (!direct_) std::remove(temporary_.c_str());
    error = failure_;
    return false;
  }
  return true;
}

}  // namespace casemix::batch
