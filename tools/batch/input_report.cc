/*
 * Turns the header and the final counts of a batch run into sentences for its user. CheckHeader
 * compares the columns that the layout reads or carries through with the mode's input items, and
 * returns false when the mode has such items and none of them has a column. TallyWarnings takes
 * apart the tally's error keys, which have the form "field: message", and explains those with a
 * likely cause. A suggested spelling only goes into a warning; it never changes how a column is
 * read.
 */
#include "batch/input_report.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <set>
#include <string_view>

#include "records/field_attributes.h"
#include "records/field_type_table.h"
#include "records/item_names.h"

namespace casemix::batch {
namespace {

std::string Quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

// Goes through unsigned char because std::tolower is undefined for negative values other than EOF,
// which bytes above 0x7F are where char is signed.
std::string Lower(std::string_view text) {
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower;
}

// The result points into the caller's text and must not outlive it; a text of blanks alone gives
// an empty view.
std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) {
    text.remove_prefix(1);
  }
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) {
    text.remove_suffix(1);
  }
  return text;
}

// Edits (insertions, deletions, substitutions, swaps of neighbours) between
// two short names.
size_t EditDistance(std::string_view a, std::string_view b) {
  // d[i][j] is the cost of turning the first i characters of `a` into the first j of `b`. Row 0
  // and column 0 stand for an empty name, hence the extra row and column.
  std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
  for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
      // Two swapped neighbours count as one edit, not two: for "sxe" and "sex" the last cell
      // becomes d[1][1] + 1 = 1. The tests on i and j keep the indexes i - 2 and j - 2 from
      // wrapping below zero.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
      }
    }
  }
  return d[a.size()][b.size()];
}

// Only the exact value "true" counts; a null attribute list gives false.
bool HasAttribute(const std::string& mode, std::string_view item, std::string_view name) {
  const FieldAttributes* attributes = GetFieldAttributes(mode, item);
  if (attributes == nullptr) return false;
  return std::any_of(attributes->begin(), attributes->end(),
                     [name](const FieldAttribute& a) { return a.first == name && a.second == "true"; });
}

// A name ending in "date", in any letter case, counts even when no attribute says so, so the
// answer does not depend on attributes being found for the mode.
bool IsDateItem(const std::string& mode, std::string_view item) {
  return HasAttribute(mode, item, "date") ||
         (item.size() >= 4 && Lower(item.substr(item.size() - 4)) == "date");
}

// The mode's input items, spell's and episodes', each once, without "Id".
std::vector<std::string> InputItems(const IModeProcessor& mode) {
  // Episode items come first, which fixes the order of the warnings on missing columns and of the
  // names quoted in CheckHeader's error. "Id" is left out so that a header with nothing else does
  // not count as usable.
  std::vector<std::string> names;
  for (const FieldList* list : {&mode.GetInputEpisodeFields(), &mode.GetInputSpellFields()}) {
    for (const std::string& name : *list) {
      if (name != items::kId && std::find(names.begin(), names.end(), name) == names.end()) {
        names.push_back(name);
      }
    }
  }
  return names;
}

// "Diagnosis_1", "Diagnosis 1", "diagnosis1": the name before a trailing
// number and its separator, and that number with the separator; the whole
// column and no number otherwise.
void SplitNumber(std::string_view column, std::string_view& base, std::string_view& number) {
  // `end` stops just after the last character that is not a digit. For "Diagnosis_12" it is 10, so
  // `number` is "12" and `base`, after one separator is dropped, "Diagnosis".
  size_t end = column.size();
  while (end > 0 && std::isdigit(static_cast<unsigned char>(column[end - 1]))) --end;
  // No digits at the end, or digits alone as in "2021".
  if (end == column.size() || end == 0) {
    base = column;
    number = {};
    return;
  }
  number = column.substr(end);
  if (column[end - 1] == '_' || column[end - 1] == ' ' || column[end - 1] == '-' ||
      column[end - 1] == '.') {
    --end;
  }
  base = column.substr(0, end);
}

// The item `column` most likely means, when it is a near miss of exactly
// one of `items`: the same but for letter case or blanks, or a spelling
// one edit (two for longer names) away. Empty when none.
std::string NearMiss(const std::string& column, const std::vector<std::string>& items) {
  std::string_view base;
  std::string_view number;
  // Blanks go before the split, as one at the end would hide the digits, and again from the base,
  // which may end in another blank once its separator is dropped.
  SplitNumber(Trimmed(column), base, number);
  const std::string probe = Lower(Trimmed(base));
  // With fewer than three characters, a single edit would reach too many unrelated names.
  if (probe.size() < 3) return std::string();
  std::string best;
  size_t best_distance = SIZE_MAX;
  bool tie = false;
  for (const std::string& item : items) {
    // Numbered columns are compared with list items alone, and columns without a number with the
    // other items alone.
    const bool list = LookupFieldType(item) == FieldType::kStringArray;
    if (list != !number.empty()) continue;
    const std::string name = Lower(item);
    // The allowance goes by the item's length, not the column's: an item of five letters must be
    // within one edit, one of six within two.
    const size_t allowed = name.size() >= 6 ? 2 : 1;
    const size_t distance = name == probe ? 0 : EditDistance(name, probe);
    if (distance > allowed) continue;
    // A nearer item clears an earlier tie. With distances 2, 2, 1 the third item wins; with 1, 1,
    // 2 nothing is suggested, since choosing between the first two would be arbitrary.
    if (distance < best_distance) {
      best = item;
      best_distance = distance;
      tie = false;
    } else if (distance == best_distance) {
      tie = true;
    }
  }
  if (best.empty() || tie) return std::string();
  if (!number.empty()) {
    std::string_view digits = number;
    while (!digits.empty() && !std::isdigit(static_cast<unsigned char>(digits.front()))) {
      digits.remove_prefix(1);
    }
    // For a list item Diagnosis, the column "diagnosis 1" thus brings the suggestion
    // "Diagnosis_1".
    return best + "_" + std::string(digits);
  }
  return best;
}

}  // namespace

std::string SemicolonHint(const std::vector<std::string>& header) {
  // The first cell with a semicolon is enough, so a header brings one such hint at most.
  for (const std::string& column : header) {
    if (column.find(';') == std::string::npos) continue;
    return "the header cell " + Quoted(column) +
           " holds semicolons: the extract looks separated by semicolons, but its columns must be "
           "separated by commas";
  }
  return std::string();
}

bool CheckHeader(const CsvLayout& layout, const IModeProcessor& mode, const std::string& mode_name,
                 std::vector<std::string>& warnings, std::string& error) {
  // Warnings are appended, never cleared, and stay in place when the result is false.
  const std::vector<std::string> inputs = InputItems(mode);
  const std::vector<std::string> read = layout.ItemNames();
  const std::string semicolons = SemicolonHint(layout.columns());
  if (!semicolons.empty()) warnings.push_back(semicolons);

  for (const std::string& column : layout.carried_names()) {
    const std::string meant = NearMiss(column, inputs);
    if (meant.empty()) continue;
    warnings.push_back("the column " + Quoted(column) + " is carried through, not grouped: did " +
                       "you mean " + Quoted(meant) + "? (item names are matched exactly)");
  }

  bool usable = false;
  // One matching item, required or not, makes the header usable. Missing required items only bring
  // warnings here.
  for (const std::string& item : inputs) {
    const bool present = std::find(read.begin(), read.end(), item) != read.end();
    usable = usable || present;
    if (!present && HasAttribute(mode_name, item, "required")) {
      const bool list = LookupFieldType(item) == FieldType::kStringArray;
      warnings.push_back("the header has no column for " + Quoted(list ? item + "_1" : item) +
                         ", which mode " + mode_name + " requires: rows without it fail");
    }
  }
  // A mode without input items passes, having nothing to miss. Otherwise the error quotes up to
  // eight names, with ", ..." when there are more, and repeats the semicolon hint because a header
  // read as a single cell matches no item.
  if (!usable && !inputs.empty()) {
    std::string names;
    for (size_t i = 0; i < inputs.size() && i < 8; ++i) {
      const bool list = LookupFieldType(inputs[i]) == FieldType::kStringArray;
      names += (i > 0 ? ", " : "") + inputs[i] + (list ? "_1" : "");
    }
    error = "the header names no item that mode " + mode_name + " reads (" + names +
            (inputs.size() > 8 ? ", ..." : "") + ")";
    if (!semicolons.empty()) error += "; " + semicolons;
    return false;
  }
  return true;
}

std::vector<std::string> TallyWarnings(const BatchTally& tally, const CsvLayout* layout,
                                       const std::string& mode_name) {
  std::vector<std::string> warnings;
  // Errors by key in byte order, so warnings come in a fixed order.
  std::set<std::string> keys;
  for (const auto& [key, count] : tally.errors) keys.insert(key);
  const std::vector<std::string> read =
      layout != nullptr ? layout->ItemNames() : std::vector<std::string>();
  for (const std::string& key : keys) {
    // The field ends at the first ": ", so "Sex: is blank" gives "Sex" and "is blank". A key
    // without it names no field and is passed over.
    const size_t colon = key.find(": ");
    if (colon == std::string::npos) continue;
    const std::string field = key.substr(0, colon);
    const std::string message = key.substr(colon + 2);
    const std::string count = std::to_string(tally.errors.at(key));
    // A missing column explains a blank only for a known item that no column supplies; a column
    // that is there with empty cells brings no remark.
    if (layout != nullptr && message == "is blank" &&
        std::find(read.begin(), read.end(), field) == read.end() &&
        LookupFieldType(field) != FieldType::kUnknown) {
      const bool list = LookupFieldType(field) == FieldType::kStringArray;
      warnings.push_back(count + " errors " + Quoted(key) + ": the header has no column for " +
                         Quoted(list ? field + "_1" : field));
    }
    // This message differs from the one tested above, so a key brings at most one warning.
    if (message == "is invalid" && IsDateItem(mode_name, field)) {
      warnings.push_back(count + " errors " + Quoted(key) + ": " + field +
                         " is a date, written as eight digits: year, month, day (20210401)");
    }
  }
  if (tally.spells_over_mode_limit > 0) {
    warnings.push_back(std::to_string(tally.spells_over_mode_limit) +
                       " spells hold more than one episode in a mode that takes one per spell: "
                       "the mode groups every episode alike, on its own, and says nothing of it");
  }
  if (!tally.wrong_types.empty()) {
    // Summed over all keys, so that the user gets one warning instead of one for each kind of
    // mismatch.
    uint64_t values = 0;
    for (const auto& [key, count] : tally.wrong_types) values += count;
    warnings.push_back(std::to_string(values) +
                       " values of requests are of the wrong JSON type (every value is a text, "
                       "every list a list of texts): the grouper passed over them as if absent");
  }
  if (tally.episodes_without_hrg > 0) {
    warnings.push_back(std::to_string(tally.episodes_without_hrg) +
                       " episodes were answered with \"Success\" true but no HRG: they are not "
                       "counted as grouped");
  }
  return warnings;
}

}  // namespace casemix::batch
