// One output of a batch run. A file is written under a temporary name that
// no other run shares ("episodes.csv.<id>.partial", see OutputSet), through
// a buffer of its own, so that the system sees writes of 1 MiB; Finish
// flushes it to disk. "-" writes standard output, and a device or a pipe
// (/dev/null) is written in place, since a file renamed over it would
// replace it. Every byte written is counted and hashed (SHA-256) on the way,
// for the run's manifest.
//
// Owns its file descriptor (standard output is only borrowed) and its
// buffer. A temporary file that is not finished and handed over is removed
// on destruction, and when the program is ended by a signal meanwhile
// (signal_cleanup.h). Not thread-safe: the pipeline's output stage is its
// one writer.
#ifndef CASEMIX_TOOLS_BATCH_OUTPUT_FILE_H_
#define CASEMIX_TOOLS_BATCH_OUTPUT_FILE_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "batch/durable_file.h"
#include "refdata/sha256.h"

namespace casemix::batch {

class OutputFile {
 public:
  // Bytes gathered before they are handed to the system.
  static constexpr size_t kBufferBytes = size_t{1} << 20;

  OutputFile() = default;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile();

  // Opens standard output for "-", a device or a pipe in place, and
  // otherwise creates `temporary` (which must not exist) to become `path`.
  // False with a message naming the file when it cannot be opened.
  bool Open(const std::string& path, const std::string& temporary, std::string& error);

  // False once any write has failed (the message is kept for Finish).
  bool Write(std::string_view bytes);
  // Write in two steps, so that a pipeline can hash one piece while it
  // writes the one before: Digest adds `bytes` to the file's SHA-256, and
  // WriteDigested writes bytes already given to Digest, in the same order.
  // Digest touches the digest alone: one thread may call it while another
  // calls WriteDigested.
  void Digest(std::string_view bytes);
  bool WriteDigested(std::string_view bytes);

  // Writes out the buffer, flushes the file to disk and closes it. False
  // with a message (naming the file and giving the system's reason) when
  // anything failed since Open.
  bool Finish(std::string& error);

  // Removes the temporary file unless it was finished and handed over by
  // Release; closes the file.
  void Discard();
  // After a successful Finish: the temporary file now belongs to the
  // caller, which renames it into place.
  void Release();

  const std::string& path() const { return path_; }
  const std::string& temporary() const { return temporary_; }
  // Standard output, a device or a pipe: written where it stands.
  bool in_place() const { return in_place_; }
  uint64_t size() const { return size_; }
  // The SHA-256 of every byte written, once finished.
  const std::string& sha256() const { return sha256_; }

 private:
  bool Flush();
  std::string Shown() const;

  int fd_ = -1;
  bool standard_output_ = false;
  bool in_place_ = false;
  bool failed_ = false;
  bool finished_ = false;
  bool owns_temporary_ = false;
  int cleanup_slot_ = -1;
  std::string path_;
  std::string temporary_;
  std::string failure_;
  std::unique_ptr<char[]> buffer_;
  size_t buffered_ = 0;
  uint64_t size_ = 0;
  std::unique_ptr<Sha256> digest_;
  std::string sha256_;
};

}  // namespace casemix::batch

#endif  // CASEMIX_TOOLS_BATCH_OUTPUT_FILE_H_
