// Builds a folder of enciphered reference tables from plain-text sources:
// one source folder per table (named as the table, e.g. "Lists"), each
// holding "*.csv" parts that are joined in file-name order, so that several
// people can add rows without editing the same file.
//
// The parts are checked before anything is written, because the loaders
// never report a malformed row: they silently stop the table at it. A part
// must hold no blank line and no carriage return, must not end inside a
// quoted field, and every row must have the table's width; a part that
// lacks a final line feed gets one. For the two tables whose loader skips a
// header line, the header is written by the builder, not by the parts.
//
// Stateless functions; safe to call from any thread on different folders.
#ifndef CASEMIX_TOOLS_CASEMIX_TABLE_SOURCES_H_
#define CASEMIX_TOOLS_CASEMIX_TABLE_SOURCES_H_

#include <string>
#include <string_view>
#include <vector>

#include "refdata/table_layout.h"

namespace casemix::tool {

// Checks one part's text against `layout`; appends messages of the form
// "<part_name>:<line>: <what>" to `errors`. True when it added none.
bool CheckTablePart(const TableLayout& layout, std::string_view part_name, std::string_view text,
                    std::vector<std::string>& errors);

// The plain text of one table from the parts in `source_folder` (its
// header line first when the table skips one). False with messages in
// `errors` when the folder is missing or a part is unreadable or malformed.
bool JoinTableParts(const TableLayout& layout, const std::string& source_folder,
                    std::string& text, std::vector<std::string>& errors);

// Joins and checks every table from `source_root`/<table name>/ and, only
// when all six are sound, writes `destination`/<table file name> enciphered
// with `key`, creating `destination` if needed, then the set's fingerprint
// as `destination`/fingerprint.json. Each table is written whole under a
// temporary name and flushed before any is renamed into place, and
// fingerprint.json comes last, so that a folder read meanwhile is either
// refused (its tables are not those its fingerprint.json names) or whole.
// False with messages in `errors` otherwise; a failure before the renames
// leaves the folder as it was.
bool BuildTableFolder(const std::string& source_root, const std::string& destination,
                      std::string_view key, std::vector<std::string>& errors);

}  // namespace casemix::tool

#endif  // CASEMIX_TOOLS_CASEMIX_TABLE_SOURCES_H_
