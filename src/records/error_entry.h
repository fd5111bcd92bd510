// Error entries, the message table their codes index, and record sections.
//
// Problems found in the data are results, never exceptions: every step adds
// ErrorEntry values to the spell's or an episode's `errors`. The message
// table and the section names are constant and shared by all threads.
#ifndef CASEMIX_RECORDS_ERROR_ENTRY_H_
#define CASEMIX_RECORDS_ERROR_ENTRY_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace casemix {

// The record level an error concerns.
enum class Section : int32_t { kEpisode = 0, kSpell = 1 };

// "episode" or "spell"; the empty text for any other value.
std::string_view SectionName(Section section);

// Message codes: indexes into the message table.
enum MessageCode : int32_t {
  kNoMessage = 0,
  kCustomMessage = 1,  // the entry carries its whole message in `text`
  kIsBlank = 2,
  kIsInvalid = 3,
  kUz01InvalidPrimaryDiagnosis = 4,
  kUz02PoorlyCodedPrimaryDiagnosis = 5,
  kNotUniqueInSpell = 6,
  kSpellExceeds87Episodes = 7,
  kRisesMoreThanExpected = 8,
  kFallsInEpisodes = 9,
  kInconsistentInSpell = 10,
  kUz05InvalidProcedure = 11,
  kUz06PoorlyCodedProcedure = 12,
  kUz14RenalError = 13,
  kUz11NeonatalCriticalCareError = 14,
  kUz21CcacInappropriateForNcc = 15,
  kUz13AccGroupingError = 16,
  kUz03DiagnosisConflictsWithAge = 17,
  kUz04DiagnosisConflictsWithSite = 18,
  kUz15BurnsUnspecified = 19,
};

constexpr int32_t kMessageCount = 20;

// The message table's text for `code`; the empty text outside 0..19.
std::string_view MessageText(int32_t code);

struct ErrorEntry {
  std::string field;  // item the error is about, or "PLUGIN"
  std::string text;   // offending value, or the whole message (kCustomMessage)
  std::string index;  // position within a list item, or empty
  int32_t code = kNoMessage;
  Section section = Section::kEpisode;

  // Form 1: a message of its own (code kCustomMessage, section episode).
  static ErrorEntry Custom(std::string_view field, std::string_view message);
  // Form 2: an offending value with a table message, no index.
  static ErrorEntry Coded(std::string_view field, std::string_view value,
                          int32_t code, Section section);
  // Form 3: as form 2, with the element's position written as "%d".
  static ErrorEntry Positioned(std::string_view field, std::string_view value,
                               int32_t position, int32_t code,
                               Section section);

  // What a response shows: the message table's text, or `text` for a
  // custom message.
  std::string_view Message() const;
  // "Value" and "Index" as a response shows them (empty for custom messages).
  std::string_view ShownValue() const;
  std::string_view ShownIndex() const;
};

}  // namespace casemix

#endif  // CASEMIX_RECORDS_ERROR_ENTRY_H_
