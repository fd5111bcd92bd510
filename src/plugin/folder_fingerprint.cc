/*
 * Decides whether the tables loaded from a folder are the set its fingerprint file names. An
 * absent file passes; one that cannot be read or parsed fails, as does an incomplete loaded
 * fingerprint. With equal set ids only the row counts are left to compare; otherwise each table's
 * size and digest are compared to name the ones that differ. Findings are appended to `problems`,
 * whose earlier lines stay.
 */
#include "plugin/folder_fingerprint.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

#include "plugin/fingerprint_document.h"

namespace casemix {
namespace {

// For messages only; comparisons use the whole digest.
std::string Short(const std::string& digest) { return digest.substr(0, 12); }

std::string SystemReason(int error_number) {
  return error_number != 0 ? std::string(": ") + std::strerror(error_number) : std::string();
}

}  // namespace

bool CheckFolderFingerprint(const std::string& folder, const SetFingerprint& loaded,
                            std::vector<std::string>& problems) {
  // "/data" and "/data/" give the same path; an empty folder gives the bare file name, relative to
  // the working directory.
  const std::string path =
      (folder.empty() || folder.back() == '/' ? folder : folder + "/") + kFingerprintFile;
  struct stat info {};
  // Only a missing file skips the check. Another stat failure, such as a denied directory, goes on
  // to the open below so that it is reported.
  if (stat(path.c_str(), &info) != 0 && errno == ENOENT) return true;
  std::ifstream in(path, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A failed open sets failbit and leaves `text` empty; testing it here reports an unreadable file
  // instead of a damaged one.
  if (!in.good() && !in.eof()) {
    problems.push_back(std::string(kFingerprintFile) + ": cannot be read" + SystemReason(errno));
    return false;
  }
  SetFingerprint expected;
  std::string error;
  if (!ParseFingerprintJson(text, expected, error)) {
    problems.push_back(std::string(kFingerprintFile) + " is damaged: " + error);
    return false;
  }
  // Must precede the loops below, which pair loaded and expected tables by index.
  if (!loaded.complete()) {
    problems.push_back("the tables were not all read whole, so they cannot be compared with " +
                       std::string(kFingerprintFile));
    return false;
  }
  if (loaded.set_id == expected.set_id) {
    bool sound = true;
    for (size_t i = 0; i < loaded.tables.size(); ++i) {
      // No early return, so every table with a different count gets its own line.
      if (loaded.tables[i].rows == expected.tables[i].rows) continue;
      problems.push_back(loaded.tables[i].file + ": " + std::to_string(loaded.tables[i].rows) +
                         " rows read where " + kFingerprintFile + " says " +
                         std::to_string(expected.tables[i].rows) +
                         " from the same bytes: is the table key the one the set was built with?");
      sound = false;
    }
    return sound;
  }
  size_t differing = 0;
  for (size_t i = 0; i < loaded.tables.size(); ++i) {
    const TableFingerprint& found = loaded.tables[i];
    const TableFingerprint& wanted = expected.tables[i];
    // Rows are left out here: once the bytes differ, the counts say nothing more.
    if (found.size == wanted.size && found.sha256 == wanted.sha256) continue;
    ++differing;
    problems.push_back(found.file + " is not the table " + kFingerprintFile + " names (" +
                       std::to_string(found.size) + " bytes, SHA-256 " + Short(found.sha256) +
                       "...; it names " + std::to_string(wanted.size) + " bytes, SHA-256 " +
                       Short(wanted.sha256) + "...)");
  }
  // Closes the list after the per-table lines: two differing tables add three lines in all.
  problems.push_back("the folder holds " +
                     (differing == 1 ? std::string("a table") : std::to_string(differing) + " tables") +
                     " of another set than its " + kFingerprintFile + " (set " +
                     Short(expected.set_id) +
                     "...): it is being written or copied, or a table was changed; refused "
                     "rather than grouped as a mix");
  return false;
}

}  // namespace casemix
