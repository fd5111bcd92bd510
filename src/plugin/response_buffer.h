// The bounded writer over a host's output buffer, shared by the response and
// the schema. It is a RapidJSON output stream.
//
// Every character offered is stored while it fits and always counted. Finish
// adds the terminating zero: after the text when it fits, otherwise in the
// last byte of the buffer. So for a document of length L and capacity C the
// result is L + 1 when L < C (whole document and zero), otherwise L (the first
// C - 1 characters and a zero). A capacity of 0 stores nothing.
#ifndef CASEMIX_PLUGIN_RESPONSE_BUFFER_H_
#define CASEMIX_PLUGIN_RESPONSE_BUFFER_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>

namespace casemix {

// The longest document a count can report: a whole document of L characters
// is answered with L + 1, which must stay within the 32-bit result.
inline constexpr uint64_t kMaximumDocumentLength =
    static_cast<uint64_t>(std::numeric_limits<int32_t>::max()) - 1;

// A document grew beyond the buffer's maximum length. Writing stops at once,
// so an answer that could never be counted costs no more than the limit.
class DocumentTooLongError : public std::length_error {
 public:
  explicit DocumentTooLongError(uint64_t max_length)
      : std::length_error("Response too long: more than " + std::to_string(max_length) +
                          " characters") {}
};

class ResponseBuffer {
 public:
  typedef char Ch;  // RapidJSON stream concept

  // A null `buffer` is treated as capacity 0. Offering a character beyond
  // `max_length` throws DocumentTooLongError.
  ResponseBuffer(char* buffer, uint64_t capacity,
                 uint64_t max_length = kMaximumDocumentLength)
      : buffer_(buffer), capacity_(buffer ? capacity : 0), max_length_(max_length) {}

  void Put(char c) {
    if (count_ >= max_length_) throw DocumentTooLongError(max_length_);
    if (count_ < capacity_) buffer_[count_] = c;
    ++count_;
  }
  // The same as Put for each character of `text` in turn, copied at once
  // while the document stays within its maximum length.
  void Write(const char* text, size_t size) {
    if (size == 0) return;  // `text` may be null then
    if (size > max_length_ - count_) {
      for (size_t i = 0; i < size; ++i) Put(text[i]);
      return;
    }
    if (count_ < capacity_) {
      const uint64_t room = capacity_ - count_;
      std::memcpy(buffer_ + count_, text, size < room ? size : static_cast<size_t>(room));
    }
    count_ += size;
  }
  void Flush() {}

  // Adds the terminating zero once the outermost value is closed.
  void Finish() {
    if (capacity_ == 0) return;
    if (count_ < capacity_) {
      buffer_[count_] = '\0';
      ++count_;
    } else {
      buffer_[capacity_ - 1] = '\0';
    }
  }

  uint64_t count() const { return count_; }

  // The count as the host receives it. A count beyond the 32-bit range is
  // reported as the largest 32-bit value, which is never below a capacity
  // that small documents fit in, so a cut document is never mistaken for a
  // whole one.
  int32_t Result() const {
    constexpr uint64_t kMax = static_cast<uint64_t>(std::numeric_limits<int32_t>::max());
    return static_cast<int32_t>(count_ > kMax ? kMax : count_);
  }

  // Forget everything written so far (used to replace a document that could
  // not be completed).
  void Rewind() { count_ = 0; }

 private:
  char* buffer_;
  uint64_t capacity_;
  uint64_t max_length_;
  uint64_t count_ = 0;
};

}  // namespace casemix

#endif  // CASEMIX_PLUGIN_RESPONSE_BUFFER_H_
