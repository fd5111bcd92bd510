// How much of a workload grouped: the records (episodes) of response
// documents counted by what they were answered. A benchmark prints the share
// beside its figures, so a figure measured on work the grouper rejects is
// seen for what it is.
//
// A record is grouped when its "Success" is true and its "HRG" is a real
// group: present, not empty and not one of the error groups ("UZ01Z" and the
// other "UZ" codes). A critical care day answered "Success" true without an
// "HRG" is counted apart, as answered without an HRG. A response that is not
// a response document (`{}`, or not JSON) counts as one unusable record.
//
// Plain counts; one object per thread.
#ifndef CASEMIX_BENCH_SUPPORT_GROUPED_SHARE_H_
#define CASEMIX_BENCH_SUPPORT_GROUPED_SHARE_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace casemix::bench {

// The least share of grouped records a benchmark reports a figure on.
inline constexpr double kLeastGroupedShare = 0.95;

struct GroupedShare {
  size_t records = 0;
  size_t grouped = 0;
  size_t without_hrg = 0;  // "Success" true, no "HRG"
  size_t failed = 0;       // "Success" false, or an error group
  size_t unusable = 0;     // responses that are no response document

  // Counts the episodes of one response document.
  void Add(std::string_view response);
  GroupedShare& operator+=(const GroupedShare& other);

  // grouped / records; 0 when nothing was counted.
  double Share() const;
  // "98.7 % grouped (12345 of 12500 records; 10 without an HRG, 145 failed)".
  std::string Describe() const;
};

}  // namespace casemix::bench

#endif  // CASEMIX_BENCH_SUPPORT_GROUPED_SHARE_H_
