// What the fuzz targets assert, shared by all of them: an independent model
// of the table dialect to compare the reader with, the checks every response
// must pass (a well-formed object or "{}", the buffer rules at several
// capacities, the same answer every time), and a scratch folder.
//
// Nothing here is part of the plug-in. Violations abort with a message, so
// the fuzzer records the input as a finding. Not thread-safe: a fuzz target
// runs one input at a time.
#ifndef CASEMIX_FUZZ_FUZZ_SUPPORT_H_
#define CASEMIX_FUZZ_FUZZ_SUPPORT_H_

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "refdata/encrypted_table_reader.h"

namespace casemix::fuzz {

// Prints `what` and aborts: the fuzzer keeps the input that caused it.
[[noreturn]] void Fail(const std::string& what);

#define CASEMIX_FUZZ_CHECK(condition, what)                                   \
  do {                                                                        \
    if (!(condition)) ::casemix::fuzz::Fail(std::string(#condition ": ") + (what)); \
  } while (0)

using Rows = std::vector<std::vector<std::string>>;

// The rows the table dialect makes of deciphered `text`, written from its
// definition rather than from the reader's code: quotes toggle and are
// dropped, separators and line feeds count only outside quotes, an
// unterminated last row whose last field is empty is dropped.
Rows ModelRows(std::string_view text, const TableDialect& dialect);

// Reads every row of the table file at `path` and compares them with
// ModelRows(`plain`), `plain` being what the file deciphers to. Also checks
// that the end of the data stays the end.
void CheckReaderMatchesModel(const std::string& path, std::string_view key,
                             const TableDialect& dialect, std::string_view plain);

// `text` padded with quote bytes to whole cipher blocks, which the dialect
// drops, so the padding never changes a row.
std::string PadWithQuotes(std::string_view text);
// Enciphers a whole number of blocks with `key`.
std::string Encipher(std::string text, std::string_view key);
// What the reader makes of `bytes`: the short last block completed with
// zeros, deciphered, cut back to the bytes actually present.
std::string DecipherAsReaderDoes(std::string_view bytes, std::string_view key);

// A request path: (request, buffer, capacity) -> count.
using ProcessFn = std::function<int32_t(const char*, char*, uint64_t)>;

// Sends `request` at capacities below, at and around its answer's length and
// checks the buffer rules every time, that the answer is the same every
// time, and that it is "{}" or a well-formed response document. Returns the
// answer.
std::string CheckedProcess(const ProcessFn& process, const char* request);

// One call with room to spare: the answer must be whole, terminated and "{}"
// or a well-formed response. For targets whose subject is not the buffer.
std::string CheckedAnswer(const ProcessFn& process, const char* request);

// Whether `response` has the response document's shape: "Success" first,
// "Episodes" last, error objects with their four text members.
bool HasResponseShape(const std::string& response, std::string* why);

// One small request per mode, for grouping against fuzzed tables.
const std::vector<std::string>& ProbeRequests();

// A fresh temporary folder (its path ends in '/'), removed at exit.
class ScratchFolder {
 public:
  ScratchFolder();
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::string& path() const { return path_; }
  void Write(std::string_view file_name, std::string_view bytes) const;
  void Remove(std::string_view file_name) const;

 private:
  std::string path_;
};

// The whole content of a file, or an empty text when it cannot be read.
std::string ReadFile(const std::string& path);

}  // namespace casemix::fuzz

#endif  // CASEMIX_FUZZ_FUZZ_SUPPORT_H_
