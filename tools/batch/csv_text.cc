/*
 * Builds CSV text by appending to a string the caller owns, quoting a cell only where its content
 * calls for it.
 */
#include "batch/csv_text.h"

namespace casemix::batch {

void AppendCsvCell(std::string& out, std::string_view cell) {
  // The emptiness test comes first because front() and back() are undefined on an empty view.
  bool quote = !cell.empty() && (cell.front() == ' ' || cell.front() == '\t' ||
                                 cell.back() == ' ' || cell.back() == '\t');
  for (char c : cell) {
    if (c == ',' || c == '"' || c == '\r' || c == '\n') {
      quote = true;
      break;
    }
  }
  if (!quote) {
    out.append(cell);
    return;
  }
  out.push_back('"');
  // For example, the cell a"b is written as "a""b".
  for (char c : cell) {
    if (c == '"') out.push_back('"');
    out.push_back(c);
  }
  out.push_back('"');
}

void AppendCsvRow(std::string& out, const std::vector<std::string>& cells) {
  for (size_t i = 0; i < cells.size(); ++i) {
    if (i > 0) out.push_back(',');
    AppendCsvCell(out, cells[i]);
  }
  out.push_back('\n');
}

// Empty elements keep their place: "A", "", "B" gives "A;;B".
std::string JoinList(const std::vector<std::string>& elements) {
  std::string joined;
  for (size_t i = 0; i < elements.size(); ++i) {
    if (i > 0) joined.push_back(';');
    joined += elements[i];
  }
  return joined;
}

}  // namespace casemix::batch
