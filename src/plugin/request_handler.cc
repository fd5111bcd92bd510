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
#include "records/item_names.h"
#include "records/item_slot.h"

namespace casemix {
namespace {

constexpr std::string_view kEpisodesPrefix = "Episodes";

// Texts are taken up to their first zero character.
std::string_view Text(const rapidjson::Value& value) {
  return std::string_view(value.GetString());
}

bool IsEpisodeList(std::string_view member_name) {
  return member_name.substr(0, kEpisodesPrefix.size()) == kEpisodesPrefix;
}

// The request's shape, checked before anything is built: a root object with
// a string "Group" and an object "Spell" whose episode lists are arrays of
// objects. Counts the episodes of all lists into `episodes`.
bool HasUsableShape(const rapidjson::Document& document, size_t& episodes) {
  episodes = 0;
  if (!document.IsObject()) return false;
  auto group = document.FindMember("Group");
  if (group == document.MemberEnd() || !group->value.IsString()) return false;
  auto spell = document.FindMember("Spell");
  if (spell == document.MemberEnd() || !spell->value.IsObject()) return false;
  for (const auto& member : spell->value.GetObject()) {
    if (!IsEpisodeList(Text(member.name))) continue;
    if (!member.value.IsArray()) return false;
    for (const auto& element : member.value.GetArray()) {
      if (!element.IsObject()) return false;
    }
    episodes += member.value.Size();
  }
  return true;
}

// A string member becomes a single item (a later one overwrites), an array
// member appends its strings to the list item of that name; other values are
// ignored.
void ReadItem(EpisodeRecord& record, std::string_view name,
              const rapidjson::Value& value) {
  if (value.IsString()) {
    record.SetItem(name, Text(value));
  } else if (value.IsArray()) {
    std::vector<std::string>& list = record.GetList(name);
    list.reserve(list.size() + value.Size());
    for (const auto& element : value.GetArray()) {
      if (element.IsString()) list.emplace_back(Text(element));
    }
  }
}

void ReadSpell(SpellRecord& spell, const rapidjson::Value& object) {
  for (const auto& member : object.GetObject()) {
    const std::string_view name = Text(member.name);
    if (!IsEpisodeList(name)) {
      ReadItem(spell, name, member.value);
      continue;
    }
    const auto& list = member.value.GetArray();
    spell.episodes.reserve(spell.episodes.size() + list.Size());
    for (const auto& element : list) {
      EpisodeRecord& episode = spell.episodes.emplace_back(spell.resource());
      for (const auto& item : element.GetObject()) {
        ReadItem(episode, Text(item.name), item.value);
      }
    }
  }
}

// Writes the items named by the string elements of `names`, when it is an
// array.
void WriteExtraItems(JsonWriter& writer, const EpisodeRecord& record,
                     const rapidjson::Value* names) {
  if (names == nullptr || !names->IsArray()) return;
  for (const auto& name : names->GetArray()) {
    if (name.IsString()) WriteDataItem(writer, record, Text(name));
  }
}

const rapidjson::Value* OptionalMember(const rapidjson::Document& document,
                                       const char* name) {
  auto it = document.FindMember(name);
  return it == document.MemberEnd() ? nullptr : &it->value;
}

void WriteResponse(JsonWriter& writer, const SpellRecord& spell,
                   const IModeProcessor* mode, bool ok,
                   const rapidjson::Document& document) {
  writer.Key("Success");
  writer.Bool(spell.success);
  if (!spell.errors.empty()) WriteErrors(writer, spell.errors, Section::kSpell);
  const bool write_outputs = ok && mode != nullptr;
  if (write_outputs && spell.output_record != nullptr) {
    WriteDataItem(writer, spell, items::kId.slot());
    for (const std::string& name : mode->GetOutputSpellFields()) {
      WriteDataItem(writer, *spell.output_record, name);
    }
    WriteExtraItems(writer, *spell.output_record,
                    OptionalMember(document, "ExtraSpellItems"));
  }
  writer.Key("Episodes");
  writer.StartArray();
  const rapidjson::Value* extra_episode_items =
      OptionalMember(document, "ExtraEpisodeItems");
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
      WriteExtraItems(writer, episode, extra_episode_items);
    }
    writer.EndObject();
  }
  writer.EndArray();
}

// The last resort when the response itself could not be written: a minimal
// well-formed document with one "PLUGIN" error.
int32_t WriteFailureDocument(char* output, uint64_t capacity,
                             std::string_view message) {
  ResponseBuffer buffer(output, capacity);
  JsonWriter writer(buffer);
  writer.StartObject();
  writer.Key("Success");
  writer.Bool(false);
  WriteErrors(writer, {ErrorEntry::Custom(items::kPlugin, message)},
              Section::kSpell);
  writer.Key("Episodes");
  writer.StartArray();
  writer.EndArray();
  writer.EndObject();
  buffer.Finish();
  return buffer.Result();
}

// Per-thread room for one request: the private copy of its text and the
// first block of its document's values. Requests are handled one at a time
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

int32_t HandleRequestOrThrow(const ModeRegistry& registry, const char* request,
                             char* output, uint64_t capacity,
                             const RequestLimits& limits) {
  // Measured without reading past the limit: the text may be far longer.
  if (request != nullptr &&
      strnlen(request, limits.max_request_length + 1) > limits.max_request_length) {
    return WriteFailureDocument(
        output, capacity, LimitMessage(kRequestTooLongMessage, limits.max_request_length, " characters"));
  }

  ResponseBuffer buffer(output, capacity, limits.max_response_length);
  JsonWriter writer(buffer);
  writer.StartObject();

  ParseSpace& space = ThreadParseSpace();
  const ParseSpaceRelease release{space};
  rapidjson::MemoryPoolAllocator<> pool(space.pool, sizeof(space.pool));
  rapidjson::Document document(&pool);
  size_t episode_count = 0;
  // Iterative parsing accepts exactly the documents of the default parse
  // without recursion, so deep nesting cannot exhaust the stack. The parse
  // works in place on a private copy of the text (ending, like the text, at
  // its first zero), which spares copying every string into the document.
  if (request == nullptr ||
      document.ParseInsitu<rapidjson::kParseIterativeFlag>(space.CopyOf(request))
          .HasParseError() ||
      !HasUsableShape(document, episode_count)) {
    writer.EndObject();
    buffer.Finish();
    return buffer.Result();
  }
  // Checked before any record is built: records cost far more than the text.
  if (episode_count > limits.max_episodes) {
    return WriteFailureDocument(output, capacity,
                                LimitMessage(kTooManyEpisodesMessage, limits.max_episodes));
  }

  IModeProcessor* mode = registry.Find(Text(document["Group"]));
  // "MaxErrors" (a string or an integer) is accepted and deliberately has no
  // effect: every error is listed.
  // Declared before the spell, so it outlives every record built on it.
  std::pmr::monotonic_buffer_resource arena(space.records, sizeof(space.records));
  SpellRecord spell(&arena);
  ReadSpell(spell, document["Spell"]);

  const bool ok = RunMode(mode, spell);

  WriteResponse(writer, spell, mode, ok, document);
  writer.EndObject();
  buffer.Finish();
  return buffer.Result();
}

}  // namespace

int32_t HandleRequest(const ModeRegistry& registry, const char* request,
                      char* output, uint64_t capacity) {
  return HandleRequest(registry, request, output, capacity, RequestLimits{});
}

int32_t HandleRequest(const ModeRegistry& registry, const char* request,
                      char* output, uint64_t capacity, const RequestLimits& limits) {
  if (output == nullptr || capacity < kMinimumResponseCapacity) return 0;
  try {
    // A response beyond limits.max_response_length throws
    // DocumentTooLongError and is replaced below by the failure document.
    return HandleRequestOrThrow(registry, request, output, capacity, limits);
  } catch (const std::exception& error) {
    return WriteFailureDocument(output, capacity, error.what());
  } catch (...) {
    return WriteFailureDocument(output, capacity, kInternalErrorMessage);
  }
}

}  // namespace casemix
