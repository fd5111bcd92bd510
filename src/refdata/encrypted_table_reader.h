// Reads one enciphered reference table row by row: the file is deciphered
// 4096 bytes at a time in place and split into fields by a small
// comma-separated dialect (quotes toggle and are dropped, no escapes, no
// trimming, a carriage return is an ordinary byte).
//
// The reader owns its file, its expanded key, one chunk buffer and one row
// buffer, all released when it is destroyed; it serves one file for one
// table load. The fields it returns are views into one of those buffers
// and stay valid until the next NextRow (or Open). Not thread-safe: one
// reader belongs to one loader.
//
// The reader never trusts the file. Whatever the bytes (a wrong key, a
// truncated or foreign file), it yields rows or the end of the data, never
// a crash, and its memory stays bounded by the limits below.
//
// Every byte read from the file is hashed (SHA-256) before it is
// deciphered; FinishDigest reads whatever the rows did not need, so the
// digest is always that of the whole file, exactly as it was read.
//
// A file whose length is not a multiple of 8: the last, partial block is
// completed with zero bytes and deciphered as a whole block (the lost
// ciphertext bytes make it meaningless), and only the bytes actually read
// are scanned. Such a file is read, not rejected; its last bytes are
// noise that the loaders see as a row of an unexpected width at worst.
#ifndef CASEMIX_REFDATA_ENCRYPTED_TABLE_READER_H_
#define CASEMIX_REFDATA_ENCRYPTED_TABLE_READER_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "refdata/blowfish.h"
#include "refdata/row_source.h"
#include "refdata/sha256.h"

namespace casemix {

// How rows and fields are delimited.
struct TableDialect {
  bool skip_header = false;  // discard the first line before the first row
  char separator = ',';
  char quote = '"';
};

inline constexpr TableDialect kDefaultDialect{false, ',', '"'};
inline constexpr TableDialect kHeaderDialect{true, ',', '"'};

// Bounds on one row. The real tables have rows of a few hundred bytes and a
// dozen fields; a row beyond these limits can only come from a damaged or
// foreign file (random bytes hold no line feed for megabytes), and reading
// it whole could exhaust memory. Reaching a limit ends the data: the pending
// row is dropped, NextRow returns 0 from then on.
struct ReaderLimits {
  // Bytes of one row, separators and quotes included.
  size_t max_row_bytes = size_t{64} << 20;  // 64 MiB
  // Fields of one row; each costs a view and an offset even when empty.
  size_t max_row_fields = size_t{1} << 20;
};

class EncryptedTableReader : public RowSource {
 public:
  static constexpr size_t kChunkSize = 4096;

  EncryptedTableReader() = default;
  explicit EncryptedTableReader(ReaderLimits limits) : limits_(limits) {}
  EncryptedTableReader(const EncryptedTableReader&) = delete;
  EncryptedTableReader& operator=(const EncryptedTableReader&) = delete;

  // Expands `key`, opens `path` read-only in binary mode and, when the
  // dialect says so, discards the header line (however many chunks it
  // spans). True when the file is open and readable; false, with nothing
  // read, when it is missing, unreadable or a directory. Call once.
  bool Open(const std::string& path, std::string_view key,
            TableDialect dialect);

  // Reads the next row; returns its field count (at least 1), or 0 at the
  // end of the data and on every call after that. At the end of the data a
  // pending row without a closing line feed is returned unless its last
  // field is empty, in which case it is dropped and 0 is returned.
  int32_t NextRow() override;

  const std::vector<std::string_view>& Fields() const override { return fields_; }

  // The line the row last read begins on, counting line feeds from 1 (the
  // header line and line feeds inside quotes included), as the deciphered
  // text shows it; saturates at the largest 32-bit value.
  uint32_t Line() const override;

  const ReaderLimits& limits() const { return limits_; }

  struct FileDigest {
    uint64_t size = 0;   // bytes read from the file
    std::string sha256;  // their SHA-256 in hexadecimal; empty when reading failed
  };
  // Ends the data (NextRow returns 0 from now on, the last fields are gone),
  // reads the rest of the file without deciphering it, and returns the
  // size and digest of every byte read. An empty digest when the file was
  // never opened, or could not be read to its end.
  FileDigest FinishDigest();

 private:
  // Makes unread bytes available: true with position_ < filled_, false when
  // the data has ended. Reads a chunk only when the last one was full and
  // the file is still good.
  bool Refill();
  void ReadChunk();
  void SkipHeader();
  // The next row when it lies whole in the unread part of the chunk, holds
  // no quote and is within the limits: its fields are then views into the
  // chunk itself. 0, with nothing consumed, for any other row.
  int32_t RowInChunk();
  // Any row: its bytes are gathered into the row buffer, across chunks and
  // without its quotes. Also ends the data.
  int32_t CopyRow();
  // Adds `size` bytes to the row being read, growing the row buffer when
  // they do not fit.
  void Append(const uint8_t* bytes, size_t size);
  // Points fields_ at the row buffer, split at field_ends_; returns the
  // field count.
  int32_t FinishRow();
  // Frees the row's memory at once; the data has ended.
  void ReleaseRow();

  ReaderLimits limits_;
  std::optional<Blowfish> cipher_;
  std::optional<Sha256> digest_;
  uint64_t bytes_read_ = 0;
  std::ifstream file_;
  std::array<uint8_t, kChunkSize> buffer_{};
  int32_t position_ = 0;
  int32_t filled_ = 0;
  bool opened_ = false;
  bool ended_ = false;
  // The line the next row begins on, and the one the last row began on.
  uint64_t next_line_ = 1;
  uint64_t row_line_ = 0;
  // The bytes of the row being read, quotes and separators left out; the
  // fields are cut from it only when the row is complete, so it may move
  // as it grows.
  std::unique_ptr<char[]> row_;
  size_t row_capacity_ = 0;
  size_t row_size_ = 0;
  // Where each field but the last ends in row_.
  std::vector<size_t> field_ends_;
  std::vector<std::string_view> fields_;
  TableDialect dialect_;
  // The bytes that end a run of ordinary bytes outside quotes: the quote,
  // the separator and the line feed.
  std::array<bool, 256> stops_{};
};

}  // namespace casemix

#endif  // CASEMIX_REFDATA_ENCRYPTED_TABLE_READER_H_
