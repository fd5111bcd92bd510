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
// CsvLineParser is the parsing half without the reading: it turns lines
// handed to it into rows, so that lines read by one thread can be parsed by
// another (the batch grouper parses blocks of lines in parallel).
//
// CsvLineParser owns its libcsv parser. CsvRowReader owns one and
// references the ByteInput, which must outlive it. Neither is thread-safe;
// different objects may be used from different threads.
#ifndef CASEMIX_TOOLS_BATCH_CSV_ROW_READER_H_
#define CASEMIX_TOOLS_BATCH_CSV_ROW_READER_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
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

class CsvLineParser {
 public:
  CsvLineParser();
  CsvLineParser(const CsvLineParser&) = delete;
  CsvLineParser& operator=(const CsvLineParser&) = delete;
  ~CsvLineParser();

  // Parses line `number` of the input (from 1, without its line feed). Rows
  // it ends are stored in rows[count], rows[count + 1], ... (slots are
  // reused, the vector grows as needed) and `count` is advanced.
  void Feed(std::string_view line, uint64_t number, std::vector<CsvRow>& rows, size_t& count);
  // The end of the input: a quoted cell left open ends its row as damaged.
  void Finish(std::vector<CsvRow>& rows, size_t& count);
  // True when no row is under way: the next line begins a new row, exactly
  // as it would for a fresh parser.
  bool AtRowBoundary() const;
  // Back to a fresh parser.
  void Reset();

 private:
  struct State;
  void EndRow(std::string_view damage, std::vector<CsvRow>& rows, size_t& count);

  std::unique_ptr<State> state_;
  CsvRow current_;
  size_t cells_ = 0;        // cells of current_ in use; the rest are spare
  bool row_open_ = false;
  uint64_t line_ = 0;       // the last line fed
  uint64_t row_start_ = 0;  // first non-blank line since the last row ended
  std::vector<CsvRow>* out_ = nullptr;  // where the callbacks store rows
  size_t* out_count_ = nullptr;

  friend struct CsvCallbacks;
};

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

  // For a reader that hands the rest of the input over to other parsing:
  // the lines read so far, the rows parsed but not yet handed out (moved to
  // the end of `rows`), and the parser with whatever row is under way.
  uint64_t lines_read() const { return line_; }
  void TakeParsedRows(std::vector<CsvRow>& rows);
  CsvLineParser& parser() { return parser_; }

 private:
  bool FeedLine();

  ByteInput& input_;
  CsvLineParser parser_;
  std::vector<CsvRow> ready_;
  size_t ready_count_ = 0;
  size_t ready_next_ = 0;
  uint64_t line_ = 0;  // lines fed so far
  uint64_t consumed_ = 0;
  bool finished_ = false;
  std::string line_text_;
};

}  // namespace casemix::batch

#endif  // CASEMIX_TOOLS_BATCH_CSV_ROW_READER_H_
