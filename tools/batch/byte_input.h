// The input of a batch run: a file or standard input, read in large blocks,
// split into lines, with the count of bytes consumed so far (for the
// progress estimate) and the SHA-256 of every byte read (for the manifest),
// taken on a thread of its own (BackgroundDigest) so that reading, the one
// serial step of the batch pipeline's start, pays for a copy of the bytes
// instead of their hash.
//
// Lines end with a line feed. For a CSV extract the reader may be told to
// decide by the input's first bytes: an input whose first 64 KiB hold a
// carriage return and no line feed (an old Mac export) has its lines ended
// by the carriage return instead. A line longer than the line limit is cut:
// only its first limit + 1 bytes are kept, the rest is read and dropped, so
// a line of any length costs no more memory than the limit.
//
// Owns its file descriptor (standard input is only borrowed) and its block
// buffer. Not thread-safe: the pipeline's input stage is its one reader.
#ifndef CASEMIX_TOOLS_BATCH_BYTE_INPUT_H_
#define CASEMIX_TOOLS_BATCH_BYTE_INPUT_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "batch/background_digest.h"

namespace casemix::batch {

// The path that stands for standard input or standard output.
inline constexpr char kStandardStream[] = "-";

// The longest line kept whole: the request path's limit on a request text.
inline constexpr uint64_t kMaxLineBytes = uint64_t{16} << 20;  // 16 MiB
// How much of the input's start is looked at to decide its line ends, its
// format, or that it is no text.
inline constexpr size_t kSniffBytes = 64 * 1024;

enum class LineEnds { kLineFeed, kDecideByContent };

class ByteInput {
 public:
  ByteInput() = default;
  ByteInput(const ByteInput&) = delete;
  ByteInput& operator=(const ByteInput&) = delete;
  ~ByteInput();

  // Opens `path`, or standard input for "-". False with a message naming the
  // input when it cannot be opened or is a folder.
  bool Open(const std::string& path, std::string& error);

  // How lines end and the longest line kept whole; set before the first
  // line is read (Start may come before).
  void SetLineEnds(LineEnds ends) { line_ends_ = ends; }
  void SetMaxLine(uint64_t bytes) { max_line_ = bytes; }

  // The first bytes of the input (up to kSniffBytes, fewer only when the
  // input is shorter), after a byte order mark; reads them if need be.
  // Valid until the next call of NextLine.
  std::string_view Start();

  // The next line without its line ending (a carriage return before a line
  // feed is kept: the callers decide). A UTF-8 byte order mark at the very
  // start of the input is skipped. False at the end of the input, or when
  // reading failed (then error() is set). A last line without a line end
  // still counts; an input ending in a line end has no empty last line.
  bool NextLine(std::string& line);

  // Whether the last line handed out was cut at the limit, and its whole
  // length.
  bool line_cut() const { return line_cut_; }
  uint64_t line_length() const { return line_length_; }
  // True once the input was found to end its lines with a carriage return.
  bool carriage_return_lines() const { return end_char_ == '\r'; }

  // True once a read has failed; error() says why.
  bool failed() const { return !error_.empty(); }
  const std::string& error() const { return error_; }

  // Bytes handed out so far as lines (line ends included).
  uint64_t consumed() const { return consumed_; }
  // The size of a regular file, for an estimate of the time left.
  std::optional<uint64_t> total_size() const { return total_size_; }
  // Every byte read so far, and (once, when the input has been read to its
  // end) their SHA-256, for the run's manifest.
  uint64_t bytes_read() const { return bytes_read_; }
  std::string FinishDigest() { return digest_.FinishHex(); }
  // The input as shown to a person: a quoted path, or "standard input".
  const std::string& name() const { return name_; }
  // The input as named on the command line: a path, or "-".
  const std::string& path() const { return path_; }

 private:
  bool Fill();
  bool SkipRestOfLine();

  int fd_ = -1;
  bool owns_fd_ = false;
  bool at_end_ = false;
  bool started_ = false;
  bool decided_ = false;
  LineEnds line_ends_ = LineEnds::kLineFeed;
  char end_char_ = '\n';
  uint64_t max_line_ = kMaxLineBytes;
  bool line_cut_ = false;
  uint64_t line_length_ = 0;
  std::string name_;
  std::string path_;
  std::string error_;
  std::vector<char> block_;
  size_t begin_ = 0;
  size_t end_ = 0;
  uint64_t consumed_ = 0;
  uint64_t bytes_read_ = 0;
  BackgroundDigest digest_;  // hashed beside the reading
  std::optional<uint64_t> total_size_;
};

}  // namespace casemix::batch

#endif  // CASEMIX_TOOLS_BATCH_BYTE_INPUT_H_
