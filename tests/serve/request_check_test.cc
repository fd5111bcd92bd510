// The service's own reading of requests and settings: UTF-8, the mode a
// request names, why an unusable request cannot be used, the key
// comparison and the listen address.
#include "serve/request_check.h"

#include <string>

#include <gtest/gtest.h>

#include "serve/service.h"

namespace casemix::serve {
namespace {

// Valid texts cover sequences of one to four bytes up to the last code point. Among the invalid
// ones, C0 AF and E0 80 AF both spell U+002F, which must take one byte, ED A0 80 would be U+D800,
// and F4 90 80 80 would be U+110000.
TEST(RequestCheckTest, Utf8) {
  const struct {
    std::string text;
    bool valid;
  } cases[] = {
      {"", true},
      {"plain ASCII", true},
      {"caf\xC3\xA9", true},                 // U+00E9
      {"\xE2\x82\xAC", true},                // U+20AC
      {"\xF0\x9F\x98\x80", true},            // U+1F600
      {"\xF4\x8F\xBF\xBF", true},            // U+10FFFF
      {"\xC3", false},                       // cut short
      {"\xC0\xAF", false},                   // overlong
      {"\xE0\x80\xAF", false},               // overlong
      {"\xED\xA0\x80", false},               // a surrogate
      {"\xF4\x90\x80\x80", false},           // beyond U+10FFFF
      {"\xFF", false},
      {"\x80", false},                       // a lone continuation byte
      {"ok\xE2\x82", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(IsUtf8(c.text), c.valid);
  }
}

// A Group inside Spell is skipped, and of two at the root the first wins. A value that is not a
// string, a root that is not an object and text that is not JSON all give an empty result rather
// than an error.
TEST(RequestCheckTest, FindGroupReadsOnlyTheRootsFirstGroupString) {
  const struct {
    const char* text;
    const char* group;
  } cases[] = {
      {R"({"Group":"APC","Spell":{}})", "APC"},
      {R"({"Spell":{"Group":"X"},"Group":"EM"})", "EM"},
      {R"({"Group":"EM","Group":"APC"})", "EM"},
      {R"({"Group":7})", ""},
      {R"({"Group":{"a":"b"}})", ""},
      {R"(["Group","APC"])", ""},
      {R"({"Spell":{}})", ""},
      {"not json", ""},
      {R"({"Group":"NRD" trailing)", "NRD"},  // read up to the member only
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(FindGroup(c.text), c.group);
  }
}

TEST(RequestCheckTest, JsonStringEscapesEverythingOutsidePrintableAscii) {
  EXPECT_EQ(JsonString("a\"b\\c"), R"("a\"b\\c")");
  EXPECT_EQ(JsonString(std::string("\n\x01\xFF", 3)), R"("\u000a\u0001\u00ff")");
  // The comparison is on the whole text, so member order and spacing count too.
  EXPECT_EQ(ProblemDocument(400, "Bad Request", "why", "/v1/group"),
            R"({"type":"about:blank","title":"Bad Request","status":400,"detail":"why","instance":"/v1/group"})");
}

TEST(ServiceTest, KeysCompareWholly) {
  EXPECT_TRUE(ConstantTimeEquals("secret", "secret"));
  EXPECT_FALSE(ConstantTimeEquals("secret", "secreT"));
  EXPECT_FALSE(ConstantTimeEquals("secret", "secret2"));
  EXPECT_FALSE(ConstantTimeEquals("secret", "secre"));
  EXPECT_FALSE(ConstantTimeEquals("secret", ""));
  // The explicit length keeps the NUL inside the string. A comparison that stopped at the NUL
  // would call these two equal.
  EXPECT_FALSE(ConstantTimeEquals("secret", std::string("secret\0", 7)));
}

TEST(ServiceTest, ListenAddresses) {
  // A bare port means loopback, brackets are removed from an IPv6 address, and a host name is
  // refused. 65536 is one above the largest port and would wrap to 0 in a uint16_t, so it must be
  // rejected before narrowing.
  const struct {
    const char* text;
    bool valid;
    const char* address;
    uint16_t port;
  } cases[] = {
      {"127.0.0.1:8080", true, "127.0.0.1", 8080},
      {"0.0.0.0:0", true, "0.0.0.0", 0},
      {"[::1]:9000", true, "::1", 9000},
      {"9000", true, "127.0.0.1", 9000},
      {"localhost:80", false, "", 0},
      {"127.0.0.1:65536", false, "", 0},
      {"127.0.0.1:", false, "", 0},
      {"[::1]9000", false, "", 0},
      {"127.0.0.1:80x", false, "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Fresh options per case keep an address or port parsed earlier from satisfying a later check.
    ServiceOptions options;
    std::string error;
    EXPECT_EQ(ParseListen(c.text, options, error), c.valid) << error;
    if (c.valid) {
      EXPECT_EQ(options.address, c.address);
      EXPECT_EQ(options.port, c.port);
    } else {
      // The message must name the option, so that the user can tell which setting was refused.
      EXPECT_NE(error.find("--listen"), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace casemix::serve
