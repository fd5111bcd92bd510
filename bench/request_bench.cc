// The request path on the full-size reference set, each figure beside the
// baseline it is judged by, measured in the same run on the same documents:
//
//   Process/MODE   one request through CS_Process of the built plug-in
//   BareJson/MODE  parsing the same request and writing the same response
//                  with RapidJSON: the floor any JSON plug-in pays
//   BareJsonIterative/MODE  the same with the iterative (stack-safe) parse
//   Growth/episodes:N, Growth/codes:K  admitted spells of N episodes, or of
//                  one episode with K diagnoses and K procedures
//   Threads/MODE   one mode set per thread over one shared database
//   LibraryLoop    every request of the JSON Lines file named by
//                  CASEMIX_BENCH_WORKLOAD through CS_Process in a loop: the
//                  baseline of the batch grouper on the same file
//
// Every benchmark carries the counter grouped_share: the share of the
// records of its documents that the plug-in groups to a real HRG
// (support/grouped_share.h), so that no figure stands on rejected work.
// bench/run turns the pairs into ratios and refuses a figure whose share is
// below kLeastGroupedShare.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "plugin/json.h"
#include "plugin/mode_set.h"
#include "casemix/plugin.h"
#include "plugin/request_handler.h"
#include "plugin/response_buffer.h"
#include "refdata/table_key.h"
#include "support/full_size_set.h"
#include "support/grouped_share.h"

namespace {

using casemix::bench::WorkSpell;

constexpr size_t kRequestsPerWorkload = 512;
constexpr size_t kGrowthRequests = 64;

// The plug-in itself, prepared once on the full-size set.
void PreparePlugin() {
  static const bool prepared = [] {
    const auto& set = casemix::bench::TheFullSizeSet();
    const bool ok = CS_Prepare(set.folder.c_str()) == 1;
    if (!ok) std::fprintf(stderr, "warning: not every mode prepared on %s\n", set.folder.c_str());
    return ok;
  }();
  benchmark::DoNotOptimize(prepared);
}

struct Workload {
  std::vector<std::string> requests;
  std::vector<std::string> responses;
  std::vector<std::unique_ptr<rapidjson::Document>> response_documents;
  size_t episodes = 0;
  size_t capacity = 0;
  casemix::bench::GroupedShare share;
};

// The answer to `request`, with a buffer grown until it fits.
std::string Answer(const std::string& request) {
  std::vector<char> buffer(1 << 16);
  for (;;) {
    const int32_t count = CS_Process(0, request.c_str(), buffer.data(), buffer.size());
    if (count > 0 && static_cast<size_t>(count) < buffer.size()) {
      return std::string(buffer.data(), static_cast<size_t>(count) - 1);
    }
    buffer.resize(buffer.size() * 4);
  }
}

Workload MakeWorkload(const std::string& mode, const std::vector<WorkSpell>& spells) {
  Workload workload;
  PreparePlugin();
  for (const WorkSpell& spell : spells) {
    workload.requests.push_back(casemix::bench::RequestJson(mode, spell));
    workload.episodes += spell.EpisodeCount();
    workload.responses.push_back(Answer(workload.requests.back()));
    workload.share.Add(workload.responses.back());
    auto document = std::make_unique<rapidjson::Document>();
    document->Parse(workload.responses.back().c_str());
    workload.response_documents.push_back(std::move(document));
    workload.capacity = std::max(workload.capacity, workload.responses.back().size() + 1);
  }
  workload.capacity = std::max<size_t>(workload.capacity * 2, 4096);
  return workload;
}

// Workloads by name, made on first use and kept for the whole run so that
// both sides of a ratio see the same documents.
const Workload& GetWorkload(const std::string& name) {
  static std::mutex mutex;
  static std::map<std::string, Workload> workloads;
  std::lock_guard<std::mutex> lock(mutex);
  auto it = workloads.find(name);
  if (it != workloads.end()) return it->second;
  auto generator = casemix::bench::MakeGenerator(casemix::bench::kDefaultSeed +
                                                 std::hash<std::string>()(name) % 1000);
  std::vector<WorkSpell> spells;
  std::string mode = name;
  if (name == "APC3") {
    mode = "APC";
    for (size_t i = 0; i < kRequestsPerWorkload; ++i) spells.push_back(generator.ApcOfEpisodes(3));
  } else if (name.rfind("APC_E", 0) == 0) {
    mode = "APC";
    const int episodes = std::stoi(name.substr(5));
    for (size_t i = 0; i < kGrowthRequests; ++i) spells.push_back(generator.ApcFixed(episodes, 6, 4));
  } else if (name.rfind("APC_C", 0) == 0) {
    mode = "APC";
    const int codes = std::stoi(name.substr(5));
    for (size_t i = 0; i < kGrowthRequests; ++i) spells.push_back(generator.ApcFixed(1, codes, codes));
  } else {
    for (size_t i = 0; i < kRequestsPerWorkload; ++i) spells.push_back(generator.Make(name));
  }
  return workloads.emplace(name, MakeWorkload(mode, spells)).first->second;
}

void Count(benchmark::State& state, const Workload& workload, size_t requests) {
  const double episodes_per_request =
      static_cast<double>(workload.episodes) / static_cast<double>(workload.requests.size());
  state.counters["episodes_per_s"] = benchmark::Counter(
      episodes_per_request * static_cast<double>(requests), benchmark::Counter::kIsRate);
  state.counters["episodes_per_request"] =
      benchmark::Counter(episodes_per_request, benchmark::Counter::kAvgThreads);
  state.counters["grouped_share"] =
      benchmark::Counter(workload.share.Share(), benchmark::Counter::kAvgThreads);
  state.SetItemsProcessed(static_cast<int64_t>(requests));
}

void BM_Process(benchmark::State& state, std::string name) {
  const Workload& workload = GetWorkload(name);
  std::vector<char> buffer(workload.capacity);
  size_t next = 0;
  for (auto _ : state) {
    const std::string& request = workload.requests[next];
    next = next + 1 == workload.requests.size() ? 0 : next + 1;
    benchmark::DoNotOptimize(CS_Process(0, request.c_str(), buffer.data(), buffer.size()));
  }
  Count(state, workload, static_cast<size_t>(state.iterations()));
}

template <unsigned kParseFlags>
void BM_BareJson(benchmark::State& state, std::string name) {
  const Workload& workload = GetWorkload(name);
  std::vector<char> buffer(workload.capacity);
  size_t next = 0;
  for (auto _ : state) {
    rapidjson::Document request;
    request.Parse<kParseFlags>(workload.requests[next].c_str());
    benchmark::DoNotOptimize(request.IsObject());
    casemix::ResponseBuffer out(buffer.data(), buffer.size());
    rapidjson::Writer<casemix::ResponseBuffer> writer(out);
    workload.response_documents[next]->Accept(writer);
    out.Finish();
    benchmark::DoNotOptimize(out.Result());
    next = next + 1 == workload.requests.size() ? 0 : next + 1;
  }
  Count(state, workload, static_cast<size_t>(state.iterations()));
}

// One mode set per thread over one database, as a parallel batch grouper
// holds them.
struct SharedModes {
  casemix::ReferenceDatabase database;
  std::vector<std::unique_ptr<casemix::ModeSet>> sets;
};

// The mode set of benchmark thread `index`; the sets are made on first use
// and live as long as the program.
const casemix::ModeSet& ModeSetFor(size_t index) {
  static std::mutex mutex;
  static SharedModes modes;
  std::lock_guard<std::mutex> lock(mutex);
  if (modes.sets.empty()) {
    modes.database.Load(casemix::bench::TheFullSizeSet().folder, casemix::DefaultTableKey());
  }
  while (modes.sets.size() <= index) {
    modes.sets.push_back(std::make_unique<casemix::ModeSet>());
    modes.sets.back()->Prepare(modes.database);
  }
  return *modes.sets[index];
}

void BM_Threads(benchmark::State& state, std::string name) {
  const Workload& workload = GetWorkload(name);
  const casemix::ModeRegistry& registry =
      ModeSetFor(static_cast<size_t>(state.thread_index())).registry();
  std::vector<char> buffer(workload.capacity);
  size_t next = static_cast<size_t>(state.thread_index()) * 7 % workload.requests.size();
  for (auto _ : state) {
    const std::string& request = workload.requests[next];
    next = next + 1 == workload.requests.size() ? 0 : next + 1;
    benchmark::DoNotOptimize(
        casemix::HandleRequest(registry, request.c_str(), buffer.data(), buffer.size()));
  }
  Count(state, workload, static_cast<size_t>(state.iterations()));
}

void BM_LibraryLoop(benchmark::State& state, std::string path) {
  static std::vector<std::string> requests = [&] {
    std::vector<std::string> lines;
    std::ifstream in(path, std::ios::binary);
    for (std::string line; std::getline(in, line);) {
      if (!line.empty()) lines.push_back(std::move(line));
    }
    return lines;
  }();
  if (requests.empty()) {
    state.SkipWithError("no requests in the workload file");
    return;
  }
  PreparePlugin();
  static const casemix::bench::GroupedShare share = [&] {
    casemix::bench::GroupedShare counted;
    for (const std::string& request : requests) counted.Add(Answer(request));
    return counted;
  }();
  std::vector<char> buffer(1 << 20);
  size_t next = 0;
  for (auto _ : state) {
    const std::string& request = requests[next];
    next = next + 1 == requests.size() ? 0 : next + 1;
    benchmark::DoNotOptimize(CS_Process(0, request.c_str(), buffer.data(), buffer.size()));
  }
  state.counters["grouped_share"] = share.Share();
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

void RegisterAll() {
  if (const char* workload = std::getenv("CASEMIX_BENCH_WORKLOAD")) {
    benchmark::RegisterBenchmark("LibraryLoop", BM_LibraryLoop, std::string(workload))
        ->Unit(benchmark::kMicrosecond);
  }
  std::vector<std::string> names = {"APC3"};
  for (std::string_view mode : casemix::bench::kModes) names.emplace_back(mode);
  for (const std::string& name : names) {
    benchmark::RegisterBenchmark(("Process/" + name).c_str(), BM_Process, name)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("BareJson/" + name).c_str(),
                                 BM_BareJson<rapidjson::kParseDefaultFlags>, name)
        ->Unit(benchmark::kMicrosecond);
    // The same with the iterative parse the request path uses against deep
    // nesting: how much of the gap is the safe parse.
    benchmark::RegisterBenchmark(("BareJsonIterative/" + name).c_str(),
                                 BM_BareJson<rapidjson::kParseIterativeFlag>, name)
        ->Unit(benchmark::kMicrosecond);
  }
  for (int episodes : {1, 2, 4, 8, 16, 32, 64, 87}) {
    const std::string name = "APC_E" + std::to_string(episodes);
    benchmark::RegisterBenchmark(("Growth/episodes:" + std::to_string(episodes)).c_str(),
                                 BM_Process, name)
        ->Unit(benchmark::kMicrosecond);
  }
  for (int codes : {1, 2, 5, 10, 20}) {
    const std::string name = "APC_C" + std::to_string(codes);
    benchmark::RegisterBenchmark(("Growth/codes:" + std::to_string(codes)).c_str(), BM_Process,
                                 name)
        ->Unit(benchmark::kMicrosecond);
  }
  const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  auto* threads = benchmark::RegisterBenchmark("Threads/APC", BM_Threads, std::string("APC"));
  for (int t = 1; t < cores; t *= 2) threads->Threads(t);
  threads->Threads(cores)->UseRealTime()->Unit(benchmark::kMicrosecond);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RegisterAll();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
