// What the chapter and classification step tests share: the few reference
// rows every fixture needs, a database prepared with its rule context, and
// a way to build an episode in one line.
#ifndef CASEMIX_TESTS_SUPPORT_APC_STEP_TABLES_H_
#define CASEMIX_TESTS_SUPPORT_APC_STEP_TABLES_H_

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "records/episode_record.h"
#include "records/item_names.h"
#include "refdata/reference_database.h"
#include "rules/rule_context.h"
#include "support/reference_builder.h"

namespace casemix::test {

// "Approach" and "Site" (needed by every rule context) and "Male".
inline TableRows BaseLists() {
  return {{"Approach", "Y701", "1"}, {"Site", "Z941", "1"}, {"Male", "1", "1"}};
}

// "T" always holds; "IsMale" holds for "SEX" "1".
inline TableRows BaseRules() {
  return {{"T", "True", "", "", "", "", ""},
          {"IsMale", "DataItemInList", "SEX", "1", "1", "", "Male"}};
}

// A database built from `builder` and a rule context prepared over it. Not
// movable: the context points into the database.
struct PreparedTables {
  explicit PreparedTables(const ReferenceBuilder& builder)
      : database(builder.Build()) {
    EXPECT_TRUE(rules.Prepare(database));
  }
  PreparedTables(const PreparedTables&) = delete;
  PreparedTables& operator=(const PreparedTables&) = delete;

  ReferenceDatabase database;
  RuleContext rules;
};

// An episode with the given lists ("Procedure" left absent when `procedures`
// is nullopt) and "SEX" "2" unless `sex` says otherwise.
inline EpisodeRecord MakeEpisode(
    const std::vector<std::string>& diagnoses,
    const std::optional<std::vector<std::string>>& procedures = std::nullopt,
    const std::string& sex = "2") {
  EpisodeRecord record;
  record.GetList(items::kDiagnosis) = diagnoses;
  if (procedures) record.GetList(items::kProcedure) = *procedures;
  record.SetItem(items::kSex, sex);
  return record;
}

// The single item `name`, or nullopt when absent.
inline std::optional<std::string> ItemOf(const EpisodeRecord& record,
                                         std::string_view name) {
  const std::string* value = record.FindItem(name);
  if (value == nullptr) return std::nullopt;
  return *value;
}

}  // namespace casemix::test

#endif  // CASEMIX_TESTS_SUPPORT_APC_STEP_TABLES_H_
