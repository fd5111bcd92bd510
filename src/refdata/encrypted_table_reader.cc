#include "refdata/encrypted_table_reader.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <system_error>
#include <utility>

namespace casemix {
namespace {

constexpr uint8_t kLineFeed = 0x0A;

}  // namespace

bool EncryptedTableReader::Open(const std::string& path, std::string_view key,
                                TableDialect dialect) {
  cipher_.emplace(key);
  digest_.emplace();
  bytes_read_ = 0;
  if (file_.is_open()) file_.close();
  file_.clear();
  position_ = 0;
  filled_ = 0;
  opened_ = false;
  ended_ = false;
  next_line_ = 1;
  row_line_ = 0;
  row_size_ = 0;
  field_ends_.clear();
  fields_.clear();
  dialect_ = dialect;
  stops_.fill(false);
  stops_[static_cast<uint8_t>(dialect.quote)] = true;
  stops_[static_cast<uint8_t>(dialect.separator)] = true;
  stops_[kLineFeed] = true;

  file_.open(path, std::ios::in | std::ios::binary);
  if (!file_.is_open()) return false;
  // A directory opens like a file here but can never be read.
  std::error_code error;
  if (std::filesystem::is_directory(path, error)) {
    file_.close();
    return false;
  }
  opened_ = true;
  if (dialect_.skip_header) SkipHeader();
  return true;
}

void EncryptedTableReader::ReadChunk() {
  file_.read(reinterpret_cast<char*>(buffer_.data()),
             static_cast<std::streamsize>(buffer_.size()));
  const auto got = static_cast<size_t>(file_.gcount());
  filled_ = static_cast<int32_t>(got);
  position_ = 0;
  if (got == 0) return;
  digest_->Update(buffer_.data(), got);
  bytes_read_ += got;
  // A short last block is completed with zeros rather than with whatever the
  // buffer held before, so deciphering never reads stale or unset bytes.
  const size_t whole = ((got - 1) / 8 + 1) * 8;
  std::memset(buffer_.data() + got, 0, whole - got);
  cipher_->Decrypt(buffer_.data(), got);
}

EncryptedTableReader::FileDigest EncryptedTableReader::FinishDigest() {
  FileDigest result;
  if (!opened_) return result;
  ended_ = true;
  fields_.clear();
  std::array<char, kChunkSize> rest;
  while (file_.good()) {
    file_.read(rest.data(), static_cast<std::streamsize>(rest.size()));
    const auto got = static_cast<size_t>(file_.gcount());
    digest_->Update(rest.data(), got);
    bytes_read_ += got;
  }
  result.size = bytes_read_;
  // A stream that ended by a read error rather than at the end of the file
  // has not been hashed whole.
  if (!file_.bad()) result.sha256 = digest_->FinishHex();
  return result;
}

bool EncryptedTableReader::Refill() {
  if (position_ < filled_) return true;
  // A short read leaves the stream at its end, so the next test fails; a
  // full one lets the row continue into the next chunk.
  if (!opened_ || !file_.good()) return false;
  ReadChunk();
  return position_ < filled_;
}

void EncryptedTableReader::SkipHeader() {
  while (Refill()) {
    const uint8_t* begin = buffer_.data() + position_;
    const size_t available = static_cast<size_t>(filled_ - position_);
    const void* line_feed = std::memchr(begin, kLineFeed, available);
    if (line_feed != nullptr) {
      position_ += static_cast<int32_t>(static_cast<const uint8_t*>(line_feed) - begin) + 1;
      ++next_line_;
      return;
    }
    position_ = filled_;
  }
}

void EncryptedTableReader::Append(const uint8_t* bytes, size_t size) {
  if (size > row_capacity_ - row_size_) {
    // Doubling keeps a long row's cost linear; the row limit bounds it.
    size_t capacity = row_capacity_ == 0 ? size_t{256} : row_capacity_ * 2;
    if (capacity < row_size_ + size) capacity = row_size_ + size;
    std::unique_ptr<char[]> grown(new char[capacity]);
    if (row_size_ != 0) std::memcpy(grown.get(), row_.get(), row_size_);
    row_ = std::move(grown);
    row_capacity_ = capacity;
  }
  std::memcpy(row_.get() + row_size_, bytes, size);
  row_size_ += size;
}

int32_t EncryptedTableReader::FinishRow() {
  const size_t count = field_ends_.size() + 1;
  fields_.resize(count);
  const char* const row = row_.get();
  size_t begin = 0;
  for (size_t i = 0; i + 1 < count; ++i) {
    fields_[i] = std::string_view(row + begin, field_ends_[i] - begin);
    begin = field_ends_[i];
  }
  fields_[count - 1] = std::string_view(row + begin, row_size_ - begin);
  return static_cast<int32_t>(count);
}

void EncryptedTableReader::ReleaseRow() {
  std::vector<std::string_view>().swap(fields_);
  std::vector<size_t>().swap(field_ends_);
  row_.reset();
  row_capacity_ = 0;
  row_size_ = 0;
}

uint32_t EncryptedTableReader::Line() const {
  return static_cast<uint32_t>(
      std::min<uint64_t>(row_line_, std::numeric_limits<uint32_t>::max()));
}

int32_t EncryptedTableReader::NextRow() {
  if (!opened_ || ended_) {
    fields_.clear();
    return 0;
  }
  // Most rows lie whole in one chunk and hold no quote; they are served
  // without a copy, as views into the chunk, which is refilled no sooner
  // than the next call. The others take the long way.
  if (Refill()) {
    const int32_t count = RowInChunk();
    if (count != 0) return count;
  }
  return CopyRow();
}

int32_t EncryptedTableReader::RowInChunk() {
  const auto separator = static_cast<uint8_t>(dialect_.separator);
  const bool* const stops = stops_.data();
  const uint8_t* const begin = buffer_.data() + position_;
  const uint8_t* const end = buffer_.data() + filled_;
  const uint8_t* p = begin;
  const uint8_t* field = begin;
  size_t count = 0;
  for (;;) {
    while (p != end && !stops[*p]) ++p;
    if (p == end) return 0;
    const uint8_t byte = *p;
    if (byte == separator) {
      if (count + 1 >= limits_.max_row_fields) return 0;
    } else if (byte != kLineFeed ||
               static_cast<size_t>(p - begin) > limits_.max_row_bytes) {
      return 0;  // a quote, or a row over the byte limit
    }
    if (count == fields_.size()) fields_.emplace_back();
    fields_[count++] = std::string_view(reinterpret_cast<const char*>(field),
                                        static_cast<size_t>(p - field));
    ++p;
    field = p;
    if (byte == kLineFeed) break;
  }
  position_ = static_cast<int32_t>(p - buffer_.data());
  fields_.resize(count);
  // A row without quotes holds no line feed but the one that ends it.
  row_line_ = next_line_++;
  return static_cast<int32_t>(count);
}

int32_t EncryptedTableReader::CopyRow() {
  // The row's bytes go into one buffer and only the ends of its fields are
  // noted on the way; the buffer and the lists keep their memory from row
  // to row, so after the first rows no row costs an allocation.
  row_size_ = 0;
  field_ends_.clear();
  row_line_ = next_line_;

  const auto quote = static_cast<uint8_t>(dialect_.quote);
  const auto separator = static_cast<uint8_t>(dialect_.separator);
  const bool* const stops = stops_.data();
  bool in_quotes = false;
  size_t row_bytes = 0;
  bool over_limit = false;

  while (!over_limit && Refill()) {
    const uint8_t* const begin = buffer_.data() + position_;
    const uint8_t* const end = buffer_.data() + filled_;
    const uint8_t* p = begin;
    while (p != end) {
      // Ordinary bytes come in runs; append each run at once.
      const uint8_t* run = p;
      if (in_quotes) {
        const void* closing = std::memchr(p, quote, static_cast<size_t>(end - p));
        p = closing != nullptr ? static_cast<const uint8_t*>(closing) : end;
        // A line feed inside quotes belongs to the field and starts a line
        // of the text.
        next_line_ += static_cast<uint64_t>(std::count(run, p, kLineFeed));
      } else {
        while (p != end && !stops[*p]) ++p;
      }
      if (p != run) Append(run, static_cast<size_t>(p - run));
      if (p == end) break;
      const uint8_t byte = *p++;
      if (byte == quote) {
        in_quotes = !in_quotes;
      } else if (byte == separator) {
        if (field_ends_.size() + 1 >= limits_.max_row_fields) {
          over_limit = true;
          break;
        }
        field_ends_.push_back(row_size_);
      } else {  // a line feed outside quotes
        ++next_line_;
        position_ = static_cast<int32_t>(p - buffer_.data());
        if (row_bytes + static_cast<size_t>(p - begin) - 1 > limits_.max_row_bytes) {
          over_limit = true;
          break;
        }
        return FinishRow();
      }
    }
    row_bytes += static_cast<size_t>(p - begin);
    position_ = static_cast<int32_t>(p - buffer_.data());
    if (row_bytes > limits_.max_row_bytes) over_limit = true;
  }

  ended_ = true;
  if (over_limit) {
    // Give the memory back at once; the loader stops at the 0.
    ReleaseRow();
    return 0;
  }
  const size_t last_begin = field_ends_.empty() ? 0 : field_ends_.back();
  if (row_size_ == last_begin) {
    fields_.clear();
    return 0;
  }
  return FinishRow();
}

}  // namespace casemix
