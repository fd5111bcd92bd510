// Rows of a CSV file, read by libcsv (RFC 4180 quoting: quoted cells may hold
// commas, doubled quotation marks and line breaks), line by line from a
// ByteInput.
//
// Cells are kept exactly as written: blanks are not trimmed. Blank lines are
// not rows; they are counted. A row with broken quoting (a quotation mark
// inside an unquoted cell, text after a closing quotation mark, a quoted
// cell never closed) is still handed out, with the cells read before the
// fault and `damage` saying what is wrong, and reading resumes after the
// line the row began on, so one bad row never hides the rows after it.
//
// A quoted cell may hold line breaks, but a row spans at most kMaxRowLines
// lines and kMaxRowBytes bytes: a quotation mark that opens a cell and never
// closes it makes its row damaged at that limit, and the lines after the
// row's first are read again as rows. While a row spans lines, the parser
// keeps a copy of those lines (at most the limit). A line cut by the reader
// (longer than kMaxLineBytes) is a damaged row of its own.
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
  uint64_t bytes = 0;   // the bytes of its lines, line ends included
  std::string damage;   // empty for a sound row
};

// The most lines and bytes of one row.
inline constexpr size_t kMaxRowLines = 1000;
inline constexpr uint64_t kMaxRowBytes = kMaxLineBytes;

// What a damaged row's `damage` says.
inline constexpr char kStrayQuoteDamage[] =
    "has a quotation mark inside an unquoted cell or text after a closing quotation mark";
inline constexpr char kOpenQuoteDamage[] = "has a quoted cell that is never closed";
static_assert(kMaxRowLines == 1000 && kMaxRowBytes == 16777216, "the message below names them");
inline constexpr char kRunawayQuoteDamage[] =
    "has a quoted cell that is not closed within 1000 lines or 16777216 bytes";
static_assert(kMaxLineBytes == 16777216, "the message below names the limit");
inline constexpr char kLongLineDamage[] = "is longer than 16777216 bytes";

class CsvLineParser {
 public:
  CsvLineParser();
  CsvLineParser(const CsvLineParser&) = delete;
  CsvLineParser& operator=(const CsvLineParser&) = delete;
  ~CsvLineParser();

  // Parses line `number` of the input (from 1, without its line feed);
  // `cut` says the reader cut it at the line limit. Rows it ends are stored
  // in rows[count], rows[count + 1], ... (slots are reused, the vector grows
  // as needed) and `count` is advanced.
  void Feed(std::string_view line, uint64_t number, bool cut, std::vector<CsvRow>& rows,
            size_t& count);
  void Feed(std::string_view line, uint64_t number, std::vector<CsvRow>& rows, size_t& count) {
    Feed(line, number, false, rows, count);
  }
  // The end of the input: a quoted cell left open ends its row as damaged,
  // and the lines after the row's first are read again.
  void Finish(std::vector<CsvRow>& rows, size_t& count);
  // True when no row is under way: the next line begins a new row, exactly
  // as it would for a fresh parser.
  bool AtRowBoundary() const;
  // Back to a fresh parser.
  void Reset();
  // The blank lines met outside rows since the last call.
  uint64_t TakeBlankLines() {
    const uint64_t blank = blank_lines_;
    blank_lines_ = 0;
    return blank;
  }

 private:
  struct State;
  struct HeldLine {
    uint64_t number;
    std::string text;
  };
  void FeedOne(std::string_view line, uint64_t number, bool cut, std::vector<CsvRow>& rows,
               size_t& count);
  void EndRow(std::string_view damage, std::vector<CsvRow>& rows, size_t& count);
  // Ends the row under way as damaged and reads the lines after its first
  // again.
  void ReleaseHeld(std::string_view damage, std::vector<CsvRow>& rows, size_t& count);

  std::unique_ptr<State> state_;
  CsvRow current_;
  size_t cells_ = 0;        // cells of current_ in use; the rest are spare
  bool row_open_ = false;
  uint64_t line_ = 0;       // the last line fed
  uint64_t row_start_ = 0;  // first non-blank line since the last row ended
  uint64_t row_bytes_ = 0;  // bytes of the lines of the row under way
  uint64_t blank_lines_ = 0;
  // A row spans lines: its later lines, kept to be read again.
  bool holding_ = false;
  size_t first_line_cells_ = 0;   // cells the row's first line completed
  uint64_t first_line_bytes_ = 0;
  std::vector<HeldLine> held_;
  uint64_t held_bytes_ = 0;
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
  // Blank lines met so far outside rows.
  uint64_t blank_lines() const { return blank_lines_; }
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
  uint64_t blank_lines_ = 0;
  bool finished_ = false;
  std::string line_text_;
};

}  // namespace casemix::batch

#endif  // CASEMIX_TOOLS_BATCH_CSV_ROW_READER_H_
