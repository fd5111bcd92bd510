#include "plugin/request_handler.h"

#include <cstddef>
#include <cstring>
#include <exception>
#include <memory>
#include <memory_resource>
#include <string>
#include <utility>

#include <boost/container/small_vector.hpp>

#include "plugin/json.h"
#include "plugin/mode_run.h"
#include "plugin/record_writer.h"
#include "plugin/response_buffer.h"
#include "plugin/trace_document.h"
#include "records/field_type_table.h"
#include "records/item_names.h"
#include "records/item_slot.h"

namespace casemix {
namespace {

constexpr std::string_view kEpisodesPrefix = "Episodes";

// Texts are taken up to their first zero character.
// Request texts are short: a plain loop beats a call.
std::string_view Text(const char* text, rapidjson::SizeType length) {
  size_t size = 0;
  while (size < length && text[size] != '\0') ++size;
  return std::string_view(text, size);
}

bool IsEpisodeList(std::string_view member_name) {
  return member_name.substr(0, kEpisodesPrefix.size()) == kEpisodesPrefix;
}

// The item names of an "Extra...Items" list, pointing into the request's text.
using ExtraNames = boost::container::small_vector<std::string_view, 8>;

// Reads the request into the spell while it is parsed, checking its shape on
// the way: a root object whose first "Group" is a string and whose first
// "Spell" is an object, in which every member named "Episodes..." is an array
// of objects. Each such object becomes an episode, up to `max_episodes`;
// later ones are only counted. In the spell and in each episode a string
// member sets the single item of its name (a later one overwrites), an array
// member creates the list item of its name and appends its strings; other
// values, and anything nested deeper, are skipped. The first root
// "ExtraSpellItems" and "ExtraEpisodeItems", when arrays, give their strings.
//
// A wrong shape stops the parse (the handler answers false): the request is
// unusable whatever follows. Texts point into the parsed text, which must
// outlive the reader's results. Names and values end at their first zero
// character, except the root names, which are compared whole.
class RequestReader {
 public:
  using Ch = char;
  using SizeType = rapidjson::SizeType;

  RequestReader(SpellRecord& spell, size_t max_episodes, RequestObserver* observer)
      : spell_(spell), max_episodes_(max_episodes), observer_(observer) {}

  // After a complete parse: the request had the usable shape.
  bool usable() const { return place_ == Place::kDone; }
  std::string_view group() const { return group_; }
  // The first root "Group" whole, zero characters included.
  std::string_view whole_group() const { return whole_group_; }
  // The episodes of all lists, built or not.
  size_t episode_count() const { return episode_count_; }
  const ExtraNames& extra_spell_items() const { return extra_spell_items_; }
  const ExtraNames& extra_episode_items() const { return extra_episode_items_; }

  bool Null() { return Scalar(); }
  bool Bool(bool) { return Scalar(); }
  bool Int(int) { return Scalar(); }
  bool Uint(unsigned) { return Scalar(); }
  bool Int64(int64_t) { return Scalar(); }
  bool Uint64(uint64_t) { return Scalar(); }
  bool Double(double) { return Scalar(); }
  bool RawNumber(const Ch*, SizeType, bool) { return Scalar(); }

  bool String(const Ch* text, SizeType length, bool) {
    if (skipped_ != 0) return true;
    switch (place_) {
      case Place::kRootMembers:
        if (member_ == Member::kGroup) {
          group_ = Text(text, length);
          whole_group_ = std::string_view(text, length);
        }
        return member_ != Member::kSpell;
      case Place::kSpell:
        if (episode_list_) return false;
        if (observer_ != nullptr && type_ == FieldType::kStringArray) Tell(WrongType::kTextForList);
        spell_.SetItem(name_, Text(text, length));
        return true;
      case Place::kEpisode:
        if (observer_ != nullptr && type_ == FieldType::kStringArray) Tell(WrongType::kTextForList);
        record_->SetItem(name_, Text(text, length));
        return true;
      case Place::kList:
        list_values_.push_back(Text(text, length));
        return true;
      case Place::kExtraList:
        extra_->push_back(Text(text, length));
        return true;
      default:
        return false;
    }
  }

  bool Key(const Ch* text, SizeType length, bool) {
    if (skipped_ != 0) return true;
    switch (place_) {
      case Place::kRootMembers:
        member_ = RootMember(std::string_view(text, length));
        return true;
      case Place::kSpell:
        name_ = Text(text, length);
        episode_list_ = IsEpisodeList(name_);
        if (observer_ != nullptr) type_ = LookupFieldType(name_);
        return true;
      default:  // Place::kEpisode
        name_ = Text(text, length);
        if (observer_ != nullptr) type_ = LookupFieldType(name_);
        return true;
    }
  }

  bool StartObject() {
    if (skipped_ != 0) {
      ++skipped_;
      return true;
    }
    switch (place_) {
      case Place::kRoot:
        place_ = Place::kRootMembers;
        return true;
      case Place::kRootMembers:
        if (member_ == Member::kGroup) return false;
        if (member_ == Member::kSpell) {
          place_ = Place::kSpell;
          record_ = &spell_;
        } else {
          skipped_ = 1;
        }
        return true;
      case Place::kSpell:
        if (episode_list_) return false;
        if (observer_ != nullptr) TellObjectMember();
        skipped_ = 1;
        return true;
      case Place::kEpisode:
        if (observer_ != nullptr) TellObjectMember();
        skipped_ = 1;
        return true;
      case Place::kList:
        if (observer_ != nullptr && list_checked_) Tell(WrongType::kNonTextInList);
        skipped_ = 1;
        return true;
      case Place::kEpisodeList:
        // Beyond the limit an episode is counted, not built: the request is
        // answered with the limit's error once it is known to be usable.
        if (++episode_count_ > max_episodes_) {
          skipped_ = 1;
        } else {
          // The count of a list is not known before its end. Most spells
          // have one episode; the others get room for several at once, and
          // a spell of more than several (the days of a critical care
          // period, mostly) room for many, rather than moving every record
          // each time the count doubles.
          std::vector<EpisodeRecord>& episodes = spell_.episodes;
          if (episodes.size() == 1 && episodes.capacity() == 1) {
            episodes.reserve(kSeveralEpisodes);
          } else if (episodes.size() == kSeveralEpisodes &&
                     episodes.capacity() == kSeveralEpisodes) {
            episodes.reserve(std::min(kManyEpisodes, max_episodes_));
          }
          record_ = &spell_.episodes.emplace_back(spell_.resource());
          place_ = Place::kEpisode;
        }
        return true;
      default:
        skipped_ = 1;
        return true;
    }
  }

  bool EndObject(SizeType) {
    if (skipped_ != 0) {
      --skipped_;
      return true;
    }
    switch (place_) {
      case Place::kRootMembers:
        place_ = Place::kDone;
        return seen_group_ && seen_spell_;
      case Place::kSpell:
        place_ = Place::kRootMembers;
        return true;
      default:  // Place::kEpisode
        place_ = Place::kEpisodeList;
        return true;
    }
  }

  bool StartArray() {
    if (skipped_ != 0) {
      ++skipped_;
      return true;
    }
    switch (place_) {
      case Place::kRootMembers:
        switch (member_) {
          case Member::kGroup:
          case Member::kSpell:
            return false;
          case Member::kExtraSpellItems:
            extra_ = &extra_spell_items_;
            place_ = Place::kExtraList;
            return true;
          case Member::kExtraEpisodeItems:
            extra_ = &extra_episode_items_;
            place_ = Place::kExtraList;
            return true;
          default:
            skipped_ = 1;
            return true;
        }
      case Place::kSpell:
        if (episode_list_) {
          place_ = Place::kEpisodeList;
          return true;
        }
        if (observer_ != nullptr) BeginList();
        place_ = Place::kList;
        return true;
      case Place::kEpisode:
        if (observer_ != nullptr) BeginList();
        place_ = Place::kList;
        return true;
      case Place::kList:
        if (observer_ != nullptr && list_checked_ && type_ == FieldType::kStringArray) {
          Tell(WrongType::kNonTextInList);
        }
        skipped_ = 1;
        return true;
      case Place::kExtraList:
        skipped_ = 1;
        return true;
      default:  // Place::kRoot, Place::kEpisodeList
        return false;
    }
  }

  bool EndArray(SizeType) {
    if (skipped_ != 0) {
      --skipped_;
      return true;
    }
    switch (place_) {
      case Place::kList: {
        // The strings are gathered first, so the list is allocated once.
        std::vector<std::string>& list = record_->GetList(name_);
        list.reserve(list.size() + list_values_.size());
        for (std::string_view value : list_values_) list.emplace_back(value);
        list_values_.clear();
        place_ = record_ == &spell_ ? Place::kSpell : Place::kEpisode;
        return true;
      }
      case Place::kEpisodeList:
        record_ = &spell_;
        place_ = Place::kSpell;
        return true;
      default:  // Place::kExtraList
        place_ = Place::kRootMembers;
        return true;
    }
  }

 private:
  // Where the parse is, outside skipped values.
  enum class Place : uint8_t {
    kRoot,         // before the root value
    kRootMembers,  // in the root object
    kSpell,        // in the first "Spell"
    kEpisodeList,  // in an episode list of the spell
    kEpisode,      // in an episode
    kList,         // in an array member of the spell or an episode
    kExtraList,    // in the first "ExtraSpellItems" or "ExtraEpisodeItems"
    kDone,         // after the root object
  };
  // What the current root member is to the request.
  enum class Member : uint8_t { kOther, kGroup, kSpell, kExtraSpellItems, kExtraEpisodeItems };

  // Only the first member of each name counts.
  Member RootMember(std::string_view name) {
    if (name == "Group") return First(seen_group_, Member::kGroup);
    if (name == "Spell") return First(seen_spell_, Member::kSpell);
    if (name == "ExtraSpellItems") return First(seen_extra_spell_, Member::kExtraSpellItems);
    if (name == "ExtraEpisodeItems") return First(seen_extra_episode_, Member::kExtraEpisodeItems);
    return Member::kOther;
  }
  static Member First(bool& seen, Member member) {
    if (seen) return Member::kOther;
    seen = true;
    return member;
  }

  // A number, true, false or null.
  bool Scalar() {
    if (skipped_ != 0) return true;
    switch (place_) {
      case Place::kRootMembers:
        return member_ != Member::kGroup && member_ != Member::kSpell;
      case Place::kSpell:
        if (episode_list_) return false;
        if (observer_ != nullptr) TellScalarMember();
        return true;
      case Place::kEpisode:
        if (observer_ != nullptr) TellScalarMember();
        return true;
      case Place::kList:
        if (observer_ != nullptr && list_checked_ && type_ == FieldType::kStringArray) {
          Tell(WrongType::kNonTextInList);
        }
        return true;
      case Place::kExtraList:
        return true;
      default:  // Place::kRoot, Place::kEpisodeList
        return false;
    }
  }

  // What the observer is told: a member of the spell or an episode read as
  // absent for its JSON type. `type_` is the member's field type; in a list
  // it stays the list's.
  void Tell(WrongType what) { observer_->Wrong(name_, what); }
  void TellScalarMember() {
    if (type_ == FieldType::kString) Tell(WrongType::kNumberForText);
    if (type_ == FieldType::kStringArray) Tell(WrongType::kOtherForList);
  }
  void TellObjectMember() {
    Tell(type_ == FieldType::kStringArray ? WrongType::kOtherForList : WrongType::kListForText);
  }
  // A list where a text is expected is told once; its elements are not
  // looked at.
  void BeginList() {
    list_checked_ = type_ != FieldType::kString;
    if (!list_checked_) Tell(WrongType::kListForText);
  }

  static constexpr size_t kSeveralEpisodes = 8;
  static constexpr size_t kManyEpisodes = 64;

  SpellRecord& spell_;
  const size_t max_episodes_;
  RequestObserver* const observer_;
  // With an observer only: the field type of the member being read, and
  // whether the elements of the list being read are looked at.
  FieldType type_ = FieldType::kUnknown;
  bool list_checked_ = false;
  Place place_ = Place::kRoot;
  Member member_ = Member::kOther;
  // The depth inside a value being skipped; 0 when none is.
  size_t skipped_ = 0;
  bool seen_group_ = false;
  bool seen_spell_ = false;
  bool seen_extra_spell_ = false;
  bool seen_extra_episode_ = false;
  // The member being read in the spell or an episode, and whether it is an
  // episode list (in the spell only).
  std::string_view name_;
  bool episode_list_ = false;
  // The record whose members are read: the spell or its newest episode.
  EpisodeRecord* record_ = &spell_;
  boost::container::small_vector<std::string_view, 16> list_values_;
  ExtraNames* extra_ = nullptr;
  std::string_view group_;
  std::string_view whole_group_;
  size_t episode_count_ = 0;
  ExtraNames extra_spell_items_;
  ExtraNames extra_episode_items_;
};

// Writes the items named in `names`.
void WriteExtraItems(JsonWriter& writer, const EpisodeRecord& record, const ExtraNames& names) {
  for (std::string_view name : names) WriteDataItem(writer, record, name);
}

void WriteResponse(JsonWriter& writer, const SpellRecord& spell,
                   const IModeProcessor* mode, bool ok, const RequestReader& reader) {
  writer.Key("Success");
  writer.Bool(spell.success);
  if (!spell.errors.empty()) WriteErrors(writer, spell.errors, Section::kSpell);
  const bool write_outputs = ok && mode != nullptr;
  if (write_outputs && spell.output_record != nullptr) {
    WriteDataItem(writer, spell, items::kId.slot());
    for (const std::string& name : mode->GetOutputSpellFields()) {
      WriteDataItem(writer, *spell.output_record, name);
    }
    WriteExtraItems(writer, *spell.output_record, reader.extra_spell_items());
  }
  writer.Key("Episodes");
  writer.StartArray();
  // The mode's episode outputs are the same names for every episode: their
  // slots are looked up once.
  boost::container::small_vector<ItemSlot, 32> episode_output_slots;
  if (write_outputs) {
    for (const std::string& name : mode->GetOutputEpisodeFields()) {
      episode_output_slots.push_back(FindItemSlot(name));
    }
  }
  for (const EpisodeRecord& episode : spell.episodes) {
    writer.StartObject();
    WriteDataItem(writer, episode, items::kId.slot());
    writer.Key("Success");
    writer.Bool(episode.success);
    if (!episode.errors.empty()) {
      WriteErrors(writer, episode.errors, Section::kEpisode);
    }
    if (write_outputs) {
      for (ItemSlot slot : episode_output_slots) WriteDataItem(writer, episode, slot);
      WriteExtraItems(writer, episode, reader.extra_episode_items());
    }
    writer.EndObject();
  }
  writer.EndArray();
}

// Opens the response object; for an explained request (a trace given) the
// document around it first.
void OpenDocument(JsonWriter& writer, const Trace* trace) {
  writer.StartObject();
  if (trace == nullptr) return;
  WriteExplainHeader(writer, trace->level());
  writer.Key("Response");
  writer.StartObject();
}

// Closes the response object and, for an explained request, writes the
// trace's events (none, when the grouping never ran) and closes the
// document.
void CloseDocument(JsonWriter& writer, const Trace* trace, bool grouped) {
  writer.EndObject();
  if (trace == nullptr) return;
  writer.Key("Trace");
  if (grouped) {
    WriteTraceEvents(writer, trace->events());
  } else {
    writer.StartArray();
    writer.EndArray();
  }
  writer.EndObject();
}

// The last resort when the response itself could not be written: a minimal
// well-formed document with one "PLUGIN" error (explained: with no events).
int32_t WriteFailureDocument(char* output, uint64_t capacity,
                             std::string_view message, const Trace* trace = nullptr) {
  ResponseBuffer buffer(output, capacity);
  JsonWriter writer(buffer);
  OpenDocument(writer, trace);
  writer.Key("Success");
  writer.Bool(false);
  WriteErrors(writer, {ErrorEntry::Custom(items::kPlugin, message)},
              Section::kSpell);
  writer.Key("Episodes");
  writer.StartArray();
  writer.EndArray();
  CloseDocument(writer, trace, false);
  buffer.Finish();
  return buffer.Result();
}

// Per-thread room for one request: the private copy of its text, the first
// block of the parser's stack and the first block of its records. Requests are handled one at a time
// per thread, and reusing the room spares a large allocation per request.
struct ParseSpace {
  static constexpr size_t kPoolBytes = 32 * 1024;
  static constexpr size_t kRecordBytes = 64 * 1024;
  // A copy grown by an unusually long request is not kept for the next.
  static constexpr size_t kKeptTextBytes = 1 << 20;

  char* CopyOf(const char* request) {
    text.assign(request);
    return text.data();
  }
  void Release() {
    if (text.capacity() > kKeptTextBytes) std::string().swap(text);
  }

  std::string text;
  alignas(std::max_align_t) char pool[kPoolBytes];
  // The first block of the records' item nodes.
  alignas(std::max_align_t) char records[kRecordBytes];
};

ParseSpace& ThreadParseSpace() {
  thread_local std::unique_ptr<ParseSpace> space;
  if (!space) space = std::make_unique<ParseSpace>();
  return *space;
}

// Gives back an unusually long copy however the request ends.
struct ParseSpaceRelease {
  ParseSpace& space;
  ~ParseSpaceRelease() { space.Release(); }
};

std::string LimitMessage(std::string_view message, uint64_t limit,
                         std::string_view unit = "") {
  return std::string(message) + std::to_string(limit) + std::string(unit);
}

// Answers `request`; with kTraced, traced into `trace` and, when
// `explained`, written inside the explain document. The untraced
// instantiation is the request path of CS_Process, with no trace in it.
template <bool kTraced>
int32_t HandleRequestOrThrow(const ModeRegistry& registry, const char* request,
                             char* output, uint64_t capacity,
                             const RequestLimits& limits, Trace* trace, bool explained,
                             RequestObserver* observer) {
  Trace* const document = kTraced && explained ? trace : nullptr;
  // Measured without reading past the limit: the text may be far longer.
  if (request != nullptr &&
      strnlen(request, limits.max_request_length + 1) > limits.max_request_length) {
    return WriteFailureDocument(
        output, capacity, LimitMessage(kRequestTooLongMessage, limits.max_request_length, " characters"),
        document);
  }

  ResponseBuffer buffer(output, capacity, limits.max_response_length);
  JsonWriter writer(buffer);
  if constexpr (kTraced) {
    OpenDocument(writer, document);
  } else {
    writer.StartObject();
  }
  const auto close = [&](bool grouped) {
    if constexpr (kTraced) {
      CloseDocument(writer, document, grouped);
    } else {
      (void)grouped;
      writer.EndObject();
    }
    buffer.Finish();
    return buffer.Result();
  };

  ParseSpace& space = ThreadParseSpace();
  const ParseSpaceRelease release{space};
  rapidjson::MemoryPoolAllocator<> pool(space.pool, sizeof(space.pool));
  // Declared before the spell, so it outlives every record built on it.
  std::pmr::monotonic_buffer_resource arena(space.records, sizeof(space.records));
  SpellRecord spell(&arena);
  RequestReader reader(spell, limits.max_episodes, observer);
  // The spell is read while the request is parsed; no document is built.
  // Iterative parsing accepts exactly the documents of the default parse
  // without recursion, so deep nesting cannot exhaust the stack. The parse
  // works in place on a private copy of the text (ending, like the text, at
  // its first zero), so the records' texts are read where they lie.
  if (request == nullptr) return close(false);
  rapidjson::GenericReader<rapidjson::UTF8<>, rapidjson::UTF8<>, rapidjson::MemoryPoolAllocator<>>
      parser(&pool);
  rapidjson::InsituStringStream text(space.CopyOf(request));
  if (parser.Parse<rapidjson::kParseInsituFlag | rapidjson::kParseIterativeFlag>(text, reader)
          .IsError() ||
      !reader.usable()) {
    return close(false);
  }
  // Checked only for a usable request; beyond the limit no episode was built.
  if (reader.episode_count() > limits.max_episodes) {
    return WriteFailureDocument(output, capacity,
                                LimitMessage(kTooManyEpisodesMessage, limits.max_episodes), document);
  }
  if (observer != nullptr) observer->Read(reader.whole_group(), reader.episode_count());

  IModeProcessor* mode = registry.Find(reader.group());
  // "MaxErrors" (a string or an integer) is accepted and deliberately has no
  // effect: every error is listed.

  bool ok = false;
  if constexpr (kTraced) {
    ok = RunMode(mode, spell, trace);
  } else {
    ok = RunMode(mode, spell);
  }

  WriteResponse(writer, spell, mode, ok, reader);
  return close(true);
}

}  // namespace

int32_t HandleRequest(const ModeRegistry& registry, const char* request,
                      char* output, uint64_t capacity) {
  return HandleRequest(registry, request, output, capacity, RequestLimits{});
}

int32_t HandleRequest(const ModeRegistry& registry, const char* request,
                      char* output, uint64_t capacity, const RequestLimits& limits) {
  return HandleRequest(registry, request, output, capacity, limits, nullptr);
}

int32_t HandleRequest(const ModeRegistry& registry, const char* request,
                      char* output, uint64_t capacity, const RequestLimits& limits,
                      RequestObserver* observer) {
  if (output == nullptr || capacity < kMinimumResponseCapacity) return 0;
  try {
    // A response beyond limits.max_response_length throws
    // DocumentTooLongError and is replaced below by the failure document.
    return HandleRequestOrThrow<false>(registry, request, output, capacity, limits, nullptr, false,
                                       observer);
  } catch (const std::exception& error) {
    return WriteFailureDocument(output, capacity, error.what());
  } catch (...) {
    return WriteFailureDocument(output, capacity, kInternalErrorMessage);
  }
}

int32_t ExplainRequest(const ModeRegistry& registry, const char* request, char* output,
                       uint64_t capacity, TraceLevel level) {
  return ExplainRequest(registry, request, output, capacity, level, RequestLimits{});
}

int32_t ExplainRequest(const ModeRegistry& registry, const char* request, char* output,
                       uint64_t capacity, TraceLevel level, const RequestLimits& limits) {
  if (output == nullptr || capacity < kMinimumResponseCapacity) return 0;
  // The document of a failure holds no events, so writing it cannot fail
  // the way the whole document did.
  Trace empty(level);
  try {
    Trace trace(level);
    return HandleRequestOrThrow<true>(registry, request, output, capacity, limits, &trace, true,
                                      nullptr);
  } catch (const std::exception& error) {
    return WriteFailureDocument(output, capacity, error.what(), &empty);
  } catch (...) {
    return WriteFailureDocument(output, capacity, kInternalErrorMessage, &empty);
  }
}

int32_t HandleRequestTraced(const ModeRegistry& registry, const char* request, char* output,
                            uint64_t capacity, Trace& trace) {
  if (output == nullptr || capacity < kMinimumResponseCapacity) return 0;
  try {
    return HandleRequestOrThrow<true>(registry, request, output, capacity, RequestLimits{}, &trace,
                                      false, nullptr);
  } catch (const std::exception& error) {
    trace.Clear();
    return WriteFailureDocument(output, capacity, error.what());
  } catch (...) {
    trace.Clear();
    return WriteFailureDocument(output, capacity, kInternalErrorMessage);
  }
}

}  // namespace casemix
