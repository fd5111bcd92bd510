/*
 * Builds error entries and turns their numeric codes into the text a response shows. The factories
 * fill the same members but give `text` two roles: the whole message when the code is
 * kCustomMessage, otherwise the offending value. Message, ShownValue and ShownIndex test that code
 * to tell the roles apart, so a changed code changes how the stored text is read.
 */
#include "records/error_entry.h"

#include <array>

namespace casemix {
namespace {

// A text's position is its MessageCode, so one inserted in the middle shifts the message of each
// later code. Too many texts fail to compile, but too few silently leave empty ones at the end.
constexpr std::array<std::string_view, kMessageCount> kMessages = {
    "",
    "Backwards compatibility",
    "is blank",
    "is invalid",
    "UZ01 - Invalid Primary Diagnosis",
    "UZ02 - Poorly Coded Primary Diagnosis",
    "is not unique in the spell",
    "Spell exceeds 87 episodes",
    "rises by more than expected in the spell",
    "falls in episodes in the spell",
    "is inconsistent in spell",
    "UZ05 - Invalid procedure for Casemix grouping purposes",
    "UZ06 - Poorly coded procedure for Casemix grouping purposes",
    "UZ14 - Renal (NRD) Error",
    "UZ11 - Neonatal Critical Care Error",
    "UZ21 - CCAC Inappropriate for NCC",
    "UZ13 - ACC grouping error",
    "UZ03 - Diagnosis Conflicts with Age",
    "UZ04 - Diagnosis Conflicts with Anatomical Site",
    "UZ15 - Burns primary diagnosis code of unspecified body region or with "
    "no subsequent total body surface area(TBSA) code",
};

}  // namespace

std::string_view SectionName(Section section) {
  switch (section) {
    case Section::kEpisode:
      return "episode";
    case Section::kSpell:
      return "spell";
  }
  return "";
}

std::string_view MessageText(int32_t code) {
  // Tested while still signed: -1 cast to size_t would be a huge index.
  if (code < 0 || code >= kMessageCount) return "";
  return kMessages[static_cast<size_t>(code)];
}

ErrorEntry ErrorEntry::Custom(std::string_view field,
                              std::string_view message) {
  return ErrorEntry{std::string(field), std::string(message), std::string(),
                    kCustomMessage, Section::kEpisode};
}

ErrorEntry ErrorEntry::Coded(std::string_view field, std::string_view value,
                             int32_t code, Section section) {
  return ErrorEntry{std::string(field), std::string(value), std::string(),
                    code, section};
}

ErrorEntry ErrorEntry::Positioned(std::string_view field,
                                  std::string_view value, int32_t position,
                                  int32_t code, Section section) {
  return ErrorEntry{std::string(field), std::string(value),
                    std::to_string(position), code, section};
}

// For a custom message the view points into this entry's `text` and must not outlive it.
// Coded("Age", "x", kIsInvalid, ...) gives "is invalid" here and "x" from ShownValue.
std::string_view ErrorEntry::Message() const {
  return code == kCustomMessage ? std::string_view(text) : MessageText(code);
}

std::string_view ErrorEntry::ShownValue() const {
  return code == kCustomMessage ? std::string_view() : std::string_view(text);
}

std::string_view ErrorEntry::ShownIndex() const {
  return code == kCustomMessage ? std::string_view() : std::string_view(index);
}

}  // namespace casemix
