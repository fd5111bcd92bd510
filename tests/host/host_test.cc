// Acts as a host: loads the built plug-in with dlopen, finds the exports by
// their undecorated names and calls them as a host application does.
#include <dlfcn.h>

#include <array>
#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <rapidjson/document.h>

#include "casemix/grouper.h"
#include "casemix/plugin.h"

namespace {

using GetVersionFn = int32_t (*)();
using GetPluginFn = IProcessor* (*)();
using InfoFn = PluginInfo* (*)(PluginInfo*);
using TextFn = const char* (*)();
using IntFn = int32_t (*)();
using PrepareFn = int32_t (*)(const char*);
using ProcessFn = int32_t (*)(int32_t, const char*, char*, uint64_t);
using SchemaFn = int32_t (*)(char*, uint64_t);
using SetKeyFn = int32_t (*)(const char*);

// Ties the loaded library to a test's scope. State such as the prepared tables lives in the
// library, and dlopen returns the same one while it is still loaded, so tests that expect an
// unprepared plug-in rely on earlier objects having closed theirs.
class Plugin {
 public:
  Plugin() : handle_(dlopen(CASEMIX_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL)) {}
  ~Plugin() {
    if (handle_) dlclose(handle_);
  }
  bool loaded() const { return handle_ != nullptr; }

  template <typename Fn>
  Fn Find(const char* name) const {
    return reinterpret_cast<Fn>(dlsym(handle_, name));
  }

  // Returns the answer as text, or an empty string when the call refuses. A caller that must tell
  // the two apart, or needs the count, passes result.
  std::string Process(const char* request, uint64_t capacity = 1 << 16, int32_t* result = nullptr) const {
    // The buffer is one byte larger than the capacity the call is told.
    std::vector<char> buffer(capacity + 1, '#');
    const int32_t count = Find<ProcessFn>("CS_Process")(0, request, buffer.data(), capacity);
    if (result) *result = count;
    // A refused call writes nothing, so the buffer would hold only filler and no terminating zero
    // to end a string.
    return count == 0 ? std::string() : std::string(buffer.data());
  }

  // Calls twice: a null buffer asks for the length, which leaves out the terminating zero, and the
  // second call gets one byte more to hold it.
  std::string Schema() const {
    const auto schema = Find<SchemaFn>("CS_GetSchema");
    const int32_t length = schema(nullptr, 0);
    std::vector<char> buffer(static_cast<size_t>(length) + 1);
    schema(buffer.data(), buffer.size());
    return std::string(buffer.data());
  }

 private:
  void* handle_;
};

TEST(Host, ExportsExactlyTheInterface) {
  // Lists the dynamic symbols the library defines, leaving out those it imports. The single quotes
  // keep a path with spaces in one piece.
  const std::string command = std::string("nm -D --defined-only '") + CASEMIX_PLUGIN_PATH + "'";
  // With pclose as its deleter the pipe is closed on every way out, including a failed assertion;
  // a null pipe is not passed to it.
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  ASSERT_TRUE(pipe);
  std::set<std::string> names;
  std::array<char, 512> line{};
  while (fgets(line.data(), line.size(), pipe.get())) {
    std::string text(line.data());
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    // The name is the last field of an nm line. Without a space, rfind gives npos, and npos + 1
    // wraps to 0, so the whole line is taken.
    const size_t space = text.rfind(' ');
    names.insert(text.substr(space + 1));
  }
  std::set<std::string> ours;
  for (const std::string& name : names) {
    // IProcessor is looked for anywhere in the name because mangled C++ names carry it in the
    // middle, as _ZTV10IProcessor does; the CS_ prefix must stand at the start.
    if (name.find("IProcessor") != std::string::npos || name.rfind("CS_", 0) == 0 || name == "GetVersion" ||
        name == "GetPlugin" || name == "Info") {
      ours.insert(name);
    }
  }
  // ours is a subset of names, so equal sizes mean that no symbol fell outside the filter.
  EXPECT_EQ(ours.size(), names.size()) << "something besides the interface is visible";
  // The other direction: the filter does not notice an export that is gone, so each required name
  // is looked up. In the mangled names, 10 is the length of "IProcessor". An export added to the
  // interface belongs in this list too.
  for (const char* name : {"GetVersion", "GetPlugin", "Info", "CS_PluginName", "CS_ProtocolFormat",
                           "CS_Description", "CS_VersionMjr", "CS_VersionMnr", "CS_Prepare",
                           "CS_Process", "CS_GetSchema", "CS_GetFingerprint", "CS_SetTableKey",
                           "CS_GetPreparationReport", "CS_Explain",
                           "CS_OpenGrouper", "CS_CloseGrouper", "CS_GrouperProcess",
                           "CS_GrouperGetSchema", "CS_GrouperReload", "CS_GrouperReady",
                           "CS_GrouperLastError", "CS_GrouperGeneration",
                           "_ZTV10IProcessor",      // its table of virtual operations
                           "_ZN10IProcessorC2Ev",   // default constructor
                           "_ZN10IProcessorC2ERKS_",  // copy constructor
                           "_ZN10IProcessoraSERKS_"}) {  // assignment
    SCOPED_TRACE(name);
    EXPECT_EQ(names.count(name), 1u);
  }
}

TEST(Host, ThePreparationReportSaysWhyAPreparationFailed) {
  Plugin plugin;
  ASSERT_TRUE(plugin.loaded()) << dlerror();
  // Reads the report afresh on each call and checks both counts: the query gives the length
  // without the terminator, the writing call one more.
  const auto report = [&plugin] {
    const auto write = plugin.Find<SchemaFn>("CS_GetPreparationReport");
    const int32_t length = write(nullptr, 0);
    std::vector<char> buffer(static_cast<size_t>(length) + 1);
    EXPECT_EQ(write(buffer.data(), buffer.size()), length + 1);
    return std::string(buffer.data());
  };
  // Needs a newly loaded library, before any call of CS_Prepare.
  EXPECT_EQ(report(), R"({"Prepared":false,"Problems":["not prepared yet"]})");

  const std::string missing = std::string(CASEMIX_BINARY_DIR) + "/no-such-folder/";
  EXPECT_EQ(plugin.Find<PrepareFn>("CS_Prepare")(missing.c_str()), 0);
  // The folder name stands in quotes inside a JSON string, so each of those quotes appears escaped
  // by a backslash. The path itself is pasted in as it is, so the build folder's path must hold no
  // character that JSON escapes.
  EXPECT_EQ(report(), R"({"Prepared":false,"Folder":")" + missing + R"(","Problems":[")" +
                          "\\\"" + missing + "\\\" is not a folder\"]}");

  const std::string sample = std::string(CASEMIX_BINARY_DIR) + "/data/reference/";
  EXPECT_EQ(plugin.Find<PrepareFn>("CS_Prepare")(sample.c_str()), 1);
  const std::string sound = report();
  // 17 is the length of the expected start: one brace, ten characters of quoted name, a colon,
  // "true" and a comma.
  EXPECT_EQ(sound.substr(0, 17), R"({"Prepared":true,)");
  // The problems of the failed attempt are gone once a preparation succeeds.
  EXPECT_NE(sound.find(R"("Problems":[],"KeyProbablyWrong":false,)"), std::string::npos) << sound;
}

TEST(Host, ConstantsAnswerAtOnce) {
  Plugin plugin;
  ASSERT_TRUE(plugin.loaded()) << dlerror();
  // No preparation comes first: these answers do not depend on tables.
  EXPECT_EQ(plugin.Find<GetVersionFn>("GetVersion")(), 11);
  EXPECT_STREQ(plugin.Find<TextFn>("CS_PluginName")(), "R_3604");
  EXPECT_STREQ(plugin.Find<TextFn>("CS_ProtocolFormat")(), "JSON");
  EXPECT_STREQ(plugin.Find<TextFn>("CS_Description")(), "Corvenna 2021-22");
  EXPECT_EQ(plugin.Find<IntFn>("CS_VersionMjr")(), 1);
  EXPECT_EQ(plugin.Find<IntFn>("CS_VersionMnr")(), 0);

  PluginInfo info{};
  // The structure is filled across the library boundary, so its layout is part of the interface:
  // five members of 8 bytes make 40.
  static_assert(sizeof(PluginInfo) == 40, "five 64-bit members");
  // The caller owns the structure; Info fills it and returns the same pointer, or null when given
  // null.
  EXPECT_EQ(plugin.Find<InfoFn>("Info")(&info), &info);
  EXPECT_EQ(info.kind, 1);
  EXPECT_STREQ(info.plugin_name, "R_3604");
  EXPECT_STREQ(info.class_name, "Processor");
  EXPECT_STREQ(info.protocol_format, "JSON");
  EXPECT_STREQ(info.description, "Corvenna 2021-22");
  EXPECT_EQ(plugin.Find<InfoFn>("Info")(nullptr), nullptr);
}

TEST(Host, UnpreparedProcessorAnswersEveryModeWithTheUnknownModeError) {
  Plugin plugin;
  ASSERT_TRUE(plugin.loaded()) << dlerror();
  IProcessor* first = plugin.Find<GetPluginFn>("GetPlugin")();
  ASSERT_NE(first, nullptr);
  // Repeated calls give the same object, not a new processor each time.
  EXPECT_EQ(plugin.Find<GetPluginFn>("GetPlugin")(), first);

  for (const char* mode : {"APC", "ACC", "PCC", "NCC", "NAC", "EM", "NRD", "RENAL"}) {
    SCOPED_TRACE(mode);
    const std::string request =
        std::string(R"({"Group":")") + mode + R"(","Spell":{"Id":"1","Episodes":[{"Id":"2"}]}})";
    // Even real mode names are unknown before a preparation. The answer is still a complete
    // response that repeats the episode's Id, so the host can match it to its request.
    EXPECT_EQ(plugin.Process(request.c_str()),
              R"({"Success":false,"Errors":[{"Field":"PLUGIN","Message":"Unknown grouping method, please )"
              R"(use APC/ACC/PCC/NAC/EM/NCC/RENAL","Value":"","Index":"","Section":"episode"}],)"
              R"("Episodes":[{"Id":"2","Success":false}]})");
  }
  EXPECT_EQ(plugin.Schema(),
            R"({"SchemaHeader":{"Format":"SpellEpisode","Version":"1.4"},"SpellEpisode":{"Modes":[]}})");
  // No tables in use: an empty fingerprint.
  std::vector<char> fingerprint(16, '#');
  // Two characters and the terminating zero make 3. A capacity of 16 is enough here, so the lower
  // limit of CS_Process does not apply to this export.
  EXPECT_EQ(plugin.Find<SchemaFn>("CS_GetFingerprint")(fingerprint.data(), fingerprint.size()), 3);
  EXPECT_STREQ(fingerprint.data(), "{}");
}

TEST(Host, BufferRules) {
  Plugin plugin;
  ASSERT_TRUE(plugin.loaded()) << dlerror();
  std::vector<char> buffer(300, '#');
  const auto process = plugin.Find<ProcessFn>("CS_Process");
  // 255 is refused and 256, used below, is accepted, even though the answer itself needs 3 bytes.
  EXPECT_EQ(process(0, "{}", buffer.data(), 255), 0);
  EXPECT_EQ(buffer[0], '#');
  EXPECT_EQ(process(0, "{}", nullptr, 4096), 0);
  // A null request, like the broken JSON after it, is answered with an empty object and not
  // refused; 0 is what the bad buffers above give.
  EXPECT_EQ(process(0, nullptr, buffer.data(), 256), 3);
  EXPECT_STREQ(buffer.data(), "{}");
  EXPECT_EQ(process(0, "{", buffer.data(), 256), 3);
  EXPECT_STREQ(buffer.data(), "{}");

  // A count equal to the capacity: a whole response of capacity - 1
  // characters, or one of capacity characters cut; only the first is a
  // complete JSON document.
  const std::string request = R"({"Group":"EM","Spell":{"Episodes":[{"Id":")" +
                              std::string(300, 'x') + R"("}]}})";
  // The Id of 300 characters comes back in the response, which keeps both capacities tried below
  // above the minimum of 256.
  const std::string whole = plugin.Process(request.c_str());
  const auto length = static_cast<uint64_t>(whole.size());
  for (const bool fits : {true, false}) {
    SCOPED_TRACE(fits ? "whole" : "cut");
    // For a response of 500 characters, a capacity of 501 holds it all and the count is 500 + 1. A
    // capacity of 500 holds 499 characters and a zero, and the count is the whole length, 500. The
    // count equals the capacity both times.
    const uint64_t capacity = fits ? length + 1 : length;
    std::vector<char> exact(capacity, '#');
    EXPECT_EQ(static_cast<uint64_t>(process(0, request.c_str(), exact.data(), capacity)), capacity);
    rapidjson::Document parsed;
    parsed.Parse(exact.data());
    EXPECT_EQ(!parsed.HasParseError(), fits);
    EXPECT_EQ(std::string(exact.data()), fits ? whole : whole.substr(0, length - 1));
  }
}

TEST(Host, InterfaceAndForwardersReachTheSameProcessor) {
  Plugin plugin;
  ASSERT_TRUE(plugin.loaded()) << dlerror();
  IProcessor* processor = plugin.Find<GetPluginFn>("GetPlugin")();
  ASSERT_NE(processor, nullptr);
  const char* request = R"({"Group":"APC","Spell":{"Episodes":[{"Id":"2"}]}})";
  std::vector<char> buffer(4096);
  // This call goes through the object's virtual table, the one below through the exported
  // function; both must give the same text.
  const int32_t count = processor->Process(0, request, buffer.data(), buffer.size());
  EXPECT_EQ(std::string(buffer.data()), plugin.Process(request));
  EXPECT_EQ(static_cast<size_t>(count), std::string(buffer.data()).size() + 1);
  EXPECT_FALSE(processor->Prepare("/nonexistent-folder/"));
}

TEST(Host, FailedPreparationLeavesTheProcessorUnprepared) {
  Plugin plugin;
  ASSERT_TRUE(plugin.loaded()) << dlerror();
  EXPECT_EQ(plugin.Find<PrepareFn>("CS_Prepare")("/nonexistent-folder/"), 0);
  // A null or empty folder is refused with 0, just as a missing one is.
  EXPECT_EQ(plugin.Find<PrepareFn>("CS_Prepare")(nullptr), 0);
  EXPECT_EQ(plugin.Find<PrepareFn>("CS_Prepare")(""), 0);
  EXPECT_NE(plugin.Process(R"({"Group":"EM","Spell":{}})").find("Unknown grouping method"), std::string::npos);
}

TEST(Host, TableKeySetting) {
  Plugin plugin;
  ASSERT_TRUE(plugin.loaded()) << dlerror();
  const auto set_key = plugin.Find<SetKeyFn>("CS_SetTableKey");
  EXPECT_EQ(set_key(""), 0);
  // Success here means that the key was taken, not that it fits any tables: no folder is read, and
  // GrouperHandles shows the sample tables failing to load with this same text.
  EXPECT_EQ(set_key("another key"), 1);
  EXPECT_EQ(set_key(nullptr), 1);
}

// The handle exports, found by name as a host finds them.
TEST(Host, GrouperHandles) {
  Plugin plugin;
  ASSERT_TRUE(plugin.loaded()) << dlerror();
  // decltype takes the signature from the header without calling or linking the function, so these
  // pointers follow any change of the declarations.
  const auto open = plugin.Find<decltype(&CS_OpenGrouper)>("CS_OpenGrouper");
  const auto close = plugin.Find<decltype(&CS_CloseGrouper)>("CS_CloseGrouper");
  const auto process = plugin.Find<decltype(&CS_GrouperProcess)>("CS_GrouperProcess");
  const auto schema = plugin.Find<decltype(&CS_GrouperGetSchema)>("CS_GrouperGetSchema");
  const auto reload = plugin.Find<decltype(&CS_GrouperReload)>("CS_GrouperReload");
  const auto ready = plugin.Find<decltype(&CS_GrouperReady)>("CS_GrouperReady");
  const auto last_error = plugin.Find<decltype(&CS_GrouperLastError)>("CS_GrouperLastError");
  const auto generation = plugin.Find<decltype(&CS_GrouperGeneration)>("CS_GrouperGeneration");

  // No folder, or an empty key, gives no handle at all. A null key is accepted, as the opening
  // further down shows.
  EXPECT_EQ(open(nullptr, nullptr), nullptr);
  const std::string folder = std::string(CASEMIX_BINARY_DIR) + "/data/reference";
  EXPECT_EQ(open(folder.c_str(), ""), nullptr);
  // Every call must bear the null handle that a failed opening returns: the answers are 0, and
  // closing it does nothing.
  EXPECT_EQ(process(nullptr, "{}", nullptr, 0), 0);
  EXPECT_EQ(reload(nullptr, nullptr), 0);
  EXPECT_EQ(ready(nullptr), 0);
  EXPECT_EQ(generation(nullptr), 0u);
  close(nullptr);

  // Without the trailing separator: the handle adds it.
  CS_Grouper* grouper = open(folder.c_str(), nullptr);
  ASSERT_NE(grouper, nullptr);
  EXPECT_EQ(ready(grouper), 1);
  // The first successful load is generation 1.
  EXPECT_EQ(generation(grouper), 1u);
  char text[512];
  // No error is an empty text, so the count is 1, for the terminating zero alone.
  EXPECT_EQ(last_error(grouper, text, sizeof(text)), 1);
  EXPECT_STREQ(text, "");
  const char* request = R"({"Group":"EM","Spell":{"Id":"1","Episodes":[{"Id":"2","Age":"58","AEPatGroup":"10","Invest":["03","05"],"Treat":["02","05"]}]}})";
  std::vector<char> buffer(4096);
  const int32_t count = process(grouper, request, buffer.data(), buffer.size());
  EXPECT_EQ(static_cast<size_t>(count), std::string(buffer.data()).size() + 1);
  EXPECT_NE(std::string(buffer.data()).find("VB03Z"), std::string::npos);
  // The lower limit of 256 bytes holds for a handle as well.
  EXPECT_EQ(process(grouper, request, buffer.data(), 255), 0);

  // A failed reload keeps the tables in use: the generation stays 1 and the handle stays ready,
  // while the error text says what went wrong.
  EXPECT_EQ(reload(grouper, "/nonexistent-folder/"), 0);
  const int32_t length = last_error(grouper, text, sizeof(text));
  EXPECT_GT(length, 1);
  EXPECT_NE(std::string(text).find("is not a folder"), std::string::npos);
  // The query with a null buffer leaves the terminator out, hence one less than the count of the
  // writing call.
  EXPECT_EQ(last_error(grouper, nullptr, 0), length - 1);
  EXPECT_EQ(generation(grouper), 1u);
  EXPECT_EQ(ready(grouper), 1);
  // A null folder succeeds right after the failed attempt, so it does not stand for the folder
  // last tried. The successful load moves the generation from 1 to 2.
  EXPECT_EQ(reload(grouper, nullptr), 1);
  EXPECT_EQ(generation(grouper), 2u);
  EXPECT_GT(schema(grouper, nullptr, 0), 1000);
  close(grouper);

  // Another key: the sample tables do not load with it, and the handle
  // answers as an unprepared processor does.
  CS_Grouper* keyed = open(folder.c_str(), "another key");
  // Tables that fail to load still give a handle, unlike the bad arguments above, so a host has to
  // ask CS_GrouperReady and not just test for null.
  ASSERT_NE(keyed, nullptr);
  EXPECT_EQ(ready(keyed), 0);
  // 0 means that no load has succeeded on this handle yet.
  EXPECT_EQ(generation(keyed), 0u);
  process(keyed, request, buffer.data(), buffer.size());
  EXPECT_NE(std::string(buffer.data()).find("Unknown grouping method"), std::string::npos);
  close(keyed);
}

}  // namespace
