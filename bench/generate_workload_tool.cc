// Writes a synthetic workload for every mode: MODE.jsonl (one request per
// line) and MODE.csv (the batch grouper's extract layout). Deterministic
// from the seed.
//
//   generate_workload SAMPLE_FOLDER OUTPUT_FOLDER [SEED] [SPELLS_PER_MODE]
//                     [--damaged-percent P]
//
// The records are made to group on the full-size reference set. With
// --damaged-percent P (0 to 100, default 0), P percent of the spells of each
// mode carry one damage in one of their records: a coded value no
// validation list holds, a required item left out, or a valid value the
// trigger rows give only an error group (see DamageKind).
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "refdata/reference_database.h"
#include "support/synthetic_reference.h"
#include "support/synthetic_workload.h"

namespace {

constexpr const char* kUsage =
    "usage: %s SAMPLE_FOLDER OUTPUT_FOLDER [SEED] [SPELLS_PER_MODE] [--damaged-percent P]\n";

uint64_t WholeNumber(const char* text, const char* what) {
  char* end = nullptr;
  errno = 0;
  const unsigned long long value = std::strtoull(text, &end, 10);
  if (*text == '\0' || *text == '-' || *end != '\0' || errno != 0) {
    throw std::invalid_argument(std::string(what) + " must be a whole number, not \"" + text +
                                "\"");
  }
  return value;
}

double Percent(const char* text) {
  char* end = nullptr;
  const double value = std::strtod(text, &end);
  if (*text == '\0' || *end != '\0' || !(value >= 0 && value <= 100)) {
    throw std::invalid_argument(
        std::string("--damaged-percent must be a number from 0 to 100, not \"") + text + "\"");
  }
  return value;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    std::vector<const char*> positional;
    double damaged_percent = 0;
    for (int i = 1; i < argc; ++i) {
      if (std::strcmp(argv[i], "--damaged-percent") == 0) {
        if (i + 1 == argc) throw std::invalid_argument("--damaged-percent needs a value");
        damaged_percent = Percent(argv[++i]);
      } else if (std::strncmp(argv[i], "--", 2) == 0) {
        throw std::invalid_argument(std::string("unknown option ") + argv[i]);
      } else {
        positional.push_back(argv[i]);
      }
    }
    if (positional.size() < 2 || positional.size() > 4) {
      std::fprintf(stderr, kUsage, argv[0]);
      return 2;
    }
    const uint64_t seed = positional.size() >= 3 ? WholeNumber(positional[2], "SEED")
                                                 : casemix::bench::kDefaultSeed;
    const size_t spells =
        positional.size() == 4 ? WholeNumber(positional[3], "SPELLS_PER_MODE") : 10000;
    const std::filesystem::path folder = positional[1];
    std::filesystem::create_directories(folder);
    const auto sample = casemix::bench::ReadSampleTables(positional[0]);
    casemix::bench::WorkloadGenerator generator(
        casemix::bench::MakeCodeSpace(seed), casemix::bench::ReadSampleValues(sample[0]),
        casemix::bench::ReadSampleTriggers(
            sample[static_cast<size_t>(casemix::TableId::kTriggerAndRulesToHrg)]),
        seed);
    generator.SetDamagedPercent(damaged_percent);
    for (std::string_view mode : casemix::bench::kModes) {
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
      jsonl.close();
      csv.close();
      if (!jsonl || !csv) throw std::runtime_error("cannot write the workload of " + std::string(mode));
      std::printf("%-4s %8zu spells %9zu episodes\n", std::string(mode).c_str(), spells, episodes);
    }
    if (damaged_percent > 0) std::printf("damaged: %g %% of the spells\n", damaged_percent);
  } catch (const std::invalid_argument& error) {
    std::fprintf(stderr, "generate_workload: %s\n", error.what());
    std::fprintf(stderr, kUsage, argv[0]);
    return 2;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "generate_workload: %s\n", error.what());
    return 1;
  }
  return 0;
}
