/*
 * Turns folders of plain CSV parts into one folder of enciphered tables and a fingerprint.json.
 * BuildTableFolder drives it: JoinTableParts gathers each table's parts, CheckTablePart vets them,
 * and the joined texts stay in memory until all are known to be sound. Only then is the
 * destination created and locked, stale temporaries removed, each table enciphered into a
 * temporary file and fingerprinted from it, and the files renamed into place. Messages collect in
 * one shared `errors` vector, so a run can report faults from many sources at once.
 */
#include "table_sources.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <system_error>

#include <unistd.h>

#include <cerrno>

#include "batch/durable_file.h"
#include "batch/fault_point.h"
#include "batch/fingerprint_check.h"
#include "batch/output_lock.h"
#include "file_bytes.h"
#include "plugin/fingerprint_document.h"
#include "refdata/set_fingerprint.h"
#include "table_cipher.h"

namespace casemix::tool {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kPartExtension = ".csv";
constexpr char kBuildLockFile[] = ".casemix.lock";

// "NAME.<16 hexadecimal digits>.partial" of a table or of fingerprint.json:
// the temporary files of a build that was killed.
void RemoveStaleTemporaries(const std::string& destination) {
  std::vector<std::string> names{batch::kFingerprintFile};
  for (size_t i = 0; i < kTableCount; ++i) {
    names.emplace_back(TableFileName(static_cast<TableId>(i)));
  }
  std::error_code code;
  // Best effort: a listing or removal error only leaves files behind and does not stop the build.
  for (fs::directory_iterator it(destination, code), end; !code && it != end; it.increment(code)) {
    const std::string file = it->path().filename().string();
    for (const std::string& name : names) {
      const size_t id_length = 16;
      const std::string_view suffix = batch::kPartialSuffix;
      // The length test comes first so that the offsets below stay within the name. For
      // fingerprint.json with a .partial suffix it demands 16 + 1 + 16 + 8 = 41 characters, so a
      // longer or shorter name is left alone.
      if (file.size() != name.size() + 1 + id_length + suffix.size() ||
          file.compare(0, name.size() + 1, name + ".") != 0 ||
          file.compare(file.size() - suffix.size(), suffix.size(), suffix) != 0) {
        continue;
      }
      const std::string id = file.substr(name.size() + 1, id_length);
      if (id.find_first_not_of("0123456789abcdef") != std::string::npos) continue;
      std::error_code ignored;
      fs::remove(it->path(), ignored);
    }
  }
}

}  // namespace

bool CheckTablePart(const TableLayout& layout, std::string_view part_name, std::string_view text,
                    std::vector<std::string>& errors) {
  // Remembering the earlier count lets the result cover this part alone, as `errors` may already
  // hold messages about others.
  const size_t errors_before = errors.size();
  auto error_at = [&](size_t line, const std::string& what) {
    errors.push_back(std::string(part_name) + ":" + std::to_string(line) + ": " + what);
  };
  size_t line = 1;
  size_t row_line = 1;  // where the current row began (quotes may span lines)
  bool in_quotes = false;
  int32_t fields = 1;
  bool line_empty = true;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r') {
      error_at(line, "carriage return (save the file with line feeds only)");
      // Stops at the first one, so a file with CRLF line ends gives one such message instead of
      // one per row.
      return false;
    }
    if (c == layout.dialect.quote) {
      // A doubled quote inside a quoted field toggles twice and leaves the state as it was, so it
      // needs no case of its own.
      in_quotes = !in_quotes;
      line_empty = false;
    } else if (c == '\n') {
      if (in_quotes) {
        ++line;
        continue;
      }
      if (line_empty && fields == 1) {
        error_at(line, "blank line (it would end the table here)");
      } else if (!layout.AcceptsWidth(fields)) {
        error_at(row_line, std::to_string(fields) + " fields, the table takes " +
                               (layout.at_least ? "at least " : "") +
                               std::to_string(layout.width));
      }
      ++line;
      row_line = line;
      fields = 1;
      line_empty = true;
    } else {
      // Counting separators from 1 gives the number of fields: with commas and double quotes,
      // a,b,c ends at 3 and a,"b,c" at 2.
      if (c == layout.dialect.separator && !in_quotes) ++fields;
      line_empty = false;
    }
  }
  if (in_quotes) {
    error_at(row_line, "quoted field not closed before the end of the part");
  } else if (!line_empty || fields > 1) {
    // The last row has no line feed yet; the joiner adds one.
    if (!layout.AcceptsWidth(fields)) {
      error_at(row_line, std::to_string(fields) + " fields, the table takes " +
                             (layout.at_least ? "at least " : "") + std::to_string(layout.width));
    }
  }
  return errors.size() == errors_before;
}

bool JoinTableParts(const TableLayout& layout, const std::string& source_folder,
                    std::string& text, std::vector<std::string>& errors) {
  text.clear();
  std::error_code code;
  if (!fs::is_directory(source_folder, code)) {
    errors.push_back("\"" + source_folder + "\": no such folder (table " +
                     std::string(layout.name) + ")");
    return false;
  }
  std::vector<fs::path> parts;
  for (fs::directory_iterator it(source_folder, code), end; !code && it != end;
       it.increment(code)) {
    const fs::path& path = it->path();
    const std::string file_name = path.filename().string();
    if (file_name.size() > kPartExtension.size() && path.extension() == kPartExtension &&
        file_name[0] != '.' && it->is_regular_file(code)) {
      parts.push_back(path);
    }
  }
  if (code) {
    errors.push_back("\"" + source_folder + "\": cannot list the folder: " + code.message());
    return false;
  }
  // Byte order of the file names, so the joined text never depends on the
  // order the file system lists them in.
  std::sort(parts.begin(), parts.end(), [](const fs::path& a, const fs::path& b) {
    return a.filename().string() < b.filename().string();
  });
  // A folder without parts still counts as sound: its table is then this header alone, or an empty
  // text for a dialect without one.
  if (layout.dialect.skip_header) {
    text.append(layout.header);
    text.push_back('\n');
  }
  bool sound = true;
  // A bad part is skipped but the loop goes on, so that faults in later parts are reported in the
  // same run.
  for (const fs::path& part : parts) {
    std::string bytes;
    std::string error;
    const std::string part_name = std::string(layout.name) + "/" + part.filename().string();
    if (!ReadAllBytes(part.string(), bytes, error)) {
      errors.push_back(error);
      sound = false;
      continue;
    }
    if (!CheckTablePart(layout, part_name, bytes, errors)) {
      sound = false;
      continue;
    }
    // An empty part adds nothing, and back() below needs a text that is not empty.
    if (bytes.empty()) continue;
    text += bytes;
    // Without this, a part ending in 1,2 followed by one starting with 3,4 would fuse into the row
    // 1,23,4.
    if (text.back() != '\n') text.push_back('\n');
  }
  return sound;
}

bool BuildTableFolder(const std::string& source_root, const std::string& destination,
                      std::string_view key, std::vector<std::string>& errors) {
  std::array<std::string, kTableCount> texts;
  bool sound = true;
  for (const TableLayout& layout : TableLayouts()) {
    const std::string folder = (fs::path(source_root) / std::string(layout.name)).string();
    // The call stands left of && so that it runs even after an earlier table has failed.
    sound = JoinTableParts(layout, folder, texts[static_cast<size_t>(layout.table)], errors) &&
            sound;
  }
  if (!sound) return false;
  std::error_code code;
  fs::create_directories(destination, code);
  if (code) {
    errors.push_back("cannot create \"" + destination + "\": " + code.message());
    return false;
  }

  // One build into a folder at a time; what a killed one left is removed.
  batch::OutputLock lock;
  std::string held_by;
  std::string lock_error;
  const std::string lock_path = (fs::path(destination) / kBuildLockFile).string();
  if (!lock.Acquire(lock_path, batch::DescribeThisRun("casemix tables build-folder", ""), held_by,
                    lock_error)) {
    errors.push_back(!lock_error.empty()
                         ? lock_error
                         : "\"" + destination + "\" is being built by another run (" + held_by + ")");
    return false;
  }
  // Must come after the lock is held, or it could delete the temporaries of a build still running.
  RemoveStaleTemporaries(destination);

  // Every table goes to a temporary file beside its place first, flushed to
  // disk and fingerprinted from there; nothing in the folder changes until
  // all six are written.
  const std::string run = batch::UniqueId();
  std::array<std::string, kTableCount> paths;
  std::array<std::string, kTableCount> temporaries;
  const auto remove_temporaries = [&temporaries] {
    for (const std::string& temporary : temporaries) {
      if (!temporary.empty()) unlink(temporary.c_str());
    }
  };
  SetFingerprint fingerprint;
  fingerprint.tables.resize(kTableCount);
  for (const TableLayout& layout : TableLayouts()) {
    const auto index = static_cast<size_t>(layout.table);
    paths[index] = (fs::path(destination) / std::string(TableFileName(layout.table))).string();
    temporaries[index] = batch::TemporaryName(paths[index], run);
    const std::string bytes = EncipherTable(texts[index], key);
    std::string error;
    const int fd = batch::CreateExclusively(temporaries[index], error);
    bool written = fd >= 0;
    if (written && !batch::WriteFully(fd, bytes.data(), bytes.size())) {
      error = "cannot write \"" + temporaries[index] + "\"" + batch::SystemReason(errno);
      close(fd);
      written = false;
    } else if (written) {
      written = batch::SyncAndClose(fd, temporaries[index], error);
    }
    if (!written) {
      // The name is dropped because this run did not create that file, so the cleanup must not
      // unlink it. Entries for later tables are still empty and are skipped too.
      if (fd < 0) temporaries[index].clear();
      errors.push_back(error);
      remove_temporaries();
      return false;
    }
    batch::FaultPoint("table written");
    if (!FingerprintTableFile(layout.table, temporaries[index], key, fingerprint.tables[index])) {
      errors.push_back("cannot read back \"" + temporaries[index] + "\"");
      remove_temporaries();
      return false;
    }
  }
  // Needs the entries of all tables, so it runs after the loop.
  CompleteFingerprint(fingerprint);

  // Renamed into place one by one: a host that prepares meanwhile loads a
  // mix of two sets, which the folder's fingerprint.json (still the earlier
  // set's) makes casemix group and the Python package refuse. The new
  // fingerprint.json goes in last.
  for (size_t i = 0; i < kTableCount; ++i) {
    std::string error;
    if (!batch::RenameFile(temporaries[i], paths[i], error)) {
      errors.push_back(error);
      if (i > 0) {
        errors.push_back("the folder now holds " + std::to_string(i) +
                         " new tables beside older ones; its fingerprint.json still names the "
                         "earlier set, so the folder is refused until a build succeeds");
      }
      // Tables before i are already in place and stay there; only the rest are still temporaries.
      // If the third rename fails, i is 2, two new tables remain and temporaries 2 to 5 are
      // removed.
      for (size_t j = i; j < kTableCount; ++j) unlink(temporaries[j].c_str());
      return false;
    }
    batch::FaultPoint("table renamed");
  }
  std::string error;
  // fingerprint.json is written only once SyncFolder has succeeded. If either step fails, the
  // tables are already the new ones and are not rolled back.
  if (!batch::SyncFolder(destination, error) ||
      !batch::WriteFileDurably((fs::path(destination) / batch::kFingerprintFile).string(),
                               FingerprintJson(fingerprint, true), error)) {
    errors.push_back(error);
    return false;
  }
  return true;
}

}  // namespace casemix::tool
