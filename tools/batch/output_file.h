// One output of a batch run, written under a temporary name beside its final
// place ("episodes.csv.partial") and renamed only when complete, so a run
// that is killed or fails never leaves a file that looks finished. "-" writes
// standard output directly; a device or a pipe (/dev/null) is written in
// place, since renaming over it would replace it.
//
// Owns its stream until Commit or destruction; an uncommitted file is
// removed on destruction. Not thread-safe: the pipeline's output stage is
// its one writer.
#ifndef CASEMIX_TOOLS_BATCH_OUTPUT_FILE_H_
#define CASEMIX_TOOLS_BATCH_OUTPUT_FILE_H_

#include <cstdio>
#include <string>
#include <string_view>

namespace casemix::batch {

inline constexpr char kPartialSuffix[] = ".partial";

class OutputFile {
 public:
  OutputFile() = default;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile();

  // Creates the temporary file for `path` (or takes standard output for
  // "-"). False with a message naming the file when it cannot be created.
  bool Open(const std::string& path, std::string& error);

  // False once any write has failed (the message is kept for Commit).
  bool Write(std::string_view bytes);

  // Flushes, closes and renames the file into place. False with a message
  // when anything failed since Open; the temporary file is then removed.
  bool Commit(std::string& error);

  const std::string& path() const { return path_; }

 private:
  void Discard();

  std::FILE* stream_ = nullptr;
  bool standard_output_ = false;
  bool direct_ = false;  // written in place: a device or a pipe
  bool failed_ = false;
  std::string path_;
  std::string temporary_;
  std::string failure_;
};

}  // namespace casemix::batch

#endif  // CASEMIX_TOOLS_BATCH_OUTPUT_FILE_H_
