/*
 * Writes the JSON manifest of a run and later checks a folder of outputs against it. ManifestJson
 * turns the run's facts into text, with a size and SHA-256 for the input and each output, the
 * values HashFile computes. CheckPlace reads such a manifest back, hashes the files it names again
 * and sorts what it finds into missing, changed, unlisted and leftover files; PlaceCheck::whole
 * sums that up. The member names are the contract between the two halves, so "Run", "Outputs",
 * "File", "Size", "SHA256" and "SetId" must change in both together.
 */
#include "batch/run_manifest.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>

#include "batch/durable_file.h"
#include "plugin/fingerprint_document.h"
#include "plugin/json.h"
#include "plugin/plugin_identity.h"
#include "refdata/sha256.h"

#ifndef CASEMIX_VERSION
#error "the build names the program's version in CASEMIX_VERSION"
#endif

namespace casemix::batch {
namespace {

constexpr size_t kHashBlock = size_t{1} << 20;

using Writer = rapidjson::PrettyWriter<rapidjson::StringBuffer>;

void Member(Writer& writer, const char* key, const std::string& value) {
  writer.Key(key);
  writer.String(value);
}

// The input is written with its name under "Name", outputs with theirs under "File", which is the
// key CheckPlace looks for.
void FileEntry(Writer& writer, const char* name_key, const ManifestFile& file) {
  writer.StartObject();
  Member(writer, name_key, file.name);
  writer.Key("Size");
  writer.Uint64(file.size);
  Member(writer, "SHA256", file.sha256);
  writer.EndObject();
}

// {"Folder", "SetId", "Tables"} of one reference set, under `key`.
void ReferenceEntry(Writer& writer, const char* key, const std::string& folder,
                    const SetFingerprint& reference) {
  writer.Key(key);
  writer.StartObject();
  Member(writer, "Folder", folder);
  // An incomplete fingerprint leaves only "Folder" in the entry, and CheckPlace then finds no
  // "SetId" to report.
  if (reference.complete()) {
    Member(writer, "SetId", reference.set_id);
    writer.Key("Tables");
    // The fingerprint's own form, inside this object.
    rapidjson::Document fingerprint;
    const std::string text = FingerprintJson(reference, false);
    fingerprint.Parse(text.c_str(), text.size());
    // Accept replays the parsed tables as writer events, so they take this document's indentation.
    // The lookup relies on a complete fingerprint having a "Tables" member.
    fingerprint["Tables"].Accept(writer);
  }
  writer.EndObject();
}

// "NAME.partial", "NAME.<run>.partial", "NAME.<run>.previous".
bool IsLeftoverOf(const std::string& file, const std::string& name) {
  // The dot is part of the comparison, so "out.csv2.partial" is not taken for a leftover of
  // "out.csv".
  if (file.compare(0, name.size() + 1, name + ".") != 0) return false;
  for (const std::string_view suffix : {std::string_view(kPartialSuffix), std::string_view(kPreviousSuffix)}) {
    // The length test comes first because file.size() - suffix.size() would wrap around for a file
    // name shorter than the suffix.
    if (file.size() >= name.size() + suffix.size() &&
        file.compare(file.size() - suffix.size(), suffix.size(), suffix) == 0) {
      return true;
    }
  }
  return false;
}

// Gives null for a non-object as well as for an absent member, since FindMember may only be called
// on an object. The pointer is good only while the document lives.
const rapidjson::Value* Find(const rapidjson::Value& object, const char* name) {
  if (!object.IsObject()) return nullptr;
  const auto found = object.FindMember(name);
  return found == object.MemberEnd() ? nullptr : &found->value;
}

}  // namespace

const char* ProgramVersion() { return CASEMIX_VERSION; }

std::string PluginVersion() {
  return std::to_string(kVersionMajor) + "." + std::to_string(kVersionMinor);
}

std::string UtcTimestamp(std::chrono::system_clock::time_point time) {
  const auto since = time.time_since_epoch();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since);
  // What is left after the whole seconds: 1.5 s after the epoch gives 1 and 500, written
  // "1970-01-01T00:00:01.500Z".
  const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(since - seconds);
  const std::time_t whole = static_cast<std::time_t>(seconds.count());
  std::tm parts {};
  gmtime_r(&whole, &parts);
  char text[40];
  const size_t length = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &parts);
  char full[48];
  std::snprintf(full, sizeof full, "%.*s.%03dZ", static_cast<int>(length), text,
                static_cast<int>(millis.count()));
  return full;
}

std::string ManifestJson(const RunFacts& facts) {
  rapidjson::StringBuffer buffer;
  Writer writer(buffer);
  writer.SetIndent(' ', 2);
  writer.StartObject();
  Member(writer, "Run", facts.run);
  writer.Key("Program");
  writer.StartObject();
  Member(writer, "Name", "casemix");
  Member(writer, "Version", ProgramVersion());
  writer.EndObject();
  writer.Key("Plugin");
  writer.StartObject();
  Member(writer, "Name", kPluginName);
  Member(writer, "Version", PluginVersion());
  writer.Key("Interface");
  writer.Int(kInterfaceVersion);
  writer.EndObject();
  Member(writer, "Started", facts.started);
  Member(writer, "Ended", facts.ended);
  writer.Key("Input");
  FileEntry(writer, "Name", facts.input);
  Member(writer, "Format", facts.format);
  if (!facts.mode.empty()) Member(writer, "Mode", facts.mode);
  writer.Key("Options");
  writer.StartObject();
  if (!facts.spell_column.empty()) Member(writer, "SpellColumn", facts.spell_column);
  // The pairs hold pointers so that the name lists are not copied. An empty list is left out of
  // "Options" altogether.
  for (const auto& [key, names] : {std::make_pair("ExtraSpellItems", &facts.extra_spell_items),
                                   std::make_pair("ExtraEpisodeItems", &facts.extra_episode_items)}) {
    if (names->empty()) continue;
    writer.Key(key);
    writer.StartArray();
    for (const std::string& name : *names) writer.String(name);
    writer.EndArray();
  }
  // The thread count asked for; the top-level "Threads" further down has its own value,
  // facts.threads.
  writer.Key("Threads");
  writer.Int(facts.threads_asked);
  Member(writer, "TableKey", facts.table_key);
  writer.EndObject();
  writer.Key("Threads");
  writer.Int(facts.threads);
  if (facts.comparison) {
    ReferenceEntry(writer, "OldReference", facts.reference_folder, facts.reference);
    ReferenceEntry(writer, "NewReference", facts.new_reference_folder, facts.new_reference);
  } else {
    ReferenceEntry(writer, "Reference", facts.reference_folder, facts.reference);
  }
  writer.Key("Summary");
  writer.StartObject();
  for (const auto& [key, value] : facts.counts) {
    writer.Key(key.c_str());
    writer.Uint64(value);
  }
  writer.EndObject();
  writer.Key("Outputs");
  writer.StartArray();
  for (const ManifestFile& output : facts.outputs) FileEntry(writer, "File", output);
  writer.EndArray();
  writer.EndObject();
  return std::string(buffer.GetString(), buffer.GetSize()) + "\n";
}

// Fills in the size and digest but not out.name, which is the caller's. On failure `error` is set,
// and out.size may hold only the bytes read so far.
bool HashFile(const std::string& path, ManifestFile& out, std::string& error) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = "cannot open \"" + path + "\"" + SystemReason(errno);
    return false;
  }
  Sha256 digest;
  // On the heap, as a block of 1 MiB is large for a thread's stack.
  std::unique_ptr<char[]> block(new char[kHashBlock]);
  out.size = 0;
  for (;;) {
    const ssize_t got = read(fd, block.get(), kHashBlock);
    if (got < 0) {
      // A read interrupted by a signal has failed at nothing and is tried again.
      if (errno == EINTR) continue;
      // The reason is taken before close, which may overwrite errno.
      error = "cannot read \"" + path + "\"" + SystemReason(errno);
      close(fd);
      return false;
    }
    if (got == 0) break;
    digest.Update(block.get(), static_cast<size_t>(got));
    out.size += static_cast<uint64_t>(got);
  }
  close(fd);
  out.sha256 = digest.FinishHex();
  return true;
}

// Leftovers do not count against the place: only a missing or faulty manifest, strangers and
// outputs that are not kSame do.
bool PlaceCheck::whole() const {
  if (!manifest_found || !manifest_problem.empty() || !strangers.empty()) return false;
  for (const Output& output : outputs) {
    if (output.state != State::kSame) return false;
  }
  return true;
}

PlaceCheck CheckPlace(const OutputPlace& place) {
  PlaceCheck check;
  const std::string manifest_path = place.Path(place.manifest);
  std::ifstream in(manifest_path, std::ios::binary);
  // A manifest that cannot be opened for whatever reason is reported as not found, and nothing
  // else in the folder is looked at.
  if (!in) return check;
  check.manifest_found = true;
  // The extra parentheses around the first iterator keep this from being parsed as a function
  // declaration.
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  rapidjson::Document manifest;
  manifest.Parse(text.c_str(), text.size());
  const rapidjson::Value* run = manifest.HasParseError() ? nullptr : Find(manifest, "Run");
  const rapidjson::Value* outputs = manifest.HasParseError() ? nullptr : Find(manifest, "Outputs");
  if (run == nullptr || !run->IsString() || outputs == nullptr || !outputs->IsArray()) {
    check.manifest_problem = "it is not a manifest of casemix group";
    return check;
  }
  check.run = run->GetString();
  if (const rapidjson::Value* ended = Find(manifest, "Ended"); ended && ended->IsString()) {
    check.ended = ended->GetString();
  }
  // ManifestJson writes either "Reference" or the old and new pair, so the first two keys can
  // share set_id without one overwriting the other.
  for (const auto& [key, id] : {std::make_pair("Reference", &check.set_id),
                                std::make_pair("OldReference", &check.set_id),
                                std::make_pair("NewReference", &check.new_set_id)}) {
    const rapidjson::Value* reference = Find(manifest, key);
    if (reference == nullptr) continue;
    if (const rapidjson::Value* set_id = Find(*reference, "SetId"); set_id && set_id->IsString()) {
      *id = set_id->GetString();
    }
  }
  std::set<std::string> named;
  for (const rapidjson::Value& entry : outputs->GetArray()) {
    const rapidjson::Value* file = Find(entry, "File");
    const rapidjson::Value* size = Find(entry, "Size");
    const rapidjson::Value* sha256 = Find(entry, "SHA256");
    // IsUint64 also turns away negative and fractional sizes, so GetUint64 below is valid.
    if (file == nullptr || !file->IsString() || size == nullptr || !size->IsUint64() ||
        sha256 == nullptr || !sha256->IsString()) {
      check.manifest_problem = "an entry of \"Outputs\" lacks its \"File\", \"Size\" or \"SHA256\"";
      return check;
    }
    const std::string name = file->GetString();
    // A manifest names files beside it, never a path elsewhere.
    if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..") {
      check.manifest_problem = "\"Outputs\" names \"" + name + "\", which is not a file beside it";
      return check;
    }
    named.insert(name);
    PlaceCheck::Output result;
    result.file = name;
    ManifestFile found;
    std::string error;
    struct stat info {};
    // Only ENOENT means missing. After any other stat failure HashFile is still tried, and if it
    // fails too the file is reported as changed, with the reason in detail.
    if (stat(place.Path(name).c_str(), &info) != 0 && errno == ENOENT) {
      result.state = PlaceCheck::State::kMissing;
    } else if (!HashFile(place.Path(name), found, error)) {
      result.state = PlaceCheck::State::kChanged;
      result.detail = error;
    } else if (found.size != size->GetUint64() || found.sha256 != sha256->GetString()) {
      result.state = PlaceCheck::State::kChanged;
      result.detail = std::to_string(found.size) + " bytes, SHA-256 " + found.sha256 +
                      "; the manifest says " + std::to_string(size->GetUint64()) +
                      " bytes, SHA-256 " + sha256->GetString();
    }
    check.outputs.push_back(std::move(result));
  }
  // Files the place would hold that exist although the manifest does not list them.
  for (const std::string& name : place.names) {
    if (named.count(name) != 0) continue;
    struct stat info {};
    if (stat(place.Path(name).c_str(), &info) == 0) check.strangers.push_back(name);
  }
  if (DIR* folder = opendir(place.folder.c_str())) {
    std::vector<std::string> names = place.names;
    // The manifest can leave partial files behind as the outputs can, so its name is matched too.
    names.push_back(place.manifest);
    while (const dirent* entry = readdir(folder)) {
      const std::string file = entry->d_name;
      for (const std::string& name : names) {
        if (IsLeftoverOf(file, name)) {
          check.leftovers.push_back(file);
          // One match is enough: with the names "out" and "out.csv", the file "out.csv.partial"
          // fits both but is listed once.
          break;
        }
      }
    }
    closedir(folder);
  }
  // readdir gives entries in no particular order; sorting makes the report repeatable.
  std::sort(check.leftovers.begin(), check.leftovers.end());
  return check;
}

}  // namespace casemix::batch
