// Every document of the public JSON parsing test suite, sent as a request
// and inside a request, is answered with a well-formed document.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/fake_mode.h"
#include "plugin/json.h"
#include "plugin/request_handler.h"

namespace casemix {
namespace {

namespace fs = std::filesystem;

fs::path SuiteFolder() {
  // The suite is looked for one level above the source tree, so a checkout on its own does not
  // have it and the test below skips.
  return fs::path(CASEMIX_SOURCE_DIR) / ".." / "shared" / "testdata" / "json-test-suite" / "test_parsing";
}

// An array or a bare scalar fails here even when it is valid JSON, since the root must be an
// object.
bool IsWellFormedObject(const std::string& text) {
  rapidjson::Document document;
  document.Parse(text.c_str());
  return !document.HasParseError() && document.IsObject();
}

TEST(JsonSuite, EveryDocumentIsAnsweredWellFormed) {
  const fs::path folder = SuiteFolder();
  if (!fs::is_directory(folder)) GTEST_SKIP() << "JSON test suite not found beside the checkout";

  test::FakeMode mode("EM", "Emergency Medicine (EM)", 1, true);
  mode.fields().output_episode = {"HRG", "Procedure"};
  mode.OnProcess([](SpellRecord& spell) {
    for (EpisodeRecord& episode : spell.episodes) episode.SetItem("HRG", "VB09Z");
    return true;
  });
  ModeRegistry registry;
  registry.Register(&mode);

  std::vector<char> buffer(1 << 20);
  size_t files = 0;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path().extension() != ".json") continue;
    ++files;
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The file's bytes are spliced in unquoted: `[1]` gives `"Procedure":[1]`, while a malformed
    // file makes the whole request malformed.
    const std::string wrapped = R"({"Group":"EM","Spell":{"Episodes":[{"Procedure":)" + content + "}]}}";
    for (const std::string& request : {content, wrapped}) {
      SCOPED_TRACE(entry.path().filename().string());
      const int32_t count = HandleRequest(registry, request.c_str(), buffer.data(), buffer.size());
      ASSERT_GT(count, 0);
      // Strictly below, because a count equal to the capacity could also mean a cut document.
      ASSERT_LT(static_cast<size_t>(count), buffer.size());
      const std::string response(buffer.data());
      // The count includes the terminating NUL, so `{}` is counted as 3.
      EXPECT_EQ(response.size() + 1, static_cast<size_t>(count));
      EXPECT_TRUE(response == "{}" || IsWellFormedObject(response)) << response;
    }
  }
  // Keeps an empty or partial suite folder from passing without testing much.
  EXPECT_GT(files, 300u);
}

}  // namespace
}  // namespace casemix
