#include "apc/apc_processor.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "records/group_codes.h"
#include "records/item_names.h"
#include "records/text_number.h"

namespace casemix {
namespace {

// Candidates only the chapters may write; one sent with the request would
// otherwise be answered as the group.
constexpr ItemName kChapterCandidates[] = {
    items::kTraumaHrg, items::kBurnHrg, items::kProcHrg, items::kExceptHrg,
    items::kDiagHrg};

// The coding errors that the spell-level chapters raise again for codes an
// episode has already reported; the episode keeps them, the spell does not.
bool IsRepeatedCodingError(const ErrorEntry& error) {
  switch (error.code) {
    case kUz01InvalidPrimaryDiagnosis:
    case kUz02PoorlyCodedPrimaryDiagnosis:
    case kUz05InvalidProcedure:
    case kUz06PoorlyCodedProcedure:
    case kUz03DiagnosisConflictsWithAge:
    case kUz04DiagnosisConflictsWithSite:
      return true;
    default:
      return false;
  }
}

void DropChapterCandidates(EpisodeRecord& record) {
  for (ItemName name : kChapterCandidates) record.EraseItem(name);
}

void MarkFailed(EpisodeRecord& record) {
  record.SetItem(items::kHrg, codes::kErrorHrg);
  record.SetItem(items::kGroupingMethodFlag, codes::kErrorMethodFlag);
}

bool IsErrorHrg(const EpisodeRecord& record) {
  return record.ItemOrEmpty(items::kHrg) == codes::kErrorHrg;
}

// "SpellSSC" := "SSC". "SSC" only ever comes with the request, and reading
// it must not create it: an episode would then answer an "SSC" it was never
// sent.
void CopySpellSsc(EpisodeRecord& record) {
  const std::vector<std::string>* ssc = record.FindList(items::kSsc);
  std::vector<std::string>& spell_ssc = record.GetList(items::kSpellSsc);
  if (ssc == nullptr) {
    spell_ssc.clear();
  } else {
    spell_ssc = *ssc;
  }
}

void UpperCaseAll(std::vector<std::string>& codes) {
  for (std::string& code : codes) UpperCaseAscii(code);
}

}  // namespace

void APCProcessor::Reset() {
  fields_.Clear();
  validator_.reset();
  spell_validator_.reset();
  rules_.SetLists(nullptr, nullptr);
  lists_.SetLists(nullptr, nullptr);
  combination_ = CombinationStep();
  unbundling_ = UnbundlingStep();
  palliative_care_ = PalliativeCareStep();
  burns_chapter_ = BurnsChapter();
  trauma_chapter_ = TraumaChapter();
  procedure_chapter_ = ProcedureChapter();
  exception_chapter_ = ExceptionChapter();
  diagnosis_chapter_ = DiagnosisChapter();
  episode_pbc_ = PbcStep(PbcStep::Level::kEpisode);
  spell_grouping_ = SpellGroupingStep();
  database_ = nullptr;
  bp_step_ = BpStep();
  spell_pbc_ = PbcStep(PbcStep::Level::kSpell);
}

bool APCProcessor::Prepare(const ReferenceDatabase& database) {
  // A failed preparation must leave nothing pointing into older tables.
  Reset();

  // Registration results are not needed: a list the tables lack leaves its
  // item unchecked.
  auto validator = std::make_unique<EpisodeValidator>(database);
  validator->Register(items::kAge, "Age", false, "0");
  validator->Register(items::kSex, "SEX");
  validator->Register(items::kAdmisorc, "ADMISORC");
  validator->Register(items::kAdmimeth, "ADMIMETH");
  validator->Register(items::kDisdest, "DISDEST");
  validator->Register(items::kDismeth, "DISMETH");
  validator->Register(items::kMainSpef, "MAINSPEF");
  validator->Register(items::kTretSpef, "TRETSPEF");
  validator->Register(items::kNeocare, "NEOCARE", true);
  validator->Register(items::kDiagnosis, "ICD", true);
  validator->Register(items::kProcedure, "OPCS", true);
  validator->Register(items::kEpiDur, "EpiDur", false, "0", "", items::kEpiDurV);
  validator->Register(items::kClasspat, "CLASSPAT");
  validator->Register(items::kCriticalCareDays, "EpiDur", true, "0");
  validator->Register(items::kRehabilitationDays, "EpiDur", true, "0");
  validator->Register(items::kSpcDays, "EpiDur", true, "0");
  validator->Register(items::kId, "EPIORDER", true);
  validator->Register(items::kProcodet, "");

  auto spell_validator = std::make_unique<SpellValidator>(database);
  spell_validator->Register(items::kId, "");
  spell_validator->AddConsistencyItem(items::kSex);
  spell_validator->AddConsistencyItem(items::kClasspat);
  spell_validator->AddConsistencyItem(items::kAdmimeth);
  spell_validator->AddConsistencyItem(items::kAdmisorc);

  const bool found =
      rules_.Prepare(database) && lists_.Prepare(database) &&
      combination_.Prepare(database, rules_, lists_) &&
      unbundling_.Prepare(database, rules_, lists_) &&
      palliative_care_.Prepare(database, rules_, lists_) &&
      burns_chapter_.Prepare(database, rules_) &&
      trauma_chapter_.Prepare(database, rules_) &&
      procedure_chapter_.Prepare(database, rules_) &&
      exception_chapter_.Prepare(database, rules_) &&
      diagnosis_chapter_.Prepare(database, rules_) &&
      episode_pbc_.Prepare(database, rules_) &&
      spell_grouping_.Prepare(database) &&
      bp_step_.Prepare(database, rules_) &&
      spell_pbc_.Prepare(database, rules_);
  if (!found) {
    Reset();
    return false;
  }

  validator_ = std::move(validator);
  spell_validator_ = std::move(spell_validator);
  database_ = &database;
  fields_.input_episode = {
      "PROCODET", "Age",      "SEX",      "CLASSPAT",  "ADMISORC",
      "ADMIMETH", "DISDEST",  "DISMETH",  "EpiDur",    "MAINSPEF",
      "NEOCARE",  "TRETSPEF", "Diagnosis", "Procedure", "CRITICALCAREDAYS",
      "REHABILITATIONDAYS", "SPCDAYS"};
  fields_.output_spell = {"HRG",      "GroupingMethodFlag", "DGVP",
                          "PDiag",    "SDiag",              "EpiCount",
                          "EpiDur",   "CRITICALCAREDAYS",   "PBC",
                          "UnbundledHRG", "SpellSSC",       "BP"};
  fields_.output_episode = {"HRG",    "GroupingMethodFlag", "DGVP",
                            "PBC",    "EpiDur",             "SpellReportFlag",
                            "UnbundledHRG", "SSC"};
  return true;
}

bool APCProcessor::PrepareEpisodeInput(EpisodeRecord& episode) const {
  if (!IsPrepared()) return false;
  bool ok = true;

  const std::string* id = episode.FindItem(items::kId);
  if (id == nullptr || id->empty()) {
    episode.AddError(
        ErrorEntry::Coded(items::kId, "", kIsBlank, Section::kEpisode));
    ok = false;
  }

  // Codes are checked and looked up in upper case, however they were sent.
  std::vector<std::string>& diagnoses = episode.GetList(items::kDiagnosis);
  if (!diagnoses.empty() && !diagnoses.front().empty()) {
    UpperCaseAll(diagnoses);
  } else {
    episode.AddError(ErrorEntry::Positioned(items::kDiagnosis, "", 0, kIsBlank,
                                            Section::kEpisode));
    ok = false;
  }
  UpperCaseAll(episode.GetList(items::kProcedure));

  const bool valid = validator_->Validate(episode);
  return ok && valid;
}

void APCProcessor::DeriveDurations(EpisodeRecord& episode) const {
  const std::string& arrived = episode.GetItem(items::kEpiDur);
  episode.SetItem(items::kEpiDurValue, arrived);

  const std::string& critical_care = episode.GetItem(items::kCriticalCareDays);
  const std::string& rehabilitation = episode.GetItem(items::kRehabilitationDays);
  const std::string& palliative = episode.GetItem(items::kSpcDays);
  // Wide enough that no reading of the four texts can wrap.
  __extension__ using Wide = __int128;
  Wide net = static_cast<Wide>(LeadingInteger(arrived)) -
             (static_cast<Wide>(LeadingInteger(critical_care)) +
              LeadingInteger(rehabilitation) + LeadingInteger(palliative));
  net = std::max<Wide>(net, 0);
  const int64_t days = static_cast<int64_t>(
      std::min<Wide>(net, std::numeric_limits<int64_t>::max()));
  std::string net_text = DecimalText(days);

  std::vector<std::string>& durations = episode.GetList(items::kEpiDurArray);
  durations.push_back(net_text);
  durations.push_back(critical_care);
  durations.push_back(rehabilitation);
  durations.emplace_back(palliative.empty() ? std::string_view("0")
                                            : std::string_view(palliative));

  // A zero-day ordinary admission still reports one day.
  const bool zero_day_ordinary =
      days == 0 && episode.ItemOrEmpty(items::kClasspat) == "1";
  episode.SetItem(items::kReportingEpiDur,
                  zero_day_ordinary ? std::string_view("1")
                                    : std::string_view(net_text));
  episode.SetItem(items::kEpiDur, net_text);
}

bool APCProcessor::ProcessEpisode(EpisodeRecord& episode) const {
  DropChapterCandidates(episode);
  const bool input_ok = PrepareEpisodeInput(episode);
  episode.SetItem(items::kSpellReportFlag, "0");
  // The codes as they arrived, before combination and unbundling blank
  // some; rules and the BP lookup read them.
  if (episode.FindList(items::kProcedureOld) == nullptr) {
    episode.GetList(items::kProcedureOld) = episode.GetList(items::kProcedure);
  }
  DeriveDurations(episode);

  diagnosis_cc_.Run(episode);
  combination_.Run(episode);
  const bool unbundling_ok = unbundling_.Run(episode);
  palliative_care_.Run(episode);
  trauma_chapter_.Run(episode);
  burns_chapter_.Run(episode);
  procedure_chapter_.Run(episode);
  exception_chapter_.Run(episode);
  diagnosis_chapter_.Run(episode);
  choose_hrg_.Run(episode);
  episode_pbc_.Run(episode);

  const bool grouped = unbundling_ok && input_ok && episode.errors.empty();
  if (!grouped) MarkFailed(episode);
  episode.SetSuccess(grouped);
  return grouped;
}

void APCProcessor::RunBpOnArrivedCodes(EpisodeRecord& record) const {
  std::vector<std::string>& procedures = record.GetList(items::kProcedure);
  const std::vector<std::string>& arrived = record.GetList(items::kProcedureOld);
  // "ProcedureOld" itself stays as it is: rules may read it too.
  std::vector<std::string> kept = std::move(procedures);
  procedures = arrived;
  bp_step_.Run(record);
  procedures = std::move(kept);
}

bool APCProcessor::ValidateSpell(SpellRecord& spell) const {
  if (spell_validator_ == nullptr) return false;
  return spell_validator_->ValidateSpell(spell);
}

void APCProcessor::CompleteSingleEpisodeSpell(SpellRecord& spell,
                                              bool episodes_ok) const {
  const bool spell_valid = ValidateSpell(spell) && episodes_ok;

  EpisodeRecord& episode = spell.episodes.front();
  spell.output_record = &episode;
  episode.SetItem(items::kSpellReportFlag, "1");
  episode.SetItemIfAbsent(items::kEpiCount, "1");
  std::string& critical_care = episode.GetItem(items::kCriticalCareDays);
  if (critical_care.empty()) critical_care = "0";

  const std::vector<std::string>& diagnoses = episode.GetList(items::kDiagnosis);
  if (!diagnoses.empty()) {
    episode.SetItemIfAbsent(items::kPDiag, diagnoses[0]);
    if (diagnoses.size() >= 2) episode.SetItemIfAbsent(items::kSDiag, diagnoses[1]);
  }

  // A spell that failed its own checks is no group, so no BP code or
  // spell SSC travels with it.
  if (spell_valid && !IsErrorHrg(episode)) {
    CopySpellSsc(episode);
    RunBpOnArrivedCodes(episode);
  }

  const std::string classpat(episode.ItemOrEmpty(items::kClasspat));
  episode.SetItem(items::kPssClasspat, classpat);
  const std::string age(episode.ItemOrEmpty(items::kAge));
  episode.SetItem(items::kPssAge, age);
  const std::string reporting(episode.ItemOrEmpty(items::kReportingEpiDur));
  episode.SetItem(items::kSpellReportingEpiDur, reporting);
  const std::string arrived(episode.ItemOrEmpty(items::kEpiDurValue));
  episode.SetItem(items::kSpellEpiDurValue, arrived);

  if (!spell_valid) MarkFailed(episode);
  classify_admission_.Run(episode);
  const bool grouped = !IsErrorHrg(episode);
  episode.SetSuccess(grouped);
  spell.SetSuccess(grouped);
}

void APCProcessor::CompleteSpell(SpellRecord& spell, bool episodes_ok) const {
  spell.SetItemIfAbsent(items::kEpiCount, DecimalText(static_cast<int64_t>(
                                              spell.episodes.size())));
  const bool spell_valid = ValidateSpell(spell) && episodes_ok;

  AssembleSpellProcedures(spell);
  const bool grouping_ok = spell_valid && episodes_ok;
  combination_.Run(spell);
  spell_grouping_.Run(spell);
  diagnosis_cc_.Run(spell);
  if (!spell.episodes.empty() &&
      spell.episodes.front().FindItem(items::kTraumaHrg) != nullptr) {
    trauma_chapter_.Run(spell);
  }
  burns_chapter_.Run(spell);
  procedure_chapter_.Run(spell);
  exception_chapter_.Run(spell);
  diagnosis_chapter_.Run(spell);
  choose_hrg_.Run(spell);
  spell_pbc_.Run(spell);

  std::vector<ErrorEntry>& errors = spell.errors;
  errors.erase(std::remove_if(errors.begin(), errors.end(), IsRepeatedCodingError),
               errors.end());

  classify_admission_.Run(*spell.output_record);
  if (!grouping_ok) MarkFailed(spell);
  if (!IsErrorHrg(spell)) {
    CopySpellSsc(spell);
    RunBpOnArrivedCodes(spell);
  }
  spell.SetSuccess(!IsErrorHrg(spell));
}

bool APCProcessor::Process(SpellRecord& spell) {
  DropChapterCandidates(spell);
  bool episodes_ok = true;
  for (EpisodeRecord& episode : spell.episodes) {
    if (!ProcessEpisode(episode)) episodes_ok = false;
  }
  if (spell.episodes.size() == 1) {
    CompleteSingleEpisodeSpell(spell, episodes_ok);
  } else {
    CompleteSpell(spell, episodes_ok);
  }
  return true;
}

}  // namespace casemix
