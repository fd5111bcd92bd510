// Checks a folder of enciphered reference tables the way a preparation loads
// it, and says what is wrong with it: for each table how many rows were read
// and where and why reading stopped, the tables that did not open, a broken
// reference, a key that is probably wrong (every table that opened deciphers
// to noise), and for each mode of the table of modes which of its needs
// (IModeProcessor::Needs) the folder meets.
//
// The result is data, not text: callers decide from it (the batch grouper and
// the Python package refuse a damaged set) and format it (`casemix tables
// check`). ProblemLines gives the one-line statements of what is wrong.
//
// A check reads the files and the database it is given and keeps no
// reference to either; checks of different folders may run concurrently.
#ifndef CASEMIX_PLUGIN_REFERENCE_CHECK_H_
#define CASEMIX_PLUGIN_REFERENCE_CHECK_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mode/mode_needs.h"
#include "plugin/mode_set.h"
#include "plugin/mode_table.h"
#include "refdata/reference_database.h"

namespace casemix {

// What the first row of a table reads as: text of the table's width, noise
// (control bytes: a wrong key or a foreign file), or neither (an empty
// table, a row of another width, a file that does not open).
enum class FirstRow { kNone, kClean, kNoise };

struct TableCheck {
  TableId table = TableId::kValidationLists;
  // False when loading stopped at a broken reference in an earlier table,
  // so this one was never read.
  bool read = true;
  // The loader's report (rows read and skipped, how the table ended).
  TableReport report;
  // A table that ended at a row of the wrong width: only empty lines
  // followed it (cipher padding, blank lines at the end), so nothing was
  // lost, and the table counts as read to the end of its data.
  bool trailing_blank_lines = false;
  // Otherwise, for a table that stopped early: the 1-based row that stopped
  // it, whether that row was an empty line, the row as it might have stood
  // (bytes that cannot be shown escaped, cut short), whether it held control
  // bytes, and the rows after it that were not loaded.
  size_t stop_row = 0;
  bool stopped_at_blank_line = false;
  std::string stop_excerpt;
  bool stop_row_is_noise = false;
  size_t rows_after_stop = 0;
  // For a broken reference: the row that named the missing list or rule
  // ("row 2: rule \"R2\" names list \"X\", which is not in Lists"), when it
  // could be found again.
  std::string broken_row;
  // The file's length when it is not a whole number of 8-byte cipher blocks.
  std::optional<uint64_t> partial_block_size;
  FirstRow first_row = FirstRow::kNone;

  // Read to the end of its data, nothing lost.
  bool complete() const;
};

enum class NeedState {
  kFound,
  kMissing,
  kAbsentOptional,  // an optional chapter that is not there at all
};

struct NeedCheck {
  ModeNeed need;
  NeedState state = NeedState::kMissing;
  // What was found or what is missing, e.g. "chapter \"Core1\" has no
  // trigger field \"OPCS\"", "3 codes".
  std::string detail;
};

struct ModeCheck {
  std::string mode;
  std::vector<NeedCheck> needs;

  size_t missing() const;
};

struct ReferenceCheck {
  // The folder as checked (with the separator the loader needs).
  std::string folder;
  bool folder_exists = false;
  // The six tables in load order.
  std::vector<TableCheck> tables;
  // Every table opened (a preparation prepares no mode otherwise).
  bool all_opened = false;
  // The message that stopped the load (a broken reference), or empty; and
  // the table that raised it.
  std::string load_error;
  std::optional<TableId> stopped_at;
  // Every table that opened deciphers to noise and none to readable rows.
  bool key_probably_wrong = false;
  // Every mode of the table of modes, in its order.
  std::vector<ModeCheck> modes;

  // Every table read to its end and holding rows, no broken reference, the
  // key right and every need of every mode met (an absent optional chapter
  // is allowed).
  bool sound() const;
};

// Checks `need` against `database`.
NeedCheck CheckNeed(const ModeNeed& need, const ReferenceDatabase& database);

// "validation list \"Age\"", "trigger map Core1 / \"OPCS\"", "fixed trigger
// Core5 / \"Default\" / \"0\"".
std::string DescribeNeed(const ModeNeed& need);

// `folder` with a trailing '/' added when it has none: the loader joins
// the folder text and the file names without a separator.
std::string FolderWithSeparator(std::string folder);

// Loads `folder` with `key` into `database` (which is emptied first) and
// checks it; the database holds what loaded, for a caller that goes on to
// prepare on it. Never throws for anything in the files.
ReferenceCheck LoadAndCheckReference(std::string_view folder, std::string_view key,
                                     ReferenceDatabase& database,
                                     const ModeRows& rows = ModeTable());

// Checks what a load of `folder` with `key` left in `database`; `load_error`
// is the message of the ReferenceDataError it raised, or empty. `folder` is
// the text the load joined the file names to, as it stood. The files are
// read again only where the load report needs explaining.
ReferenceCheck CheckLoadedReference(std::string_view folder, std::string_view key,
                                    const ReferenceDatabase& database,
                                    std::string_view load_error,
                                    const ModeRows& rows = ModeTable());

// Why a table that stopped early stopped: "stopped at row 2: a blank line; 2
// rows after it not loaded".
std::string DescribeTableStop(const TableCheck& table);

// How a table's reading ended, as `casemix tables check` shows it: "end of
// data", a stop (DescribeTableStop), "broken reference: ...", "file not
// opened", or "not read" when an earlier table's broken reference ended the
// load.
std::string DescribeTableEnding(const TableCheck& table);

// One line per problem, the most telling first: a wrong key, then each table
// that did not open, stopped early, holds no rows or is damaged, the broken
// reference, then every missing need ("APC: missing list \"PNCO\": no list \"PNCO\""). Empty
// for a sound folder.
std::vector<std::string> ProblemLines(const ReferenceCheck& check);
// The two parts of ProblemLines: the key and the tables, then the needs.
std::vector<std::string> TableProblemLines(const ReferenceCheck& check);
std::vector<std::string> NeedProblemLines(const ReferenceCheck& check);

// What is wrong with a preparation that ran on the check's database: the
// table problems, then, when every table loaded, the missing needs and each
// mode that did not prepare though nothing it needs is missing (with the
// message of what it raised); when not every table loaded, a note that no
// mode is prepared then instead of the needs. Empty when the tables are
// sound and every mode prepared.
std::vector<std::string> PreparationProblems(const ReferenceCheck& check,
                                             const std::vector<ModePreparation>& modes);
// Its last part: each mode that did not prepare though nothing it needs is
// missing.
std::vector<std::string> UnpreparedModeLines(const ReferenceCheck& check,
                                             const std::vector<ModePreparation>& modes);

// Whether deciphered table text reads as noise, by the test the check puts
// to a table's first row, here over the whole text: it holds control bytes
// (other than tabs and line ends, and zero bytes padding its end), or more
// than a quarter of its bytes lie above the ASCII range. Tables are text,
// nearly all ASCII in any encoding; what a wrong key or a foreign file
// deciphers to is neither.
bool DeciphersToNoise(std::string_view text);

// The line ProblemLines gives first for a wrong key.
inline constexpr std::string_view kWrongKeyProblem =
    "no table deciphers to readable rows: the key is probably wrong";

}  // namespace casemix

#endif  // CASEMIX_PLUGIN_REFERENCE_CHECK_H_
