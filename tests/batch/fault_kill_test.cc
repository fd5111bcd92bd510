// Runs ended at every moment: "casemix group", "casemix compare" and
// "casemix tables build-folder" run by the test program with a fault hook (fault_program.cc),
// killed (SIGKILL), terminated (SIGTERM) or stopped at each fault point in
// turn, over the outputs of an earlier run. Whatever the moment, the place
// holds the earlier run or the new one whole, the tools say which, and the
// next run (or casemix verify --repair) leaves exactly one of them; a second
// run into a place in use is refused and names the first.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/scratch_folder.h"
#include "plugin/json.h"
#include "support/tool_process.h"

namespace casemix::batch {
namespace {

namespace fs = std::filesystem;
using casemix::test::RunTool;
using casemix::test::ToolOptions;
using casemix::test::ToolRun;
using test::ReadFile;
using test::ScratchFolder;

const std::string kProgram = CASEMIX_TOOL_PROGRAM;
const std::string kFaultProgram = CASEMIX_FAULT_PROGRAM;
const std::string kReference = CASEMIX_SAMPLE_REFERENCE_DIR;
const std::string kRevised = CASEMIX_REVISED_REFERENCE_DIR;
const std::string kSource = CASEMIX_SOURCE_DIR;
const std::string kSamples = kSource + "/data/samples";

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Every file of a folder (not below it), by name.
using Snapshot = std::map<std::string, std::string>;

Snapshot Take(const std::string& folder) {
  Snapshot files;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.is_regular_file()) files[entry.path().filename().string()] = ReadFile(entry.path().string());
  }
  return files;
}

void Restore(const Snapshot& files, const std::string& folder) {
  fs::create_directories(folder);
  for (const auto& [name, bytes] : files) test::ScratchFolder::WriteTo(folder + "/" + name, bytes);
}

std::vector<std::string> Names(const Snapshot& files) {
  std::vector<std::string> names;
  for (const auto& [name, bytes] : files) names.push_back(name);
  return names;
}

// The "Outputs" of a manifest, which say which files of which content the
// run wrote (its "Run" and times differ from run to run).
std::string ManifestOutputs(const std::string& manifest) {
  rapidjson::Document document;
  document.Parse(manifest.c_str());
  if (document.HasParseError() || !document.IsObject() || !document.HasMember("Outputs")) {
    return "<not a manifest>";
  }
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
  document["Outputs"].Accept(writer);
  return buffer.GetString();
}

// What a run leaves in its place, less what differs between two runs of the
// same input: the manifest's run id and times.
struct RunState {
  Snapshot outputs;  // every file but the manifest
  std::string manifest_outputs;
};

RunState StateOf(const std::string& folder, const std::string& manifest_name) {
  RunState state;
  state.outputs = Take(folder);
  const auto manifest = state.outputs.find(manifest_name);
  if (manifest != state.outputs.end()) {
    state.manifest_outputs = ManifestOutputs(manifest->second);
    state.outputs.erase(manifest);
  }
  return state;
}

bool operator==(const RunState& a, const RunState& b) {
  return a.outputs == b.outputs && a.manifest_outputs == b.manifest_outputs;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t begin = 0;
  while (begin < text.size()) {
    const size_t end = text.find('\n', begin);
    lines.push_back(text.substr(begin, end - begin));
    if (end == std::string::npos) break;
    begin = end + 1;
  }
  return lines;
}

// One kind of run and the place it writes: `Arguments(out)` runs it into
// the folder `out`; `target` is what casemix verify is given.
struct GroupScenario {
  const char* name;
  std::vector<std::string> earlier;  // "{OUT}" stands for the output
  std::vector<std::string> later;
  std::string output;                // the output inside the folder: "" for the folder itself
  std::string manifest;              // the manifest's name in the folder
};

std::vector<std::string> WithOutput(std::vector<std::string> arguments, const std::string& out) {
  for (std::string& argument : arguments) {
    if (argument == "{OUT}") argument = out;
  }
  return arguments;
}

std::string Target(const GroupScenario& scenario, const std::string& folder) {
  return scenario.output.empty() ? folder : folder + "/" + scenario.output;
}

ToolRun RunFaulty(const std::vector<std::string>& arguments, size_t at, const char* signal,
                  const std::string& log = "") {
  ToolOptions options;
  if (at > 0) {
    options.environment["CASEMIX_FAULT_AT"] = std::to_string(at);
    options.environment["CASEMIX_FAULT_SIGNAL"] = std::string(signal);
  }
  if (!log.empty()) options.environment["CASEMIX_FAULT_LOG"] = log;
  return RunTool(kFaultProgram, arguments, options);
}

std::vector<GroupScenario> GroupScenarios(const ScratchFolder& inputs) {
  std::string requests;
  std::string other_requests;
  for (const auto& entry : fs::directory_iterator(kSamples)) {
    if (entry.path().extension() != ".json") continue;
    std::string request = ReadFile(entry.path().string());
    request.erase(std::remove(request.begin(), request.end(), '\n'), request.end());
    (requests.size() <= other_requests.size() ? requests : other_requests) += request + "\n";
  }
  const std::string first = inputs.Write("first.jsonl", requests);
  const std::string second = inputs.Write("second.jsonl", other_requests + other_requests);
  const std::vector<std::string> group = {"group", "-q", "--threads", "2", "--reference", kReference};
  auto with = [&group](std::vector<std::string> rest) {
    std::vector<std::string> arguments = group;
    arguments.insert(arguments.end(), rest.begin(), rest.end());
    return arguments;
  };
  auto compare = [](std::vector<std::string> rest) {
    std::vector<std::string> arguments = {"compare", "-q",  "--threads", "2",
                                          "--old",   kReference, "--new",  kRevised};
    arguments.insert(arguments.end(), rest.begin(), rest.end());
    return arguments;
  };
  return {
      // The later run is of a mode without spells.csv: the commit removes
      // the earlier one's, and a rollback must bring it back.
      {"CSV, APC then EM",
       with({"--mode", "APC", kSamples + "/apc.csv", "-o", "{OUT}"}),
       with({"--mode", "EM", kSamples + "/em.csv", "-o", "{OUT}"}), "", "manifest.json"},
      {"CSV, EM then APC",
       with({"--mode", "EM", kSamples + "/em.csv", "-o", "{OUT}"}),
       with({"--mode", "APC", kSamples + "/apc.csv", "-o", "{OUT}"}), "", "manifest.json"},
      {"JSON Lines into a file", with({first, "-o", "{OUT}"}), with({second, "-o", "{OUT}"}),
       "out.jsonl", "out.jsonl.manifest.json"},
      // A comparison's outputs and a grouping's share a folder's one run:
      // each replaces the other whole.
      {"CSV, APC grouped then compared",
       with({"--mode", "APC", kSamples + "/apc.csv", "-o", "{OUT}"}),
       compare({"--mode", "APC", kSamples + "/apc.csv", "-o", "{OUT}"}), "", "manifest.json"},
      {"JSON Lines compared, then EM grouped", compare({first, "-o", "{OUT}"}),
       with({"--mode", "EM", kSamples + "/em.csv", "-o", "{OUT}"}), "", "manifest.json"},
  };
}

TEST(FaultKillTest, GroupRunsEndedAtEveryMomentLeaveOneWholeRun) {
  ScratchFolder scratch;
  for (const GroupScenario& scenario : GroupScenarios(scratch)) {
    SCOPED_TRACE(scenario.name);
    // The earlier run, and the later one alone, as references.
    const std::string earlier_folder = scratch.File("earlier");
    const std::string later_folder = scratch.File("later");
    fs::remove_all(earlier_folder);
    fs::remove_all(later_folder);
    fs::create_directories(earlier_folder);
    fs::create_directories(later_folder);
    ASSERT_EQ(RunTool(kProgram, WithOutput(scenario.earlier, Target(scenario, earlier_folder))).exit_code, 0);
    ASSERT_EQ(RunTool(kProgram, WithOutput(scenario.later, Target(scenario, later_folder))).exit_code, 0);
    const Snapshot earlier = Take(earlier_folder);
    const RunState earlier_state = StateOf(earlier_folder, scenario.manifest);
    const RunState later_state = StateOf(later_folder, scenario.manifest);
    ASSERT_FALSE(earlier_state == later_state);

    // The moments of the later run over the earlier one's outputs.
    const std::string counted = scratch.File("counted");
    fs::remove_all(counted);
    Restore(earlier, counted);
    const std::string log = scratch.File("points.log");
    fs::remove(log);
    ASSERT_EQ(RunFaulty(WithOutput(scenario.later, Target(scenario, counted)), 0, "", log).exit_code, 0);
    const std::vector<std::string> points = Lines(ReadFile(log));
    const auto committed_at = std::find(points.begin(), points.end(), "manifest renamed");
    ASSERT_NE(committed_at, points.end());
    const size_t commit_point = static_cast<size_t>(committed_at - points.begin()) + 1;
    const size_t commit_begins =
        static_cast<size_t>(std::find(points.begin(), points.end(), "commit begins") - points.begin()) + 1;
    ASSERT_GE(points.size(), 8u);  // outputs opened, written, flushed, and the commit

    for (size_t at = 1; at <= points.size(); ++at) {
      for (const char* signal : {"KILL", "TERM", "INT"}) {
        SCOPED_TRACE("ended at point " + std::to_string(at) + " (" + points[at - 1] + ") by SIG" + signal);
        const std::string folder = scratch.File("run");
        fs::remove_all(folder);
        Restore(earlier, folder);
        const ToolRun ended = RunFaulty(WithOutput(scenario.later, Target(scenario, folder)), at, signal);
        const int number = std::string(signal) == "KILL"   ? SIGKILL
                           : std::string(signal) == "TERM" ? SIGTERM
                                                           : SIGINT;
        ASSERT_EQ(ended.signal, number) << ended.err;
        const bool committed = at >= commit_point;
        const RunState& expected = committed ? later_state : earlier_state;

        // The verdict as it stands: a whole run, or a mix that verify names
        // as such (only while outputs were being renamed).
        const ToolRun verdict = RunTool(kProgram, {"verify", Target(scenario, folder)});
        if (verdict.exit_code == 0) {
          RunState found = StateOf(folder, scenario.manifest);
          for (auto it = found.outputs.begin(); it != found.outputs.end();) {
            // Leftovers of the interrupted run and its lock are not outputs.
            it = Contains(it->first, ".partial") || Contains(it->first, ".previous") ||
                         Contains(it->first, ".lock")
                     ? found.outputs.erase(it)
                     : std::next(it);
          }
          EXPECT_TRUE(found == expected) << verdict.out;
        } else {
          EXPECT_TRUE(at > commit_begins && at < commit_point) << verdict.err;
          EXPECT_TRUE(Contains(verdict.err, "interrupted run")) << verdict.err;
        }
        if (number != SIGKILL && at < commit_begins) {
          // Interrupted before its commit, the run removed its own files.
          EXPECT_EQ(Names(Take(folder)), Names(earlier));
        }

        // The next run into the place, or a repair, leaves exactly one run.
        const std::string copy = scratch.File("next");
        fs::remove_all(copy);
        fs::copy(folder, copy);
        const ToolRun repaired = RunTool(kProgram, {"verify", "--repair", Target(scenario, folder)});
        EXPECT_EQ(repaired.exit_code, 0) << repaired.out << repaired.err;
        EXPECT_TRUE(StateOf(folder, scenario.manifest) == expected);
        EXPECT_EQ(Names(Take(folder)), Names(committed ? Take(later_folder) : earlier));

        const ToolRun next = RunTool(kProgram, WithOutput(scenario.earlier, Target(scenario, copy)));
        EXPECT_EQ(next.exit_code, 0) << next.err;
        EXPECT_TRUE(StateOf(copy, scenario.manifest) == earlier_state);
        EXPECT_EQ(Names(Take(copy)), Names(earlier));
      }
    }
  }
}

// A run stopped (SIGSTOP) at the point `at`, continued by Resume.
class StoppedRun {
 public:
  StoppedRun(const std::vector<std::string>& arguments, size_t at) {
    pid_ = fork();
    if (pid_ == 0) {
      setenv("CASEMIX_FAULT_AT", std::to_string(at).c_str(), 1);
      setenv("CASEMIX_FAULT_SIGNAL", "STOP", 1);
      unsetenv("CASEMIX_TABLE_KEY");
      std::vector<char*> argv{const_cast<char*>(kFaultProgram.c_str())};
      for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
      argv.push_back(nullptr);
      execv(kFaultProgram.c_str(), argv.data());
      _exit(127);
    }
    int status = 0;
    stopped_ = waitpid(pid_, &status, WUNTRACED) == pid_ && WIFSTOPPED(status);
  }
  ~StoppedRun() {
    if (!reaped_) {
      kill(pid_, SIGKILL);
      Resume();
    }
  }
  bool stopped() const { return stopped_; }
  pid_t pid() const { return pid_; }
  // Continues the run; its exit code, -1 when it did not exit.
  int Resume() {
    kill(pid_, SIGCONT);
    int status = 0;
    reaped_ = true;
    if (waitpid(pid_, &status, 0) != pid_ || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
  }

 private:
  pid_t pid_ = -1;
  bool stopped_ = false;
  bool reaped_ = false;
};

TEST(FaultKillTest, ASecondRunIntoAPlaceInUseIsRefusedAndNamesTheFirst) {
  ScratchFolder scratch;
  for (const GroupScenario& scenario : GroupScenarios(scratch)) {
    SCOPED_TRACE(scenario.name);
    const std::string folder = scratch.File(std::string("busy-") + scenario.manifest);
    fs::create_directories(folder);
    // Stopped while it writes its outputs (its first block), and again
    // inside its commit.
    for (const size_t at : {2u, 6u}) {
      SCOPED_TRACE("stopped at point " + std::to_string(at));
      StoppedRun first(WithOutput(scenario.earlier, Target(scenario, folder)), at);
      ASSERT_TRUE(first.stopped());
      const ToolRun second = RunTool(kProgram, WithOutput(scenario.later, Target(scenario, folder)));
      EXPECT_EQ(second.exit_code, 1);
      EXPECT_TRUE(Contains(second.err, "is in use by another run (casemix " + scenario.earlier[0]))
          << second.err;
      EXPECT_TRUE(Contains(second.err, "pid " + std::to_string(first.pid()) + " ")) << second.err;
      // A repair waits for the run too.
      EXPECT_EQ(RunTool(kProgram, {"verify", "--repair", Target(scenario, folder)}).exit_code, 1);
      EXPECT_EQ(first.Resume(), 0);
      const ToolRun verdict = RunTool(kProgram, {"verify", Target(scenario, folder)});
      EXPECT_EQ(verdict.exit_code, 0) << verdict.err;
    }
  }
}

// "casemix tables build-folder" of a second set over a first, ended at every
// moment: casemix group either refuses the folder or groups exactly as one
// of the two sets does, never as a mix.
TEST(FaultKillTest, BuildFolderEndedAtEveryMomentNeverGroupsAMix) {
  ScratchFolder scratch;
  // The second set differs from the sample in two tables: an EM trigger
  // row's group and one more code description.
  const std::string second_source = scratch.File("second-source");
  fs::copy(kSource + "/data/reference", second_source, fs::copy_options::recursive);
  {
    const std::string triggers = second_source + "/TriggerAndRulesToHrg/em.csv";
    std::string text = ReadFile(triggers);
    const size_t at = text.find("VB07Z");
    ASSERT_NE(at, std::string::npos);
    text.replace(at, 5, "VB98Z");
    ScratchFolder::WriteTo(triggers, text);
    const std::string codes = second_source + "/Code/common.csv";
    ScratchFolder::WriteTo(codes, ReadFile(codes) + "HRG6,,UZ98Z,A code of the second set\n");
  }
  const std::vector<std::string> group = {"group", "-q", "--mode", "EM", kSamples + "/em.csv", "-o"};
  const auto episodes_with = [&](const std::string& reference) {
    const std::string out = scratch.File("grouped");
    fs::remove_all(out);
    std::vector<std::string> arguments = group;
    arguments.insert(arguments.end(), {out, "--reference", reference});
    const ToolRun run = RunTool(kProgram, arguments);
    return std::make_pair(run, run.exit_code == 0 ? ReadFile(out + "/episodes.csv") : std::string());
  };
  const std::string first_built = scratch.File("first-built");
  const std::string second_built = scratch.File("second-built");
  ASSERT_EQ(RunTool(kProgram, {"tables", "build-folder", kSource + "/data/reference", first_built}).exit_code, 0);
  ASSERT_EQ(RunTool(kProgram, {"tables", "build-folder", second_source, second_built}).exit_code, 0);
  const std::string first_answers = episodes_with(first_built).second;
  const std::string second_answers = episodes_with(second_built).second;
  ASSERT_FALSE(first_answers.empty());
  ASSERT_NE(first_answers, second_answers);

  const Snapshot first = Take(first_built);
  const std::string counted = scratch.File("counted");
  Restore(first, counted);
  const std::string log = scratch.File("points.log");
  ASSERT_EQ(RunFaulty({"tables", "build-folder", second_source, counted}, 0, "", log).exit_code, 0);
  const std::vector<std::string> points = Lines(ReadFile(log));
  ASSERT_GE(points.size(), 13u);  // six tables written and renamed, the fingerprint

  size_t refused = 0;
  for (size_t at = 1; at <= points.size(); ++at) {
    SCOPED_TRACE("killed at point " + std::to_string(at) + " (" + points[at - 1] + ")");
    const std::string folder = scratch.File("building");
    fs::remove_all(folder);
    Restore(first, folder);
    ASSERT_EQ(RunFaulty({"tables", "build-folder", second_source, folder}, at, "KILL").signal, SIGKILL);
    const auto [run, answers] = episodes_with(folder);
    if (run.exit_code != 0) {
      ++refused;
      EXPECT_TRUE(Contains(run.err, "refused rather than grouped as a mix")) << run.err;
    } else {
      EXPECT_TRUE(answers == first_answers || answers == second_answers) << answers;
    }
    // The next build finishes the job and leaves nothing of the killed one.
    ASSERT_EQ(RunTool(kProgram, {"tables", "build-folder", second_source, folder}).exit_code, 0);
    EXPECT_EQ(Take(folder), Take(second_built));
    EXPECT_EQ(episodes_with(folder).second, second_answers);
  }
  // From the first table that differs renamed into place (the triggers,
  // then the combinations and the codes) until the new fingerprint.json is
  // in place, the folder is refused.
  EXPECT_GE(refused, 3u);
}

}  // namespace
}  // namespace casemix::batch
