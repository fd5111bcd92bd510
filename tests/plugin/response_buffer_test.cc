#include "plugin/response_buffer.h"

#include <string>
#include <string_view>
#include <vector>

#include "plugin/record_writer.h"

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

// Write must leave the buffer as Put of each character does: the same bytes
// stored, the same count, and the same point where the maximum length stops
// the document.
TEST(ResponseBuffer, WriteIsPutOfEachCharacter) {
  struct Case {
    const char* name;
    size_t before;    // characters Put first
    size_t length;    // then Written at once
    size_t capacity;
    uint64_t max_length;
  } cases[] = {
      {"fits", 3, 10, 64, 1000},
      {"crosses the capacity", 5, 10, 8, 1000},
      {"begins past the capacity", 9, 4, 8, 1000},
      {"empty", 2, 0, 8, 1000},
      {"ends at the maximum length", 3, 7, 64, 10},
      {"crosses the maximum length", 3, 10, 64, 10},
      {"at the maximum length already", 10, 1, 64, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text;
    for (size_t i = 0; i < c.before + c.length; ++i) text += static_cast<char>('a' + i % 26);
    const auto run = [&](bool at_once, std::vector<char>& storage, bool& stopped) {
      storage.assign(c.capacity, '#');
      ResponseBuffer buffer(storage.data(), c.capacity, c.max_length);
      stopped = false;
      try {
        for (size_t i = 0; i < c.before; ++i) buffer.Put(text[i]);
        if (at_once) {
          buffer.Write(text.data() + c.before, c.length);
        } else {
          for (size_t i = c.before; i < text.size(); ++i) buffer.Put(text[i]);
        }
      } catch (const DocumentTooLongError&) {
        stopped = true;
      }
      return buffer.count();
    };
    std::vector<char> each, whole;
    bool each_stopped = false, whole_stopped = false;
    EXPECT_EQ(run(true, whole, whole_stopped), run(false, each, each_stopped));
    EXPECT_EQ(whole_stopped, each_stopped);
    EXPECT_EQ(whole, each);
  }
  // Nothing, from no text at all (the data of an empty view).
  char byte = '#';
  ResponseBuffer buffer(&byte, 1);
  buffer.Write(nullptr, 0);
  EXPECT_EQ(buffer.count(), 0u);
  EXPECT_EQ(byte, '#');
}

// The response writer's strings are RapidJSON's to the byte, whatever they
// hold, as keys and as values, in objects and arrays, and when the buffer
// cuts the document.
TEST(JsonWriter, WritesWhatRapidJsonWrites) {
  const std::vector<std::string> texts = {
      "",
      "APC",
      "UZ01Z",
      "a \"quoted\" word",
      "back\\slash",
      "line\nfeed\ttab\rreturn\bback\fform",
      std::string("nul\0inside", 10),
      "\x01\x1f control",
      "delete \x7f",
      "caf\xc3\xa9",
      "not UTF-8 \xff\xfe",
      "/slash/",
      std::string(300, 'x'),
  };
  const auto document = [&texts](auto& writer) {
    writer.StartObject();
    for (const std::string& text : texts) {
      writer.Key(text.data(), static_cast<rapidjson::SizeType>(text.size()));
      writer.String(text.data(), static_cast<rapidjson::SizeType>(text.size()));
    }
    writer.Key("List");
    writer.StartArray();
    for (const std::string& text : texts) writer.String(text);
    writer.String("literal");
    writer.String(std::string_view().data(), 0);
    writer.EndArray();
    writer.EndObject();
  };
  for (size_t capacity : {size_t{8192}, size_t{100}, size_t{1}}) {
    SCOPED_TRACE(capacity);
    std::vector<char> ours(capacity, '#'), theirs(capacity, '#');
    ResponseBuffer our_buffer(ours.data(), capacity);
    ResponseBuffer their_buffer(theirs.data(), capacity);
    JsonWriter our_writer(our_buffer);
    rapidjson::Writer<ResponseBuffer> their_writer(their_buffer);
    document(our_writer);
    document(their_writer);
    our_buffer.Finish();
    their_buffer.Finish();
    EXPECT_TRUE(our_writer.IsComplete());
    EXPECT_EQ(our_buffer.Result(), their_buffer.Result());
    EXPECT_EQ(ours, theirs);
  }
}

}  // namespace
}  // namespace casemix
