// Whole-file reading and writing for the command-line tools, with "-"
// meaning standard input or standard output.
//
// Stateless functions; safe to call from any thread on different files.
#ifndef CASEMIX_TOOLS_CASEMIX_FILE_BYTES_H_
#define CASEMIX_TOOLS_CASEMIX_FILE_BYTES_H_

#include <string>

namespace casemix::tool {

// The path that stands for standard input or standard output.
inline constexpr char kStandardStream[] = "-";

// Reads all of `path` (or standard input) into `bytes`. False with a
// message in `error` when it cannot be opened or read.
bool ReadAllBytes(const std::string& path, std::string& bytes, std::string& error);

// Writes `bytes` to `path` (or standard output), replacing the file whole:
// the bytes go to a temporary file beside it, flushed to disk, then renamed
// over it (batch/durable_file.h); a device or a pipe is written in place.
// False with a message in `error`, naming the file and giving the system's
// reason, when it cannot be written; the file it would replace is then
// untouched.
bool WriteAllBytes(const std::string& path, const std::string& bytes, std::string& error);

}  // namespace casemix::tool

#endif  // CASEMIX_TOOLS_CASEMIX_FILE_BYTES_H_
