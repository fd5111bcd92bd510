// CS_GetFingerprint through the plug-in as a host loads it: after a
// preparation it names exactly the tables loaded (the fingerprint.json that
// build-folder wrote beside them), and a preparation that cannot load its
// folder leaves the tables in use, and their fingerprint, as they were.
#include <dlfcn.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "plugin/json.h"
#include "support/table_writer.h"

namespace casemix {
namespace {

using PrepareFn = int32_t (*)(const char*);
using DocumentFn = int32_t (*)(char*, uint64_t);

std::string Canonical(const std::string& json) {
  rapidjson::Document document;
  document.Parse(json.c_str());
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
  document.Accept(writer);
  return buffer.GetString();
}

TEST(FingerprintExportTest, NamesTheTablesInUse) {
  void* handle = dlopen(CASEMIX_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(handle, nullptr) << dlerror();
  const auto prepare = reinterpret_cast<PrepareFn>(dlsym(handle, "CS_Prepare"));
  const auto fingerprint = reinterpret_cast<DocumentFn>(dlsym(handle, "CS_GetFingerprint"));
  ASSERT_NE(fingerprint, nullptr);
  const auto document = [fingerprint] {
    const int32_t length = fingerprint(nullptr, 0);
    std::vector<char> buffer(static_cast<size_t>(length) + 1);
    EXPECT_EQ(fingerprint(buffer.data(), buffer.size()), length + 1);
    return std::string(buffer.data());
  };

  const std::string folder = std::string(CASEMIX_SAMPLE_REFERENCE_DIR) + "/";
  ASSERT_EQ(prepare(folder.c_str()), 1);
  std::ifstream in(folder + "fingerprint.json");
  const std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::string in_use = document();
  EXPECT_EQ(in_use, Canonical(written));

  test::TableFolder empty;
  EXPECT_EQ(prepare(empty.path().c_str()), 0);
  EXPECT_EQ(document(), in_use);
  dlclose(handle);
}

}  // namespace
}  // namespace casemix
