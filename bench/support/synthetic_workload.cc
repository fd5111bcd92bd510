/*
 * Turns code lists and trigger rows into made-up patient spells for seven modes, then writes them
 * as JSON or CSV. The constructor first filters its inputs down to values that should group and
 * throws if a pool the records need would be empty. Each mode method then takes a spell id, draws
 * its records from one random state and passes the spell through Finish, which may hand it to
 * Damage. Damage draws from a second random state, so turning it on leaves the main draws alone.
 * RequestJson and CsvExtract are free functions that read finished spells and share nothing with
 * the generator.
 */
#include "support/synthetic_workload.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <stdexcept>

namespace casemix::bench {
namespace {

// Days since 1970-01-01 to an eight-digit date (proleptic Gregorian).
std::string DateText(long days) {
  // Moves the origin from 1970-01-01 to 0000-03-01. With years starting in March the leap day is
  // the last day of a year, so the month arithmetic below needs no leap case.
  days += 719468;
  // An era is 400 years, or 146097 days. Integer division truncates toward zero, so negative days
  // are first lowered by 146096 to round down instead.
  const long era = (days >= 0 ? days : days - 146096) / 146097;
  const long doe = days - era * 146097;
  // Takes out the leap days passed so far in the era, so that dividing by 365 gives the year of
  // the era, 0 to 399. For day 18718 the shifted count is 738186, era 5, doe 7701, and (7701 - 5 +
  // 0 - 0) / 365 = 21.
  const long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Months count from March = 0. Continuing with 18718: doy is 31, mp is 157 / 153 = 1, day is 31
  // - 31 + 1 = 1, and month is 4.
  const long mp = (5 * doy + 2) / 153;
  const long day = doy - (153 * mp + 2) / 5 + 1;
  const long month = mp < 10 ? mp + 3 : mp - 9;
  // January and February belong to the March-based year before, hence the added 1. For 18718 the
  // month is 4, so the year stays 21 + 5 * 400 = 2021 and the text is "20210401".
  const long year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  char text[48];
  std::snprintf(text, sizeof text, "%04ld%02ld%02ld", year, month, day);
  return text;
}

// Stays start 0 to 300 days after this and last at most 40, so the latest date made is day 339,
// 2022-03-06, still within twelve months of the start.
constexpr long kYearStart = 18718;  // 2021-04-01

// Escapes the quote and the backslash and copies every other byte unchanged, so the text passed in
// must hold no control characters.
void AppendJsonString(std::string& out, std::string_view text) {
  out.push_back('"');
  for (char c : text) {
    if (c == '"' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  out.push_back('"');
}

// Leaves a cell bare unless it holds a comma, a quote or a newline. Inside quotes a quote is
// doubled, so a"b becomes "a""b". An empty text stays an empty cell.
std::string CsvCell(const std::string& text) {
  if (text.find_first_of(",\"\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"') quoted.push_back('"');
    quoted.push_back(c);
  }
  return quoted + "\"";
}

// The values of validation list `list` that the sample's trigger rows of
// (chapter, field) give a real group for, in the list's order.
std::vector<std::string> Grouping(const SampleValues& values, const SampleTriggers& triggers,
                                  const std::string& list, const std::string& chapter,
                                  const std::string& field) {
  // Walks the validation list and not the trigger values, which is what gives the result the
  // list's order and drops trigger values that the list does not hold.
  std::vector<std::string> chosen;
  const auto valid = values.find(list);
  const std::vector<std::string>& grouping = triggers.Of(chapter, field).grouping;
  if (valid != values.end()) {
    for (const std::string& value : valid->second) {
      if (std::find(grouping.begin(), grouping.end(), value) != grouping.end()) {
        chosen.push_back(value);
      }
    }
  }
  // Random::Pick takes a remainder by the size of its vector, so an empty pool must stop here and
  // never reach a draw.
  if (chosen.empty()) {
    throw std::runtime_error("the sample set groups no value of " + list + " in " + chapter);
  }
  return chosen;
}

// The emergency pairs with a row of their own ("I 01+T 02"), both sides
// valid.
std::vector<std::pair<std::string, std::string>> EmPairs(const SampleValues& values,
                                                         const SampleTriggers& triggers) {
  // An absent list counts as holding nothing, so its pairs are dropped and the check at the end
  // reports the failure.
  auto valid = [&](const char* list, const std::string& value) {
    const auto it = values.find(list);
    return it != values.end() &&
           std::find(it->second.begin(), it->second.end(), value) != it->second.end();
  };
  std::vector<std::pair<std::string, std::string>> pairs;
  for (const std::string& key : triggers.Of("EM", "Combination").grouping) {
    // For "I 01+T 02" plus is 4: the investigation is the 2 characters from position 2, "01", and
    // the treatment starts at position 7, "02". A key must begin with "I ", so plus is at least 2
    // and the length plus - 2 cannot wrap. Other key forms are skipped.
    const size_t plus = key.find("+T ");
    if (key.rfind("I ", 0) != 0 || plus == std::string::npos) continue;
    std::string invest = key.substr(2, plus - 2);
    std::string treat = key.substr(plus + 3);
    if (valid("Invest", invest) && valid("Treat", treat)) pairs.emplace_back(invest, treat);
  }
  if (pairs.empty()) throw std::runtime_error("the sample set groups no emergency pair");
  return pairs;
}

// Where each mode is damaged: an item given a value no validation list
// holds, a required item left out, and the item that gets a value grouping
// to the error group only. Those values are the valid values of the trigger
// rows of (error_chapter, error_field) that give an error group only; the
// admitted mode's are its chapter-U diagnoses, found in the constructor.
struct DamageTarget {
  // Must equal the mode name passed to Finish, since Damage finds its row by this text and leaves
  // the spell as it is when no row matches.
  std::string_view mode;
  const char* invalid_item;
  const char* missing_item;
  const char* error_chapter;  // null: no trigger rows to read
  const char* error_field;    // null: no such damage
};

// The third column must name single items, because Remove does not look in lists. The last column
// serves as trigger field, validation list and item name at once. The APC row has a field but no
// chapter: its error values come from the code space, and the field only tells Damage what to
// replace.
constexpr DamageTarget kDamageTargets[] = {
    {"APC", "Diagnosis", "Age", nullptr, "Diagnosis"},
    {"ACC", "ACC_CCUF", "ACC_CCUF", "ACC1", "ACC_CCUF"},
    {"PCC", "PCC_CCUF", "DISMETH", nullptr, nullptr},
    {"NCC", "NCC_CCUF", "DISMETH", "NCC1", "CCAC"},
    {"NAC", "FIRSTATT", "SEX", nullptr, nullptr},
    {"EM", "AEPatGroup", "Age", nullptr, nullptr},
    {"NRD", "RenalSite", "RenalMod", "Renal", "RenalMod"},
};

// A value of no validation list.
constexpr const char* kInvalidValue = "ZZ9";

// Sets single item `name` of `e`, or the first element of its list `name`.
void Replace(WorkEpisode& e, const std::string& name, const std::string& value) {
  // Single items are searched before lists, and the first match ends the search, so a name is
  // changed in one place only.
  for (auto& item : e.items) {
    if (item.first == name) {
      item.second = value;
      return;
    }
  }
  for (auto& list : e.lists) {
    if (list.first == name) {
      // An empty list gets an element first, since front() on an empty vector is undefined.
      if (list.second.empty()) list.second.push_back(value);
      list.second.front() = value;
      return;
    }
  }
  // An item the record does not have yet is added, so the value ends up in the record in every
  // case.
  e.items.emplace_back(name, value);
}

// Erases every single item of that name and leaves lists alone; a name that is absent changes
// nothing. remove_if only moves the kept items forward, so erase is needed to cut off the tail.
void Remove(WorkEpisode& e, const std::string& name) {
  e.items.erase(std::remove_if(e.items.begin(), e.items.end(),
                               [&](const auto& item) { return item.first == name; }),
                e.items.end());
}

}  // namespace

// Members are initialised in the order the class declares them, so values_ has to stay declared
// before the pools built from it: the parameter has been moved from by then. The triggers are read
// here and not kept. The two random states start from the same seed mixed with different
// constants, which gives them separate sequences.
WorkloadGenerator::WorkloadGenerator(CodeSpace codes, SampleValues values,
                                     SampleTriggers triggers, uint64_t seed)
    : codes_(std::move(codes)),
      values_(std::move(values)),
      random_(seed ^ 0xC0FFEE),
      damage_random_(seed ^ 0xDA3A6E),
      acc_units_(Grouping(values_, triggers, "ACC_CCUF", "ACC1", "ACC_CCUF")),
      pcc_activities_(Grouping(values_, triggers, "CCAC", "PCC1", "CCAC")),
      ncc_activities_(Grouping(values_, triggers, "CCAC", "NCC1", "CCAC")),
      renal_modalities_(Grouping(values_, triggers, "RenalMod", "Renal", "RenalMod")),
      em_pairs_(EmPairs(values_, triggers)) {
  // Codes of chapter U make an admitted record ungroupable where they are
  // the primary diagnosis or the chosen procedure: the records use them as
  // secondary diagnoses only, and as the damage of admitted spells.
  auto chapter_u = [](const std::string& code) { return BulkHrgChapter(code) == 'U'; };
  // Splits the diagnoses into two pools but keeps codes_.diagnoses whole, because secondary
  // diagnoses are drawn from all of them.
  for (const std::string& code : codes_.diagnoses) {
    (chapter_u(code) ? poorly_coded_diagnoses_ : primary_diagnoses_).push_back(code);
  }
  // Unlike the diagnoses, chapter U procedures are removed for good, so Procedures can draw from
  // codes_ without a check.
  auto& procedures = codes_.procedures;
  procedures.erase(std::remove_if(procedures.begin(), procedures.end(), chapter_u),
                   procedures.end());
  // One chapter U half is enough to drop a pair, as both halves go into the record together.
  auto& pairs = codes_.combinations;
  pairs.erase(std::remove_if(pairs.begin(), pairs.end(),
                             [&](const auto& pair) {
                               return chapter_u(pair.first) || chapter_u(pair.second);
                             }),
              pairs.end());
  // Checked after the filtering, since a list that came in full can be empty by now.
  if (primary_diagnoses_.empty() || procedures.empty() || pairs.empty()) {
    throw std::runtime_error("the code space has no groupable codes");
  }
  // An entry in error_values_ means there is at least one value to pick. Damage relies on this: it
  // tests only that the key exists.
  if (!poorly_coded_diagnoses_.empty()) error_values_["APC"] = poorly_coded_diagnoses_;
  for (const DamageTarget& target : kDamageTargets) {
    if (target.error_chapter == nullptr) continue;
    // Only values that the validation list also holds are kept, so that this damage leads to the
    // error group and not to an invalid code.
    const auto valid = values_.find(target.error_field);
    if (valid == values_.end()) continue;
    const auto& error_only = triggers.Of(target.error_chapter, target.error_field).error_only;
    for (const std::string& value : error_only) {
      if (std::find(valid->second.begin(), valid->second.end(), value) != valid->second.end()) {
        // The entry is created on the first value, so a mode without values gets no key. The keys
        // are views of string literals in kDamageTargets, which live as long as the program.
        error_values_[target.mode].push_back(value);
      }
    }
  }
}

void WorkloadGenerator::SetDamagedPercent(double percent) {
  // Written as a negated range test so that NaN, for which both comparisons are false, is refused
  // too.
  if (!(percent >= 0 && percent <= 100)) {
    throw std::runtime_error("the damaged share must be 0 to 100 percent");
  }
  damaged_percent_ = percent;
}

// Uses one draw of random_ per call, so adding, removing or moving a call changes all records made
// after it from the same seed.
std::string WorkloadGenerator::Value(const std::string& list) {
  auto it = values_.find(list);
  if (it == values_.end() || it->second.empty()) {
    throw std::runtime_error("the sample set has no validation list " + list);
  }
  return random_.Pick(it->second);
}

// One counter serves all modes, so ids are unique within a generator: "1", "2", "3" and so on.
std::string WorkloadGenerator::NextSpellId() { return std::to_string(next_spell_++); }

// The count covers main codes only. Approach and site codes come on top, so a count of 2 can
// return up to 6 codes, and a count of 0 returns none.
std::vector<std::string> WorkloadGenerator::Procedures(int count) {
  std::vector<std::string> codes;
  for (int i = 0; i < count; ++i) {
    // A pair fills two of the counted places, so it needs one more place after this one; a count
    // of 1 never gives a pair. The extra ++i accounts for the second code.
    if (random_.Percent(8) && i + 1 < count) {
      const auto& pair = random_.Pick(codes_.combinations);
      codes.push_back(pair.first);
      codes.push_back(pair.second);
      ++i;
      continue;
    }
    codes.push_back(random_.Pick(codes_.procedures));
    if (random_.Percent(30)) codes.push_back(random_.Pick(codes_.approaches));
    if (random_.Percent(20)) codes.push_back(random_.Pick(codes_.sites));
  }
  return codes;
}

WorkEpisode WorkloadGenerator::ApcEpisode(const WorkEpisode* previous, size_t order,
                                          int diagnoses, int procedures) {
  WorkEpisode e;
  // Copies a value from the previous episode so that facts about the patient and the admission
  // agree across a spell. The fresh value is an argument and is drawn even when it is then
  // discarded, so later episodes use up random draws for it as well.
  auto inherit = [&](const char* name, const std::string& fresh) {
    if (previous != nullptr) {
      for (const auto& [n, v] : previous->items) {
        if (n == name) return v;
      }
    }
    return fresh;
  };
  // Episodes are numbered by their order in the spell: the validation list
  // "EPIORDER" holds the orders, not identifiers of the whole file.
  e.items = {
      {"Id", std::to_string(order)},
      {"PROCODET", "RX1"},
      {"Age", inherit("Age", std::to_string(random_.Between(0, 100)))},
      {"SEX", inherit("SEX", random_.Percent(50) ? "1" : "2")},
      {"CLASSPAT", inherit("CLASSPAT", Value("CLASSPAT"))},
      {"ADMISORC", inherit("ADMISORC", Value("ADMISORC"))},
      {"ADMIMETH", inherit("ADMIMETH", Value("ADMIMETH"))},
      {"DISDEST", Value("DISDEST")},
      {"DISMETH", Value("DISMETH")},
      {"EpiDur", std::to_string(random_.Between(0, 30))},
      {"MAINSPEF", Value("MAINSPEF")},
      {"NEOCARE", Value("NEOCARE")},
      {"TRETSPEF", Value("TRETSPEF")},
      {"CRITICALCAREDAYS", std::to_string(random_.Percent(10) ? random_.Between(1, 20) : 0)},
      {"REHABILITATIONDAYS", std::to_string(random_.Percent(5) ? random_.Between(1, 30) : 0)},
      {"SPCDAYS", std::to_string(random_.Percent(3) ? random_.Between(1, 15) : 0)},
  };
  std::vector<std::string> diagnosis_codes;
  for (int i = 0; i < diagnoses; ++i) {
    // The first diagnosis is the primary one and comes from the filtered pool; the rest may be
    // chapter U codes.
    diagnosis_codes.push_back(random_.Pick(i == 0 ? primary_diagnoses_ : codes_.diagnoses));
  }
  e.lists = {{"Diagnosis", std::move(diagnosis_codes)}, {"Procedure", Procedures(procedures)}};
  return e;
}

// A diagnosis count of 0 or less and a negative procedure count mean a fresh draw for each
// episode. The limits differ because 0 procedures is a real request, while an episode always gets
// at least one diagnosis.
WorkSpell WorkloadGenerator::ApcSpell(int episodes, int diagnoses, int procedures) {
  WorkSpell spell;
  spell.id = NextSpellId();
  for (int i = 0; i < episodes; ++i) {
    // This pointer is valid only until push_back, which may move the episodes. ApcEpisode has
    // finished with it by then, as its result is the argument of that call.
    const WorkEpisode* previous = spell.episodes.empty() ? nullptr : &spell.episodes.back();
    spell.episodes.push_back(ApcEpisode(previous, spell.episodes.size() + 1,
                                        diagnoses > 0 ? diagnoses : random_.Between(1, 20),
                                        procedures >= 0 ? procedures : random_.Between(0, 12)));
  }
  return Finish("APC", std::move(spell));
}

WorkSpell WorkloadGenerator::Apc() {
  return ApcSpell(random_.Percent(70) ? 1 : random_.Between(2, 10), 0, -1);
}

WorkSpell WorkloadGenerator::ApcOfEpisodes(int episodes) { return ApcSpell(episodes, 0, -1); }

// Passes the counts on unchanged, so 0 diagnoses gives 1 to 20 drawn ones, while 0 procedures
// gives none.
WorkSpell WorkloadGenerator::ApcFixed(int episodes, int diagnoses, int procedures) {
  return ApcSpell(episodes, diagnoses, procedures);
}

WorkSpell WorkloadGenerator::Acc() {
  WorkSpell spell;
  spell.id = NextSpellId();
  WorkEpisode e;
  const int length = random_.Between(1, 30);
  const long start = kYearStart + random_.Between(0, 300);
  // Each call is a separate draw from 0 to the length of the stay, so no day count exceeds the
  // stay, but together they may add up to more.
  auto days = [&] { return std::to_string(random_.Between(0, length)); };
  e.items = {{"Id", "1"},
             {"ACC_CCUF", random_.Pick(acc_units_)},
             {"BCSD", days()},
             {"ACSD", days()},
             {"BRSD", days()},
             {"ARSD", days()},
             {"RSD", days()},
             {"NSD", days()},
             {"DSD", days()},
             {"LSD", days()},
             {"CCL2D", days()},
             {"CCL3D", days()},
             {"CC_Start_Date", DateText(start)},
             {"CC_Discharge_Date", DateText(start + length)}};
  spell.episodes.push_back(std::move(e));
  return Finish("ACC", std::move(spell));
}

WorkSpell WorkloadGenerator::Pcc() {
  WorkSpell spell;
  spell.id = NextSpellId();
  const int length = random_.Between(1, 40);
  const long start = kYearStart + random_.Between(0, 300);
  // The stay has one record per day and counts its first day, so a stay of 1 day is discharged on
  // its start date and the last record's CCDate equals DISDATE.
  const std::string discharge = DateText(start + length - 1);
  const std::string unit = Value("PCC_CCUF");
  for (int d = 0; d < length; ++d) {
    WorkEpisode e;
    e.items = {{"Id", std::to_string(d + 1)}, {"PROCODET", "RX1"},
               {"CCDate", DateText(start + d)}, {"DISDATE", discharge},
               {"DISMETH", Value("DISMETH")},    {"PCC_CCUF", unit}};
    std::vector<std::string> activity;
    const int count = random_.Between(1, 3);
    for (int i = 0; i < count; ++i) activity.push_back(random_.Pick(pcc_activities_));
    e.lists.emplace_back("CCAC", std::move(activity));
    // Diagnosis and Procedure lists appear on some days only. CsvExtract fills the gaps with empty
    // cells.
    if (random_.Percent(30)) {
      e.lists.push_back({"Diagnosis", {random_.Pick(codes_.diagnoses)}});
    }
    if (random_.Percent(20)) e.lists.emplace_back("Procedure", Procedures(1));
    spell.episodes.push_back(std::move(e));
  }
  return Finish("PCC", std::move(spell));
}

WorkSpell WorkloadGenerator::Ncc() {
  WorkSpell spell;
  spell.id = NextSpellId();
  const int length = random_.Between(1, 40);
  const long start = kYearStart + random_.Between(0, 300);
  const std::string discharge = DateText(start + length - 1);
  // Unit, gestation and weight are drawn before the loop so that they stay the same on every day
  // of the stay; activities and DISMETH are drawn again for each day.
  const std::string unit = Value("NCC_CCUF");
  const std::string gestation = Value("GestLen");
  const int grams = random_.Between(500, 4500);
  char weight[32];
  // Grams are written as kilograms with three decimals. The zero padding matters: 3050 gives 3 and
  // 50, so "3.050", where plain %d would give "3.50".
  std::snprintf(weight, sizeof weight, "%d.%03d", grams / 1000, grams % 1000);
  for (int d = 0; d < length; ++d) {
    WorkEpisode e;
    e.items = {{"Id", std::to_string(d + 1)},
               {"PROCODET", "RX1"},
               {"CCDate", DateText(start + d)},
               {"DISDATE", discharge},
               {"NCC_CCUF", unit},
               {"Age_days", std::to_string(std::min(d, 60))},
               {"DISMETH", Value("DISMETH")},
               {"GestLen", gestation},
               {"PerWt", weight}};
    std::vector<std::string> activity;
    const int count = random_.Between(1, 3);
    for (int i = 0; i < count; ++i) activity.push_back(random_.Pick(ncc_activities_));
    e.lists.emplace_back("CCAC", std::move(activity));
    spell.episodes.push_back(std::move(e));
  }
  return Finish("NCC", std::move(spell));
}

WorkSpell WorkloadGenerator::Nac() {
  WorkSpell spell;
  spell.id = NextSpellId();
  WorkEpisode e;
  e.items = {{"Id", "1"},
             {"Age", std::to_string(random_.Between(0, 100))},
             {"SEX", random_.Percent(50) ? "1" : "2"},
             {"MAINSPEF", Value("MAINSPEF")},
             {"TRETSPEF", Value("TRETSPEF")},
             {"FIRSTATT", Value("FIRSTATT")}};
  // With a count of 0 the list is still present but empty, which RequestJson writes as
  // "Procedure":[].
  e.lists.emplace_back("Procedure", Procedures(random_.Between(0, 4)));
  spell.episodes.push_back(std::move(e));
  return Finish("NAC", std::move(spell));
}

WorkSpell WorkloadGenerator::Em() {
  WorkSpell spell;
  spell.id = NextSpellId();
  WorkEpisode e;
  e.items = {{"Id", "1"},
             {"Age", std::to_string(random_.Between(0, 100))},
             {"AEPatGroup", Value("AEPatGroup")}};
  // An attendance groups by its best investigation and treatment pair, so
  // each has one pair with a row of its own among other valid codes.
  std::vector<std::string> invest, treat;
  const int investigations = random_.Between(0, 5);
  for (int i = 0; i < investigations; ++i) invest.push_back(Value("Invest"));
  const int treatments = random_.Between(0, 5);
  for (int i = 0; i < treatments; ++i) treat.push_back(Value("Treat"));
  const auto& pair = random_.Pick(em_pairs_);
  // Adding 1 to the size makes the end a possible place too, and keeps the argument of Below above
  // zero when no other code was drawn. The two halves get separate places, so their positions need
  // not match.
  invest.insert(invest.begin() + static_cast<long>(random_.Below(invest.size() + 1)), pair.first);
  treat.insert(treat.begin() + static_cast<long>(random_.Below(treat.size() + 1)), pair.second);
  e.lists = {{"Invest", std::move(invest)}, {"Treat", std::move(treat)}};
  spell.episodes.push_back(std::move(e));
  return Finish("EM", std::move(spell));
}

WorkSpell WorkloadGenerator::Nrd() {
  WorkSpell spell;
  spell.id = NextSpellId();
  WorkEpisode e;
  // Called once per marker, so each is "POS" in about 5 of 100 records independently of the
  // others.
  auto marker = [&] { return random_.Percent(5) ? std::string("POS") : std::string("NEG"); };
  e.items = {{"Id", "1"},
             {"Age", std::to_string(random_.Between(18, 95))},
             {"RenalMod", random_.Pick(renal_modalities_)},
             {"RenalSite", Value("RenalSite")},
             {"RenalAccess", Value("RenalAccess")},
             {"HBV", marker()},
             {"HCV", marker()},
             {"HIV", marker()}};
  spell.episodes.push_back(std::move(e));
  return Finish("NRD", std::move(spell));
}

// Any name outside the seven throws, and does so before a spell id or a random draw is used.
WorkSpell WorkloadGenerator::Make(std::string_view mode) {
  if (mode == "APC") return Apc();
  if (mode == "ACC") return Acc();
  if (mode == "PCC") return Pcc();
  if (mode == "NCC") return Ncc();
  if (mode == "NAC") return Nac();
  if (mode == "EM") return Em();
  if (mode == "NRD") return Nrd();
  throw std::runtime_error("no such mode " + std::string(mode));
}

WorkSpell WorkloadGenerator::Finish(std::string_view mode, WorkSpell spell) {
  // The draw has a million steps, so the share is honoured to 0.0001 percent: 2.5 percent damages
  // draws below 25000. At 100 the limit is 1000000, above the largest draw of 999999, so every
  // spell is damaged. At 0 no draw is made.
  if (damaged_percent_ > 0 &&
      static_cast<double>(damage_random_.Below(1000000)) < damaged_percent_ * 10000) {
    Damage(mode, spell);
  }
  return spell;
}

void WorkloadGenerator::Damage(std::string_view mode, WorkSpell& spell) {
  const DamageTarget* target = nullptr;
  for (const DamageTarget& t : kDamageTargets) {
    if (t.mode == mode) target = &t;
  }
  if (target == nullptr || spell.episodes.empty()) return;
  // Damage comes after the whole spell is built, so a changed Age or diagnosis stays in this one
  // record and is not inherited by later episodes.
  WorkEpisode& e = spell.episodes[damage_random_.Below(spell.episodes.size())];
  const auto error_values = error_values_.find(mode);
  const bool has_error_value = error_values != error_values_.end();
  // The number drawn is cast straight to DamageKind, so the kinds must keep the values 0, 1 and 2,
  // with kErrorValue last. A mode without error values draws from the first two only, and so
  // error_values is never read when it is the end iterator.
  switch (static_cast<DamageKind>(damage_random_.Below(has_error_value ? 3 : 2))) {
    case DamageKind::kInvalidCode:
      Replace(e, target->invalid_item, kInvalidValue);
      break;
    case DamageKind::kMissingItem:
      Remove(e, target->missing_item);
      break;
    case DamageKind::kErrorValue:
      Replace(e, target->error_field, damage_random_.Pick(error_values->second));
      break;
  }
}

// Writes every value as a JSON string, numbers and dates included. Items and lists become keys of
// the same episode object, in the order the record holds them.
std::string RequestJson(std::string_view mode, const WorkSpell& spell) {
  std::string out = "{\"Group\":";
  AppendJsonString(out, mode);
  out += ",\"Spell\":{\"Id\":";
  AppendJsonString(out, spell.id);
  out += ",\"Episodes\":[";
  for (size_t i = 0; i < spell.episodes.size(); ++i) {
    if (i > 0) out.push_back(',');
    out.push_back('{');
    // Shared by both loops below, so the comma between the last item and the first list is right
    // even when an episode has no items.
    bool first = true;
    for (const auto& [name, value] : spell.episodes[i].items) {
      if (!first) out.push_back(',');
      first = false;
      AppendJsonString(out, name);
      out.push_back(':');
      AppendJsonString(out, value);
    }
    for (const auto& [name, values] : spell.episodes[i].lists) {
      if (!first) out.push_back(',');
      first = false;
      AppendJsonString(out, name);
      out += ":[";
      for (size_t k = 0; k < values.size(); ++k) {
        if (k > 0) out.push_back(',');
        AppendJsonString(out, values[k]);
      }
      out.push_back(']');
    }
    out.push_back('}');
  }
  out += "]}}";
  return out;
}

// Works in two passes, because the header needs all column names and the longest length of each
// list before the first row can be written.
std::string CsvExtract(const std::vector<WorkSpell>& spells) {
  std::vector<std::string> single_names;
  std::vector<std::string> list_names;
  std::map<std::string, size_t> list_widths;
  for (const WorkSpell& spell : spells) {
    for (const WorkEpisode& e : spell.episodes) {
      for (const auto& item : e.items) {
        // Names are kept in a vector and searched, which preserves the order of first appearance;
        // a sorted container would lose it.
        if (std::find(single_names.begin(), single_names.end(), item.first) == single_names.end()) {
          single_names.push_back(item.first);
        }
      }
      for (const auto& list : e.lists) {
        // The count test has to come before the next line, where operator[] creates the entry and
        // would make each name look known.
        if (list_widths.count(list.first) == 0) list_names.push_back(list.first);
        size_t& width = list_widths[list.first];
        width = std::max(width, list.second.size());
      }
    }
  }
  // With no spells the result is just this name and a newline.
  std::string out = "SpellId";
  for (const std::string& name : single_names) out += "," + name;
  for (const std::string& name : list_names) {
    // If the longest Diagnosis list has 5 codes, the columns run from Diagnosis_1 to Diagnosis_5.
    // A list that is empty in every record gets no column.
    for (size_t i = 1; i <= list_widths[name]; ++i) out += "," + name + "_" + std::to_string(i);
  }
  out.push_back('\n');
  for (const WorkSpell& spell : spells) {
    for (const WorkEpisode& e : spell.episodes) {
      out += CsvCell(spell.id);
      for (const std::string& name : single_names) {
        // The comma is written before the search, so an item the record lacks leaves an empty cell
        // and later columns stay in line.
        out.push_back(',');
        for (const auto& item : e.items) {
          if (item.first == name) {
            out += CsvCell(item.second);
            break;
          }
        }
      }
      for (const std::string& name : list_names) {
        const std::vector<std::string>* values = nullptr;
        for (const auto& list : e.lists) {
          if (list.first == name) values = &list.second;
        }
        // Runs to the width of the column group, not of this record's list: 3 codes under 5
        // columns give 3 filled and 2 empty cells, and a missing list gives 5 empty ones.
        for (size_t i = 0; i < list_widths[name]; ++i) {
          out.push_back(',');
          if (values != nullptr && i < values->size()) out += CsvCell((*values)[i]);
        }
      }
      out.push_back('\n');
    }
  }
  return out;
}

}  // namespace casemix::bench
