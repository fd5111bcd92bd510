/*
 * Replaces a place's outputs as one set and undoes a replacement that stopped halfway. The calls
 * go Open, which locks and repairs the place, then Add for each output, Finish and Commit. The
 * final manifest decides: the run it names is committed, and another run's leftovers are rolled
 * back or removed. Commit therefore writes its manifest under a temporary name before touching any
 * output and renames it last. When Commit fails before that rename, it undoes its work through
 * RecoverPlace, as the next run's Open would.
 */
#include "batch/output_set.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <iterator>
#include <map>
#include <set>

#include "batch/durable_file.h"
#include "batch/fault_point.h"
#include "batch/signal_cleanup.h"
#include "plugin/json.h"

namespace casemix::batch {
namespace {

// Must match the length of what UniqueId returns, or RecoverPlace would not recognise the files of
// interrupted runs.
constexpr size_t kRunIdLength = 16;

bool IsRunId(std::string_view text) {
  return text.size() == kRunIdLength &&
         std::all_of(text.begin(), text.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

bool EndsWith(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

// lstat looks at a symbolic link itself, so a link whose target is gone still counts as there.
bool Exists(const std::string& path) {
  struct stat info {};
  return lstat(path.c_str(), &info) == 0;
}

bool SameFile(const std::string& a, const std::string& b) {
  struct stat first {};
  struct stat second {};
  return stat(a.c_str(), &first) == 0 && stat(b.c_str(), &second) == 0 &&
         first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

std::string ReadText(const std::string& path) {
  // A file that cannot be opened reads as empty text, which fails to parse, so a missing manifest
  // is treated like a damaged one.
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The "Run" and the output names of a manifest; false when it is not one
// (a manifest cut short by a kill while it was written, say).
bool ReadManifestNames(const std::string& path, std::string& run, std::set<std::string>& outputs) {
  rapidjson::Document document;
  const std::string text = ReadText(path);
  document.Parse(text.c_str(), text.size());
  if (document.HasParseError() || !document.IsObject()) return false;
  const auto found_run = document.FindMember("Run");
  const auto found_outputs = document.FindMember("Outputs");
  if (found_run == document.MemberEnd() || !found_run->value.IsString() ||
      found_outputs == document.MemberEnd() || !found_outputs->value.IsArray()) {
    return false;
  }
  run = found_run->value.GetString();
  for (const rapidjson::Value& entry : found_outputs->value.GetArray()) {
    if (!entry.IsObject()) return false;
    const auto file = entry.FindMember("File");
    if (file == entry.MemberEnd() || !file->value.IsString()) return false;
    outputs.insert(file->value.GetString());
  }
  return true;
}

bool RemoveFile(const std::string& path, std::string& error) {
  // A file already gone counts as removed, which lets RecoverPlace pass again over a .previous
  // name it has just restored.
  if (unlink(path.c_str()) == 0 || errno == ENOENT) return true;
  error = "cannot remove \"" + path + "\"" + SystemReason(errno);
  return false;
}

// Puts `previous` back as `path`.
bool Restore(const std::string& previous, const std::string& path, std::string& error) {
  // If Commit kept the output by a hard link and had not yet replaced it, both names lead to one
  // file. A rename would then succeed without doing anything and leave the .previous name behind,
  // so that name is removed instead.
  if (SameFile(previous, path)) return RemoveFile(previous, error);
  return RenameFile(previous, path, error);
}

// What interrupted runs left in a folder, by run.
struct Leftovers {
  std::set<std::string> previous;   // names N with "N.<run>.previous"
  std::set<std::string> temporary;  // names N with "N.<run>.partial"
};

}  // namespace

OutputPlace OutputPlace::Folder(const std::string& folder, std::vector<std::string> names) {
  // `names` has to list every output a run may write, as Commit keeps and RecoverPlace restores no
  // others.
  OutputPlace place;
  place.folder = folder;
  place.names = std::move(names);
  place.manifest = kManifestFile;
  place.lock = ".casemix.lock";
  place.shown = "the output folder \"" + folder + "\"";
  return place;
}

OutputPlace OutputPlace::File(const std::string& path) {
  OutputPlace place;
  // For "out/x.csv" the folder is "out", the only name "x.csv" and the lock ".x.csv.casemix.lock",
  // so runs writing different files in one folder do not block each other.
  place.folder = FolderOf(path);
  const std::string name = NameOf(path);
  place.names = {name};
  place.manifest = name + kManifestSuffix;
  place.lock = "." + name + ".casemix.lock";
  place.shown = "the output \"" + path + "\"";
  return place;
}

std::string ManifestRun(const OutputPlace& place) {
  std::string run;
  std::set<std::string> outputs;
  // An empty result matches no run id, so without a readable manifest all leftovers count as
  // uncommitted.
  if (!ReadManifestNames(place.Path(place.manifest), run, outputs)) return std::string();
  return run;
}

bool RecoverPlace(const OutputPlace& place, std::vector<std::string>& notes, std::string& error) {
  // Needs the place's lock held: the temporary files of a run still at work look just like
  // leftovers and would be removed. Names are gathered first, so the later renames and removals do
  // not disturb the listing.
  std::vector<std::string> entries;
  if (DIR* folder = opendir(place.folder.c_str())) {
    while (const dirent* entry = readdir(folder)) entries.emplace_back(entry->d_name);
    closedir(folder);
  } else {
    if (errno == ENOENT) return true;
    error = "cannot list " + place.shown + SystemReason(errno);
    return false;
  }

  std::vector<std::string> names = place.names;
  names.push_back(place.manifest);
  std::map<std::string, Leftovers> runs;
  std::vector<std::string> stale;  // temporary files of the form before run ids
  for (const std::string& entry : entries) {
    for (const std::string& name : names) {
      if (entry == name + kPartialSuffix) {
        stale.push_back(entry);
        continue;
      }
      if (entry.size() <= name.size() + 1 || entry.compare(0, name.size() + 1, name + ".") != 0) {
        continue;
      }
      // From "x.csv.0123456789abcdef.partial" and the name "x.csv" this leaves
      // "0123456789abcdef.partial", and the run is the 16 digits before the suffix. The check of
      // the id also keeps a longer output name that begins with a shorter one from being taken for
      // it.
      const std::string_view rest = std::string_view(entry).substr(name.size() + 1);
      for (const bool previous : {false, true}) {
        const std::string_view suffix = previous ? kPreviousSuffix : kPartialSuffix;
        if (!EndsWith(rest, suffix)) continue;
        const std::string_view run = rest.substr(0, rest.size() - suffix.size());
        if (!IsRunId(run)) continue;
        Leftovers& left = runs[std::string(run)];
        (previous ? left.previous : left.temporary).insert(name);
      }
    }
  }
  if (runs.empty() && stale.empty()) return true;

  const std::string committed = ManifestRun(place);
  bool changed = false;
  for (const auto& entry : runs) {
    const std::string& run = entry.first;
    const Leftovers& left = entry.second;
    const auto path_of = [&](const std::string& name, const char* suffix) {
      return place.Path(name) + "." + run + suffix;
    };
    bool rolled_back = false;
    if (run != committed) {
      // The run's manifest never came into place. If it began to rename its
      // outputs (one of them is no longer under its temporary name), every
      // output of the earlier run was kept first: put them back, and remove
      // the run's outputs that had no earlier one.
      std::string pending_run;
      std::set<std::string> outputs;
      // Commit completes this manifest before it touches an output, so its list shows what the run
      // meant to replace. If it was cut short, no output had been renamed yet.
      const bool pending = left.temporary.count(place.manifest) != 0 &&
                           ReadManifestNames(path_of(place.manifest, kPartialSuffix), pending_run,
                                             outputs) &&
                           pending_run == run;
      bool renamed = false;
      // With outputs a and b listed and only b's temporary file left, a had already been renamed.
      for (const std::string& output : outputs) {
        if (left.temporary.count(output) == 0) renamed = true;
      }
      for (const std::string& name : place.names) {
        if (left.previous.count(name) != 0) {
          if (!Restore(path_of(name, kPreviousSuffix), place.Path(name), error)) return false;
          // Stays false when no new output had come into place, and the note then speaks of
          // unfinished files only.
          rolled_back = rolled_back || renamed;
        } else if (pending && renamed && outputs.count(name) != 0 &&
                   left.temporary.count(name) == 0 && Exists(place.Path(name))) {
          if (!RemoveFile(place.Path(name), error)) return false;
          rolled_back = true;
        }
      }
    }
    // For a committed run this cleanup is all that happens: its .previous files are outdated
    // copies that Commit did not get to remove.
    for (const std::string& name : left.previous) {
      if (!RemoveFile(path_of(name, kPreviousSuffix), error)) return false;
    }
    for (const std::string& name : left.temporary) {
      if (!RemoveFile(path_of(name, kPartialSuffix), error)) return false;
    }
    changed = true;
    if (rolled_back) {
      notes.push_back("an earlier run (" + run + ") was interrupted while it replaced the outputs "
                      "of " + place.shown + "; the outputs before it are restored");
    } else if (run == committed) {
      notes.push_back("removed what the committed run " + run + " left behind in " + place.shown);
    } else {
      notes.push_back("removed the unfinished files of an interrupted run (" + run + ") from " +
                      place.shown);
    }
  }
  // Names without a run id cannot be matched to a manifest or a .previous file, so they are simply
  // removed.
  for (const std::string& entry : stale) {
    if (!RemoveFile(place.Path(entry), error)) return false;
    notes.push_back("removed the unfinished file \"" + entry + "\" of an interrupted run from " +
                    place.shown);
    changed = true;
  }
  return !changed || SyncFolder(place.folder, error);
}

OutputSet::~OutputSet() {
  // Done before the lock is released, so that another run cannot enter while these files are still
  // being removed.
  files_.clear();  // an uncommitted output's temporary file goes with it
  lock_.Release();
}

bool OutputSet::Open(const OutputPlace& place, const std::string& description,
                     std::string& error) {
  place_ = place;
  std::string held_by;
  if (!lock_.Acquire(place_.Path(place_.lock), description, held_by, error)) {
    // Acquire leaves `error` alone when another process holds the lock, so the caller must pass it
    // in empty for this message to appear.
    if (error.empty()) {
      error = place_.shown + " is in use by another run (" +
              (held_by.empty() ? std::string("which has just begun") : held_by) +
              "): wait for it to end, or write somewhere else";
    }
    return false;
  }
  // Only under the lock is it certain that the leftovers belong to runs that are over.
  if (!RecoverPlace(place_, notes_, error)) return false;
  run_ = UniqueId();
  return true;
}

OutputFile* OutputSet::Add(const std::string& name, std::string& error) {
  auto file = std::make_unique<OutputFile>();
  const std::string path = place_.Path(name);
  if (!file->Open(path, TemporaryName(path, run_), error)) return nullptr;
  // The set keeps ownership. Each file is allocated on its own, so pointers returned earlier stay
  // valid as more are added.
  files_.push_back(std::move(file));
  FaultPoint("output opened");
  return files_.back().get();
}

bool OutputSet::Finish(std::string& error) {
  // Stops at the first failure. Nothing has been renamed by then, so the earlier outputs still
  // stand.
  for (const auto& file : files_) {
    if (!file->Finish(error)) return false;
    FaultPoint("output flushed");
  }
  return true;
}

bool OutputSet::Commit(const std::string& manifest, std::string& error) {
  // From here on the files belong to the commit: a signal leaves them for
  // the next run's recovery rather than removing half of them.
  const CleanupPause pause;
  for (const auto& file : files_) file->Release();
  // `failure` is taken by value because callers pass `error` itself, which is overwritten here.
  // The recovery's own error is dropped so that the first cause is the one reported.
  const auto roll_back = [&](std::string failure) {
    std::string ignored;
    std::vector<std::string> notes;
    RecoverPlace(place_, notes, ignored);
    error = std::move(failure);
    return false;
  };
  FaultPoint("commit begins");

  const std::string manifest_path = place_.Path(place_.manifest);
  // The manifest must give this run's id as "Run" and its files under "Outputs"; RecoverPlace
  // compares that id with the one in the file names.
  const std::string pending = TemporaryName(manifest_path, run_);
  const int fd = CreateExclusively(pending, error);
  if (fd < 0) return roll_back(error);
  if (!WriteFully(fd, manifest.data(), manifest.size())) {
    // The reason is taken before close, which may change errno.
    const std::string failure = "cannot write \"" + pending + "\"" + SystemReason(errno);
    close(fd);
    return roll_back(failure);
  }
  if (!SyncAndClose(fd, pending, error)) return roll_back(error);
  FaultPoint("manifest written");

  std::set<std::string> written;
  for (const auto& file : files_) written.insert(NameOf(file->path()));
  std::vector<std::string> kept;
  for (const std::string& name : place_.names) {
    const std::string path = place_.Path(name);
    if (!Exists(path)) continue;
    const std::string previous = path + "." + run_ + kPreviousSuffix;
    // A second link keeps the earlier output where it stands until it is
    // replaced; where links are not possible it is moved aside instead.
    if (link(path.c_str(), previous.c_str()) != 0 && !RenameFile(path, previous, error)) {
      return roll_back(error);
    }
    kept.push_back(previous);
    FaultPoint("previous kept");
  }
  // The kept names and the pending manifest must be on disk before the first rename, or a crash
  // could leave a replaced output with nothing to restore it from.
  if (!SyncFolder(place_.folder, error)) return roll_back(error);

  for (const auto& file : files_) {
    if (!RenameFile(file->temporary(), file->path(), error)) return roll_back(error);
    FaultPoint("output renamed");
  }
  // Outputs of an earlier run that this one did not write go away, so that they do not stand
  // beside a manifest of another run; their .previous files can still bring them back.
  for (const std::string& name : place_.names) {
    if (written.count(name) != 0 || !Exists(place_.Path(name))) continue;
    if (!RemoveFile(place_.Path(name), error)) return roll_back(error);
    FaultPoint("obsolete output removed");
  }
  // Flushed before the manifest's rename, so that a crash cannot keep the new manifest while
  // losing an output it lists.
  if (!SyncFolder(place_.folder, error)) return roll_back(error);

  if (!RenameFile(pending, manifest_path, error)) return roll_back(error);
  FaultPoint("manifest renamed");
  // The rename above is the point of no return: RecoverPlace now takes the run as committed, so a
  // failure from here on returns false without rolling back.
  committed_ = true;
  if (!SyncFolder(place_.folder, error)) return false;
  for (const std::string& previous : kept) {
    std::string ignored;
    // A failure here can be ignored, since the next run's RecoverPlace removes what a committed
    // run left behind.
    RemoveFile(previous, ignored);
  }
  FaultPoint("previous removed");
  return true;
}

}  // namespace casemix::batch
