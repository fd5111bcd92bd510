/*
 * Moves whole files in one call, sending "-" to the standard streams and other output to the
 * durable writer; a failure returns false with a message.
 */
#include "file_bytes.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <system_error>

#include "batch/durable_file.h"

namespace casemix::tool {
namespace {

std::string Describe(const std::string& path) {
  return path == kStandardStream ? std::string("standard input") : "\"" + path + "\"";
}

// Streams need not set errno; at zero the message goes without a reason.
std::string ReasonFromErrno(int error_number) {
  return error_number != 0 ? std::string(": ") + std::strerror(error_number) : std::string();
}

}  // namespace

bool ReadAllBytes(const std::string& path, std::string& bytes, std::string& error) {
  bytes.clear();
  if (path == kStandardStream) {
    // Cleared so that an earlier, unrelated failure is not given as the reason.
    errno = 0;
    bytes.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    if (std::cin.bad()) {
      error = "cannot read standard input" + ReasonFromErrno(errno);
      return false;
    }
    return true;
  }
  std::error_code code;
  // Opening a folder as a stream can succeed on some systems, so it is ruled out first. The
  // error_code form does not throw; a missing path falls through to the open below.
  if (std::filesystem::is_directory(path, code)) {
    error = "cannot read " + Describe(path) + ": it is a folder";
    return false;
  }
  errno = 0;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot open " + Describe(path) + ReasonFromErrno(errno);
    return false;
  }
  errno = 0;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (in.bad()) {
    error = "cannot read " + Describe(path) + ReasonFromErrno(errno);
    return false;
  }
  return true;
}

bool WriteAllBytes(const std::string& path, const std::string& bytes, std::string& error) {
  if (path == kStandardStream) {
    std::cout.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Flushed before the test, since a buffered write may fail only when it reaches the system.
    std::cout.flush();
    if (!std::cout) {
      error = "cannot write standard output" + ReasonFromErrno(errno);
      return false;
    }
    return true;
  }
  return batch::WriteFileDurably(path, bytes, error);
}

}  // namespace casemix::tool
