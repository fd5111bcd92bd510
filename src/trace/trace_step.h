// Tracing the steps of a mode: the record a run of events concerns, what each
// step changed in the records, and what each record ends with.
//
// A StepScope watches records while a step runs and, when it ends, adds an
// item event for every item the step set, created or removed and every list
// item it changed, and an error event for every error it added or removed:
// what a step wrote is read from the records, never told by the step. Only
// the working items of rule evaluation ("GateTriggerField",
// "GateTriggerPos") are left out. With a null sink the scopes do nothing and
// copy nothing.
//
// The scopes reference the sink and the records they were given for their
// lifetime; one grouping, one thread.
#ifndef CASEMIX_TRACE_TRACE_STEP_H_
#define CASEMIX_TRACE_TRACE_STEP_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "records/episode_record.h"
#include "trace/trace.h"

namespace casemix {

// Opens the events of one record: the spell (`episode` 0) or its episode
// `episode` (counting from 1). The events until the scope ends are its
// children.
class RecordScope {
 public:
  RecordScope(TraceSink* sink, const EpisodeRecord& record, size_t episode) : sink_(sink) {
    if (__builtin_expect(sink_ != nullptr, 0)) Begin(record, episode);
  }
  ~RecordScope() {
    if (__builtin_expect(sink_ != nullptr, 0)) sink_->Leave();
  }
  RecordScope(const RecordScope&) = delete;
  RecordScope& operator=(const RecordScope&) = delete;

 private:
  void Begin(const EpisodeRecord& record, size_t episode);

  TraceSink* sink_;
};

class StepScope {
 public:
  // A step on one record (an episode, or the spell's own items).
  StepScope(TraceSink* sink, EpisodeRecord& record, std::string_view step) : sink_(sink) {
    if (__builtin_expect(sink_ != nullptr, 0)) Begin(record, nullptr, step);
  }
  // A step on the spell that may change its episodes too: their changes are
  // traced as well, each naming its episode.
  StepScope(TraceSink* sink, SpellRecord& spell, std::string_view step, bool with_episodes)
      : sink_(sink) {
    if (__builtin_expect(sink_ != nullptr, 0)) {
      Begin(spell, with_episodes ? &spell : nullptr, step);
    }
  }
  // Adds the changes (nothing when the step ends by an exception).
  ~StepScope() {
    if (__builtin_expect(sink_ != nullptr, 0)) End();
  }
  StepScope(const StepScope&) = delete;
  StepScope& operator=(const StepScope&) = delete;

 private:
  // What one watched record held when the step began.
  struct Watched {
    const EpisodeRecord* record;
    size_t episode;  // 0: the step's own record, else the episode's number
    std::vector<std::pair<std::string, std::string>> items;
    std::vector<std::pair<std::string, std::vector<std::string>>> lists;
    std::vector<ErrorEntry> errors;
  };

  void Begin(const EpisodeRecord& record, const SpellRecord* episodes_of, std::string_view step);
  void End();
  void Watch(const EpisodeRecord& record, size_t episode);
  void AddChanges(const Watched& watched);

  TraceSink* sink_;
  int unwinding_ = 0;
  // Made by Begin and freed by End: without a sink a scope holds plain
  // values only, so ending it is the one test of `sink_`.
  std::vector<Watched>* watched_ = nullptr;
};

// A check that consults no list (an item that must be present, a calendar
// date): {"Item", "Position" (when not -1), "Value", "Outcome" ("blank",
// "invalid", "valid"), "Note" (when not empty): what the item must be}.
TraceEvent PlainCheckEvent(std::string_view item, int64_t position, std::string_view value,
                           std::string_view outcome, std::string_view note);

// A decision of a step: {"Decision": `decision`, "Value": `value`} and,
// when not empty, "Because": `because`; returned for further fields.
TraceEvent DecisionEvent(std::string_view decision, std::string_view value,
                         std::string_view because = {});

// An error entry as an error event: "Field", "Message", "Value", "Index" as a
// response shows them, and "Section" (the section of the record the error
// concerns).
TraceEvent ErrorEvent(const ErrorEntry& error);

// The outcome of one record as the response shows it: {"Record": "spell"}
// or {"Record": "episode", "Episode": n}, "Id" when the record has one,
// "Success", and "HRG" when `hrg` is given; then its errors as error events
// one level below.
void AddOutcome(TraceSink& sink, const EpisodeRecord& record, size_t episode,
                const std::string* hrg);

}  // namespace casemix

#endif  // CASEMIX_TRACE_TRACE_STEP_H_
