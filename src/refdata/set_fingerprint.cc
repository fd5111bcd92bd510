/*
 * Fingerprints a table file by running it through the encrypted reader with the table's own
 * dialect and width test, and folds six such fingerprints, gathered in load order, into one set
 * id.
 */
#include "refdata/set_fingerprint.h"

#include "refdata/encrypted_table_reader.h"
#include "refdata/reference_database.h"
#include "refdata/sha256.h"

namespace casemix {

std::string SetIdOf(const std::vector<TableFingerprint>& tables) {
  if (tables.size() != kTableCount) return std::string();
  std::string lines;
  for (const TableFingerprint& table : tables) {
    // An empty SHA-256 marks a table that was not read whole, so the set gets no id.
    if (table.sha256.empty()) return std::string();
    lines += table.file + " " + std::to_string(table.size) + " " + table.sha256 + "\n";
  }
  return Sha256Hex(lines);
}

void CompleteFingerprint(SetFingerprint& fingerprint) {
  fingerprint.set_id = SetIdOf(fingerprint.tables);
}

bool FingerprintTableFile(TableId table, const std::string& path, std::string_view key,
                          TableFingerprint& out) {
  out = TableFingerprint();
  out.file = std::string(TableFileName(table));
  EncryptedTableReader reader;
  if (!reader.Open(path, key, TableSkipsHeader(table) ? kHeaderDialect : kDefaultDialect)) {
    return false;
  }
  for (;;) {
    const int32_t width = reader.NextRow();
    // The end of the data also stops the loop here: NextRow then gives 0, a width no table
    // accepts.
    if (!TableAcceptsWidth(table, width)) break;
    ++out.rows;
  }
  const EncryptedTableReader::FileDigest digest = reader.FinishDigest();
  out.size = digest.size;
  out.sha256 = digest.sha256;
  return true;
}

}  // namespace casemix
