// The limits of one request: its length, its episodes and its answer's
// length. Beyond each, a well-formed answer with one "PLUGIN" error naming
// the limit; at each, the request is grouped as usual.
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/fake_mode.h"
#include "plugin/request_handler.h"
#include "plugin/response_buffer.h"

namespace casemix {
namespace {

// Builds the whole expected text of a limit error. The episode list is empty even when the request
// had episodes. The message is inserted without JSON escaping, so it must not hold quotes or
// backslashes.
std::string FailureAnswer(const std::string& message) {
  return R"({"Success":false,"Errors":[{"Field":"PLUGIN","Message":")" + message +
         R"(","Value":"","Index":"","Section":"episode"}],"Episodes":[]})";
}

class LimitsTest : public ::testing::Test {
 protected:
  // Registers a fake mode under "EM", the group the requests name. It gives each episode the same
  // code, so the length of an answer depends only on the request. The registry is handed a pointer
  // to mode_, which is declared first and so outlives it.
  LimitsTest() : mode_("EM", "Emergency Medicine (EM)", 1, false) {
    mode_.fields().output_episode = {"HRG"};
    mode_.OnProcess([](SpellRecord& spell) {
      for (EpisodeRecord& episode : spell.episodes) {
        episode.SetItem("HRG", "VB09Z");
        episode.success = true;
      }
      spell.success = true;
      return true;
    });
    registry_.Register(&mode_);
  }

  // Sends one request with the given limits and a buffer of `capacity` bytes. A count of 0 means
  // nothing was written, so the filler is not read as text and the result is empty.
  std::string Ask(const std::string& request, const RequestLimits& limits,
                  int32_t* count = nullptr, uint64_t capacity = 1 << 16) {
    std::vector<char> buffer(capacity, '#');
    const int32_t result = HandleRequest(registry_, request.c_str(), buffer.data(), capacity, limits);
    if (count != nullptr) *count = result;
    return result == 0 ? std::string() : std::string(buffer.data());
  }

  test::FakeMode mode_;
  ModeRegistry registry_;
};

// Makes a request of empty episodes: 2 gives "[{},{}]". `extra` goes after the spell, inside the
// outer object, so it has to start with a comma.
std::string EpisodesRequest(size_t episodes, const std::string& extra = "") {
  std::string request = R"({"Group":"EM","Spell":{"Id":"s","Episodes":[)";
  for (size_t i = 0; i < episodes; ++i) request += (i ? ",{}" : "{}");
  return request + "]}" + extra + "}";
}

TEST_F(LimitsTest, DefaultsFitTheThirtyTwoBitCount) {
  // A whole answer of L characters is counted L + 1.
  EXPECT_EQ(kMaximumDocumentLength + 1,
            static_cast<uint64_t>(std::numeric_limits<int32_t>::max()));
  const RequestLimits defaults;
  EXPECT_EQ(defaults.max_response_length, kMaximumDocumentLength);
  // 16 times 1048576 is 16777216, the number the error text of the default limit shows.
  EXPECT_EQ(defaults.max_request_length, uint64_t{16} << 20);
  EXPECT_EQ(defaults.max_episodes, 10000u);
}

TEST_F(LimitsTest, EachLimitAnswersWithItsError) {
  // The limits below are computed from this string's size, so they stay exactly at the edge if the
  // text changes.
  const std::string two_episodes = EpisodesRequest(2);  // 55 characters
  struct Case {
    const char* name;
    std::string request;
    RequestLimits limits;
    std::string expected;
  };
  const std::string grouped =
      R"({"Success":true,"Id":"s","Episodes":[{"Success":true,"HRG":"VB09Z"},{"Success":true,"HRG":"VB09Z"}]})";
  // The limits stand in the order request length, episodes, answer length. Each case tightens one
  // and leaves the others loose, so only the limit under test can produce the error. With two
  // lists of one episode each, the total of 2 passes a limit of 1.
  const Case cases[] = {
      {"request at its limit", two_episodes, {two_episodes.size(), 10, 1000}, grouped},
      {"request one past its limit", two_episodes, {two_episodes.size() - 1, 10, 1000},
       FailureAnswer("Request too long: more than " + std::to_string(two_episodes.size() - 1) +
                     " characters")},
      {"episodes at their limit", two_episodes, {1000, 2, 1000}, grouped},
      {"episodes one past their limit", two_episodes, {1000, 1, 1000},
       FailureAnswer("Too many episodes: more than 1")},
      {"episodes of all lists count",
       R"({"Group":"EM","Spell":{"Episodes":[{}],"Episodes2":[{}]}})", {1000, 1, 1000},
       FailureAnswer("Too many episodes: more than 1")},
      {"answer at its limit", two_episodes, {1000, 10, grouped.size()}, grouped},
      {"answer one past its limit", two_episodes, {1000, 10, grouped.size() - 1},
       FailureAnswer("Response too long: more than " + std::to_string(grouped.size() - 1) +
                     " characters")},
      // An unusable request is still answered "{}", even under a tiny limit.
      {"unusable request", "{", {1000, 1, 2}, "{}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int32_t count = 0;
    const std::string answer = Ask(c.request, c.limits, &count);
    EXPECT_EQ(answer, c.expected);
    EXPECT_EQ(static_cast<size_t>(count), answer.size() + 1);
  }
}

TEST_F(LimitsTest, LimitErrorsFollowTheBufferRules) {
  // The smallest buffer still receives the whole failure answer; a smaller
  // one is refused as always.
  const RequestLimits limits{10, 10, 1000};
  const std::string expected = FailureAnswer("Request too long: more than 10 characters");
  // The text must be strictly shorter than the smallest buffer, because its terminating null needs
  // one byte too.
  ASSERT_LT(expected.size(), kMinimumResponseCapacity);
  int32_t count = 0;
  EXPECT_EQ(Ask(EpisodesRequest(1), limits, &count, kMinimumResponseCapacity), expected);
  EXPECT_EQ(static_cast<size_t>(count), expected.size() + 1);
  EXPECT_EQ(Ask(EpisodesRequest(1), limits, &count, kMinimumResponseCapacity - 1), "");
  EXPECT_EQ(count, 0);
}

// The default limits themselves, on real sizes.
TEST_F(LimitsTest, DefaultRequestAndEpisodeLimits) {
  struct Case {
    const char* name;
    std::string request;
    std::string expected_prefix;
  };
  // Padding in white space after the document keeps it well-formed.
  std::string at_limit = EpisodesRequest(1);
  // Both long requests hold the same document and differ by one trailing space, so length alone
  // decides between them.
  at_limit.append(kMaximumRequestLength - at_limit.size(), ' ');
  std::string past_limit = at_limit + " ";
  const Case cases[] = {
      {"request of 16 MiB", at_limit, R"({"Success":true,"Id":"s","Episodes":[{"Success":true)"},
      {"request of 16 MiB and one character", past_limit,
       FailureAnswer("Request too long: more than 16777216 characters")},
      {"10000 episodes", EpisodesRequest(kMaximumEpisodes), R"({"Success":true,"Id":"s")"},
      {"10001 episodes", EpisodesRequest(kMaximumEpisodes + 1),
       FailureAnswer("Too many episodes: more than 10000")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int32_t count = 0;
    // The default buffer of 65536 bytes would cut the largest answer: 10000 episodes at about 31
    // characters each come to some 310000. This one has 1048576.
    const std::string answer = Ask(c.request, RequestLimits{}, &count, 1 << 20);
    // Only the start is compared, which keeps thousands of repeated episodes out of the expected
    // text. For the failures the prefix is the whole answer.
    EXPECT_EQ(answer.substr(0, c.expected_prefix.size()), c.expected_prefix);
    EXPECT_EQ(static_cast<size_t>(count), answer.size() + 1);
  }
}

TEST(ResponseBufferLimit, StopsAtTheMaximumLength) {
  char storage[16];
  // The storage has 16 bytes, so the maximum of 4 is reached long before space runs out.
  ResponseBuffer buffer(storage, sizeof storage, 4);
  for (char c : std::string("abcd")) buffer.Put(c);
  EXPECT_EQ(buffer.count(), 4u);
  try {
    buffer.Put('e');
    FAIL() << "a fifth character was accepted";
  } catch (const DocumentTooLongError& error) {
    EXPECT_STREQ(error.what(), "Response too long: more than 4 characters");
  }
  // The refused character must not be counted: the exception leaves the count where it was.
  EXPECT_EQ(buffer.count(), 4u);
}

}  // namespace
}  // namespace casemix
