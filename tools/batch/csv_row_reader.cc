#include "batch/csv_row_reader.h"

#include <csv.h>

#include <algorithm>
#include <new>
#include <utility>

namespace casemix::batch {
namespace {

// libcsv's state between rows (its ROW_NOT_BEGUN): nothing of a row read.
constexpr int kRowNotBegun = 0;

// libcsv grows a cell's buffer by a fixed step: a long cell would be copied
// over and over. Text is handed over in pieces, and before each the step is
// made as large as the buffer already is, so the buffer doubles and a cell
// costs time linear in its length.
constexpr size_t kParsePiece = 64 * 1024;
constexpr size_t kFirstCellStep = 4096;

void CellCallback(void* data, size_t length, void* parser_pointer);
void RowCallback(int terminator, void* parser_pointer);

// False when the text has broken quoting.
bool ParseText(csv_parser* parser, std::string_view text, void* data) {
  while (!text.empty()) {
    const size_t piece = std::min(text.size(), kParsePiece);
    csv_set_blk_size(parser, std::max(kFirstCellStep, parser->entry_size));
    if (csv_parse(parser, text.data(), piece, CellCallback, RowCallback, data) != piece) {
      return false;
    }
    text.remove_prefix(piece);
  }
  return true;
}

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

namespace {

void CellCallback(void* data, size_t length, void* parser_pointer) {
  CsvCallbacks::Cell(data, length, parser_pointer);
}
void RowCallback(int terminator, void* parser_pointer) {
  CsvCallbacks::Row(terminator, parser_pointer);
}

}  // namespace

CsvLineParser::CsvLineParser() : state_(std::make_unique<State>()) { state_->Reset(true); }

CsvLineParser::~CsvLineParser() = default;

void CsvLineParser::Reset() {
  state_->Reset(true);
  cells_ = 0;
  row_open_ = false;
  line_ = 0;
  row_start_ = 0;
  row_bytes_ = 0;
  blank_lines_ = 0;
  holding_ = false;
  held_.clear();
  held_bytes_ = 0;
}

bool CsvLineParser::AtRowBoundary() const {
  return !row_open_ && row_start_ == 0 && state_->parser.pstate == kRowNotBegun;
}

void CsvLineParser::EndRow(std::string_view damage, std::vector<CsvRow>& rows, size_t& count) {
  if (!row_open_ && damage.empty()) return;
  current_.cells.resize(cells_);
  current_.line = row_start_ != 0 ? row_start_ : line_;
  current_.bytes = row_bytes_;
  current_.damage.assign(damage.data(), damage.size());
  if (rows.size() <= count) rows.resize(count + 1);
  // The slot's old row becomes the next one's spare cells.
  std::swap(rows[count], current_);
  ++count;
  cells_ = 0;
  row_open_ = false;
  row_start_ = 0;
  row_bytes_ = 0;
}

void CsvLineParser::ReleaseHeld(std::string_view damage, std::vector<CsvRow>& rows,
                                size_t& count) {
  // The lines after the first are read again below as rows of their own, so
  // the damaged row keeps only what its first line held.
  row_open_ = true;
  cells_ = std::min(cells_, first_line_cells_);
  row_bytes_ = first_line_bytes_;
  EndRow(damage, rows, count);
  state_->Reset(true);
  std::vector<HeldLine> lines;
  lines.swap(held_);
  holding_ = false;
  held_bytes_ = 0;
  // These lines were cells of the damaged row only by its open quotation
  // mark: they are read as what they most likely are, rows. (Lines a quoted
  // cell took in without closing it hold quotation marks only in doubled
  // pairs, so none of them opens a row of lines again: each line is read
  // again at most once.)
  for (const HeldLine& held : lines) Feed(held.text, held.number, false, rows, count);
}

void CsvLineParser::Feed(std::string_view line, uint64_t number, bool cut,
                         std::vector<CsvRow>& rows, size_t& count) {
  if (holding_ && (held_.size() + 1 >= kMaxRowLines || held_bytes_ + line.size() > kMaxRowBytes)) {
    ReleaseHeld(kRunawayQuoteDamage, rows, count);
  }
  FeedOne(line, number, cut, rows, count);
}

void CsvLineParser::FeedOne(std::string_view line, uint64_t number, bool cut,
                            std::vector<CsvRow>& rows, size_t& count) {
  line_ = number;
  const std::string_view whole = line;
  // A line ending in a carriage return (a CRLF file) ends before it; inside a
  // quoted cell that spans lines, the cell's line break becomes a line feed.
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (line.empty() && !cut && AtRowBoundary()) {
    ++blank_lines_;
    return;
  }
  if (row_start_ == 0) row_start_ = number;
  row_bytes_ += whole.size() + 1;
  out_ = &rows;
  out_count_ = &count;
  csv_parser* parser = &state_->parser;
  // The line feed goes to the parser too: inside a quoted cell it is part of
  // the cell, elsewhere it ends the row.
  static constexpr char kLineFeed = '\n';
  bool broken = !ParseText(parser, line, this);
  if (cut && !broken) {
    // Only the start of the line was kept: its row ends here, damaged, with
    // the cells read whole. (A row of several lines under way was ended
    // before it by Feed: no row holds more than kMaxRowBytes.)
    row_open_ = true;
    EndRow(kLongLineDamage, rows, count);
    state_->Reset(true);
    return;
  }
  if (!broken) {
    broken = csv_parse(parser, &kLineFeed, 1, CsvCallbacks::Cell, CsvCallbacks::Row, this) != 1;
  }
  if (broken) {
    if (csv_error(parser) == CSV_ENOMEM || csv_error(parser) == CSV_ETOOBIG) throw std::bad_alloc();
    // Broken quoting: the row ends here with the cells read so far, and a
    // fresh parser takes up the next line (or, for a row of several lines,
    // the line after its first).
    if (holding_) {
      held_.push_back({number, std::string(whole)});
      ReleaseHeld(kStrayQuoteDamage, rows, count);
      return;
    }
    row_open_ = true;
    EndRow(kStrayQuoteDamage, rows, count);
    state_->Reset(true);
    return;
  }
  if (AtRowBoundary()) {
    holding_ = false;
    held_.clear();
    held_bytes_ = 0;
  } else if (!holding_) {
    holding_ = true;  // the row's first line: it is not read again
    first_line_cells_ = cells_;
    first_line_bytes_ = row_bytes_;
  } else {
    held_.push_back({number, std::string(whole)});
    held_bytes_ += whole.size();
  }
}

void CsvLineParser::Finish(std::vector<CsvRow>& rows, size_t& count) {
  out_ = &rows;
  out_count_ = &count;
  while (holding_) ReleaseHeld(kOpenQuoteDamage, rows, count);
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
    blank_lines_ += parser_.TakeBlankLines();
    consumed_ = input_.consumed();
    return ready_next_ < ready_count_;
  }
  ++line_;
  parser_.Feed(line_text_, line_, input_.line_cut(), ready_, ready_count_);
  blank_lines_ += parser_.TakeBlankLines();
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
