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

// Writes `bytes` to `path` (or standard output), replacing the file. False
// with a message in `error` when it cannot be written; a partly written
// file is removed so that no truncated table is left behind.
bool WriteAllBytes(const std::string& path, const std::string& bytes, std::string& error);

}  // namespace casemix::tool

#endif  // CASEMIX_TOOLS_CASEMIX_FILE_BYTES_H_
