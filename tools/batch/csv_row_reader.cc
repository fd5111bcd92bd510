#include "batch/csv_row_reader.h"

#include <csv.h>

#include <new>

namespace casemix::batch {

struct CsvRowReader::Parser {
  csv_parser state{};
  bool initialised = false;

  ~Parser() { Reset(false); }

  void Reset(bool again) {
    if (initialised) csv_free(&state);
    initialised = false;
    if (!again) return;
    // Strict: broken quoting is reported, not guessed at. Nothing counts as
    // a blank to trim: RFC 4180 keeps blanks as part of the cell.
    if (csv_init(&state, CSV_STRICT | CSV_STRICT_FINI) != 0) throw std::bad_alloc();
    csv_set_space_func(&state, [](unsigned char) { return 0; });
    initialised = true;
  }
};

struct CsvCallbacks {
  static void Cell(void* data, size_t length, void* reader_pointer) {
    auto& reader = *static_cast<CsvRowReader*>(reader_pointer);
    const char* text = static_cast<const char*>(data);
    reader.row_open_ = true;
    reader.current_.cells.emplace_back(text == nullptr ? "" : text, text == nullptr ? 0 : length);
  }

  static void Row(int /*terminator*/, void* reader_pointer) {
    static_cast<CsvRowReader*>(reader_pointer)->EndRow(std::string());
  }
};

CsvRowReader::CsvRowReader(ByteInput& input) : input_(input), parser_(std::make_unique<Parser>()) {
  parser_->Reset(true);
}

CsvRowReader::~CsvRowReader() = default;

void CsvRowReader::EndRow(std::string damage) {
  if (!row_open_ && damage.empty()) return;
  current_.line = row_start_ != 0 ? row_start_ : line_;
  current_.damage = std::move(damage);
  ready_.push_back(std::move(current_));
  current_ = CsvRow();
  row_open_ = false;
  row_start_ = 0;
}

bool CsvRowReader::FeedLine() {
  if (finished_) return false;
  csv_parser* state = &parser_->state;
  if (!input_.NextLine(line_text_)) {
    finished_ = true;
    if (input_.failed()) return false;
    if (csv_fini(state, CsvCallbacks::Cell, CsvCallbacks::Row, this) != 0) {
      row_open_ = true;
      EndRow(kOpenQuoteDamage);
    }
    consumed_ = input_.consumed();
    return !ready_.empty();
  }
  ++line_;
  if (row_start_ == 0 && !(line_text_.empty() || line_text_ == "\r")) row_start_ = line_;
  // The line feed goes to the parser too: inside a quoted cell it is part of
  // the cell, elsewhere it ends the row.
  line_text_.push_back('\n');
  const size_t parsed =
      csv_parse(state, line_text_.data(), line_text_.size(), CsvCallbacks::Cell, CsvCallbacks::Row, this);
  if (parsed != line_text_.size()) {
    if (csv_error(state) == CSV_ENOMEM || csv_error(state) == CSV_ETOOBIG) throw std::bad_alloc();
    // Broken quoting: the row ends here with the cells read so far, and a
    // fresh parser takes up the next line.
    row_open_ = true;
    EndRow(kStrayQuoteDamage);
    parser_->Reset(true);
  }
  if (row_start_ == 0) consumed_ = input_.consumed();
  return true;
}

bool CsvRowReader::Next(CsvRow& row) {
  while (ready_.empty()) {
    if (!FeedLine()) break;
  }
  if (ready_.empty()) return false;
  row = std::move(ready_.front());
  ready_.pop_front();
  return true;
}

}  // namespace casemix::batch
