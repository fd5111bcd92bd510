#include "trace/trace_step.h"

#include <algorithm>
#include <exception>
#include <map>
#include <memory>

#include "records/item_names.h"

namespace casemix {
namespace {

namespace f = trace_fields;

constexpr std::string_view kSpellRecord = "spell";
constexpr std::string_view kEpisodeRecord = "episode";

// Items rule evaluation writes for every element it walks: they say where a
// step looked, which the step's own events say better.
bool IsWorkingItem(std::string_view name) {
  return name == items::kGateTriggerField || name == items::kGateTriggerPos;
}

bool SameError(const ErrorEntry& a, const ErrorEntry& b) {
  return a.field == b.field && a.text == b.text && a.index == b.index && a.code == b.code &&
         a.section == b.section;
}

// The entries of `from` that `other` lacks, each counted as often as it
// occurs beyond its occurrences in `other`.
std::vector<const ErrorEntry*> Missing(const std::vector<ErrorEntry>& from,
                                       const std::vector<ErrorEntry>& other) {
  std::vector<bool> used(other.size(), false);
  std::vector<const ErrorEntry*> missing;
  for (const ErrorEntry& error : from) {
    bool found = false;
    for (size_t i = 0; i < other.size(); ++i) {
      if (!used[i] && SameError(error, other[i])) {
        used[i] = true;
        found = true;
        break;
      }
    }
    if (!found) missing.push_back(&error);
  }
  return missing;
}

void NameRecord(TraceEvent& event, size_t episode) {
  if (episode == 0) return;
  event.Text(f::kRecord, kEpisodeRecord);
  event.Number(f::kEpisode, static_cast<int64_t>(episode));
}

}  // namespace

void RecordScope::Begin(const EpisodeRecord& record, size_t episode) {
  TraceEvent event(TraceKind::kRecord);
  event.Text(f::kRecord, episode == 0 ? kSpellRecord : kEpisodeRecord);
  if (episode != 0) event.Number(f::kEpisode, static_cast<int64_t>(episode));
  if (const std::string* id = record.FindItem(items::kId)) event.Text(f::kId, *id);
  sink_->Add(std::move(event));
  sink_->Enter();
}

void StepScope::Begin(const EpisodeRecord& record, const SpellRecord* episodes_of,
                      std::string_view step) {
  unwinding_ = std::uncaught_exceptions();
  // A constructor that throws runs no destructor: what Begin made is freed
  // here then.
  std::unique_ptr<std::vector<Watched>> watched = std::make_unique<std::vector<Watched>>();
  watched_ = watched.get();
  Watch(record, 0);
  if (episodes_of != nullptr) {
    for (size_t e = 0; e < episodes_of->episodes.size(); ++e) {
      Watch(episodes_of->episodes[e], e + 1);
    }
  }
  sink_->Add(TraceEvent(TraceKind::kStep).Text(f::kStep, step));
  sink_->Enter();
  watched.release();
}

void StepScope::End() {
  // Cut short by an exception, the records are half written: the request
  // fails as a whole, and the outcome says so.
  const std::unique_ptr<std::vector<Watched>> watched(watched_);
  watched_ = nullptr;
  if (std::uncaught_exceptions() == unwinding_) {
    try {
      for (const Watched& each : *watched) AddChanges(each);
    } catch (...) {
      // Out of memory while tracing: the trace ends short, grouping goes on.
    }
  }
  sink_->Leave();
}

void StepScope::Watch(const EpisodeRecord& record, size_t episode) {
  Watched& watched = watched_->emplace_back();
  watched.record = &record;
  watched.episode = episode;
  record.ForEachItem([&watched](std::string_view name, const std::string& value) {
    if (!IsWorkingItem(name)) watched.items.emplace_back(std::string(name), value);
  });
  record.ForEachList([&watched](std::string_view name, const std::vector<std::string>& values) {
    watched.lists.emplace_back(std::string(name), values);
  });
  watched.errors = record.errors;
}

void StepScope::AddChanges(const Watched& watched) {
  const EpisodeRecord& record = *watched.record;

  // Both sides are in byte order of the names: one merge finds every change.
  std::vector<std::pair<std::string_view, const std::string*>> items;
  record.ForEachItem([&items](std::string_view name, const std::string& value) {
    if (!IsWorkingItem(name)) items.emplace_back(name, &value);
  });
  size_t before = 0;
  size_t after = 0;
  while (before < watched.items.size() || after < items.size()) {
    TraceEvent event(TraceKind::kItem);
    if (after == items.size() ||
        (before < watched.items.size() && watched.items[before].first < items[after].first)) {
      event.Text(f::kItem, watched.items[before].first);
      event.Flag(f::kRemoved, true);
      event.Text(f::kWas, watched.items[before].second);
      ++before;
    } else if (before == watched.items.size() || items[after].first < watched.items[before].first) {
      event.Text(f::kItem, items[after].first);
      event.Text(f::kValue, *items[after].second);
      ++after;
    } else {
      const bool same = watched.items[before].second == *items[after].second;
      if (same) {
        ++before;
        ++after;
        continue;
      }
      event.Text(f::kItem, items[after].first);
      event.Text(f::kValue, *items[after].second);
      event.Text(f::kWas, watched.items[before].second);
      ++before;
      ++after;
    }
    NameRecord(event, watched.episode);
    sink_->Add(std::move(event));
  }

  std::vector<std::pair<std::string_view, const std::vector<std::string>*>> lists;
  record.ForEachList([&lists](std::string_view name, const std::vector<std::string>& values) {
    lists.emplace_back(name, &values);
  });
  before = 0;
  after = 0;
  while (before < watched.lists.size() || after < lists.size()) {
    TraceEvent event(TraceKind::kItem);
    if (after == lists.size() ||
        (before < watched.lists.size() && watched.lists[before].first < lists[after].first)) {
      event.Text(f::kItem, watched.lists[before].first);
      event.Flag(f::kRemoved, true);
      event.List(f::kWas, watched.lists[before].second);
      ++before;
    } else if (before == watched.lists.size() || lists[after].first < watched.lists[before].first) {
      event.Text(f::kItem, lists[after].first);
      event.List(f::kValue, *lists[after].second);
      ++after;
    } else {
      if (watched.lists[before].second == *lists[after].second) {
        ++before;
        ++after;
        continue;
      }
      event.Text(f::kItem, lists[after].first);
      event.List(f::kValue, *lists[after].second);
      event.List(f::kWas, watched.lists[before].second);
      ++before;
      ++after;
    }
    NameRecord(event, watched.episode);
    sink_->Add(std::move(event));
  }

  for (const ErrorEntry* removed : Missing(watched.errors, record.errors)) {
    TraceEvent event = ErrorEvent(*removed);
    event.Flag(f::kRemoved, true);
    NameRecord(event, watched.episode);
    sink_->Add(std::move(event));
  }
  for (const ErrorEntry* added : Missing(record.errors, watched.errors)) {
    TraceEvent event = ErrorEvent(*added);
    NameRecord(event, watched.episode);
    sink_->Add(std::move(event));
  }
}

TraceEvent PlainCheckEvent(std::string_view item, int64_t position, std::string_view value,
                           std::string_view outcome, std::string_view note) {
  TraceEvent event(TraceKind::kCheck);
  event.Text(f::kItem, item);
  if (position >= 0) event.Number(f::kPosition, position);
  event.Text(f::kValue, value);
  event.Text(f::kOutcome, outcome);
  if (!note.empty()) event.Text(f::kNote, note);
  return event;
}

TraceEvent DecisionEvent(std::string_view decision, std::string_view value,
                         std::string_view because) {
  TraceEvent event(TraceKind::kDecision);
  event.Text(f::kDecision, decision);
  event.Text(f::kValue, value);
  if (!because.empty()) event.Text(f::kBecause, because);
  return event;
}

TraceEvent ErrorEvent(const ErrorEntry& error) {
  TraceEvent event(TraceKind::kError);
  event.Text(f::kField, error.field);
  event.Text(f::kMessage, error.Message());
  event.Text(f::kValue, error.ShownValue());
  event.Text(f::kIndex, error.ShownIndex());
  event.Text(f::kSection, SectionName(error.section));
  return event;
}

void AddOutcome(TraceSink& sink, const EpisodeRecord& record, size_t episode,
                const std::string* hrg) {
  TraceEvent event(TraceKind::kOutcome);
  event.Text(f::kRecord, episode == 0 ? kSpellRecord : kEpisodeRecord);
  if (episode != 0) event.Number(f::kEpisode, static_cast<int64_t>(episode));
  if (const std::string* id = record.FindItem(items::kId)) event.Text(f::kId, *id);
  event.Flag(f::kSuccess, record.success);
  if (hrg != nullptr) event.Text(f::kHrg, *hrg);
  sink.Add(std::move(event));
  const TraceChildren children(&sink);
  for (const ErrorEntry& error : record.errors) sink.Add(ErrorEvent(error));
}

}  // namespace casemix
