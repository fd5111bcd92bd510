// Realistic synthetic records for every grouping mode, drawn from the codes
// of the synthetic reference set and the valid values of the sample set, and
// their two forms: a JSON request per spell and a CSV extract.
//
// A WorkloadGenerator owns its random state and copies of the code lists it
// draws from; one generator belongs to one thread.
#ifndef CASEMIX_BENCH_SUPPORT_SYNTHETIC_WORKLOAD_H_
#define CASEMIX_BENCH_SUPPORT_SYNTHETIC_WORKLOAD_H_

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/synthetic_reference.h"

namespace casemix::bench {

struct WorkEpisode {
  std::vector<std::pair<std::string, std::string>> items;
  std::vector<std::pair<std::string, std::vector<std::string>>> lists;
};

struct WorkSpell {
  std::string id;
  std::vector<WorkEpisode> episodes;

  size_t EpisodeCount() const { return episodes.size(); }
};

// The seven mode names, in the order the benchmarks report them.
inline constexpr std::string_view kModes[] = {"APC", "ACC", "PCC", "NCC", "NAC", "EM", "NRD"};

class WorkloadGenerator {
 public:
  WorkloadGenerator(CodeSpace codes, SampleValues values, uint64_t seed);

  // An admitted spell: 1 to 10 episodes, each with 1 to 20 diagnoses and 0
  // to 12 procedures, approach and site codes after some procedures.
  WorkSpell Apc();
  // An admitted spell of exactly `episodes` episodes, each with `diagnoses`
  // diagnoses and `procedures` procedures (for growth measurements).
  WorkSpell ApcFixed(int episodes, int diagnoses, int procedures);
  // An admitted spell of exactly `episodes` episodes, code counts as Apc.
  WorkSpell ApcOfEpisodes(int episodes);
  WorkSpell Acc();
  WorkSpell Pcc();
  WorkSpell Ncc();
  WorkSpell Nac();
  WorkSpell Em();
  WorkSpell Nrd();
  // The spell of `mode` (one of kModes).
  WorkSpell Make(std::string_view mode);

 private:
  std::string Value(const std::string& list);
  std::string NextId();
  WorkEpisode ApcEpisode(const WorkEpisode* previous, int diagnoses, int procedures);
  std::vector<std::string> Procedures(int count);

  CodeSpace codes_;
  SampleValues values_;
  Random random_;
  size_t next_id_ = 1;
};

// The request document of `spell` for `mode`, compact, one line.
std::string RequestJson(std::string_view mode, const WorkSpell& spell);

// A CSV extract of `spells` in the batch grouper's layout: a header line,
// then one row per episode, consecutive rows of a spell sharing "SpellId";
// an item per column, list items as NAME_1, NAME_2, ... up to the longest.
std::string CsvExtract(const std::vector<WorkSpell>& spells);

}  // namespace casemix::bench

#endif  // CASEMIX_BENCH_SUPPORT_SYNTHETIC_WORKLOAD_H_
