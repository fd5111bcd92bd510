#include "batch/batch_grouper.h"

#include <memory>

#include "batch/csv_text.h"
#include "batch/durable_file.h"
#include "batch/output_file.h"
#include "batch/response_tally.h"
#include "batch/run_manifest.h"
#include "batch/spell_outcome.h"
#include "batch/spell_rows.h"
#include "plugin/trace_document.h"

namespace casemix::batch {
namespace {

// What grouping a block gives: the response lines (JSON Lines), or the rows
// of the three CSV outputs.
struct GroupedBlock : RecordWork::BlockResults {
  std::string output;  // JSON Lines: the response lines
  std::string episodes;
  std::string spell_rows;
  std::string errors;
  std::string traces;  // one trace per line or spell, when asked for
  ResponseCounter counter;
};

// Output rows as CSV text in the block's three outputs.
class CsvTextSink : public RowSink {
 public:
  explicit CsvTextSink(GroupedBlock& block) : block_(block) {}
  void EpisodeRow(const std::vector<std::string>& cells) override {
    AppendCsvRow(block_.episodes, cells);
  }
  void SpellRow(const std::vector<std::string>& cells) override {
    AppendCsvRow(block_.spell_rows, cells);
  }
  void ErrorRow(const std::vector<std::string>& cells) override {
    AppendCsvRow(block_.errors, cells);
  }
  void TraceRow(const std::string& document) override {
    block_.traces.append(document);
    block_.traces.push_back('\n');
  }

 private:
  GroupedBlock& block_;
};

// "casemix group": each record grouped once, with the run's one mode set,
// and written as the plug-in answers it (JSON Lines) or as the three CSV
// outputs. A file or a folder gets the lock, the commit and the manifest;
// standard output and a device are written as the responses come.
class GroupWork : public RecordWork {
 public:
  explicit GroupWork(const BatchOptions& options) : options_(options) {}

  std::unique_ptr<BlockResults> NewResults() const override {
    return std::make_unique<GroupedBlock>();
  }

  bool Begin(const RunStart& start, const RowContext* context, std::vector<std::string>& notes,
             std::string& error) override {
    if (!OpenExplain(error)) return false;
    if (start.format == InputFormat::kJsonLines) {
      in_place_ = options_.output == kStandardStream || IsSpecialFile(options_.output);
      if (in_place_) {
        response_ = &direct_;
        return direct_.Open(options_.output, std::string(), error);
      }
      if (!OpenSet(OutputPlace::File(options_.output), start, notes, error)) return false;
      response_ = set_.Add(NameOf(options_.output), error);
      return response_ != nullptr;
    }
    if (!OpenOutputFolder(options_.output, error)) return false;
    if (!OpenSet(CsvOutputPlace(options_.output), start, notes, error)) return false;
    episodes_ = set_.Add(kEpisodesFile, error);
    if (episodes_ == nullptr) return false;
    if (context->write_spells && (spells_ = set_.Add(kSpellsFile, error)) == nullptr) return false;
    errors_ = set_.Add(kErrorsFile, error);
    if (errors_ == nullptr) return false;
    std::string text;
    AppendCsvRow(text, EpisodesHeader(*context));
    episodes_->Write(text);
    if (spells_ != nullptr) {
      text.clear();
      AppendCsvRow(text, SpellsHeader(*context));
      spells_->Write(text);
    }
    text.clear();
    AppendCsvRow(text, ErrorsHeader(*context));
    errors_->Write(text);
    return true;
  }

  void GroupRequests(std::vector<std::string>& lines, size_t count, uint64_t,
                     RecordWorker& worker, BlockResults& results,
                     BatchTally& tally) const override {
    GroupedBlock& block = static_cast<GroupedBlock&>(results);
    block.output.clear();
    block.traces.clear();
    const ModeRegistry& registry = worker.sets.front()->registry();
    for (size_t i = 0; i < count; ++i) {
      std::string& line = lines[i];
      if (!line.empty() && line.back() == '\r') line.pop_back();
      std::string_view response;
      bool counted = false;  // what the request path passed over was told
      if (!options_.explain.empty()) {
        Trace trace(options_.explain_level);
        response = AnswerRequestTraced(registry, line.c_str(), worker.responses.front(), trace);
        block.traces.append(ExplainDocument(response, trace));
        block.traces.push_back('\n');
      } else {
        response =
            AnswerRequest(registry, line.c_str(), worker.responses.front(), worker.counter.get());
        counted = true;
      }
      block.output.append(response);
      block.output.push_back('\n');
      block.counter.Count(response, tally);
      // What a usable request gives in the wrong type was told while it was
      // read; a request not read to its end is read again for it.
      if (response != "{}") {
        if (counted && worker.counter->read()) {
          worker.counter->CountInto(registry, tally);
        } else {
          worker.checker->Check(line, registry, tally);
        }
      }
    }
  }

  void GroupRows(const std::vector<CsvRow>& rows, const std::vector<PendingSpell>& spells,
                 const RowContext& context, RecordWorker& worker, BlockResults& results,
                 BatchTally& tally) const override {
    GroupedBlock& block = static_cast<GroupedBlock&>(results);
    block.episodes.clear();
    block.spell_rows.clear();
    block.errors.clear();
    block.traces.clear();
    IModeProcessor* mode = worker.sets.front()->registry().Find(context.mode);
    CsvTextSink sink(block);
    GroupSpells(rows, spells, mode, context, sink, tally);
  }

  // The outputs' SHA-256 is taken here, beside the writing of the block
  // before, so that the serial writing only writes.
  void Digest(BlockResults& results) override {
    const GroupedBlock& block = static_cast<const GroupedBlock&>(results);
    if (!options_.explain.empty()) explain_.Digest(block.traces);
    if (response_ != nullptr) return response_->Digest(block.output);
    episodes_->Digest(block.episodes);
    if (spells_ != nullptr) spells_->Digest(block.spell_rows);
    errors_->Digest(block.errors);
  }

  bool Write(BlockResults& results) override {
    const GroupedBlock& block = static_cast<const GroupedBlock&>(results);
    if (!options_.explain.empty() && !explain_.WriteDigested(block.traces)) return false;
    if (response_ != nullptr) return response_->WriteDigested(block.output);
    return episodes_->WriteDigested(block.episodes) &&
           (spells_ == nullptr || spells_->WriteDigested(block.spell_rows)) &&
           errors_->WriteDigested(block.errors);
  }

  // A spells.csv of an earlier run in another mode is removed by the
  // commit: it would sit beside files it does not belong to.
  // The explain file follows the outputs into place.
  bool Finish(const RunEnd& end, std::string& error) override {
    if (in_place_) return direct_.Finish(error) && CommitExplain(error);
    if (!set_.Finish(error)) return false;
    RunFacts facts = FactsOfRun(options_, end, set_);
    for (const auto& [key, value] : BatchSummary(SummaryOptions(), *end.tally, 0).Counts()) {
      facts.counts.emplace_back(key, value);
    }
    if (!set_.Commit(ManifestJson(facts), error)) return false;
    manifest_ = set_.place().Path(set_.place().manifest);
    return CommitExplain(error);
  }

  const std::string& manifest() const { return manifest_; }

 private:
  // Takes the lock of `place` and puts right what an interrupted run left.
  bool OpenSet(const OutputPlace& place, const RunStart& start, std::vector<std::string>& notes,
               std::string& error) {
    const std::string what = "casemix group, input " + start.input_shown;
    if (!set_.Open(place, DescribeThisRun(what, start.started), error)) return false;
    notes.insert(notes.end(), set_.notes().begin(), set_.notes().end());
    return true;
  }

  // The explain file, under a temporary name beside its place until the
  // run's outputs are committed (standard output and devices as it comes).
  bool OpenExplain(std::string& error) {
    if (options_.explain.empty()) return true;
    return explain_.Open(options_.explain, TemporaryName(options_.explain, UniqueId()), error);
  }

  // After the outputs: the explain file into its place, whole.
  bool CommitExplain(std::string& error) {
    if (options_.explain.empty()) return true;
    if (!explain_.Finish(error)) return false;
    if (explain_.in_place()) return true;
    explain_.Release();
    return RenameFile(explain_.temporary(), explain_.path(), error) &&
           SyncFolder(FolderOf(explain_.path()), error);
  }

  const BatchOptions& options_;
  OutputFile explain_;
  OutputSet set_;
  bool in_place_ = false;  // JSON Lines to standard output or a device
  OutputFile direct_;
  OutputFile* response_ = nullptr;  // JSON Lines
  OutputFile* episodes_ = nullptr;  // CSV
  OutputFile* spells_ = nullptr;
  OutputFile* errors_ = nullptr;
  std::string manifest_;
};

}  // namespace

OutputPlace CsvOutputPlace(const std::string& folder) {
  return OutputPlace::Folder(folder,
                             {kEpisodesFile, kSpellsFile, kErrorsFile, kMigrationFile, kChangedFile});
}

std::string WrongWidthMessage(size_t cells, size_t width) {
  return "has " + std::to_string(cells) + (cells == 1 ? " cell" : " cells") + "; the header has " +
         std::to_string(width);
}

BatchResult RunBatch(const BatchOptions& options, const WorkerModesFactory& modes) {
  GroupWork work(options);
  PipelineResult run = RunPipeline(options, {modes}, work);
  BatchResult result;
  result.completed = run.completed;
  result.error = std::move(run.error);
  result.untrusted = std::move(run.untrusted);
  result.format = run.format;
  result.notes = std::move(run.notes);
  result.warnings = std::move(run.warnings);
  result.summary = BatchSummary(std::move(run.summary), std::move(run.tally), run.seconds);
  if (run.completed) result.manifest = work.manifest();
  return result;
}

}  // namespace casemix::batch
