// Realistic synthetic records for every grouping mode, drawn from the codes
// of the synthetic reference set and the valid values of the sample set, and
// their two forms: a JSON request per spell and a CSV extract.
//
// The records are made to group on the full-size set: every coded value is
// one its validation list holds; every value a mode looks up in the trigger
// table (the critical care unit and activity codes, the renal modality, the
// emergency investigation and treatment pairs) is one the sample's trigger
// rows give a real group for; admitted primary diagnoses and all procedures
// avoid the bulk codes whose groups are in chapter U; and episodes are
// numbered by their order in the spell, as the "EPIORDER" list expects. A
// share of damaged spells can be asked for (SetDamagedPercent); each carries
// one damage of one kind (DamageKind) in one of its records.
//
// A WorkloadGenerator owns its random state and copies of the code lists it
// draws from; one generator belongs to one thread.
#ifndef CASEMIX_BENCH_SUPPORT_SYNTHETIC_WORKLOAD_H_
#define CASEMIX_BENCH_SUPPORT_SYNTHETIC_WORKLOAD_H_

#include <map>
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

// The kinds of damage a damaged spell carries, in one of its records:
enum class DamageKind {
  kInvalidCode,  // a coded item holds a value its validation list lacks ("is invalid")
  kMissingItem,  // a required item is left out ("is blank")
  kErrorValue,   // a valid value that groups to the error group only:
                 // adult critical care unit "90", neonatal activity "52",
                 // renal modality "99", an admitted primary diagnosis of
                 // chapter U; the other modes get the other two kinds
};

class WorkloadGenerator {
 public:
  // `values` and `triggers` come from the sample set (ReadSampleValues,
  // ReadSampleTriggers). Throws std::runtime_error when the sample lacks a
  // list or trigger field the records are drawn from.
  WorkloadGenerator(CodeSpace codes, SampleValues values, SampleTriggers triggers,
                    uint64_t seed);

  // The share of spells, in percent (0 to 100, default 0), that carry one
  // damage. Damage is decided by a random state of its own, so the other
  // spells are the same at every share.
  void SetDamagedPercent(double percent);

  // An admitted spell: 1 to 10 episodes, each with 1 to 20 diagnoses and 0
  // to 12 procedures, approach and site codes after some procedures.
  WorkSpell Apc();
  // An admitted spell of exactly `episodes` episodes (at most 87), each with
  // `diagnoses` diagnoses and `procedures` procedures (growth measurements).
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
  std::string NextSpellId();
  WorkEpisode ApcEpisode(const WorkEpisode* previous, size_t order, int diagnoses,
                         int procedures);
  WorkSpell ApcSpell(int episodes, int diagnoses, int procedures);
  std::vector<std::string> Procedures(int count);
  // The spell, damaged when the damage draw says so.
  WorkSpell Finish(std::string_view mode, WorkSpell spell);
  void Damage(std::string_view mode, WorkSpell& spell);

  CodeSpace codes_;
  SampleValues values_;
  Random random_;
  Random damage_random_;
  double damaged_percent_ = 0;
  size_t next_spell_ = 1;
  // Values the trigger rows group, drawn instead of the whole validation list.
  std::vector<std::string> acc_units_, pcc_activities_, ncc_activities_, renal_modalities_;
  // Investigation and treatment pairs with a row of their own.
  std::vector<std::pair<std::string, std::string>> em_pairs_;
  // Diagnoses whose rows group outside chapter U, and those inside it.
  std::vector<std::string> primary_diagnoses_, poorly_coded_diagnoses_;
  // Valid values the trigger rows map to an error group only, by mode.
  std::map<std::string_view, std::vector<std::string>> error_values_;
};

// The request document of `spell` for `mode`, compact, one line.
std::string RequestJson(std::string_view mode, const WorkSpell& spell);

// A CSV extract of `spells` in the batch grouper's layout: a header line,
// then one row per episode, consecutive rows of a spell sharing "SpellId";
// an item per column, list items as NAME_1, NAME_2, ... up to the longest.
std::string CsvExtract(const std::vector<WorkSpell>& spells);

}  // namespace casemix::bench

#endif  // CASEMIX_BENCH_SUPPORT_SYNTHETIC_WORKLOAD_H_
