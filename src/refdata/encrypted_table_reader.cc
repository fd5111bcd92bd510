#include "refdata/encrypted_table_reader.h"

#include <cstring>
#include <filesystem>
#include <system_error>

namespace casemix {
namespace {

constexpr uint8_t kLineFeed = 0x0A;

}  // namespace

bool EncryptedTableReader::Open(const std::string& path, std::string_view key,
                                TableDialect dialect) {
  cipher_.emplace(key);
  if (file_.is_open()) file_.close();
  file_.clear();
  position_ = 0;
  filled_ = 0;
  opened_ = false;
  ended_ = false;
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
  // A short last block is completed with zeros rather than with whatever the
  // buffer held before, so deciphering never reads stale or unset bytes.
  const size_t whole = ((got - 1) / 8 + 1) * 8;
  std::memset(buffer_.data() + got, 0, whole - got);
  cipher_->Decrypt(buffer_.data(), got);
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
      return;
    }
    position_ = filled_;
  }
}

int32_t EncryptedTableReader::NextRow() {
  if (!opened_ || ended_) {
    fields_.clear();
    return 0;
  }
  // The strings of the row before are emptied and refilled, not destroyed
  // and made again: rows of one table have the same width, so after the
  // first row no field costs an allocation (long ones keep their buffers).
  size_t count = 1;
  if (fields_.empty()) fields_.emplace_back();
  fields_[0].clear();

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
      } else {
        while (p != end && !stops[*p]) ++p;
      }
      if (p != run) {
        fields_[count - 1].append(reinterpret_cast<const char*>(run),
                                  static_cast<size_t>(p - run));
      }
      if (p == end) break;
      const uint8_t byte = *p++;
      if (byte == quote) {
        in_quotes = !in_quotes;
      } else if (byte == separator) {
        if (count >= limits_.max_row_fields) {
          over_limit = true;
          break;
        }
        if (count == fields_.size()) fields_.emplace_back();
        fields_[count++].clear();
      } else {  // a line feed outside quotes
        position_ = static_cast<int32_t>(p - buffer_.data());
        if (row_bytes + static_cast<size_t>(p - begin) - 1 > limits_.max_row_bytes) {
          over_limit = true;
          break;
        }
        fields_.resize(count);
        return static_cast<int32_t>(count);
      }
    }
    row_bytes += static_cast<size_t>(p - begin);
    position_ = static_cast<int32_t>(p - buffer_.data());
    if (row_bytes > limits_.max_row_bytes) over_limit = true;
  }

  ended_ = true;
  if (over_limit) {
    // Give the memory back at once; the loader stops at the 0.
    std::vector<std::string>().swap(fields_);
    return 0;
  }
  if (fields_[count - 1].empty()) {
    fields_.clear();
    return 0;
  }
  fields_.resize(count);
  return static_cast<int32_t>(count);
}

}  // namespace casemix
