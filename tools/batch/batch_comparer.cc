#include "batch/batch_comparer.h"

#include <algorithm>
#include <memory>
#include <optional>

#include "batch/csv_text.h"
#include "batch/durable_file.h"
#include "batch/input_report.h"
#include "batch/output_file.h"
#include "batch/run_manifest.h"
#include "batch/spell_outcome.h"
#include "batch/spell_rows.h"
#include "batch/trace_parting.h"
#include "records/item_names.h"

namespace casemix::batch {
namespace {

constexpr size_t kOld = 0;
constexpr size_t kNew = 1;

// What comparing a block gives: its changed.csv rows, the new set's counts
// (the old set's go to the pipeline's tally) and the comparison's.
struct ComparedBlock : RecordWork::BlockResults {
  std::string changed;
  BatchTally new_tally;
  ComparisonTally comparison;
  std::vector<std::string> cells;
  std::vector<SpellOutcome> old_outcomes;  // CSV: the old set's, spell by spell
  std::vector<char> traced_response;       // JSON Lines with --explain: a traced answer
};

bool WritesSpellHrg(const FieldList& spell_fields) {
  return std::find(spell_fields.begin(), spell_fields.end(), items::kHrg) != spell_fields.end();
}

// With --explain, where the spell's two traces part for `record`, after
// the other cells.
void AppendParting(const TracePair* traces, const ChangedRecord& record,
                   std::vector<std::string>& cells) {
  if (traces == nullptr) return;
  const std::optional<size_t> episode =
      record.spell_level ? std::nullopt : std::optional<size_t>(record.episode);
  AppendPartingCells(
      FindParting(traces->old_trace.events(), traces->new_trace.events(), episode), cells);
}

// Changed records of a CSV spell as changed.csv rows: the row's line and
// carried cells (the spell's first row for the spell's own outcome), and
// with `traces` where they part.
class CsvChangeSink : public ChangeSink {
 public:
  CsvChangeSink(const std::vector<CsvRow>& rows, const PendingSpell& spell,
                const RowContext& context, ComparedBlock& block,
                const TracePair* traces = nullptr)
      : rows_(rows), spell_(spell), context_(context), block_(block), traces_(traces) {}

  void Changed(const ChangedRecord& record) override {
    const CsvRow& row = rows_[spell_.first + (record.spell_level ? 0 : record.episode)];
    block_.cells = ChangedCells(record, spell_.id, context_.mode, row.line);
    for (size_t index : context_.layout.carried_indexes()) {
      block_.cells.push_back(index < row.cells.size() ? row.cells[index] : std::string());
    }
    AppendParting(traces_, record, block_.cells);
    AppendCsvRow(block_.changed, block_.cells);
  }

 private:
  const std::vector<CsvRow>& rows_;
  const PendingSpell& spell_;
  const RowContext& context_;
  ComparedBlock& block_;
  const TracePair* traces_;
};

// Changed records of a JSON Lines request: the spell's "Id" as answered and
// the request's line, and with `traces` where they part.
class JsonChangeSink : public ChangeSink {
 public:
  JsonChangeSink(const std::string& spell_id, const std::string& mode, uint64_t line,
                 ComparedBlock& block, const TracePair* traces = nullptr)
      : spell_id_(spell_id), mode_(mode), line_(line), block_(block), traces_(traces) {}

  void Changed(const ChangedRecord& record) override {
    block_.cells = ChangedCells(record, spell_id_, mode_, line_);
    AppendParting(traces_, record, block_.cells);
    AppendCsvRow(block_.changed, block_.cells);
  }

 private:
  const std::string& spell_id_;
  const std::string& mode_;
  uint64_t line_;
  ComparedBlock& block_;
  const TracePair* traces_;
};

// With --explain, the changed records of a spell held until its two traces
// are made.
class HeldChanges : public ChangeSink {
 public:
  void Changed(const ChangedRecord& record) override { records.push_back(record); }
  void HandTo(ChangeSink& sink) const {
    for (const ChangedRecord& record : records) sink.Changed(record);
  }

  std::vector<ChangedRecord> records;
};

// "casemix compare": each record grouped with the old set (the run's first
// mode set) and the new one (its second), compared, and the differences
// written.
class CompareWork : public RecordWork {
 public:
  explicit CompareWork(const ComparisonOptions& options) : options_(options) {}

  std::unique_ptr<BlockResults> NewResults() const override {
    return std::make_unique<ComparedBlock>();
  }

  bool Begin(const RunStart& start, const RowContext* context, std::vector<std::string>& notes,
             std::string& error) override {
    const std::string& output = options_.run.output;
    if (output == kStandardStream) {
      error = "the comparison writes two files: it needs an output folder (--output FOLDER)";
      return false;
    }
    if (!OpenOutputFolder(output, error)) return false;
    const std::string what = "casemix compare, input " + start.input_shown;
    if (!set_.Open(CsvOutputPlace(output), DescribeThisRun(what, start.started), error)) {
      return false;
    }
    notes.insert(notes.end(), set_.notes().begin(), set_.notes().end());
    changed_ = set_.Add(kChangedFile, error);
    if (changed_ == nullptr) return false;
    migration_ = set_.Add(kMigrationFile, error);
    if (migration_ == nullptr) return false;
    std::vector<std::string> header =
        start.format == InputFormat::kCsv
            ? ChangedHeader(context->layout.spell_column(), context->layout.carried_names())
            : ChangedHeader(kJsonSpellColumn, {});
    if (options_.explain) {
      const std::vector<std::string> parting = PartingHeader();
      header.insert(header.end(), parting.begin(), parting.end());
    }
    std::string text;
    AppendCsvRow(text, header);
    changed_->Write(text);
    return true;
  }

  void GroupRequests(std::vector<std::string>& lines, size_t count, uint64_t first_line,
                     RecordWorker& worker, BlockResults& results,
                     BatchTally& tally) const override {
    ComparedBlock& block = Fresh(results);
    const ModeRegistry& old_registry = worker.sets[kOld]->registry();
    const ModeRegistry& new_registry = worker.sets[kNew]->registry();
    const std::string no_mode;
    SpellOutcome old_outcome;
    SpellOutcome new_outcome;
    for (size_t i = 0; i < count; ++i) {
      std::string& line = lines[i];
      if (!line.empty() && line.back() == '\r') line.pop_back();
      const std::string_view old_answer =
          AnswerRequest(old_registry, line.c_str(), worker.responses[kOld], worker.counter.get());
      const std::string_view new_answer =
          AnswerRequest(new_registry, line.c_str(), worker.responses[kNew]);
      // Counted as "casemix group" counts a response; the same answer is
      // read once.
      OutcomeFromResponse(old_answer, {}, {}, old_outcome);
      const bool same = new_answer == old_answer;
      if (!same) OutcomeFromResponse(new_answer, {}, {}, new_outcome);
      const SpellOutcome& new_shown = same ? old_outcome : new_outcome;
      tally.Add(old_outcome);
      block.new_tally.Add(new_shown);
      // What a usable request gives in the wrong type was told while the old
      // set read it; a request not read to its end is read again for it.
      const IModeProcessor* mode = nullptr;
      const std::string* group = &no_mode;
      if (old_answer != "{}") {
        if (worker.counter->read()) {
          worker.counter->CountInto(old_registry, tally);
          group = &worker.counter->group();
        } else {
          worker.checker->Check(line, old_registry, tally);
          group = &worker.checker->group();
        }
        mode = old_registry.Find(*group);
      }
      // A request naming no mode counts under the empty mode, so that its
      // text cannot add rows to the matrix.
      const std::string& mode_name = mode != nullptr ? *group : no_mode;
      const bool spell_hrg = mode != nullptr && WritesSpellHrg(mode->GetOutputSpellFields());
      const std::string spell_id = new_shown.id.value_or(old_outcome.id.value_or(std::string()));
      const uint64_t line_number = first_line + i;
      JsonChangeSink sink(spell_id, mode_name, line_number, block);
      HeldChanges held;
      const SpellChange change =
          CompareSpell(old_outcome, new_shown, mode_name, spell_hrg, block.comparison,
                       options_.explain ? static_cast<ChangeSink&>(held) : sink);
      if (!held.records.empty()) {
        // Only a changed request is traced, once with each set.
        TracePair traces;
        AnswerRequestTraced(old_registry, line.c_str(), block.traced_response, traces.old_trace);
        AnswerRequestTraced(new_registry, line.c_str(), block.traced_response, traces.new_trace);
        JsonChangeSink explained(spell_id, mode_name, line_number, block, &traces);
        held.HandTo(explained);
      }
      ++block.comparison.records;
      if (change.changed) ++block.comparison.records_changed;
    }
    // What the checker counts is the request's, whichever set answers it.
    block.new_tally.wrong_types = tally.wrong_types;
    block.new_tally.spells_over_mode_limit = tally.spells_over_mode_limit;
  }

  void GroupRows(const std::vector<CsvRow>& rows, const std::vector<PendingSpell>& spells,
                 const RowContext& context, RecordWorker& worker, BlockResults& results,
                 BatchTally& tally) const override {
    ComparedBlock& block = Fresh(results);
    IModeProcessor* old_mode = worker.sets[kOld]->registry().Find(context.mode);
    IModeProcessor* new_mode = worker.sets[kNew]->registry().Find(context.mode);
    const bool spell_hrg = WritesSpellHrg(context.spell_fields);
    // The block is grouped with one set, then with the other, rather than
    // spell by spell in turn: each set's tables and mode state stay in the
    // caches for a whole block.
    block.old_outcomes.resize(spells.size());
    for (size_t s = 0; s < spells.size(); ++s) {
      block.old_outcomes[s] =
          GroupSpell(rows, spells[s], old_mode, context, tally, /*with_outputs=*/false);
    }
    for (size_t s = 0; s < spells.size(); ++s) {
      const PendingSpell& spell = spells[s];
      const SpellOutcome new_outcome = GroupSpell(rows, spell, new_mode, context, block.new_tally,
                                                  /*with_outputs=*/false);
      CsvChangeSink sink(rows, spell, context, block);
      HeldChanges held;
      const SpellChange change =
          CompareSpell(block.old_outcomes[s], new_outcome, context.mode, spell_hrg,
                       block.comparison, options_.explain ? static_cast<ChangeSink&>(held) : sink);
      if (!held.records.empty()) {
        // Only a changed spell is traced, once with each set; what tracing
        // counts is not the run's (the spell was counted above).
        TracePair traces;
        BatchTally scratch;
        ExplainSpell(rows, spell, old_mode, context, traces.old_trace, scratch);
        ExplainSpell(rows, spell, new_mode, context, traces.new_trace, scratch);
        CsvChangeSink explained(rows, spell, context, block, &traces);
        held.HandTo(explained);
      }
      block.comparison.records += spell.rows;
      block.comparison.records_changed += change.episodes_changed;
    }
  }

  bool Write(BlockResults& results) override {
    const ComparedBlock& block = static_cast<const ComparedBlock&>(results);
    if (!changed_->Write(block.changed)) return false;
    new_tally_.Merge(block.new_tally);
    comparison_.Merge(block.comparison);
    return true;
  }

  // The matrix is written once every record is counted; then the outputs
  // are committed with the run's manifest, naming both sets.
  bool Finish(const RunEnd& end, std::string& error) override {
    std::string text;
    AppendCsvRow(text, MigrationHeader());
    for (const std::vector<std::string>& row : MigrationRows(comparison_)) {
      AppendCsvRow(text, row);
    }
    migration_->Write(text);
    if (!set_.Finish(error)) return false;
    RunFacts facts = FactsOfRun(options_.run, end, set_);
    facts.comparison = true;
    facts.new_reference_folder = options_.new_reference;
    facts.new_reference = options_.new_fingerprint;
    if (options_.new_table_key != options_.run.table_key) {
      facts.table_key =
          "old set: " + options_.run.table_key + "; new set: " + options_.new_table_key;
    }
    const ComparisonSummary summary(ComparisonSummaryOptions(), *end.tally, new_tally_, comparison_,
                                    0);
    for (const auto& [key, value] : summary.Counts()) facts.counts.emplace_back(key, value);
    for (const auto& [key, value] : SetCounts(*end.tally)) {
      facts.counts.emplace_back(std::string("Old") + key, value);
    }
    for (const auto& [key, value] : SetCounts(new_tally_)) {
      facts.counts.emplace_back(std::string("New") + key, value);
    }
    if (!set_.Commit(ManifestJson(facts), error)) return false;
    manifest_ = set_.place().Path(set_.place().manifest);
    return true;
  }

  BatchTally& new_tally() { return new_tally_; }
  ComparisonTally& comparison() { return comparison_; }
  const std::string& manifest() const { return manifest_; }

 private:
  static ComparedBlock& Fresh(BlockResults& results) {
    ComparedBlock& block = static_cast<ComparedBlock&>(results);
    block.changed.clear();
    block.new_tally.Clear();
    block.comparison.Clear();
    return block;
  }

  const ComparisonOptions& options_;
  OutputSet set_;
  OutputFile* changed_ = nullptr;
  OutputFile* migration_ = nullptr;
  BatchTally new_tally_;
  ComparisonTally comparison_;
  std::string manifest_;
};

}  // namespace

std::vector<std::string> ComparisonWarnings(const std::vector<std::string>& run_warnings,
                                            const BatchTally& old_tally,
                                            const BatchTally& new_tally, const CsvLayout* layout,
                                            const std::string& mode) {
  const std::vector<std::string> old_only = TallyWarnings(old_tally, layout, mode);
  const std::vector<std::string> new_only = TallyWarnings(new_tally, layout, mode);
  const auto has = [](const std::vector<std::string>& list, const std::string& text) {
    return std::find(list.begin(), list.end(), text) != list.end();
  };
  std::vector<std::string> warnings;
  for (const std::string& warning : run_warnings) {
    if (!has(old_only, warning) || has(new_only, warning)) {
      warnings.push_back(warning);
    } else {
      warnings.push_back("with the old set: " + warning);
    }
  }
  for (const std::string& warning : new_only) {
    if (!has(old_only, warning)) warnings.push_back("with the new set: " + warning);
  }
  return warnings;
}

ComparisonResult RunComparison(const ComparisonOptions& options,
                               const WorkerModesFactory& old_modes,
                               const WorkerModesFactory& new_modes) {
  BatchOptions run_options = options.run;
  run_options.extra_spell_items.clear();
  run_options.extra_episode_items.clear();
  CompareWork work(options);
  PipelineResult run = RunPipeline(run_options, {old_modes, new_modes}, work);

  // The input's own counts are the pipeline's, whichever set grouped.
  BatchTally& new_tally = work.new_tally();
  new_tally.records_read = run.tally.records_read;
  new_tally.records_written = run.tally.records_written;
  new_tally.long_lines = run.tally.long_lines;
  new_tally.blank_lines = run.tally.blank_lines;

  ComparisonResult result;
  result.completed = run.completed;
  result.error = std::move(run.error);
  result.untrusted = std::move(run.untrusted);
  result.format = run.format;
  result.notes = std::move(run.notes);
  if (run.completed) {
    const bool csv = run.format == InputFormat::kCsv;
    result.warnings = ComparisonWarnings(run.warnings, run.tally, new_tally,
                                         csv ? &run.layout : nullptr, run.summary.mode);
  }
  ComparisonSummaryOptions summary;
  summary.input = std::move(run.summary);
  summary.old_reference = options.old_reference;
  summary.new_reference = options.new_reference;
  summary.old_reference_problems = options.run.reference_problems;
  summary.new_reference_problems = options.new_reference_problems;
  if (run.completed) result.manifest = work.manifest();
  result.summary = ComparisonSummary(std::move(summary), std::move(run.tally), std::move(new_tally),
                                     std::move(work.comparison()), run.seconds);
  return result;
}

}  // namespace casemix::batch
