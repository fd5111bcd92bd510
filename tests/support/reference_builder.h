// Builds a ReferenceDatabase in memory from a few rows written in a test.
//
// Rows are given per table as they would stand in the table's file (header
// line left out), and Build hands each table to ReferenceDatabase::LoadTable
// in the load order, so the database holds exactly what the loaders make of
// those rows. The builder owns only the rows it was given; the database it
// builds owns everything and does not refer back to the builder. Not
// thread-safe; one builder per test.
//
//   ReferenceBuilder b;
//   b.Lists({{"Approach", "Y701", "1"}, {"L1", "A01", "1"}});
//   b.Rules({{"R1", "DataItemInList", "Diagnosis", "1", "1", "", "L1"},
//            {"T", "True", "", "", "", "", ""}});
//   b.Triggers({{"Core1", "ICD", "A01", "R1", "AA01A", "", "T", ""}});
//   ReferenceDatabase db = b.Build();
#ifndef CASEMIX_TESTS_SUPPORT_REFERENCE_BUILDER_H_
#define CASEMIX_TESTS_SUPPORT_REFERENCE_BUILDER_H_

#include <array>
#include <string>
#include <vector>

#include "refdata/reference_database.h"

namespace casemix::test {

using TableRows = std::vector<std::vector<std::string>>;

class ReferenceBuilder {
 public:
  // Each call appends rows to its table. A row shorter than the table's
  // width is padded with empty cells to that width (8 for triggers), so a
  // test may leave trailing empty cells out; a longer row is kept as it is
  // (for the fixed-width tables, such a row ends the table, as in a file).
  //   ValidationLists: list name, code                        (width 2)
  //   Lists:           list name, code, value                 (width 3)
  //   Rules:           name, kind, item, start, end, threshold, list (7)
  //   Triggers:        chapter, field, value, trigger rule, HRG, unused,
  //                    gate rule, error code                  (at least 8)
  //   Combinations:    procedure code, rule, replacement code (width 3)
  //   Codes:           "HRG6", unused, UZ code, description   (width 4)
  ReferenceBuilder& ValidationLists(const TableRows& rows);
  ReferenceBuilder& Lists(const TableRows& rows);
  ReferenceBuilder& Rules(const TableRows& rows);
  ReferenceBuilder& Triggers(const TableRows& rows);
  ReferenceBuilder& Combinations(const TableRows& rows);
  ReferenceBuilder& Codes(const TableRows& rows);

  // Loads every table, in load order, into a new database. Throws
  // ReferenceDataError as the loaders do.
  ReferenceDatabase Build() const;
  // The same into an existing database (each table's index is emptied first).
  void BuildInto(ReferenceDatabase& database) const;

 private:
  ReferenceBuilder& Add(TableId table, const TableRows& rows);

  std::array<TableRows, kTableCount> rows_;
};

}  // namespace casemix::test

#endif  // CASEMIX_TESTS_SUPPORT_REFERENCE_BUILDER_H_
