/*
 * Checks that characters put one at a time into a fixed-size buffer are counted in full even when
 * they do not fit, and that the stored part ends with a zero. Text goes in through Put, Finish
 * closes it, and Result is read after that. The fill byte '#' shows which bytes stayed untouched.
 */
#include "plugin/response_buffer.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace casemix {
namespace {

// Writes `text` through a buffer of `capacity` bytes (pre-filled with '#').
struct Written {
  int32_t result;
  std::string stored;  // the bytes of the buffer
};

Written WriteThrough(const std::string& text, size_t capacity) {
  std::vector<char> storage(capacity, '#');
  ResponseBuffer buffer(capacity ? storage.data() : nullptr, capacity);
  for (char c : text) buffer.Put(c);
  buffer.Finish();
  return {buffer.Result(), std::string(storage.begin(), storage.end())};
}

TEST(ResponseBuffer, CountsAndTerminates) {
  struct Case {
    const char* name;
    size_t length;
    size_t capacity;
    // The length plus one when text and zero both fit, else the length alone: 255 characters in
    // 256 bytes give 255 + 1 = 256, while 256 characters also give 256, with the last one dropped
    // for the zero.
    int32_t result;
    size_t kept;  // characters of the text kept before the zero
  } cases[] = {
      {"fits with room", 10, 20, 11, 10},
      {"fits exactly with its zero", 255, 256, 256, 255},
      {"one too long", 256, 256, 256, 255},
      {"cut", 300, 256, 300, 255},
      {"capacity one", 5, 1, 5, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text(c.length, 'x');
    const Written w = WriteThrough(text, c.capacity);
    EXPECT_EQ(w.result, c.result);
    EXPECT_EQ(w.stored.substr(0, c.kept), text.substr(0, c.kept));
    EXPECT_EQ(w.stored[c.kept], '\0');
  }
}

TEST(ResponseBuffer, CapacityZeroStoresNothing) {
  char byte = '#';
  ResponseBuffer buffer(&byte, 0);
  for (char c : std::string("{}")) buffer.Put(c);
  buffer.Finish();
  EXPECT_EQ(buffer.Result(), 2);
  EXPECT_EQ(byte, '#');
}

TEST(ResponseBuffer, NullBufferIsCapacityZero) {
  ResponseBuffer buffer(nullptr, 1000);
  buffer.Put('{');
  buffer.Put('}');
  buffer.Finish();
  EXPECT_EQ(buffer.Result(), 2);
}

}  // namespace
}  // namespace casemix
