// The input of a batch run: a file or standard input, read in large blocks,
// split into lines, with the count of bytes consumed so far (for the
// progress estimate).
//
// Owns its file descriptor (standard input is only borrowed) and its block
// buffer. Not thread-safe: the pipeline's input stage is its one reader.
#ifndef CASEMIX_TOOLS_BATCH_BYTE_INPUT_H_
#define CASEMIX_TOOLS_BATCH_BYTE_INPUT_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace casemix::batch {

// The path that stands for standard input or standard output.
inline constexpr char kStandardStream[] = "-";

class ByteInput {
 public:
  ByteInput() = default;
  ByteInput(const ByteInput&) = delete;
  ByteInput& operator=(const ByteInput&) = delete;
  ~ByteInput();

  // Opens `path`, or standard input for "-". False with a message naming the
  // input when it cannot be opened or is a folder.
  bool Open(const std::string& path, std::string& error);

  // The next line without its line feed (a carriage return before it is
  // kept: the callers decide). A UTF-8 byte order mark at the very start of
  // the input is skipped. False at the end of the input, or when
  // reading failed (then error() is set). A last line without a line feed
  // still counts; an input ending in a line feed has no empty last line.
  bool NextLine(std::string& line);

  // True once a read has failed; error() says why.
  bool failed() const { return !error_.empty(); }
  const std::string& error() const { return error_; }

  // Bytes handed out so far as lines (line feeds included).
  uint64_t consumed() const { return consumed_; }
  // The size of a regular file, for an estimate of the time left.
  std::optional<uint64_t> total_size() const { return total_size_; }
  const std::string& name() const { return name_; }

 private:
  bool Fill();

  int fd_ = -1;
  bool owns_fd_ = false;
  bool at_end_ = false;
  bool started_ = false;
  std::string name_;
  std::string error_;
  std::vector<char> block_;
  size_t begin_ = 0;
  size_t end_ = 0;
  uint64_t consumed_ = 0;
  std::optional<uint64_t> total_size_;
};

}  // namespace casemix::batch

#endif  // CASEMIX_TOOLS_BATCH_BYTE_INPUT_H_
