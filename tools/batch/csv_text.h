// Writing CSV text: cells quoted as RFC 4180 asks, each row ended by one
// line feed.
//
// Stateless functions over caller-owned strings; safe from any thread.
#ifndef CASEMIX_TOOLS_BATCH_CSV_TEXT_H_
#define CASEMIX_TOOLS_BATCH_CSV_TEXT_H_

#include <string>
#include <string_view>
#include <vector>

namespace casemix::batch {

// Appends `cell` to `out`, in quotation marks (inner ones doubled) when it
// holds a comma, a quotation mark, a carriage return or a line feed, or
// begins or ends with a blank (which some readers would trim).
void AppendCsvCell(std::string& out, std::string_view cell);

// Appends the cells separated by commas and a closing line feed.
void AppendCsvRow(std::string& out, const std::vector<std::string>& cells);

// The list elements joined with ';', as the CSV outputs show a list item.
std::string JoinList(const std::vector<std::string>& elements);

}  // namespace casemix::batch

#endif  // CASEMIX_TOOLS_BATCH_CSV_TEXT_H_
