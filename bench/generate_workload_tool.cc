// Writes a synthetic workload for every mode: MODE.jsonl (one request per
// line) and MODE.csv (the batch grouper's extract layout). Deterministic
// from the seed.
//
//   generate_workload SAMPLE_FOLDER OUTPUT_FOLDER [SEED] [SPELLS_PER_MODE]
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/synthetic_reference.h"
#include "support/synthetic_workload.h"

// Checks the arguments, reads the sample tables and sets up one generator, then writes a JSON
// Lines file and a CSV file for each mode. Wrong usage returns 2 and an exception returns 1.
int main(int argc, char** argv) {
  if (argc < 3 || argc > 5) {
    std::fprintf(stderr, "usage: %s SAMPLE_FOLDER OUTPUT_FOLDER [SEED] [SPELLS_PER_MODE]\n",
                 argv[0]);
    return 2;
  }
  try {
    // strtoull gives 0 for text that does not start with a number, so such a seed becomes 0 and
    // such a spell count yields no spells.
    const uint64_t seed = argc >= 4 ? std::strtoull(argv[3], nullptr, 10)
                                    : casemix::bench::kDefaultSeed;
    const size_t spells = argc == 5 ? std::strtoull(argv[4], nullptr, 10) : 10000;
    const std::filesystem::path folder = argv[2];
    std::filesystem::create_directories(folder);
    const auto sample = casemix::bench::ReadSampleTables(argv[1]);
    // The code space and the generator share the seed. One generator serves all modes in turn, so
    // the spell count can affect what later modes draw.
    casemix::bench::WorkloadGenerator generator(casemix::bench::MakeCodeSpace(seed),
                                                casemix::bench::ReadSampleValues(sample[0]),
                                                seed);
    for (std::string_view mode : casemix::bench::kModes) {
      // The spells are kept because the CSV is built from the whole set after the loop. Both files
      // thus describe the same spells in the same order.
      std::vector<casemix::bench::WorkSpell> made;
      made.reserve(spells);
      size_t episodes = 0;
      std::ofstream jsonl(folder / (std::string(mode) + ".jsonl"), std::ios::binary);
      for (size_t i = 0; i < spells; ++i) {
        made.push_back(generator.Make(mode));
        episodes += made.back().EpisodeCount();
        jsonl << casemix::bench::RequestJson(mode, made.back()) << '\n';
      }
      std::ofstream csv(folder / (std::string(mode) + ".csv"), std::ios::binary);
      csv << casemix::bench::CsvExtract(made);
      // Stream errors persist, so a failed open of either file is still visible here and ends the
      // run through the handler below.
      if (!jsonl || !csv) throw std::runtime_error("cannot write the workload of " + std::string(mode));
      std::printf("%-4s %8zu spells %9zu episodes\n", std::string(mode).c_str(), spells, episodes);
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "generate_workload: %s\n", error.what());
    return 1;
  }
  return 0;
}
