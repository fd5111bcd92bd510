#include "batch/csv_row_reader.h"

#include <csv.h>

#include <new>
#include <utility>

namespace casemix::batch {
namespace {

// libcsv's state between rows (its ROW_NOT_BEGUN): nothing of a row read.
constexpr int kRowNotBegun = 0;

}  // namespace

struct CsvLineParser::State {
  csv_parser parser{};
  bool initialised = false;

  ~State() { Reset(false); }

  void Reset(bool again) {
    if (initialised) csv_free(&parser);
    initialised = false;
    if (!again) return;
    // Strict: broken quoting is reported, not guessed at. Nothing counts as
    // a blank to trim: RFC 4180 keeps blanks as part of the cell.
    if (csv_init(&parser, CSV_STRICT | CSV_STRICT_FINI) != 0) throw std::bad_alloc();
    csv_set_space_func(&parser, [](unsigned char) { return 0; });
    // Only the line feed ends a row. libcsv would also end one at a carriage
    // return, splitting a line that holds a lone one into two rows; the one
    // before a line feed is dropped by Feed instead.
    csv_set_term_func(&parser, [](unsigned char c) { return c == '\n' ? 1 : 0; });
    initialised = true;
  }
};

struct CsvCallbacks {
  static void Cell(void* data, size_t length, void* parser_pointer) {
    auto& parser = *static_cast<CsvLineParser*>(parser_pointer);
    const char* text = static_cast<const char*>(data);
    if (text == nullptr) length = 0;
    parser.row_open_ = true;
    std::vector<std::string>& cells = parser.current_.cells;
    // The cells of earlier rows are reused: their buffers are kept.
    if (parser.cells_ < cells.size()) {
      cells[parser.cells_].assign(text == nullptr ? "" : text, length);
    } else {
      cells.emplace_back(text == nullptr ? "" : text, length);
    }
    ++parser.cells_;
  }

  static void Row(int /*terminator*/, void* parser_pointer) {
    auto& parser = *static_cast<CsvLineParser*>(parser_pointer);
    parser.EndRow({}, *parser.out_, *parser.out_count_);
  }
};

CsvLineParser::CsvLineParser() : state_(std::make_unique<State>()) { state_->Reset(true); }

CsvLineParser::~CsvLineParser() = default;

void CsvLineParser::Reset() {
  state_->Reset(true);
  cells_ = 0;
  row_open_ = false;
  line_ = 0;
  row_start_ = 0;
}

bool CsvLineParser::AtRowBoundary() const {
  return !row_open_ && row_start_ == 0 && state_->parser.pstate == kRowNotBegun;
}

void CsvLineParser::EndRow(std::string_view damage, std::vector<CsvRow>& rows, size_t& count) {
  if (!row_open_ && damage.empty()) return;
  current_.cells.resize(cells_);
  current_.line = row_start_ != 0 ? row_start_ : line_;
  current_.damage.assign(damage.data(), damage.size());
  if (rows.size() <= count) rows.resize(count + 1);
  // The slot's old row becomes the next one's spare cells.
  std::swap(rows[count], current_);
  ++count;
  cells_ = 0;
  row_open_ = false;
  row_start_ = 0;
}

void CsvLineParser::Feed(std::string_view line, uint64_t number, std::vector<CsvRow>& rows,
                         size_t& count) {
  line_ = number;
  // A line ending in a carriage return (a CRLF file) ends before it; inside a
  // quoted cell that spans lines, the cell's line break becomes a line feed.
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (row_start_ == 0 && !line.empty()) row_start_ = number;
  out_ = &rows;
  out_count_ = &count;
  csv_parser* parser = &state_->parser;
  // The line feed goes to the parser too: inside a quoted cell it is part of
  // the cell, elsewhere it ends the row.
  static constexpr char kLineFeed = '\n';
  bool broken = csv_parse(parser, line.data(), line.size(), CsvCallbacks::Cell, CsvCallbacks::Row,
                          this) != line.size();
  if (!broken) {
    broken = csv_parse(parser, &kLineFeed, 1, CsvCallbacks::Cell, CsvCallbacks::Row, this) != 1;
  }
  if (broken) {
    if (csv_error(parser) == CSV_ENOMEM || csv_error(parser) == CSV_ETOOBIG) throw std::bad_alloc();
    // Broken quoting: the row ends here with the cells read so far, and a
    // fresh parser takes up the next line.
    row_open_ = true;
    EndRow(kStrayQuoteDamage, rows, count);
    state_->Reset(true);
  }
}

void CsvLineParser::Finish(std::vector<CsvRow>& rows, size_t& count) {
  out_ = &rows;
  out_count_ = &count;
  if (csv_fini(&state_->parser, CsvCallbacks::Cell, CsvCallbacks::Row, this) != 0) {
    row_open_ = true;
    EndRow(kOpenQuoteDamage, rows, count);
    state_->Reset(true);
  }
}

CsvRowReader::CsvRowReader(ByteInput& input) : input_(input) {}

CsvRowReader::~CsvRowReader() = default;

bool CsvRowReader::FeedLine() {
  if (finished_) return false;
  if (!input_.NextLine(line_text_)) {
    finished_ = true;
    if (input_.failed()) return false;
    parser_.Finish(ready_, ready_count_);
    consumed_ = input_.consumed();
    return ready_next_ < ready_count_;
  }
  ++line_;
  parser_.Feed(line_text_, line_, ready_, ready_count_);
  if (parser_.AtRowBoundary()) consumed_ = input_.consumed();
  return true;
}

bool CsvRowReader::Next(CsvRow& row) {
  while (ready_next_ == ready_count_) {
    ready_next_ = 0;
    ready_count_ = 0;
    if (!FeedLine()) break;
  }
  if (ready_next_ == ready_count_) return false;
  std::swap(row, ready_[ready_next_++]);
  return true;
}

void CsvRowReader::TakeParsedRows(std::vector<CsvRow>& rows) {
  for (; ready_next_ < ready_count_; ++ready_next_) rows.push_back(std::move(ready_[ready_next_]));
  ready_next_ = 0;
  ready_count_ = 0;
}

}  // namespace casemix::batch
