/*
 * Sorts the answers of a workload into counts by parsing each response and looking at its
 * episodes. Add puts every record under exactly one outcome, so grouped, without_hrg, failed and
 * unusable add up to records, and still do after += merges two objects. Share and Describe only
 * read the counts.
 */
#include "support/grouped_share.h"

#include <cstdio>

#include "plugin/json.h"
#include "support/synthetic_reference.h"

namespace casemix::bench {

void GroupedShare::Add(std::string_view response) {
  rapidjson::Document document;
  document.Parse(response.data(), response.size());
  const rapidjson::Value* episodes = nullptr;
  if (document.IsObject()) {
    const auto member = document.FindMember("Episodes");
    if (member != document.MemberEnd() && member->value.IsArray()) episodes = &member->value;
  }
  if (episodes == nullptr) {
    ++records;
    ++unusable;
    return;
  }
  // An empty array adds no record at all, unlike a missing one, which has been counted above as
  // one unusable record.
  for (const rapidjson::Value& episode : episodes->GetArray()) {
    ++records;
    if (!episode.IsObject()) {
      ++failed;
      continue;
    }
    const auto success = episode.FindMember("Success");
    const bool succeeded =
        success != episode.MemberEnd() && success->value.IsBool() && success->value.GetBool();
    const auto hrg = episode.FindMember("HRG");
    const std::string_view group =
        hrg != episode.MemberEnd() && hrg->value.IsString()
            ? std::string_view(hrg->value.GetString(), hrg->value.GetStringLength())
            : std::string_view();
    // The error group is tested before the empty one: "Success" true with "UZ01Z" is failed, while
    // "Success" true with no "HRG" goes to without_hrg.
    if (!succeeded || IsErrorGroup(group)) {
      ++failed;
    } else if (group.empty()) {
      ++without_hrg;
    } else {
      ++grouped;
    }
  }
}

GroupedShare& GroupedShare::operator+=(const GroupedShare& other) {
  records += other.records;
  grouped += other.grouped;
  without_hrg += other.without_hrg;
  failed += other.failed;
  unusable += other.unusable;
  return *this;
}

double GroupedShare::Share() const {
  return records == 0 ? 0.0 : static_cast<double>(grouped) / static_cast<double>(records);
}

std::string GroupedShare::Describe() const {
  char text[200];
  std::snprintf(text, sizeof text,
                "%.1f %% grouped (%zu of %zu records; %zu without an HRG, %zu failed, "
                "%zu unusable)",
                100.0 * Share(), grouped, records, without_hrg, failed, unusable);
  return text;
}

}  // namespace casemix::bench
