// The fingerprint of a reference set: for each of the six tables its file
// name, its size, the SHA-256 of its enciphered bytes and the rows the loader
// read from it, and one set id over the six. It says which tables produced
// an answer, and lets a reader of a folder tell the set it was meant to hold
// from a mix of two.
//
// The set id is the SHA-256, in hexadecimal, of six lines, one per table in
// load order, each "<file name> <size in bytes> <SHA-256 in hexadecimal>"
// ended by a line feed; the row counts are not part of it (they depend on the
// key as well as on the bytes), so anyone can compute the id of a folder from
// its files alone.
//
// Plain values; safe to share between threads once built.
#ifndef CASEMIX_REFDATA_SET_FINGERPRINT_H_
#define CASEMIX_REFDATA_SET_FINGERPRINT_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace casemix {

enum class TableId : int;  // reference_database.h

struct TableFingerprint {
  std::string file;    // the table's file name, "Lists.csv.enc"
  uint64_t size = 0;   // bytes of the enciphered file
  std::string sha256;  // of those bytes, 64 hexadecimal digits; empty when not read whole
  uint64_t rows = 0;   // rows of the table's width before the first row of another width

  bool operator==(const TableFingerprint& other) const {
    return file == other.file && size == other.size && sha256 == other.sha256 &&
           rows == other.rows;
  }
};

struct SetFingerprint {
  // The six tables in load order, once a load has begun; empty before.
  std::vector<TableFingerprint> tables;
  // Empty unless all six tables were read whole.
  std::string set_id;

  bool complete() const { return !set_id.empty(); }
};

// The set id of six tables in load order (see above); empty when there are
// not six or one was not read whole.
std::string SetIdOf(const std::vector<TableFingerprint>& tables);

// Sets `fingerprint.set_id` from its tables.
void CompleteFingerprint(SetFingerprint& fingerprint);

// Reads one table file as the loader reads it, without loading it: every
// byte is hashed as it is read, and the rows of the table's width before the
// first row of another width are counted. For tools that fingerprint a
// folder, or files not yet in place (`file` is named as the table, whatever
// `path` is). False, with `out` holding only the file name, when the file
// cannot be opened.
bool FingerprintTableFile(TableId table, const std::string& path, std::string_view key,
                          TableFingerprint& out);

}  // namespace casemix

#endif  // CASEMIX_REFDATA_SET_FINGERPRINT_H_
