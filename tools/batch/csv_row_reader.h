// Rows of a CSV file, read by libcsv (RFC 4180 quoting: quoted cells may hold
// commas, doubled quotation marks and line breaks), line by line from a
// ByteInput.
//
// Cells are kept exactly as written: blanks are not trimmed. Blank lines are
// not rows. A row with broken quoting (a quotation mark inside an unquoted
// cell, text after a closing quotation mark, a quoted cell never closed) is
// still handed out, with the cells read before the fault and `damage`
// saying what is wrong; reading resumes at the next line, so one bad row
// never hides the rows after it.
//
// Owns the libcsv parser; references the ByteInput, which must outlive it.
// Not thread-safe.
#ifndef CASEMIX_TOOLS_BATCH_CSV_ROW_READER_H_
#define CASEMIX_TOOLS_BATCH_CSV_ROW_READER_H_

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "batch/byte_input.h"

namespace casemix::batch {

struct CsvRow {
  std::vector<std::string> cells;
  uint64_t line = 0;    // line of the file the row begins on, from 1
  std::string damage;   // empty for a sound row
};

// What a damaged row's `damage` says.
inline constexpr char kStrayQuoteDamage[] =
    "has a quotation mark inside an unquoted cell or text after a closing quotation mark";
inline constexpr char kOpenQuoteDamage[] = "has a quoted cell that is never closed";

class CsvRowReader {
 public:
  explicit CsvRowReader(ByteInput& input);
  CsvRowReader(const CsvRowReader&) = delete;
  CsvRowReader& operator=(const CsvRowReader&) = delete;
  ~CsvRowReader();

  // The next row; false at the end of the input or when reading failed
  // (input().failed() tells which).
  bool Next(CsvRow& row);

  // Bytes of the input consumed by the rows handed out so far (whole lines).
  uint64_t consumed() const { return consumed_; }
  const ByteInput& input() const { return input_; }

 private:
  struct Parser;
  bool FeedLine();
  void EndRow(std::string damage);

  ByteInput& input_;
  std::unique_ptr<Parser> parser_;
  std::deque<CsvRow> ready_;
  CsvRow current_;
  bool row_open_ = false;
  uint64_t line_ = 0;       // lines fed so far
  uint64_t row_start_ = 0;  // first non-blank line since the last row ended
  uint64_t consumed_ = 0;
  bool finished_ = false;
  std::string line_text_;

  friend struct CsvCallbacks;
};

}  // namespace casemix::batch

#endif  // CASEMIX_TOOLS_BATCH_CSV_ROW_READER_H_
