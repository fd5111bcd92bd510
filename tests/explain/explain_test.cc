// The trace as users and hosts see it: CS_Explain of the built plug-in, the
// golden traces of the sample records, the failed check a damaged record's
// trace names, and the explain commands of the casemix program.
//
// The golden traces (tests/explain/golden/NAME.json, one per sample request
// data/samples/NAME.json, at the level "decisions" on the sample reference
// set) were read through once by hand against the tables; a change of the
// trace shows here as the first event that differs. After a deliberate
// change, write them again with CASEMIX_UPDATE_GOLDEN=1 build/bin/explain_test
// and read the difference.
#include <dlfcn.h>

#include <rapidjson/document.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "plugin/grouper.h"
#include "plugin/request_handler.h"
#include "refdata/table_key.h"
#include "support/scratch_folder.h"
#include "support/tool_process.h"

namespace casemix {
namespace {

namespace fs = std::filesystem;

// The two literals are joined at compile time, so the macro must expand to a string literal. The
// result ends in a separator, as the folder paths given to CS_Prepare here do.
constexpr const char* kSample = CASEMIX_SAMPLE_REFERENCE_DIR "/";

using PrepareFn = int32_t (*)(const char*);
using ProcessFn = int32_t (*)(int32_t, const char*, char*, uint64_t);
using ExplainFn = int32_t (*)(const char*, char*, uint64_t, int32_t);

// Holds one dlopen reference and gives it back on destruction, so a function pointer got from Find
// must not be called after its Plugin is gone.
class Plugin {
 public:
  // RTLD_NOW makes an unresolved symbol fail here, at the load, and not at some later call.
  // RTLD_LOCAL keeps the plug-in's symbols out of the lookup of libraries loaded after it. A
  // failed load leaves a null handle, which loaded() reports.
  Plugin() : handle_(dlopen(CASEMIX_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL)) {}
  ~Plugin() {
    // A failed dlopen leaves nothing to close.
    if (handle_) dlclose(handle_);
  }
  bool loaded() const { return handle_ != nullptr; }
  template <typename Fn>
  Fn Find(const char* name) const {
    // Null for a name that is not exported. The cast checks nothing, so Fn must match the export's
    // real signature. Callers test loaded() first, since a null handle makes dlsym search the
    // program's own global symbols on Linux.
    return reinterpret_cast<Fn>(dlsym(handle_, name));
  }
  std::string Process(const char* request) const {
    // The filler is not zero, so the text ends where the call puts its terminator. The count is
    // not looked at, hence this suits requests whose answer fits in 65536 bytes.
    std::vector<char> buffer(1 << 16, '#');
    Find<ProcessFn>("CS_Process")(0, request, buffer.data(), buffer.size());
    return std::string(buffer.data());
  }

 private:
  void* handle_;
};

// CS_Explain answers the very response CS_Process gives, inside a document
// with the trace, under the same buffer rules.
TEST(ExplainExportTest, HoldsTheResponseOfProcessUnderItsBufferRules) {
  Plugin plugin;
  ASSERT_TRUE(plugin.loaded()) << dlerror();
  // The preparation has to come before both CS_Process and CS_Explain, which are compared below on
  // the same loaded tables.
  ASSERT_EQ(plugin.Find<PrepareFn>("CS_Prepare")(kSample), 1);
  const auto explain = plugin.Find<ExplainFn>("CS_Explain");
  ASSERT_NE(explain, nullptr);
  const char* request =
      R"({"Group":"EM","Spell":{"Id":"1","Episodes":[{"Id":"2","Age":"45","AEPatGroup":"10",)"
      R"("Invest":["01"],"Treat":["02"]}]}})";
  const std::string response = plugin.Process(request);

  // Explains the request into a buffer of 1 MiB, large enough that the answer is not cut. The
  // count check depends on that: an uncut text of n characters is reported as n + 1, its
  // terminating zero included.
  const auto whole = [&](int32_t level) {
    std::vector<char> buffer(1 << 20, '#');
    const int32_t count = explain(request, buffer.data(), buffer.size(), level);
    EXPECT_EQ(static_cast<size_t>(count), std::string(buffer.data()).size() + 1);
    return std::string(buffer.data());
  };
  for (const int32_t level : {0, 1}) {
    SCOPED_TRACE(level);
    const std::string document = whole(level);
    rapidjson::Document parsed;
    parsed.Parse(document.c_str());
    ASSERT_FALSE(parsed.HasParseError()) << document;
    EXPECT_STREQ(parsed["Explain"]["Version"].GetString(), "1");
    EXPECT_STREQ(parsed["Explain"]["Level"].GetString(), level == 0 ? "decisions" : "all");
    // Compares the raw text, not parsed values, so the spacing and member order of the response
    // must match too. The comma after it shows that the embedded response ends exactly there.
    EXPECT_NE(document.find(R"("Response":)" + response + ","), std::string::npos) << document;
    ASSERT_TRUE(parsed["Trace"].IsArray());
    EXPECT_GT(parsed["Trace"].Size(), 0u);
  }
  // The name "all" is six characters shorter than "decisions" and the response is the same, so a
  // longer document at level 1 can come only from a fuller trace.
  EXPECT_GT(whole(1).size(), whole(0).size());

  // The filler shows whether a refused call wrote anything: the first byte must still be '#' after
  // each group of refusals.
  std::vector<char> buffer(300, '#');
  // The capacity passed decides, not the real size of the buffer: 255 is refused although 300
  // bytes are there.
  EXPECT_EQ(explain(request, buffer.data(), 255, 0), 0);
  EXPECT_EQ(buffer[0], '#');
  EXPECT_EQ(explain(request, nullptr, 4096, 0), 0);
  // Levels 0 and 1 are the ones accepted above; their neighbours on either side are refused with
  // 0.
  EXPECT_EQ(explain(request, buffer.data(), buffer.size(), 2), 0);
  EXPECT_EQ(explain(request, buffer.data(), buffer.size(), -1), 0);
  EXPECT_EQ(buffer[0], '#');
  // Cut: the whole length, and the first capacity - 1 characters.
  const std::string document = whole(0);
  // A cut answer is counted without its terminator, unlike a whole one. With a capacity of 300 the
  // buffer holds 299 characters and a zero, while the count is the full length. This needs a
  // document longer than 299 characters.
  EXPECT_EQ(static_cast<size_t>(explain(request, buffer.data(), buffer.size(), 0)), document.size());
  EXPECT_EQ(std::string(buffer.data()), document.substr(0, buffer.size() - 1));
  // An unusable request: the empty response and no events.
  std::vector<char> small(512, '#');
  // Input that is not JSON is no refusal: the call still writes a complete document and counts it
  // like any other answer.
  const int32_t count = explain("not json", small.data(), small.size(), 0);
  EXPECT_STREQ(small.data(), R"({"Explain":{"Version":"1","Level":"decisions"},"Response":{},"Trace":[]})");
  EXPECT_EQ(static_cast<size_t>(count), std::string(small.data()).size() + 1);
}

// The sample requests, data/samples/*.json, in name order.
std::vector<fs::path> SampleRequests() {
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(fs::path(CASEMIX_SOURCE_DIR) / "data/samples")) {
    // The folder also holds apc.csv, which is passed over here.
    if (entry.path().extension() == ".json") files.push_back(entry.path());
  }
  // A directory iterator gives its entries in no specified order; sorting makes runs and their
  // failure messages repeatable.
  std::sort(files.begin(), files.end());
  return files;
}

// The document ExplainRequest answers, its buffer grown until it fits.
std::string Explained(const ModeRegistry& registry, const std::string& request, TraceLevel level) {
  std::vector<char> buffer(1 << 16);
  for (;;) {
    const int32_t count = ExplainRequest(registry, request.c_str(), buffer.data(), buffer.size(), level);
    // The comparison is strict because a count equal to the size is ambiguous. With 65536 bytes, a
    // count of 65536 may mean 65535 characters and a zero, or 65536 characters cut by one. Growing
    // to 262144 settles it.
    if (count > 0 && static_cast<size_t>(count) < buffer.size()) return std::string(buffer.data());
    buffer.resize(buffer.size() * 4);
  }
}

// Where two JSON values first differ ("Trace[0].Events[3].Value"); empty
// when they are equal.
std::string FirstDifference(const rapidjson::Value& a, const rapidjson::Value& b,
                            const std::string& path) {
  // RapidJSON gives true and false different types, so two unequal booleans already end here.
  if (a.GetType() != b.GetType()) return path.empty() ? "the document" : path;
  if (a.IsObject()) {
    // Equal counts are needed before the walk below, which tests only the first iterator against
    // its end.
    if (a.MemberCount() != b.MemberCount()) return path + " (its members)";
    for (auto ia = a.MemberBegin(), ib = b.MemberBegin(); ia != a.MemberEnd(); ++ia, ++ib) {
      const std::string name = ia->name.GetString();
      // Members are compared in step, so their order counts: {"a":1,"b":2} against {"b":2,"a":1}
      // differs at member a. RapidJSON's own == on objects would call them equal, which is why
      // objects do not reach the last line.
      if (name != ib->name.GetString()) return path + " (member " + name + ")";
      const std::string inner =
          FirstDifference(ia->value, ib->value, path.empty() ? name : path + "." + name);
      if (!inner.empty()) return inner;
    }
    return "";
  }
  if (a.IsArray()) {
    // Shared elements come before the length, so an inserted event is reported at the place where
    // the traces part. [1,2,3] against [1,5] gives "[1]"; [1,2] against [1,2,3] has no unequal
    // element and gives the length.
    for (rapidjson::SizeType i = 0; i < std::min(a.Size(), b.Size()); ++i) {
      const std::string inner = FirstDifference(a[i], b[i], path + "[" + std::to_string(i) + "]");
      if (!inner.empty()) return inner;
    }
    return a.Size() == b.Size() ? "" : path + " (its length)";
  }
  return a == b ? "" : path;
}

// Reads the document and writes it again over many lines, so that a changed golden file shows its
// difference line by line. The layout has no effect on the test, which compares parsed values.
std::string Pretty(const std::string& document) {
  rapidjson::Document parsed;
  parsed.Parse(document.c_str());
  rapidjson::StringBuffer buffer;
  rapidjson::PrettyWriter<rapidjson::StringBuffer> writer(buffer);
  writer.SetIndent(' ', 1);
  parsed.Accept(writer);
  return std::string(buffer.GetString(), buffer.GetSize()) + "\n";
}

// Loads the reference tables once for the whole suite and shares them between its tests. A failed
// load shows in ready(), which each test asserts before it borrows.
class SampleSetTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    grouper_ = new Grouper(kSample, std::string(DefaultTableKey()));
  }
  static void TearDownTestSuite() {
    delete grouper_;
    // Clears the static pointer, so that it does not point at a deleted grouper.
    grouper_ = nullptr;
  }
  static Grouper* grouper_;
};
Grouper* SampleSetTest::grouper_ = nullptr;

TEST_F(SampleSetTest, EverySampleRecordExplainsAsReviewed) {
  ASSERT_TRUE(grouper_->ready()) << grouper_->last_outcome().reason;
  // The registry used in the loop is reached through this lease, so the lease is kept for as long
  // as the registry is in use.
  const Grouper::Lease lease = grouper_->Borrow();
  // Only the presence of the variable counts: CASEMIX_UPDATE_GOLDEN=0 also writes the files.
  const bool update = std::getenv("CASEMIX_UPDATE_GOLDEN") != nullptr;
  const fs::path golden_folder = fs::path(CASEMIX_SOURCE_DIR) / "tests/explain/golden";
  std::set<std::string> modes;
  for (const fs::path& sample : SampleRequests()) {
    SCOPED_TRACE(sample.filename().string());
    const std::string document =
        Explained(lease.registry(), test::ReadWholeFile(sample.string()), TraceLevel::kDecisions);
    const fs::path golden = golden_folder / sample.filename();
    if (update) {
      fs::create_directories(golden_folder);
      test::WriteWholeFile(golden.string(), Pretty(document));
      // An updating run compares nothing and records no mode, which is why the check of the modes
      // after the loop is left out as well.
      continue;
    }
    // A missing golden file ends the test at once, while a differing trace is only noted, so one
    // run lists every sample that changed.
    ASSERT_TRUE(fs::exists(golden)) << "no golden trace " << golden;
    rapidjson::Document got, want;
    got.Parse(document.c_str());
    want.Parse(test::ReadWholeFile(golden.string()).c_str());
    ASSERT_FALSE(want.HasParseError());
    const std::string difference = FirstDifference(got, want, "");
    EXPECT_TRUE(difference.empty()) << "the trace differs from " << golden << " first at "
                                    << difference << "; if the change is meant, write the golden "
                                    << "traces again (CASEMIX_UPDATE_GOLDEN=1) and read the diff";
    // Every sample has its response and at least one lookup in its trace.
    EXPECT_NE(document.find(R"("Kind":"outcome")"), std::string::npos);
    // The mode is the file name up to its first dash: "nrd-invalid-site.json" gives "nrd".
    modes.insert(sample.filename().string().substr(0, sample.filename().string().find('-')));
  }
  if (!update) {
    // Equality works both ways: the test fails when a mode loses its last sample and when a sample
    // brings a new prefix. A new mode therefore needs its name added here.
    EXPECT_EQ(modes, (std::set<std::string>{"acc", "apc", "em", "nac", "ncc", "nrd", "pcc"}));
  }
}

// A damaged sample record's trace names the check that failed: the item,
// its value, the list consulted (none for a date) and the outcome.
TEST_F(SampleSetTest, ADamagedRecordsTraceNamesTheFailedCheck) {
  ASSERT_TRUE(grouper_->ready()) << grouper_->last_outcome().reason;
  const Grouper::Lease lease = grouper_->Borrow();
  struct Case {
    const char* sample;
    const char* item;
    const char* value;
    const char* list;  // empty: none consulted
    const char* outcome;
  };
  // A value that is present but not accepted gives "invalid", an empty one "blank". 20210231 has
  // the eight digits of a date but would be 31 February. The item and its list may have different
  // names, as ARSD and ACCDays do.
  const Case cases[] = {
      {"nrd-invalid-site.json", "RenalSite", "CLINIC", "RenalSite", "invalid"},
      {"acc-invalid-days.json", "ARSD", "45", "ACCDays", "invalid"},
      {"pcc-invalid-date.json", "CCDate", "20210231", "", "invalid"},
      {"nac-missing-attendance.json", "FIRSTATT", "", "FIRSTATT", "blank"},
      {"em-no-activity.json", "Invest", "", "", "blank"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sample);
    const std::string request =
        test::ReadWholeFile((fs::path(CASEMIX_SOURCE_DIR) / "data/samples" / c.sample).string());
    rapidjson::Document document;
    document.Parse(Explained(lease.registry(), request, TraceLevel::kDecisions).c_str());
    // A failed parse leaves the document null, so this covers broken JSON as well.
    ASSERT_TRUE(document.IsObject());
    // Depth first over the events, looking for the check.
    std::vector<const rapidjson::Value*> pending;
    // The stack holds pointers into the document, which stay valid because the document is not
    // changed during the search.
    for (const auto& event : document["Trace"].GetArray()) pending.push_back(&event);
    const rapidjson::Value* found = nullptr;
    while (!pending.empty() && found == nullptr) {
      // Taking from the back visits the last sibling first, so of two sibling checks of one item
      // the later is found.
      const rapidjson::Value& event = *pending.back();
      pending.pop_back();
      // The kind is tested first because Item is read only from check events; RapidJSON's []
      // asserts on a member that is not there.
      if (std::string(event["Kind"].GetString()) == "check" &&
          std::string(event["Item"].GetString()) == c.item) {
        found = &event;
      }
      if (event.HasMember("Events")) {
        for (const auto& child : event["Events"].GetArray()) pending.push_back(&child);
      }
    }
    ASSERT_NE(found, nullptr) << "no check of " << c.item;
    EXPECT_STREQ((*found)["Value"].GetString(), c.value);
    EXPECT_STREQ((*found)["Outcome"].GetString(), c.outcome);
    // An event without a List member counts as the empty string, which is how the table above
    // writes "none consulted".
    EXPECT_EQ(found->HasMember("List") ? (*found)["List"].GetString() : std::string(), c.list);
  }
}

// The casemix program: the text tree, the JSON form, CSV spells picked by
// --spell, the errors, and group --explain beside the usual outputs.
class ExplainCommandTest : public ::testing::Test {
 protected:
  static test::ToolRun Run(const std::vector<std::string>& arguments,
                           test::ToolOptions options = {}) {
    return test::RunTool(CASEMIX_TOOL_PROGRAM, arguments, std::move(options));
  }
  // Only builds the path and does not look for the file, so the error cases can name one that does
  // not exist.
  static std::string Sample(const std::string& name) {
    return (fs::path(CASEMIX_SOURCE_DIR) / "data/samples" / name).string();
  }
};

TEST_F(ExplainCommandTest, TextTreeNamesTheRowsAndUsesNoColourOffATerminal) {
  const test::ToolRun run = Run({"explain", "--reference", kSample, Sample("em-chest-pain.json")});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_NE(run.out.find("Episode 1 (Id \"EM01-1\")"), std::string::npos) << run.out;
  // The search text stops at the colon, so the table file is fixed but not the row printed after
  // it.
  EXPECT_NE(run.out.find("[TriggerAndRulesToHrg.csv.enc:"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("HRG VB03Z"), std::string::npos) << run.out;
  // 0x1b is the escape character that begins a terminal colour sequence; the program's output is
  // captured here, not shown on a terminal.
  EXPECT_EQ(run.out.find('\x1b'), std::string::npos) << "colour escapes off a terminal";
}

TEST_F(ExplainCommandTest, JsonFormIsVersionedAndHoldsTheResponse) {
  const test::ToolRun run =
      Run({"explain", "--reference", kSample, "--json", "--level", "all", Sample("nrd-haemodialysis.json")});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  rapidjson::Document document;
  // Parses all of standard output, so a stray line before or after the document would fail the
  // test.
  document.Parse(run.out.c_str());
  ASSERT_TRUE(document.IsObject()) << run.out;
  EXPECT_STREQ(document["Explain"]["Version"].GetString(), "1");
  EXPECT_STREQ(document["Explain"]["Level"].GetString(), "all");
  Plugin plugin;
  ASSERT_TRUE(plugin.loaded());
  // The program ran as its own process; the plug-in must load the same tables here before its
  // response can be compared byte for byte.
  ASSERT_EQ(plugin.Find<PrepareFn>("CS_Prepare")(kSample), 1);
  const std::string response =
      plugin.Process(test::ReadWholeFile(Sample("nrd-haemodialysis.json")).c_str());
  EXPECT_NE(run.out.find(R"("Response":)" + response + ","), std::string::npos);
}

TEST_F(ExplainCommandTest, CsvSpellsAndTheirErrors) {
  // The mode is given on the command line for a CSV extract; the second error case below shows the
  // same file refused without it.
  const test::ToolRun one = Run({"explain", "--reference", kSample, "--mode", "APC", "--json",
                                 "--spell", "APC02", Sample("apc.csv")});
  ASSERT_EQ(one.exit_code, 0) << one.err;
  rapidjson::Document document;
  document.Parse(one.out.c_str());
  ASSERT_TRUE(document.IsObject()) << one.out;
  EXPECT_STREQ(document["Spell"].GetString(), "APC02");
  EXPECT_EQ(document["Line"].GetUint(), 3u);

  struct Case {
    std::vector<std::string> arguments;
    const char* says;
  };
  const Case cases[] = {
      {{"--mode", "APC", "--spell", "NOPE", Sample("apc.csv")}, "no spell \"NOPE\""},
      {{Sample("apc.csv")}, "needs the mode"},
      {{"--level", "some", Sample("em-chest-pain.json")}, "--level"},
      {{Sample("no-such-file.json")}, "no-such-file.json"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> arguments{"explain", "--reference", kSample};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    const test::ToolRun run = Run(arguments);
    SCOPED_TRACE(c.says);
    EXPECT_NE(run.exit_code, 0);
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    // On an error standard output stays empty, so a reader of the output never mistakes a partial
    // trace for a result.
    EXPECT_TRUE(run.out.empty()) << run.out;
  }
}

TEST_F(ExplainCommandTest, GroupWritesOneTracePerSpellInInputOrder) {
  test::ScratchFolder scratch;
  const std::string traces = scratch.File("traces.jsonl");
  // Four threads may finish spells in another order than they began them, so the order check below
  // tests more than it would with one thread.
  const test::ToolRun run = Run({"group", "--reference", kSample, "--mode", "APC", "--threads", "4",
                                 Sample("apc.csv"), "-o", scratch.File("out"), "--explain", traces,
                                 "--quiet"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  std::istringstream lines(test::ReadWholeFile(traces));
  std::vector<std::string> spells;
  // Each line must parse as a document by itself, so no trace may contain a raw line break.
  for (std::string line; std::getline(lines, line);) {
    rapidjson::Document document;
    document.Parse(line.c_str());
    ASSERT_TRUE(document.IsObject()) << line;
    spells.push_back(document["Spell"].GetString());
    EXPECT_GT(document["Trace"].Size(), 0u);
  }
  // Comparing whole lists catches a missing, repeated or misplaced spell alike.
  EXPECT_EQ(spells, (std::vector<std::string>{"APC01", "APC02", "APC03", "APC04", "APC05"}));
  EXPECT_TRUE(fs::exists(scratch.File("out/episodes.csv")));
}

}  // namespace
}  // namespace casemix
