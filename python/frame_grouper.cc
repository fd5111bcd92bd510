/*
 * Runs the grouping engine over a table held in memory, and over single requests. A plan is built
 * first from the column names; grouping and comparing then cut the spell column into spells, walk
 * them in blocks of whole spells, have the caller fill each block's cells, and pass the spells to
 * a mode processor. Results go to a sink, which stores them as columns or as CSV text and hashes
 * them. Processors come from mode sets that a lease takes from a mutex-guarded pool and gives back
 * when it ends, so const methods can run on several threads at once.
 */
#include "frame_grouper.h"

#include <algorithm>
#include <optional>
#include <unordered_set>

#include "batch/batch_comparer.h"
#include "batch/batch_grouper.h"
#include "batch/csv_text.h"
#include "batch/input_report.h"
#include "batch/outcome_comparison.h"
#include "plugin/trace_document.h"
#include "records/item_names.h"
#include "refdata/sha256.h"
#include "reference/key_source.h"
#include "trace/trace_text.h"

namespace casemix::python {
namespace {

// The first room given to a response; AnswerRequest grows it as needed.
constexpr size_t kFirstResponseCapacity = 16 * 1024;
// Rows converted and grouped at a time: few enough to stay in the caches,
// enough that taking the caller's lock once per block costs nothing.
constexpr size_t kRowsPerBlock = 256;

// Stores one row column by column, so that all columns of a table stay equally long: a row shorter
// than `width` is padded with empty texts and cells beyond it are dropped. With width 3, the cells
// {a, b} add a, b and an empty text. Columns added by the resize are not filled up for earlier
// rows, so a table needs the same width on every call.
void AppendRow(FrameTable& table, const std::vector<std::string>& cells, size_t width) {
  if (table.columns.size() < width) table.columns.resize(width);
  for (size_t c = 0; c < width; ++c) {
    table.columns[c].push_back(c < cells.size() ? cells[c] : std::string());
  }
  ++table.rows;
}

// Hashes rows as casemix group writes them into a CSV file.
class CsvDigest {
 public:
  // Cuts a long row to `width` as AppendRow does, but hashes a short row as it is, without
  // padding. With width 2, {a, b, c} is hashed as the row a, b. The text member is only scratch
  // space, cleared and reused for each row.
  void Row(const std::vector<std::string>& cells, size_t width) {
    text_.clear();
    if (cells.size() <= width) {
      batch::AppendCsvRow(text_, cells);
    } else {
      batch::AppendCsvRow(text_, std::vector<std::string>(cells.begin(), cells.begin() + width));
    }
    digest_.Update(text_);
  }
  std::string Finish() { return digest_.FinishHex(); }

 private:
  Sha256 digest_;
  std::string text_;
};

// Output rows into columns. Episode rows lose their carried cells: the
// package hands the frame's own carried columns back, with their types.
class FrameSink : public batch::RowSink {
 public:
  // The headers are hashed before any row arrives, so each digest covers a header line followed by
  // its rows, and an output without rows still has the digest of its header.
  FrameSink(const FramePlan& plan, FrameResult& result) : plan_(plan), result_(result) {
    episodes_.Row(plan.episodes_header, plan.episodes_header.size());
    spells_.Row(plan.spells_header, plan.spells_header.size());
    errors_.Row(plan.errors_header, plan.errors_header.size());
  }

  void EpisodeRow(const std::vector<std::string>& cells) override {
    AppendRow(result_.episodes, cells, plan_.episodes_header.size());
    episodes_.Row(cells, plan_.episodes_header.size());
  }
  void SpellRow(const std::vector<std::string>& cells) override {
    AppendRow(result_.spells, cells, plan_.spells_header.size());
    spells_.Row(cells, plan_.spells_header.size());
  }
  void ErrorRow(const std::vector<std::string>& cells) override {
    AppendRow(result_.errors, cells, plan_.errors_header.size());
    errors_.Row(cells, plan_.errors_header.size());
  }

  // To be called once the last row has been delivered: the tables fill up row by row, but the
  // digests reach the result only here.
  void Finish() {
    result_.episodes_sha256 = episodes_.Finish();
    result_.spells_sha256 = spells_.Finish();
    result_.errors_sha256 = errors_.Finish();
  }

 private:
  const FramePlan& plan_;
  FrameResult& result_;
  CsvDigest episodes_;
  CsvDigest spells_;
  CsvDigest errors_;
};

// Output rows as the text of casemix group's CSV files, whole (the episodes
// with their carried cells), each text hashed as it is.
class CsvTextSink : public batch::RowSink {
 public:
  // The plan's episodes header ends before the carried columns, yet the rows written here keep
  // their carried cells, so the carried names are appended again to make header and rows equally
  // wide.
  CsvTextSink(const FramePlan& plan, FrameResult& result) : result_(result) {
    std::vector<std::string> episodes_header = plan.episodes_header;
    const std::vector<std::string>& carried = plan.context.layout.carried_names();
    episodes_header.insert(episodes_header.end(), carried.begin(), carried.end());
    batch::AppendCsvRow(result_.episodes_csv, episodes_header);
    batch::AppendCsvRow(result_.spells_csv, plan.spells_header);
    batch::AppendCsvRow(result_.errors_csv, plan.errors_header);
  }

  void EpisodeRow(const std::vector<std::string>& cells) override {
    batch::AppendCsvRow(result_.episodes_csv, cells);
    // Only the row count of the table is kept in this form; its columns stay empty. The header
    // line is not counted.
    ++result_.episodes.rows;
  }
  void SpellRow(const std::vector<std::string>& cells) override {
    batch::AppendCsvRow(result_.spells_csv, cells);
    ++result_.spells.rows;
  }
  void ErrorRow(const std::vector<std::string>& cells) override {
    batch::AppendCsvRow(result_.errors_csv, cells);
    ++result_.errors.rows;
  }

  // Hashes the finished texts, header lines included, so it must follow the last row; a row
  // appended later would be missing from the digest.
  void Finish() {
    result_.episodes_sha256 = Digest(result_.episodes_csv);
    result_.spells_sha256 = Digest(result_.spells_csv);
    result_.errors_sha256 = Digest(result_.errors_csv);
  }

 private:
  static std::string Digest(const std::string& text) {
    Sha256 digest;
    digest.Update(text);
    return digest.FinishHex();
  }

  FrameResult& result_;
};

// Requests answered between two calls of the caller's check.
constexpr size_t kRequestsPerCheck = 256;

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// Changed records as rows of the changed frame, each with the frame row
// whose carried cells it takes.
class FrameChangeSink : public batch::ChangeSink {
 public:
  // Holds references only, so the block's rows, the spell and the result must outlive the sink.
  // Compare makes a new one for each spell.
  FrameChangeSink(const std::vector<batch::CsvRow>& rows, const batch::PendingSpell& spell,
                  size_t first, const std::string& mode, FrameComparison& result)
      : rows_(rows), spell_(spell), first_(first), mode_(mode), result_(result) {}

  void Changed(const batch::ChangedRecord& record) override {
    // The spell's first row counts from the start of the block, and a spell-level record takes
    // that row to stand for the whole spell. In a block starting at frame row 300, episode 2 of a
    // spell whose first is 10 is row 12 of the block, and 312 is what goes into changed_rows.
    const size_t row = spell_.first + (record.spell_level ? 0 : record.episode);
    const std::vector<std::string> cells =
        batch::ChangedCells(record, spell_.id, mode_, rows_[row].line);
    AppendRow(result_.changed, cells, cells.size());
    result_.changed_rows.push_back(first_ + row);
  }

 private:
  const std::vector<batch::CsvRow>& rows_;
  const batch::PendingSpell& spell_;
  size_t first_;
  const std::string& mode_;
  FrameComparison& result_;
};


std::string SplitWarning(size_t split) {
  return std::to_string(split) +
         " spells have rows that are not next to each other: none of their rows is grouped; "
         "sort the frame by spell";
}

// The frame's rows cut into spells exactly as the CSV reader cuts them
// (every row here is sound and has its spell cell), except that the whole
// frame is at hand: every run of a split spell fails, the first too, not
// only those after it. `split` is set to the number of such spells.
std::vector<batch::PendingSpell> CutFrame(const std::vector<std::string>& spell_cells,
                                          size_t& split) {
  std::vector<batch::PendingSpell> spells;
  batch::SpellCutter cutter;
  for (size_t r = 0; r < spell_cells.size(); ++r) {
    const std::string* cell = &spell_cells[r];
    // The pointer is fetched anew for each row, because adding a spell can move the vector's
    // elements. It is null before the first row, when there is no spell to continue.
    batch::PendingSpell* open = spells.empty() ? nullptr : &spells.back();
    if (!cutter.Continues(open, cell)) open = &spells.emplace_back(cutter.Begin(r, cell));
    ++open->rows;
  }
  // A second pass is needed because a spell is known to be split only when its id turns up again.
  // For the ids A, A, B, A the runs are A, B, A; the last one is marked while cutting, and this
  // pass marks the first A too. Runs flagged as alone are left as they are even if their id
  // matches.
  std::unordered_set<std::string> split_ids;
  for (const batch::PendingSpell& spell : spells) {
    if (spell.split) split_ids.insert(spell.id);
  }
  if (!split_ids.empty()) {
    for (batch::PendingSpell& spell : spells) {
      if (!spell.alone && split_ids.count(spell.id) != 0) spell.split = true;
    }
  }
  // Counts distinct ids, not runs: a spell scattered over three runs is one split spell.
  split = split_ids.size();
  return spells;
}

// Hands `spells` to `group` in blocks of whole spells, up to a block's rows
// (a longer spell makes a block of its own), each block's rows filled by
// `fill` just before: group(rows, block, first), the block's spells
// counting their rows from the frame's row `first`.
template <typename GroupFn>
void InBlocks(const FramePlan& plan, const std::vector<batch::PendingSpell>& spells,
              uint64_t first_line, const FrameGrouper::RowFiller& fill, GroupFn group) {
  // Both vectors are reused from block to block. The rows only ever grow, so after a large block
  // they can hold leftovers beyond the current one: `group` must take the number of valid rows
  // from the block's spells, not from rows.size().
  std::vector<batch::CsvRow> rows;
  std::vector<batch::PendingSpell> block;
  const size_t width = plan.context.layout.width();
  for (size_t next = 0; next < spells.size();) {
    block.clear();
    const size_t first = spells[next].first;
    size_t count = 0;
    // The test for an empty block lets a spell longer than the limit in, without which the loop
    // would never advance. With spells of 200, 50 and 10 rows, the first two make a block of 250;
    // the third would bring it to 260 and starts the next one.
    while (next < spells.size() && (block.empty() || count + spells[next].rows <= kRowsPerBlock)) {
      batch::PendingSpell& spell = block.emplace_back(spells[next++]);
      // The block holds copies, so the shift to block-relative rows leaves the caller's spells at
      // their frame positions.
      spell.first -= first;
      count += spell.rows;
    }
    if (rows.size() < count) rows.resize(count);
    for (size_t r = 0; r < count; ++r) {
      // Each row gets its full width before the filler runs, since the filler assigns cells by
      // column index. Cells of columns it passes over keep what they held.
      rows[r].cells.resize(width);
      rows[r].line = first_line + first + r;
    }
    fill(first, count, rows);
    group(rows, block, first);
  }
}


}  // namespace

// Returns null when the folder cannot be prepared, with the reasons left in `problems`. The folder
// and the key source are recorded only after success.
std::unique_ptr<FrameGrouper> FrameGrouper::Prepare(const std::string& folder,
                                                    const std::string& key_file,
                                                    bool accept_damaged_tables,
                                                    std::vector<std::string>& problems) {
  std::unique_ptr<FrameGrouper> grouper(new FrameGrouper());
  const reference::ReferenceOptions options{key_file, accept_damaged_tables};
  if (!reference::PrepareReferenceFolder(folder, options, grouper->prepared_, problems)) {
    return nullptr;
  }
  grouper->folder_ = folder;
  grouper->table_key_ = reference::TableKeySource(key_file);
  return grouper;
}

std::vector<std::string> FrameGrouper::ReferenceProblems() const {
  return reference::ReferenceProblems(prepared_);
}

// Takes the set returned last, or builds a new one when none is idle. The pool therefore grows to
// the largest number of leases held at the same time. The owner must outlive the lease, which
// keeps a reference to it.
FrameGrouper::Lease::Lease(const FrameGrouper& owner) : owner_(owner) {
  {
    std::lock_guard<std::mutex> lock(owner_.pool_mutex_);
    if (!owner_.idle_sets_.empty()) {
      set_ = std::move(owner_.idle_sets_.back());
      owner_.idle_sets_.pop_back();
      return;
    }
  }
  // Preparing takes a while; other threads keep leasing meanwhile.
  set_ = std::make_unique<batch::PreparedModeSet>(owner_.prepared_.database);
}

// Runs on exceptions as well, so a set goes back to the pool even when a row filler or a check
// between requests ends the call early.
FrameGrouper::Lease::~Lease() {
  std::lock_guard<std::mutex> lock(owner_.pool_mutex_);
  owner_.idle_sets_.push_back(std::move(set_));
}

std::vector<std::string> FrameGrouper::ModeNames() const {
  const Lease lease(*this);
  std::vector<std::string> names;
  for (const auto& [name, mode] : lease.registry().modes()) names.push_back(name);
  return names;
}

// Everything is assembled in a local plan and moved out at the very end: on failure the caller's
// `plan` is untouched and `error` says why.
bool FrameGrouper::Plan(const std::string& mode, const std::vector<std::string>& header,
                        const std::string& spell_column, const FieldList& extra_spell_items,
                        const FieldList& extra_episode_items, FramePlan& plan,
                        std::string& error) const {
  const Lease lease(*this);
  const IModeProcessor* processor = lease.registry().Find(mode);
  if (processor == nullptr) {
    std::string names;
    for (const auto& [name, unused] : lease.registry().modes()) {
      names += names.empty() ? name : ", " + name;
    }
    error = "no mode " + Quoted(mode) + " (the modes are " + names + ")";
    return false;
  }
  // Tested before the layout is read, so that a missing spell column gets a message naming the
  // argument to change.
  if (std::find(header.begin(), header.end(), spell_column) == header.end()) {
    error = "the frame has no spell column " + Quoted(spell_column) +
            " (name another one with spell_column=)";
    return false;
  }
  FramePlan built;
  std::string layout_error;
  if (!batch::CsvLayout::FromHeader(header, spell_column, built.context.layout, layout_error)) {
    error = "the columns: " + layout_error;
    return false;
  }
  batch::SetRowMode(*processor, mode, built.context);
  built.context.extra_spell_items = extra_spell_items;
  built.context.extra_episode_items = extra_episode_items;
  // The layout's notes have to be in place before the header check, which is handed the same list;
  // assigning them afterwards would discard what the check adds.
  built.notes = built.context.layout.notes();
  if (!batch::CheckHeader(built.context.layout, *processor, mode, built.notes, layout_error)) {
    error = "the columns: " + layout_error;
    return false;
  }
  // The full header ends with the carried columns, which are cut off by count: 12 names with 3
  // carried leave 9. The context must be complete by now, as all three headers are derived from
  // it.
  built.episodes_header = batch::EpisodesHeader(built.context);
  built.episodes_header.resize(built.episodes_header.size() -
                               built.context.layout.carried_names().size());
  built.spells_header = batch::SpellsHeader(built.context);
  built.errors_header = batch::ErrorsHeader(built.context);
  // Every column that is not carried counts as used, the spell column included. For Spell, Age and
  // Ward with Ward carried, the flags are true, true, false and the used names are Spell and Age.
  built.used.assign(header.size(), true);
  for (size_t index : built.context.layout.carried_indexes()) built.used[index] = false;
  for (size_t c = 0; c < header.size(); ++c) {
    if (built.used[c]) built.used_names.push_back(header[c]);
  }
  plan = std::move(built);
  return true;
}

// Cuts the whole frame first, then converts, hashes and groups it block by block in frame order.
// Exceptions from `fill` pass through and the partial result is lost.
FrameResult FrameGrouper::Group(const FramePlan& plan, const std::vector<std::string>& spell_cells,
                                uint64_t first_line, const RowFiller& fill,
                                FrameOutput output) const {
  FrameResult result;
  const bool text = output == FrameOutput::kCsvText;
  // Columns are sized up front so that an output without rows still has all its columns, each
  // empty. Only the episodes get room reserved, for one row per frame row.
  if (!text) {
    result.episodes.columns.resize(plan.episodes_header.size());
    result.spells.columns.resize(plan.spells_header.size());
    result.errors.columns.resize(plan.errors_header.size());
    for (auto& column : result.episodes.columns) column.reserve(spell_cells.size());
  }

  size_t split = 0;
  const std::vector<batch::PendingSpell> spells = CutFrame(spell_cells, split);
  const Lease lease(*this);
  IModeProcessor* mode = lease.registry().Find(plan.context.mode);
  // Only the sink in use is constructed, because the constructor of the text sink already writes
  // header lines into the result.
  std::optional<FrameSink> table_sink;
  std::optional<CsvTextSink> text_sink;
  if (text) {
    text_sink.emplace(plan, result);
  } else {
    table_sink.emplace(plan, result);
  }
  // The cast gives both branches the common base type; two different sink classes have none that
  // the conditional could pick by itself.
  batch::RowSink& sink = text ? static_cast<batch::RowSink&>(*text_sink) : *table_sink;
  batch::BatchTally& tally = result.tally;
  // The input digest covers the names and cells of the used columns only, so a change in a carried
  // column leaves it the same. Rows are hashed before their spells are grouped, whether or not the
  // grouping succeeds.
  CsvDigest input;
  input.Row(plan.used_names, plan.used_names.size());
  std::vector<std::string> used_cells;
  const size_t width = plan.context.layout.width();
  InBlocks(plan, spells, first_line, fill,
           [&](const std::vector<batch::CsvRow>& rows,
               const std::vector<batch::PendingSpell>& block, size_t) {
             size_t count = 0;
             for (const batch::PendingSpell& spell : block) count += spell.rows;
             for (size_t r = 0; r < count; ++r) {
               used_cells.clear();
               for (size_t c = 0; c < width; ++c) {
                 if (plan.used[c]) used_cells.push_back(rows[r].cells[c]);
               }
               input.Row(used_cells, used_cells.size());
             }
             batch::GroupSpells(rows, block, mode, plan.context, sink, tally);
           });
  // The tally has to be complete before the warnings are drawn from it.
  tally.records_read = tally.records_written = spell_cells.size();
  result.warnings = batch::TallyWarnings(tally, &plan.context.layout, plan.context.mode);
  if (split > 0) result.warnings.push_back(SplitWarning(split));
  result.input_sha256 = input.Finish();
  if (text) {
    text_sink->Finish();
  } else {
    table_sink->Finish();
  }
  return result;
}

// Groups each spell twice from the same converted rows, first with this grouper's mode and then
// with the revised one's, and compares the two outcomes at once, so no outcomes are kept for the
// whole frame. Both sides follow the one plan.
FrameComparison FrameGrouper::Compare(const FrameGrouper& revised, const FramePlan& plan,
                                      const std::vector<std::string>& spell_cells,
                                      uint64_t first_line, const RowFiller& fill) const {
  FrameComparison result;
  // Gives the changed table its columns even when nothing changed.
  result.changed.columns.resize(
      batch::ChangedHeader(plan.context.layout.spell_column(), {}).size());
  size_t split = 0;
  const std::vector<batch::PendingSpell> spells = CutFrame(spell_cells, split);
  // Two leases, one of each grouper's pool, even when both are one grouper.
  const Lease old_lease(*this);
  const Lease new_lease(revised);
  IModeProcessor* old_mode = old_lease.registry().Find(plan.context.mode);
  IModeProcessor* new_mode = new_lease.registry().Find(plan.context.mode);
  const FieldList& spell_fields = plan.context.spell_fields;
  // Spells are compared by HRG only in a mode whose spell fields include one.
  const bool spell_hrg =
      std::find(spell_fields.begin(), spell_fields.end(), items::kHrg) != spell_fields.end();
  batch::BatchTally old_tally;
  batch::BatchTally new_tally;
  batch::ComparisonTally comparison;
  InBlocks(plan, spells, first_line, fill,
           [&](const std::vector<batch::CsvRow>& rows,
               const std::vector<batch::PendingSpell>& block, size_t first) {
             for (const batch::PendingSpell& spell : block) {
               const batch::SpellOutcome old_outcome = batch::GroupSpell(
                   rows, spell, old_mode, plan.context, old_tally, /*with_outputs=*/false);
               const batch::SpellOutcome new_outcome = batch::GroupSpell(
                   rows, spell, new_mode, plan.context, new_tally, /*with_outputs=*/false);
               FrameChangeSink sink(rows, spell, first, plan.context.mode, result);
               const batch::SpellChange change = batch::CompareSpell(
                   old_outcome, new_outcome, plan.context.mode, spell_hrg, comparison, sink);
               comparison.records += spell.rows;
               comparison.records_changed += change.episodes_changed;
             }
           });
  for (batch::BatchTally* tally : {&old_tally, &new_tally}) {
    tally->records_read = tally->records_written = spell_cells.size();
  }
  // Both tallies come from the same frame, so the warnings about the input are taken from the old
  // side alone, and the split spells are reported once.
  std::vector<std::string> input_warnings =
      batch::TallyWarnings(old_tally, &plan.context.layout, plan.context.mode);
  if (split > 0) input_warnings.push_back(SplitWarning(split));
  result.warnings = batch::ComparisonWarnings(input_warnings, old_tally, new_tally,
                                              &plan.context.layout, plan.context.mode);
  batch::ComparisonSummaryOptions options;
  options.input.input = "frame";
  options.input.format = "frame";
  options.input.mode = plan.context.mode;
  options.old_reference = folder_;
  options.new_reference = revised.folder_;
  // The tallies are moved away here, so the warnings above must be made first.
  result.summary = batch::ComparisonSummary(std::move(options), std::move(old_tally),
                                            std::move(new_tally), std::move(comparison), 0);
  return result;
}

std::vector<std::string> FrameGrouper::Answer(const std::vector<std::string>& requests,
                                              const std::function<void()>& between) const {
  const Lease lease(*this);
  std::vector<char> buffer(kFirstResponseCapacity);
  std::vector<std::string> answers;
  answers.reserve(requests.size());
  for (const std::string& request : requests) {
    // Runs before the 256th request, the 512th and so on; a shorter list never calls it. An
    // exception thrown by the check ends the call and drops the answers made so far.
    if (between && answers.size() % kRequestsPerCheck == kRequestsPerCheck - 1) between();
    const std::string_view answer = batch::AnswerRequest(lease.registry(), request.c_str(), buffer);
    // An empty response becomes an empty JSON object, so answers and requests match one to one by
    // position. The text is copied before the next request reuses the buffer.
    answers.emplace_back(answer.empty() ? std::string_view("{}") : answer);
  }
  return answers;
}

// The trace is filled while the request is answered, so the document and the text can only be
// built afterwards.
FrameExplanation FrameGrouper::Explain(const std::string& request, TraceLevel level) const {
  const Lease lease(*this);
  std::vector<char> buffer(kFirstResponseCapacity);
  Trace trace(level);
  std::string_view response = batch::AnswerRequestTraced(lease.registry(), request.c_str(), buffer,
                                                         trace);
  if (response.empty()) response = "{}";
  return FrameExplanation{ExplainDocument(response, trace), TraceText(trace.events())};
}

FrameExplanation FrameGrouper::ExplainSpell(const FramePlan& plan,
                                            const std::vector<batch::CsvRow>& rows,
                                            TraceLevel level) const {
  Trace trace(level);
  if (rows.empty()) return FrameExplanation{SpellTraceJson(trace, "", 0), std::string()};
  // Cut as Group cuts: a spell of more rows than a request may hold fails
  // as too long, and its trace says so.
  const size_t spell_index = plan.context.layout.spell_index();
  batch::SpellCutter cutter;
  batch::PendingSpell spell = cutter.Begin(0, &rows.front().cells[spell_index]);
  for (const batch::CsvRow& row : rows) {
    // The first row is the one the spell was begun with, so it is counted without asking the
    // cutter. The first row that does not continue the spell ends it, and the rows after it are
    // ignored.
    if (spell.rows > 0 && !cutter.Continues(&spell, &row.cells[spell_index], row.bytes)) break;
    ++spell.rows;
    spell.bytes += row.bytes;
  }
  const Lease lease(*this);
  IModeProcessor* mode = lease.registry().Find(plan.context.mode);
  // The explanation call needs a tally to count into; its counts are not returned.
  batch::BatchTally tally;
  batch::ExplainSpell(rows, spell, mode, plan.context, trace, tally);
  return FrameExplanation{SpellTraceJson(trace, spell.id, rows.front().line),
                          TraceText(trace.events())};
}

}  // namespace casemix::python
