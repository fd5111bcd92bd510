#include "batch/record_pipeline.h"

#include <tbb/concurrent_queue.h>
#include <tbb/enumerable_thread_specific.h>
#include <tbb/info.h>
#include <tbb/parallel_pipeline.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <optional>
#include <system_error>

#include "batch/byte_input.h"
#include "batch/durable_file.h"
#include "batch/fault_point.h"
#include "batch/input_report.h"
#include "batch/progress_meter.h"
#include "plugin/request_handler.h"

namespace casemix::batch {
namespace {

namespace fs = std::filesystem;

// Records per block: enough to make the pipeline's hand-offs cheap, few
// enough that a handful of blocks per thread keep memory small.
constexpr size_t kRecordsPerBlock = 128;
// A block ends early once its lines hold this much text, so that memory
// follows the text in flight, not the count of lines: a block holds at most
// this plus one line of up to kMaxLineBytes.
constexpr size_t kBlockBytes = 256 * 1024;
constexpr size_t kBlocksPerThread = 4;
constexpr size_t kFirstResponseCapacity = 16 * 1024;

// The workers' tools, one RecordWorker per thread of the run, made on first
// use from the factories of the reference sets.
class Workers {
 public:
  explicit Workers(const std::vector<WorkerModesFactory>& sets)
      : states_([&sets] {
          RecordWorker worker;
          for (const WorkerModesFactory& factory : sets) {
            worker.sets.push_back(factory());
            worker.responses.emplace_back(kFirstResponseCapacity);
          }
          return worker;
        }) {}

  RecordWorker& Local() { return states_.local(); }

 private:
  tbb::enumerable_thread_specific<RecordWorker> states_;
};

// A fixed set of blocks handed round the pipeline, so their buffers are
// reused instead of allocated per block. Each block gets the work's results
// holder when made.
template <typename Block>
class BlockPool {
 public:
  BlockPool(size_t count, const RecordWork& work) : work_(work) {
    for (size_t i = 0; i < count; ++i) free_.push(Make());
  }
  Block* Take() {
    Block* block = nullptr;
    if (free_.try_pop(block)) return block;
    // Not reached while the pipeline keeps to its token limit.
    return Make();
  }
  void Give(Block* block) { free_.push(block); }

 private:
  Block* Make() {
    owned_.push_back(std::make_unique<Block>());
    owned_.back()->results = work_.NewResults();
    return owned_.back().get();
  }

  const RecordWork& work_;
  std::vector<std::unique_ptr<Block>> owned_;
  tbb::concurrent_queue<Block*> free_;
};

int ThreadCount(int requested) {
  return requested > 0 ? requested : std::max(1, tbb::info::default_concurrency());
}

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// ---------------------------------------------------------------- JSON Lines

struct JsonBlock {
  std::vector<std::string> lines;
  size_t count = 0;
  uint64_t first_line = 0;  // the line number of lines[0]
  uint64_t long_lines = 0;
  std::unique_ptr<RecordWork::BlockResults> results;
  BatchTally tally;
  uint64_t end_bytes = 0;
  bool written = false;  // written whole, its tally to be counted
};

// ----------------------------------------------------------------------- CSV

// A block of CSV input: its lines as read, the rows parsed from them, and
// the whole spells among those rows that are grouped with it.
struct CsvBlock {
  std::vector<std::string> lines;
  std::vector<char> cut;    // cut[i]: lines[i] was cut at the line limit
  size_t line_count = 0;
  uint64_t blank_lines = 0;
  uint64_t first_line = 0;  // the line number of lines[0]
  bool last = false;        // the input ends with this block
  std::unique_ptr<CsvLineParser> parser = std::make_unique<CsvLineParser>();
  bool clean_end = true;    // the parser ended between rows
  std::vector<CsvRow> rows;
  size_t count = 0;
  std::vector<PendingSpell> spells;
  std::unique_ptr<RecordWork::BlockResults> results;
  BatchTally tally;
  uint64_t end_bytes = 0;
  bool written = false;  // written whole, its tally to be counted
};

// Parsing runs in parallel on the guess that every block begins with a new
// row; CsvSpellCutter checks the guess, in input order, and parses a block
// again where a row runs on from the block before (a quoted line break).
void ParseCsvBlock(CsvBlock& block) {
  CsvLineParser& parser = *block.parser;
  parser.Reset();
  block.count = 0;
  for (size_t i = 0; i < block.line_count; ++i) {
    parser.Feed(block.lines[i], block.first_line + i, block.cut[i] != 0, block.rows, block.count);
  }
  if (block.last) parser.Finish(block.rows, block.count);
  block.clean_end = parser.AtRowBoundary();
  block.blank_lines = parser.TakeBlankLines();
}

// The serial step between parsing and grouping: joins rows that run on
// across blocks and cuts the rows into whole spells. The spell still open
// at the end of a block is carried to the next one, so every block is
// grouped as whole spells; at most one spell (kMaxSpellRows rows) is
// carried.
class CsvSpellCutter {
 public:
  CsvSpellCutter(CsvRowReader& header_reader, const CsvLayout& layout)
      : layout_(layout), continuing_(&header_reader.parser()) {
    header_reader.TakeParsedRows(carried_);
    carried_count_ = carried_.size();
    blank_lines_ = header_reader.blank_lines() + continuing_->TakeBlankLines();
    if (continuing_->AtRowBoundary()) continuing_ = nullptr;
  }

  void Cut(CsvBlock& block) {
    if (continuing_ != nullptr) {
      // The block began inside a row: its guessed rows are wrong.
      block.count = 0;
      for (size_t i = 0; i < block.line_count; ++i) {
        continuing_->Feed(block.lines[i], block.first_line + i, block.cut[i] != 0, block.rows,
                          block.count);
      }
      if (block.last) continuing_->Finish(block.rows, block.count);
      block.blank_lines = continuing_->TakeBlankLines();
      if (continuing_->AtRowBoundary()) continuing_ = nullptr;
    } else if (!block.clean_end) {
      // The next block begins inside this block's last row: keep the
      // parser that holds it, and give the block a fresh one instead.
      std::swap(spare_, block.parser);
      continuing_ = spare_.get();
    }
    JoinCarried(block);
    block.blank_lines += blank_lines_;
    blank_lines_ = 0;

    block.spells.clear();
    size_t next = 0;
    if (open_) {
      block.spells.push_back(std::move(*open_));
      block.spells.back().first = 0;
      next = block.spells.back().rows;
      open_.reset();
    }
    for (; next < block.count; ++next) {
      const CsvRow& row = block.rows[next];
      const bool has_spell_cell = layout_.spell_index() < row.cells.size();
      const std::string* cell = has_spell_cell ? &row.cells[layout_.spell_index()] : nullptr;
      PendingSpell* open = block.spells.empty() ? nullptr : &block.spells.back();
      const bool sound = IsSound(row, layout_);
      if (!cutter_.Continues(open, cell, row.bytes)) {
        open = &block.spells.emplace_back(cutter_.Begin(next, cell, sound));
      }
      ++open->rows;
      open->bytes += row.bytes;
      if (!sound) open->damaged = true;
    }
    if (!block.last && !block.spells.empty()) {
      // Rows of the next block may still belong to the last spell.
      open_ = std::move(block.spells.back());
      block.spells.pop_back();
      const size_t first = open_->first;
      carried_count_ = block.count - first;
      if (carried_.size() < carried_count_) carried_.resize(carried_count_);
      for (size_t i = 0; i < carried_count_; ++i) std::swap(carried_[i], block.rows[first + i]);
      block.count = first;
    }
  }

 private:
  // Puts the carried rows before the block's own.
  void JoinCarried(CsvBlock& block) {
    if (carried_count_ == 0) return;
    const size_t own = block.count;
    if (carried_.size() < carried_count_ + own) carried_.resize(carried_count_ + own);
    for (size_t i = 0; i < own; ++i) std::swap(carried_[carried_count_ + i], block.rows[i]);
    std::swap(carried_, block.rows);
    block.count = carried_count_ + own;
    carried_count_ = 0;
  }

  const CsvLayout& layout_;
  SpellCutter cutter_;
  std::unique_ptr<CsvLineParser> spare_ = std::make_unique<CsvLineParser>();
  CsvLineParser* continuing_;  // holds a row under way, when not null
  std::vector<CsvRow> carried_;
  size_t carried_count_ = 0;
  uint64_t blank_lines_ = 0;  // before the first block, for its tally
  std::optional<PendingSpell> open_;
};

// Why the start of an input shows it is no text; empty when it may be.
std::string NotText(std::string_view start) {
  if (start.substr(0, 2) == "\xFF\xFE" || start.substr(0, 2) == "\xFE\xFF") {
    return "is text in UTF-16: save it as UTF-8";
  }
  // Text holds no zero bytes; a few may be damage, many are binary data.
  constexpr size_t kZeroBytesOfBinary = 8;
  const size_t zeros = static_cast<size_t>(std::count(start.begin(), start.end(), '\0'));
  if (zeros < kZeroBytesOfBinary) return std::string();
  return "is not text: its first " + std::to_string(start.size()) + " bytes hold " +
         std::to_string(zeros) + " zero bytes (binary data, or text in UTF-16: save it as UTF-8)";
}

bool BeginsLikeJson(std::string_view start) {
  const size_t first = start.find_first_not_of(" \t\r\n");
  return first == std::string_view::npos || start[first] == '{';
}

// Strings grown by an unusually long line are not kept for the next.
void ReleaseLong(std::string& line) {
  if (line.capacity() > kBlockBytes) std::string().swap(line);
}

std::string ModeNames(const ModeRegistry& registry) {
  std::string names;
  for (const auto& [name, mode] : registry.modes()) {
    if (!names.empty()) names += ", ";
    names += name;
  }
  return names.empty() ? std::string("none") : names;
}

// ------------------------------------------------------------------- runs

class Run {
 public:
  Run(const BatchOptions& options, const std::vector<WorkerModesFactory>& sets, RecordWork& work)
      : options_(options), sets_(sets), work_(work), threads_(ThreadCount(options.threads)) {}

  PipelineResult Go() {
    start_ = std::chrono::steady_clock::now();
    started_ = UtcTimestamp(std::chrono::system_clock::now());
    const bool done = !sets_.empty() && OpenInput() &&
                      (format_ == InputFormat::kCsv ? GroupCsv() : GroupJsonLines());
    if (sets_.empty()) Fail("no reference set to group with");
    result_.completed = done && error_.empty();
    result_.error = error_;
    result_.format = format_;
    const bool csv = format_ == InputFormat::kCsv;
    if (result_.completed) {
      result_.warnings = TallyWarnings(tally_, csv ? &layout_ : nullptr, csv ? options_.mode : "");
      result_.untrusted = Untrusted();
      if (csv && !input_empty_ && tally_.records_read == 0) {
        result_.warnings.push_back(input_.name() + " holds a header row and no records");
      }
    }
    SummaryOptions& summary = result_.summary;
    summary.input = input_.name().empty() ? options_.input : input_.name();
    summary.path = options_.input;
    summary.format = csv ? "csv" : "jsonl";
    summary.mode = csv ? options_.mode : std::string();
    summary.threads = threads_;
    summary.reference_problems = options_.reference_problems;
    result_.tally = std::move(tally_);
    result_.layout = layout_;
    result_.seconds = SecondsSince(start_);
    return std::move(result_);
  }

 private:
  bool Fail(std::string message) {
    if (error_.empty()) error_ = std::move(message);
    return false;
  }

  void Note(std::string note) {
    if (options_.on_note) options_.on_note(note);
    result_.notes.push_back(std::move(note));
  }

  RunStart Start() const {
    RunStart start;
    start.format = format_;
    start.input_shown = input_.name();
    start.started = started_;
    start.threads = threads_;
    return start;
  }

  // The work opens its outputs; its notes are the run's.
  bool Begin(const RowContext* context) {
    std::vector<std::string> notes;
    std::string error;
    const bool begun = work_.Begin(Start(), context, notes, error);
    for (std::string& note : notes) Note(std::move(note));
    return begun || Fail(error);
  }

  // The work commits its outputs, told what was read.
  bool Finish() {
    RunEnd end;
    end.start = Start();
    end.input.name = input_.name() == "standard input" ? input_.name() : options_.input;
    end.input.size = input_.bytes_read();
    end.input.sha256 = input_.FinishDigest();
    end.tally = &tally_;
    std::string error;
    return work_.Finish(end, error) || Fail(error);
  }

  // Opens the input and decides its format from its first bytes where the
  // options leave it open.
  bool OpenInput() {
    std::string error;
    if (!input_.Open(options_.input, error)) return Fail(error);
    const std::string_view start = input_.Start();
    if (input_.failed()) return Fail(input_.error());
    const std::string not_text = NotText(start);
    if (!not_text.empty()) return Fail(input_.name() + " " + not_text);
    format_ = options_.format;
    if (format_ == InputFormat::kDecideByContent) {
      format_ = BeginsLikeJson(start) ? InputFormat::kJsonLines : InputFormat::kCsv;
      if (format_ == InputFormat::kCsv && options_.mode.empty()) {
        return Fail(input_.name() + " is not JSON Lines (its first line does not begin with " +
                    "\"{\"); for a CSV extract, name the mode of its records (--mode APC, ACC, " +
                    "...), or say the format with --format");
      }
    }
    input_empty_ = start.empty();
    if (input_empty_) Note(input_.name() + " is empty: there are no records to group");
    return true;
  }

  // Why the outputs of a completed run are not what was asked for, if so.
  std::string Untrusted() const {
    const uint64_t unusable = tally_.unusable_requests + tally_.damaged_rows +
                              (format_ == InputFormat::kJsonLines ? tally_.long_lines : 0);
    if (tally_.records_read > 0 && unusable >= tally_.records_read) {
      return "none of the " + std::to_string(tally_.records_read) +
             " records read could be used (unusable requests, damaged rows, lines too long): is "
             "the input what was meant?";
    }
    if (tally_.split_spells > 0) {
      const bool one = tally_.split_spells == 1;
      return std::to_string(tally_.split_spells) +
             (one ? " run of rows repeats the spell value of an earlier run: it failed, and the "
                    "earlier run was grouped without it; sort the extract by spell"
                  : " runs of rows repeat the spell value of an earlier run: they failed, and the "
                    "earlier runs were grouped without them; sort the extract by spell");
    }
    return std::string();
  }

  // Runs the stages over blocks from a pool: `fill` (serial), `prepare`
  // (parallel), `order` (serial, in input order), `group` (parallel), the
  // work's digest (serial, in input order, beside the writing of the block
  // before) and its writing (serial, in input order). A written block's
  // tally is merged into its thread's tally after the writing, in parallel,
  // and the threads' tallies into the run's at the end.
  template <typename Block, typename FillFn, typename PrepareFn, typename OrderFn,
            typename GroupFn>
  void Pipeline(FillFn fill, PrepareFn prepare, OrderFn order, GroupFn group) {
    const size_t tokens = static_cast<size_t>(threads_) * kBlocksPerThread;
    BlockPool<Block> pool(tokens, work_);
    Workers workers(sets_);
    ProgressMeter progress(options_.progress, input_.total_size());
    std::atomic<bool> stop{false};
    uint64_t records_done = 0;
    tbb::enumerable_thread_specific<BatchTally> tallies;
    tbb::task_arena arena(threads_);
    arena.execute([&] {
      tbb::parallel_pipeline(
          tokens,
          tbb::make_filter<void, Block*>(
              tbb::filter_mode::serial_in_order,
              [&](tbb::flow_control& control) -> Block* {
                Block* block = pool.Take();
                if (stop.load() || !fill(*block)) {
                  pool.Give(block);
                  control.stop();
                  return nullptr;
                }
                return block;
              }) &
              tbb::make_filter<Block*, Block*>(tbb::filter_mode::parallel,
                                               [&](Block* block) {
                                                 prepare(*block);
                                                 return block;
                                               }) &
              tbb::make_filter<Block*, Block*>(tbb::filter_mode::serial_in_order,
                                               [&](Block* block) {
                                                 order(*block);
                                                 return block;
                                               }) &
              tbb::make_filter<Block*, Block*>(tbb::filter_mode::parallel,
                                               [&](Block* block) {
                                                 block->tally.Clear();
                                                 group(*block, workers.Local());
                                                 return block;
                                               }) &
              tbb::make_filter<Block*, Block*>(tbb::filter_mode::serial_in_order,
                                               [&](Block* block) {
                                                 if (!stop.load()) work_.Digest(*block->results);
                                                 return block;
                                               }) &
              tbb::make_filter<Block*, Block*>(tbb::filter_mode::serial_in_order,
                                               [&](Block* block) {
                                                 block->written = false;
                                                 if (!stop.load() && work_.Write(*block->results)) {
                                                   FaultPoint("block written");
                                                   block->written = true;
                                                   block->tally.records_written = block->count;
                                                   records_done += block->count;
                                                   progress.Update(records_done, block->end_bytes);
                                                 } else {
                                                   stop.store(true);
                                                 }
                                                 return block;
                                               }) &
              tbb::make_filter<Block*, void>(tbb::filter_mode::parallel,
                                             [&](Block* block) {
                                               if (block->written) tallies.local().Merge(block->tally);
                                               pool.Give(block);
                                             }));
    });
    tallies.combine_each([this](const BatchTally& tally) { tally_.Merge(tally); });
    progress.Finish();
  }

  bool GroupJsonLines() {
    std::string error;
    // A longer line is kept to one byte past the request limit: the request
    // path answers it as too long, exactly as it would the whole line.
    input_.SetMaxLine(kMaximumRequestLength);
    if (!Begin(nullptr)) return false;
    uint64_t next_line = 1;
    Pipeline<JsonBlock>(
        [this, &next_line](JsonBlock& block) {
          block.count = 0;
          block.long_lines = 0;
          block.first_line = next_line;
          for (size_t bytes = 0; block.count < kRecordsPerBlock && bytes < kBlockBytes;
               ++block.count) {
            if (block.lines.size() <= block.count) block.lines.resize(block.count + 1);
            std::string& line = block.lines[block.count];
            ReleaseLong(line);
            if (!input_.NextLine(line)) break;
            bytes += line.size();
            block.long_lines += input_.line_cut();
          }
          next_line += block.count;
          block.end_bytes = input_.consumed();
          return block.count > 0;
        },
        [](JsonBlock&) {}, [](JsonBlock&) {},
        [this](JsonBlock& block, RecordWorker& worker) {
          work_.GroupRequests(block.lines, block.count, block.first_line, worker, *block.results,
                              block.tally);
          block.tally.records_read = block.count;
          block.tally.long_lines = block.long_lines;
        });
    if (input_.failed()) return Fail(input_.error());
    return Finish();
  }

  bool PrepareCsvContext(CsvRowReader& rows, RowContext& context, bool& empty) {
    const std::unique_ptr<WorkerModes> probe = sets_.front()();
    const IModeProcessor* mode = probe->registry().Find(options_.mode);
    if (mode == nullptr) {
      return Fail("no mode \"" + options_.mode + "\" (the modes are " +
                  ModeNames(probe->registry()) + ")");
    }
    SetRowMode(*mode, options_.mode, context);

    CsvRow header;
    empty = !rows.Next(header);
    if (rows.input().failed()) return Fail(rows.input().error());
    if (empty) header.cells = {options_.spell_column};
    if (!header.damage.empty()) {
      return Fail("the header row (line " + std::to_string(header.line) + ") " + header.damage);
    }
    std::string error;
    if (!CsvLayout::FromHeader(header.cells, options_.spell_column, context.layout, error)) {
      const std::string hint = SemicolonHint(header.cells);
      return Fail("the header row (line " + std::to_string(header.line) + "): " + error +
                  (hint.empty() ? "" : "; " + hint));
    }
    std::vector<std::string> warnings;
    if (!empty && !CheckHeader(context.layout, *mode, options_.mode, warnings, error)) {
      return Fail("the header row (line " + std::to_string(header.line) + "): " + error);
    }
    context.extra_spell_items = options_.extra_spell_items;
    context.extra_episode_items = options_.extra_episode_items;
    if (!options_.explain.empty()) context.explain = options_.explain_level;
    layout_ = context.layout;
    if (input_.carriage_return_lines()) {
      Note("the lines of " + input_.name() + " end with a carriage return alone: read as line ends");
    }
    if (empty && !input_empty_) Note(input_.name() + " holds blank lines only: no header row");
    for (const std::string& note : context.layout.notes()) Note(note);
    for (std::string& warning : warnings) Note(std::move(warning));
    return true;
  }

  bool GroupCsv() {
    std::string error;
    input_.SetLineEnds(LineEnds::kDecideByContent);
    input_.SetMaxLine(kMaxLineBytes);
    CsvRowReader rows(input_);
    RowContext context;
    bool empty = false;
    if (!PrepareCsvContext(rows, context, empty)) return false;
    if (!Begin(&context)) return false;

    if (!empty) {
      CsvSpellCutter cutter(rows, context.layout);
      uint64_t next_line = rows.lines_read() + 1;
      bool ended = false;
      Pipeline<CsvBlock>(
          [&](CsvBlock& block) {
            // Whole lines only: rows are found by the parallel parse.
            if (ended) return false;
            block.line_count = 0;
            block.first_line = next_line;
            for (size_t bytes = 0; block.line_count < kRecordsPerBlock && bytes < kBlockBytes;
                 ++block.line_count) {
              if (block.lines.size() <= block.line_count) {
                block.lines.resize(block.line_count + 1);
                block.cut.resize(block.line_count + 1);
              }
              std::string& line = block.lines[block.line_count];
              ReleaseLong(line);
              if (!input_.NextLine(line)) {
                ended = true;
                break;
              }
              bytes += line.size();
              block.cut[block.line_count] = input_.line_cut() ? 1 : 0;
            }
            next_line += block.line_count;
            // A block that ends for want of lines is the last; one more,
            // empty if need be, tells the cutter that the last spell is
            // complete.
            block.last = ended;
            block.end_bytes = input_.consumed();
            return true;
          },
          [](CsvBlock& block) { ParseCsvBlock(block); },
          [&cutter](CsvBlock& block) { cutter.Cut(block); },
          [this, &context](CsvBlock& block, RecordWorker& worker) {
            work_.GroupRows(block.rows, block.spells, context, worker, *block.results,
                            block.tally);
            block.tally.records_read = block.count;
            block.tally.blank_lines = block.blank_lines;
            for (size_t i = 0; i < block.line_count; ++i) block.tally.long_lines += block.cut[i];
          });
    }
    if (input_.failed()) return Fail(input_.error());
    return Finish();
  }

  const BatchOptions& options_;
  const std::vector<WorkerModesFactory>& sets_;
  RecordWork& work_;
  const int threads_;
  ByteInput input_;
  InputFormat format_ = InputFormat::kJsonLines;
  bool input_empty_ = false;
  CsvLayout layout_;
  BatchTally tally_;
  PipelineResult result_;
  std::string error_;
  std::chrono::steady_clock::time_point start_;
  std::string started_;
};

}  // namespace

PipelineResult RunPipeline(const BatchOptions& options, const std::vector<WorkerModesFactory>& sets,
                           RecordWork& work) {
  return Run(options, sets, work).Go();
}

RunFacts FactsOfRun(const BatchOptions& options, const RunEnd& end, const OutputSet& set) {
  RunFacts facts;
  facts.run = set.run();
  facts.started = end.start.started;
  facts.ended = UtcTimestamp(std::chrono::system_clock::now());
  facts.input = end.input;
  const bool csv = end.start.format == InputFormat::kCsv;
  facts.format = csv ? "csv" : "jsonl";
  if (csv) {
    facts.mode = options.mode;
    facts.spell_column = options.spell_column;
    facts.extra_spell_items.assign(options.extra_spell_items.begin(),
                                   options.extra_spell_items.end());
    facts.extra_episode_items.assign(options.extra_episode_items.begin(),
                                     options.extra_episode_items.end());
  }
  facts.threads_asked = options.threads;
  facts.threads = end.start.threads;
  facts.table_key = options.table_key;
  facts.reference_folder = options.reference_folder;
  facts.reference = options.reference;
  for (const auto& file : set.files()) {
    facts.outputs.push_back({NameOf(file->path()), file->size(), file->sha256()});
  }
  return facts;
}

bool OpenOutputFolder(const std::string& folder, std::string& error) {
  std::error_code code;
  if (folder.empty() || folder == kStandardStream) {
    error = "CSV output needs a folder (--output FOLDER)";
    return false;
  }
  const fs::path path(folder);
  if (fs::exists(path, code) && !fs::is_directory(path, code)) {
    error = "\"" + folder + "\" is not a folder";
    return false;
  }
  fs::create_directories(path, code);
  if (code) {
    error = "cannot create the folder \"" + folder + "\": " + code.message();
    return false;
  }
  return true;
}

std::string_view AnswerRequest(const ModeRegistry& registry, const char* request,
                               std::vector<char>& buffer, RequestCounter* counter) {
  if (buffer.size() < kMinimumResponseCapacity) buffer.resize(kMinimumResponseCapacity);
  for (;;) {
    if (counter != nullptr) counter->Clear();
    const int32_t count = HandleRequest(registry, request, buffer.data(), buffer.size(),
                                        RequestLimits{}, counter);
    const auto length = static_cast<uint64_t>(count);
    // A count below the capacity is a whole document and its zero byte; at
    // or above it the document was cut (or just filled the buffer), so the
    // request is answered again with room for the whole of it.
    if (count > 0 && length < buffer.size()) return std::string_view(buffer.data(), length - 1);
    if (count <= 0) return std::string_view();
    buffer.resize(static_cast<size_t>(length) + 1);
  }
}

std::string_view AnswerRequestTraced(const ModeRegistry& registry, const char* request,
                                     std::vector<char>& buffer, Trace& trace) {
  if (buffer.size() < kMinimumResponseCapacity) buffer.resize(kMinimumResponseCapacity);
  for (;;) {
    trace.Clear();
    const int32_t count = HandleRequestTraced(registry, request, buffer.data(), buffer.size(), trace);
    const auto length = static_cast<uint64_t>(count);
    if (count > 0 && length < buffer.size()) return std::string_view(buffer.data(), length - 1);
    if (count <= 0) return std::string_view();
    buffer.resize(static_cast<size_t>(length) + 1);
  }
}

}  // namespace casemix::batch
