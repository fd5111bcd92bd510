// A small driver of the request path for instruction-count profiling
// (valgrind --tool=callgrind), where timings on a shared machine are too
// noisy to compare one change against another. It generates the same
// requests as request_bench, prepares one mode set on a reference folder and
// runs every request through HandleRequest inside ProfiledRequests, so a profile
// can be limited to that function:
//
//   valgrind --tool=callgrind --toggle-collect='*ProfiledRequests*'
//       request_profile REFERENCE_FOLDER WORKLOAD [COUNT] [--bare] [--out FILE]
//
// (the baseline's function is ProfiledBare).
//
// WORKLOAD is a mode name (APC, ACC, ..., NRD), APC3 (three-episode
// admitted spells), APC_E<N> (spells of N episodes) or APC_C<K> (one episode
// of K diagnoses and K procedures), as in request_bench. The last line gives
// the grouped share of the answers (counted outside the profiled function). --bare runs the baseline instead: parsing each request
// and writing its response document with RapidJSON alone. --out writes every
// response, one a line, so that two builds can be compared byte for byte.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "plugin/json.h"
#include "plugin/mode_set.h"
#include "plugin/request_handler.h"
#include "plugin/response_buffer.h"
#include "refdata/reference_database.h"
#include "refdata/table_key.h"
#include "support/full_size_set.h"
#include "support/grouped_share.h"

namespace {

using casemix::bench::WorkSpell;

std::vector<std::string> MakeRequests(const std::string& name, size_t count) {
  // The same seeds and spells as request_bench, so both see the same
  // documents.
  auto generator = casemix::bench::MakeGenerator(casemix::bench::kDefaultSeed +
                                                 std::hash<std::string>()(name) % 1000);
  const bool admitted = name == "APC3" || name.rfind("APC_", 0) == 0;
  const std::string mode = admitted ? "APC" : name;
  std::vector<std::string> requests;
  for (size_t i = 0; i < count; ++i) {
    WorkSpell spell;
    if (name == "APC3") {
      spell = generator.ApcOfEpisodes(3);
    } else if (name.rfind("APC_E", 0) == 0) {
      spell = generator.ApcFixed(std::stoi(name.substr(5)), 6, 4);
    } else if (name.rfind("APC_C", 0) == 0) {
      const int codes = std::stoi(name.substr(5));
      spell = generator.ApcFixed(1, codes, codes);
    } else {
      spell = generator.Make(mode);
    }
    requests.push_back(casemix::bench::RequestJson(mode, spell));
  }
  return requests;
}

// The grouped share of the answers to `requests`, outside the profiled
// functions.
casemix::bench::GroupedShare ShareOf(const casemix::ModeRegistry& registry,
                                     const std::vector<std::string>& requests,
                                     std::vector<char>& buffer) {
  casemix::bench::GroupedShare share;
  for (const std::string& request : requests) {
    const int32_t count =
        casemix::HandleRequest(registry, request.c_str(), buffer.data(), buffer.size());
    if (count > 0) share.Add(std::string_view(buffer.data(), static_cast<size_t>(count) - 1));
  }
  return share;
}

// Kept out of line so that a profile can be limited to it.
__attribute__((noinline)) size_t ProfiledRequests(const casemix::ModeRegistry& registry,
                                             const std::vector<std::string>& requests,
                                             std::vector<char>& buffer,
                                             std::vector<std::string>* responses) {
  size_t characters = 0;
  for (const std::string& request : requests) {
    const int32_t count =
        casemix::HandleRequest(registry, request.c_str(), buffer.data(), buffer.size());
    characters += static_cast<size_t>(count);
    if (responses != nullptr) responses->emplace_back(buffer.data());
  }
  return characters;
}

__attribute__((noinline)) size_t ProfiledBare(
    const std::vector<std::string>& requests,
    const std::vector<std::unique_ptr<rapidjson::Document>>& answers, std::vector<char>& buffer) {
  size_t characters = 0;
  for (size_t i = 0; i < requests.size(); ++i) {
    rapidjson::Document request;
    request.Parse(requests[i].c_str());
    casemix::ResponseBuffer out(buffer.data(), buffer.size());
    rapidjson::Writer<casemix::ResponseBuffer> writer(out);
    answers[i]->Accept(writer);
    out.Finish();
    characters += static_cast<size_t>(out.Result()) + (request.IsObject() ? 1 : 0);
  }
  return characters;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s REFERENCE_FOLDER WORKLOAD [COUNT] [--bare] [--out FILE]\n",
                 argv[0]);
    return 2;
  }
  try {
    std::string folder = argv[1];
    if (!folder.empty() && folder.back() != '/') folder += '/';
    const std::string workload = argv[2];
    size_t count = 300;
    bool bare = false;
    const char* out_path = nullptr;
    int repeat = 0;
    for (int i = 3; i < argc; ++i) {
      if (std::strcmp(argv[i], "--bare") == 0) {
        bare = true;
      } else if (std::strcmp(argv[i], "--repeat") == 0 && i + 1 < argc) {
        repeat = std::atoi(argv[++i]);
      } else if (std::strcmp(argv[i], "--out") == 0 && i + 1 < argc) {
        out_path = argv[++i];
      } else {
        count = std::strtoull(argv[i], nullptr, 10);
      }
    }

    casemix::ReferenceDatabase database;
    database.Load(folder, casemix::DefaultTableKey());
    casemix::ModeSet modes;
    if (!modes.Prepare(database)) std::fprintf(stderr, "warning: not every mode prepared\n");
    const std::vector<std::string> requests = MakeRequests(workload, count);
    std::vector<char> buffer(size_t{1} << 22);

    size_t characters = 0;
    if (bare) {
      std::vector<std::string> responses;
      ProfiledRequests(modes.registry(), requests, buffer, &responses);
      std::vector<std::unique_ptr<rapidjson::Document>> answers;
      for (const std::string& response : responses) {
        answers.push_back(std::make_unique<rapidjson::Document>());
        answers.back()->Parse(response.c_str());
      }
      characters = ProfiledBare(requests, answers, buffer);
    } else if (repeat > 0) {
      double best = 0;
      for (int r = 0; r < repeat; ++r) {
        const auto start = std::chrono::steady_clock::now();
        characters = ProfiledRequests(modes.registry(), requests, buffer, nullptr);
        const std::chrono::duration<double, std::micro> took =
            std::chrono::steady_clock::now() - start;
        if (r == 0 || took.count() < best) best = took.count();
      }
      std::printf("%s: best %.2f us per request over %d runs\n", workload.c_str(),
                  best / static_cast<double>(requests.size()), repeat);
    } else {
      std::vector<std::string> responses;
      characters = ProfiledRequests(modes.registry(), requests, buffer, out_path ? &responses : nullptr);
      if (out_path != nullptr) {
        std::ofstream out(out_path, std::ios::binary);
        for (const std::string& response : responses) out << response << '\n';
      }
    }
    std::printf("%s: %zu requests, %zu characters, %s\n", workload.c_str(), requests.size(),
                characters, ShareOf(modes.registry(), requests, buffer).Describe().c_str());
  } catch (const std::exception& error) {
    std::fprintf(stderr, "request_profile: %s\n", error.what());
    return 1;
  }
  return 0;
}
