/*
 * Generates random patient spells for each grouping mode and turns them into request JSON or a CSV
 * extract. Make picks the method for a mode; that method fills a WorkSpell with episodes, each
 * holding named single values and named code lists. Coded values come from the sample's validation
 * lists, while diagnoses and procedures come from the bulk code space so that they hit real
 * trigger rows. The methods of one generator share its random stream and its id counter, so what a
 * call returns depends on the calls made before it. RequestJson and CsvExtract use only the spells
 * they are given and draw nothing.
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
  // Moves day zero to 1 March of year 0, so that a leap day is the last day of its counted year.
  // For example 18718 becomes 738186, which is era 5, day 7701 of the era, year 21 and day 31 of
  // that year, and comes out as 20210401.
  days += 719468;
  // Division truncates toward zero, so a negative count is lowered first to land in the era below.
  const long era = (days >= 0 ? days : days - 146096) / 146097;
  const long doe = days - era * 146097;
  const long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const long mp = (5 * doy + 2) / 153;
  const long day = doy - (153 * mp + 2) / 5 + 1;
  const long month = mp < 10 ? mp + 3 : mp - 9;
  // January and February close a year counted from March, so they belong to the next calendar
  // year.
  const long year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  char text[48];
  std::snprintf(text, sizeof text, "%04ld%02ld%02ld", year, month, day);
  return text;
}

// Critical care stays start 0 to 300 days after this, so between 2021-04-01 and 2022-01-26.
constexpr long kYearStart = 18718;  // 2021-04-01

// Escapes only the quote and the backslash; the text must hold no control characters such as
// newlines.
void AppendJsonString(std::string& out, std::string_view text) {
  out.push_back('"');
  for (char c : text) {
    if (c == '"' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  out.push_back('"');
}

// Quotes a cell only when it holds a comma, a quote or a newline, and doubles inner quotes: a"b
// becomes "a""b".
std::string CsvCell(const std::string& text) {
  if (text.find_first_of(",\"\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"') quoted.push_back('"');
    quoted.push_back(c);
  }
  return quoted + "\"";
}

}  // namespace

// The constant changes the seed, so this stream starts from a different state than a Random built
// on the same bare seed.
WorkloadGenerator::WorkloadGenerator(CodeSpace codes, SampleValues values, uint64_t seed)
    : codes_(std::move(codes)), values_(std::move(values)), random_(seed ^ 0xC0FFEE) {}

// An empty list is refused along with a missing one, because Pick would take a remainder by zero.
std::string WorkloadGenerator::Value(const std::string& list) {
  auto it = values_.find(list);
  if (it == values_.end() || it->second.empty()) {
    throw std::runtime_error("the sample set has no validation list " + list);
  }
  return random_.Pick(it->second);
}

// Spells and episodes take their ids from the same counter, so no two of them share an id within
// one generator.
std::string WorkloadGenerator::NextId() { return std::to_string(next_id_++); }

// The count is of procedure slots, not of codes returned. Approach and site codes come on top, so
// a count of 1 gives one to three codes, and a count of 0 gives an empty list without drawing.
std::vector<std::string> WorkloadGenerator::Procedures(int count) {
  std::vector<std::string> codes;
  for (int i = 0; i < count; ++i) {
    // A pair needs two free slots, so the last slot never starts one. The percentage is drawn
    // first, so a draw is spent on the last slot as well.
    if (random_.Percent(8) && i + 1 < count) {
      const auto& pair = random_.Pick(codes_.combinations);
      // The two codes are pushed side by side and in order, since the combination table replaces
      // that sequence.
      codes.push_back(pair.first);
      codes.push_back(pair.second);
      // The pair used two slots: one placed at slot 0 makes the loop go on at slot 2.
      ++i;
      continue;
    }
    codes.push_back(random_.Pick(codes_.procedures));
    if (random_.Percent(30)) codes.push_back(random_.Pick(codes_.approaches));
    if (random_.Percent(20)) codes.push_back(random_.Pick(codes_.sites));
  }
  return codes;
}

// Builds one episode of a spell. Age, sex, patient class and the admission fields are carried over
// from the previous episode, so they stay constant through the spell; the rest is drawn anew. A
// null previous marks the first episode.
WorkEpisode WorkloadGenerator::ApcEpisode(const WorkEpisode* previous, int diagnoses,
                                          int procedures) {
  WorkEpisode e;
  // The fresh value is an argument, so it is drawn even when the previous one wins, and inheriting
  // does not shift the later draws. The result is a copy, so the new episode keeps no link to the
  // previous one.
  auto inherit = [&](const char* name, const std::string& fresh) {
    if (previous != nullptr) {
      for (const auto& [n, v] : previous->items) {
        if (n == name) return v;
      }
    }
    return fresh;
  };
  // A braced list is evaluated from left to right, so moving, adding or removing a drawn entry
  // changes the values of those after it. The order here is also the order of the JSON fields and
  // the CSV columns.
  e.items = {
      {"Id", NextId()},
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
  // Each code is drawn independently, so an episode may hold the same diagnosis twice.
  for (int i = 0; i < diagnoses; ++i) diagnosis_codes.push_back(random_.Pick(codes_.diagnoses));
  e.lists = {{"Diagnosis", std::move(diagnosis_codes)}, {"Procedure", Procedures(procedures)}};
  return e;
}

WorkSpell WorkloadGenerator::Apc() {
  WorkSpell spell;
  spell.id = NextId();
  const int episodes = random_.Percent(70) ? 1 : random_.Between(2, 10);
  for (int i = 0; i < episodes; ++i) {
    // Taken afresh on each pass, because push_back may move the episodes in memory. The new
    // episode is complete before the vector grows, so the pointer is still valid while it is read.
    const WorkEpisode* previous = spell.episodes.empty() ? nullptr : &spell.episodes.back();
    spell.episodes.push_back(
        ApcEpisode(previous, random_.Between(1, 20), random_.Between(0, 12)));
  }
  return spell;
}

// Like Apc, but the caller sets the number of episodes; zero gives a spell without any.
WorkSpell WorkloadGenerator::ApcOfEpisodes(int episodes) {
  WorkSpell spell;
  spell.id = NextId();
  for (int i = 0; i < episodes; ++i) {
    const WorkEpisode* previous = spell.episodes.empty() ? nullptr : &spell.episodes.back();
    spell.episodes.push_back(
        ApcEpisode(previous, random_.Between(1, 20), random_.Between(0, 12)));
  }
  return spell;
}

// Fixes the size of each episode. The diagnosis count is exact, while the procedure list can be
// longer than its count because of approach and site codes.
WorkSpell WorkloadGenerator::ApcFixed(int episodes, int diagnoses, int procedures) {
  WorkSpell spell;
  spell.id = NextId();
  for (int i = 0; i < episodes; ++i) {
    const WorkEpisode* previous = spell.episodes.empty() ? nullptr : &spell.episodes.back();
    spell.episodes.push_back(ApcEpisode(previous, diagnoses, procedures));
  }
  return spell;
}

// One episode covers the whole stay. Each day count is drawn separately from 0 to the length, so
// none exceeds the stay, though their sum may.
WorkSpell WorkloadGenerator::Acc() {
  WorkSpell spell;
  spell.id = NextId();
  WorkEpisode e;
  const int length = random_.Between(1, 30);
  const long start = kYearStart + random_.Between(0, 300);
  auto days = [&] { return std::to_string(random_.Between(0, length)); };
  e.items = {{"Id", NextId()},
             {"ACC_CCUF", Value("ACC_CCUF")},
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
  return spell;
}

// Writes one episode per calendar day of the stay. The unit and discharge date are drawn once and
// shared by all days, while the discharge method and activity codes are drawn for each day.
WorkSpell WorkloadGenerator::Pcc() {
  WorkSpell spell;
  spell.id = NextId();
  const int length = random_.Between(1, 40);
  const long start = kYearStart + random_.Between(0, 300);
  // The first day counts, so the last episode falls on the discharge date: 5 days from 20210401
  // end on 20210405.
  const std::string discharge = DateText(start + length - 1);
  const std::string unit = Value("PCC_CCUF");
  for (int d = 0; d < length; ++d) {
    WorkEpisode e;
    e.items = {{"Id", NextId()},      {"PROCODET", "RX1"},        {"CCDate", DateText(start + d)},
               {"DISDATE", discharge}, {"DISMETH", Value("DISMETH")}, {"PCC_CCUF", unit}};
    std::vector<std::string> activity;
    const int count = random_.Between(1, 3);
    for (int i = 0; i < count; ++i) activity.push_back(Value("CCAC"));
    e.lists.emplace_back("CCAC", std::move(activity));
    if (random_.Percent(30)) {
      e.lists.push_back({"Diagnosis", {random_.Pick(codes_.diagnoses)}});
    }
    // With a single slot no combination pair can occur, so this adds one procedure with at most
    // one approach and one site.
    if (random_.Percent(20)) e.lists.emplace_back("Procedure", Procedures(1));
    spell.episodes.push_back(std::move(e));
  }
  return spell;
}

// Follows the daily layout of Pcc, with gestation and weight also drawn once so that they agree
// across the stay.
WorkSpell WorkloadGenerator::Ncc() {
  WorkSpell spell;
  spell.id = NextId();
  const int length = random_.Between(1, 40);
  const long start = kYearStart + random_.Between(0, 300);
  const std::string discharge = DateText(start + length - 1);
  const std::string unit = Value("NCC_CCUF");
  const std::string gestation = Value("GestLen");
  const int grams = random_.Between(500, 4500);
  char weight[32];
  // Writes grams as thousands with three decimals; the zero padding makes 3050 come out as 3.050
  // and not 3.50.
  std::snprintf(weight, sizeof weight, "%d.%03d", grams / 1000, grams % 1000);
  for (int d = 0; d < length; ++d) {
    WorkEpisode e;
    // Age in days starts at 0 on the first day. Stays last at most 40 days, so the cap of 60
    // matters only if that range is raised.
    e.items = {{"Id", NextId()},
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
    for (int i = 0; i < count; ++i) activity.push_back(Value("CCAC"));
    e.lists.emplace_back("CCAC", std::move(activity));
    spell.episodes.push_back(std::move(e));
  }
  return spell;
}

WorkSpell WorkloadGenerator::Nac() {
  WorkSpell spell;
  spell.id = NextId();
  WorkEpisode e;
  e.items = {{"Id", NextId()},
             {"Age", std::to_string(random_.Between(0, 100))},
             {"SEX", random_.Percent(50) ? "1" : "2"},
             {"MAINSPEF", Value("MAINSPEF")},
             {"TRETSPEF", Value("TRETSPEF")},
             {"FIRSTATT", Value("FIRSTATT")}};
  // The count may be 0; the list is still added, and RequestJson then writes it as an empty array.
  e.lists.emplace_back("Procedure", Procedures(random_.Between(0, 4)));
  spell.episodes.push_back(std::move(e));
  return spell;
}

WorkSpell WorkloadGenerator::Em() {
  WorkSpell spell;
  spell.id = NextId();
  WorkEpisode e;
  e.items = {{"Id", NextId()},
             {"Age", std::to_string(random_.Between(0, 100))},
             {"AEPatGroup", Value("AEPatGroup")}};
  std::vector<std::string> invest, treat;
  const int investigations = random_.Between(1, 6);
  for (int i = 0; i < investigations; ++i) invest.push_back(Value("Invest"));
  const int treatments = random_.Between(1, 6);
  for (int i = 0; i < treatments; ++i) treat.push_back(Value("Treat"));
  e.lists = {{"Invest", std::move(invest)}, {"Treat", std::move(treat)}};
  spell.episodes.push_back(std::move(e));
  return spell;
}

WorkSpell WorkloadGenerator::Nrd() {
  WorkSpell spell;
  spell.id = NextId();
  WorkEpisode e;
  auto marker = [&] { return random_.Percent(5) ? std::string("POS") : std::string("NEG"); };
  e.items = {{"Id", NextId()},
             {"Age", std::to_string(random_.Between(18, 95))},
             {"RenalMod", Value("RenalMod")},
             {"RenalSite", Value("RenalSite")},
             {"RenalAccess", Value("RenalAccess")},
             {"HBV", marker()},
             {"HCV", marker()},
             {"HIV", marker()}};
  spell.episodes.push_back(std::move(e));
  return spell;
}

// Mode names must match exactly, including case; any other name throws before a draw or an id is
// used.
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

// Writes all values as JSON strings, numbers and dates included. Single values and lists become
// fields of the same episode object, so a list must not reuse the name of a single value.
std::string RequestJson(std::string_view mode, const WorkSpell& spell) {
  std::string out = "{\"Group\":";
  AppendJsonString(out, mode);
  out += ",\"Spell\":{\"Id\":";
  AppendJsonString(out, spell.id);
  out += ",\"Episodes\":[";
  for (size_t i = 0; i < spell.episodes.size(); ++i) {
    if (i > 0) out.push_back(',');
    out.push_back('{');
    // Shared by both loops below, so the comma is right even when an episode has no single values.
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

// Works in two passes, because the header needs the widest form of each list before a row can be
// written. Each episode then becomes one row with the same number of cells. Names go into the
// header unquoted, so they must hold no commas or quotes. Without spells only the header cell
// SpellId is written.
std::string CsvExtract(const std::vector<WorkSpell>& spells) {
  std::vector<std::string> single_names;
  std::vector<std::string> list_names;
  std::map<std::string, size_t> list_widths;
  for (const WorkSpell& spell : spells) {
    for (const WorkEpisode& e : spell.episodes) {
      for (const auto& item : e.items) {
        if (std::find(single_names.begin(), single_names.end(), item.first) == single_names.end()) {
          single_names.push_back(item.first);
        }
      }
      for (const auto& list : e.lists) {
        // Must come before the lookup below, which inserts the name and would make it look already
        // known.
        if (list_widths.count(list.first) == 0) list_names.push_back(list.first);
        size_t& width = list_widths[list.first];
        width = std::max(width, list.second.size());
      }
    }
  }
  std::string out = "SpellId";
  for (const std::string& name : single_names) out += "," + name;
  for (const std::string& name : list_names) {
    // Lists of 2 and 5 procedures give the columns Procedure_1 to Procedure_5; a list that is
    // empty in all episodes gets no column.
    for (size_t i = 1; i <= list_widths[name]; ++i) out += "," + name + "_" + std::to_string(i);
  }
  out.push_back('\n');
  for (const WorkSpell& spell : spells) {
    for (const WorkEpisode& e : spell.episodes) {
      out += CsvCell(spell.id);
      for (const std::string& name : single_names) {
        // The comma is written before the search, so an episode without this item leaves an empty
        // cell and later columns stay aligned.
        out.push_back(',');
        for (const auto& item : e.items) {
          if (item.first == name) {
            out += CsvCell(item.second);
            break;
          }
        }
      }
      for (const std::string& name : list_names) {
        // Stays null when the episode lacks the list, and all its cells are then left empty.
        const std::vector<std::string>* values = nullptr;
        for (const auto& list : e.lists) {
          if (list.first == name) values = &list.second;
        }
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
