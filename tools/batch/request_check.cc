/*
 * Counts the values a JSON Lines request gives in the wrong type, and the spells too long for a
 * one-episode mode, by two routes that must agree. RequestChecker::Check streams the text through
 * Handler, which builds no document, tracks its place in the request and adds to the tally as it
 * meets a wrong value. RequestCounter gathers the same facts through Wrong and Read, and adds
 * nothing to a tally until CountInto. Both build the same "name: text" keys, so their counts land
 * in the same entries.
 */
#include "batch/request_check.h"

#include <string>

#include "records/field_type_table.h"

namespace casemix::batch {
namespace {

constexpr std::string_view kEpisodesPrefix = "Episodes";

}  // namespace

// Follows the request's shape as the request path reads it: the first root
// "Group" and "Spell", the members of the spell and of each object in its
// "Episodes..." arrays. Anything deeper is passed over.
class RequestChecker::Handler {
 public:
  explicit Handler(BatchTally& tally) : tally_(tally) {}

  std::string_view group() const { return group_; }
  size_t episodes() const { return episodes_; }

  bool Null() { return Scalar(); }
  bool Bool(bool) { return Scalar(); }
  bool Int(int) { return Scalar(); }
  bool Uint(unsigned) { return Scalar(); }
  bool Int64(int64_t) { return Scalar(); }
  bool Uint64(uint64_t) { return Scalar(); }
  bool Double(double) { return Scalar(); }
  bool RawNumber(const char*, rapidjson::SizeType, bool) { return Scalar(); }

  bool String(const char* text, rapidjson::SizeType length, bool) {
    if (skip_ > 0) return true;
    switch (place_) {
      case Place::kRoot:
        if (member_ == Member::kGroup) group_.assign(text, length);
        return true;
      case Place::kRecord:
        if (!episode_list_ && type_ == FieldType::kStringArray) Wrong(kTextForList);
        return true;
      default:
        return true;
    }
  }

  bool Key(const char* text, rapidjson::SizeType length, bool) {
    // Keys inside a skipped value leave name_ and type_ alone, so a list element that follows a
    // skipped object is still counted under the list's own name.
    if (skip_ > 0) return true;
    const std::string_view name(text, length);
    if (place_ == Place::kRoot) {
      // A repeated "Group" or "Spell" stays kOther and its value is passed over, even when the
      // first one held a value of another type.
      member_ = Member::kOther;
      if (name == "Group" && !seen_group_) {
        seen_group_ = true;
        member_ = Member::kGroup;
      } else if (name == "Spell" && !seen_spell_) {
        seen_spell_ = true;
        member_ = Member::kSpell;
      }
      return true;
    }
    name_.assign(text, length);
    // Names end at their first zero character, as the request path reads
    // them.
    name_.resize(std::string_view(name_.c_str()).size());
    // Inside an episode depth_ is 1, so in_spell() is false and a key there is not taken for an
    // episode list, whatever its name.
    episode_list_ = in_spell() && name_.compare(0, kEpisodesPrefix.size(), kEpisodesPrefix) == 0;
    type_ = LookupFieldType(name_);
    return true;
  }

  bool StartObject() {
    // skip_ is the number of open objects and arrays within a value being passed over. For {"a":
    // [1]} it goes 1, 2, 1, 0, and place_ does not move until it is back to 0.
    if (skip_ > 0) {
      ++skip_;
      return true;
    }
    switch (place_) {
      case Place::kStart:
        place_ = Place::kRoot;
        return true;
      case Place::kRoot:
        if (member_ == Member::kSpell) {
          place_ = Place::kRecord;
          depth_ = 0;
          return true;
        }
        ++skip_;
        return true;
      case Place::kRecord:
        if (!episode_list_) Wrong(type_ == FieldType::kStringArray ? kOtherForList : kListForText);
        ++skip_;
        return true;
      case Place::kEpisodeList:
        // Adds up over all the episode lists of the spell: two lists of one episode each give 2.
        ++episodes_;
        place_ = Place::kRecord;
        depth_ = 1;
        return true;
      case Place::kList:
        Wrong(kNonTextInList);
        ++skip_;
        return true;
    }
    return true;
  }

  bool EndObject(rapidjson::SizeType) {
    if (skip_ > 0) {
      --skip_;
      return true;
    }
    if (place_ == Place::kRecord) {
      // The end of an episode leads back to its list, the end of the spell to the root.
      place_ = depth_ == 1 ? Place::kEpisodeList : Place::kRoot;
      depth_ = 0;
    }
    return true;
  }

  bool StartArray() {
    if (skip_ > 0) {
      ++skip_;
      return true;
    }
    switch (place_) {
      case Place::kRecord:
        if (episode_list_) {
          place_ = Place::kEpisodeList;
          return true;
        }
        if (type_ == FieldType::kString) {
          // The list is counted once and skipped whole, so [1, 2] given for a text item adds one
          // to the tally, not one per element.
          Wrong(kListForText);
          ++skip_;
          return true;
        }
        list_of_ = type_;
        place_ = Place::kList;
        return true;
      case Place::kList:
        if (list_of_ == FieldType::kStringArray) Wrong(kNonTextInList);
        ++skip_;
        return true;
      default:
        ++skip_;
        return true;
    }
  }

  bool EndArray(rapidjson::SizeType) {
    if (skip_ > 0) {
      --skip_;
      return true;
    }
    if (place_ == Place::kList) {
      place_ = Place::kRecord;
    } else if (place_ == Place::kEpisodeList) {
      place_ = Place::kRecord;
      depth_ = 0;
    }
    return true;
  }

 private:
  enum class Place : uint8_t { kStart, kRoot, kRecord, kEpisodeList, kList };
  enum class Member : uint8_t { kOther, kGroup, kSpell };

  bool in_spell() const { return place_ == Place::kRecord && depth_ == 0; }

  bool Scalar() {
    if (skip_ > 0) return true;
    if (place_ == Place::kRecord && !episode_list_) {
      if (type_ == FieldType::kString) Wrong(kNumberForText);
      if (type_ == FieldType::kStringArray) Wrong(kOtherForList);
    } else if (place_ == Place::kList && list_of_ == FieldType::kStringArray) {
      Wrong(kNonTextInList);
    }
    return true;
  }

  void Wrong(const char* what) {
    key_.assign(name_).append(": ").append(what);
    ++tally_.wrong_types[key_];
  }

  BatchTally& tally_;
  Place place_ = Place::kStart;
  Member member_ = Member::kOther;
  bool seen_group_ = false;
  bool seen_spell_ = false;
  size_t skip_ = 0;
  int depth_ = 0;  // in a record: 0 the spell, 1 an episode
  bool episode_list_ = false;
  FieldType type_ = FieldType::kUnknown;
  FieldType list_of_ = FieldType::kUnknown;
  std::string name_;
  std::string key_;
  std::string group_;
  size_t episodes_ = 0;
};

void RequestChecker::Check(std::string_view request, const ModeRegistry& registry,
                           BatchTally& tally) {
  // The request path reads the text up to its first zero character.
  request = request.substr(0, request.find('\0'));
  Handler handler(tally);
  rapidjson::MemoryStream memory(request.data(), request.size());
  rapidjson::EncodedInputStream<rapidjson::UTF8<>, rapidjson::MemoryStream> input(memory);
  // Cleared before parsing, so that a request that cannot be read does not leave the group of the
  // one before it.
  group_.clear();
  // The iterative parser keeps its nesting state on the reader's own stack instead of recursing,
  // so deeply nested text does not use up the call stack.
  if (reader_.Parse<rapidjson::kParseIterativeFlag>(input, handler).IsError()) return;
  group_.assign(handler.group());
  const IModeProcessor* mode = registry.Find(handler.group());
  if (mode != nullptr && mode->GetMaxEpisodes() == 1 && handler.episodes() > 1) {
    ++tally.spells_over_mode_limit;
  }
}

const char* WrongTypeText(WrongType what) {
  switch (what) {
    case WrongType::kNumberForText:
      return kNumberForText;
    case WrongType::kListForText:
      return kListForText;
    case WrongType::kTextForList:
      return kTextForList;
    case WrongType::kOtherForList:
      return kOtherForList;
    case WrongType::kNonTextInList:
      return kNonTextInList;
  }
  return kNonTextInList;
}

// Resets the count but leaves the entries of wrong_ in place, so that their strings keep their
// capacity for the next request.
void RequestCounter::Clear() {
  wrong_count_ = 0;
  group_.clear();
  episodes_ = 0;
  read_ = false;
}

void RequestCounter::Wrong(std::string_view name, WrongType what) {
  // The entries are reused, so a request of wrong types allocates only for
  // longer names than before.
  if (wrong_count_ == wrong_.size()) wrong_.emplace_back();
  wrong_[wrong_count_].first.assign(name);
  wrong_[wrong_count_].second = what;
  ++wrong_count_;
}

void RequestCounter::Read(std::string_view group, size_t episodes) {
  group_.assign(group);
  episodes_ = episodes;
  read_ = true;
}

// Does not look at read_: the caller tests read() first. Only the first wrong_count_ entries
// belong to this request; those after them are left from earlier ones.
void RequestCounter::CountInto(const ModeRegistry& registry, BatchTally& tally) const {
  std::string key;
  for (size_t i = 0; i < wrong_count_; ++i) {
    key.assign(wrong_[i].first).append(": ").append(WrongTypeText(wrong_[i].second));
    ++tally.wrong_types[key];
  }
  const IModeProcessor* mode = registry.Find(group_);
  if (mode != nullptr && mode->GetMaxEpisodes() == 1 && episodes_ > 1) {
    ++tally.spells_over_mode_limit;
  }
}

}  // namespace casemix::batch
