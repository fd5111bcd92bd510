#include "batch/batch_grouper.h"

#include <tbb/concurrent_queue.h>
#include <tbb/enumerable_thread_specific.h>
#include <tbb/info.h>
#include <tbb/parallel_pipeline.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <system_error>

#include "batch/byte_input.h"
#include "batch/csv_row_reader.h"
#include "batch/csv_text.h"
#include "batch/output_file.h"
#include "batch/progress_meter.h"
#include "batch/spell_outcome.h"
#include "batch/spell_rows.h"
#include "plugin/request_handler.h"

namespace casemix::batch {
namespace {

namespace fs = std::filesystem;

// Records per block: enough to make the pipeline's hand-offs cheap, few
// enough that a handful of blocks per thread keep memory small.
constexpr size_t kRecordsPerBlock = 128;
constexpr size_t kBlocksPerThread = 4;
constexpr size_t kFirstResponseCapacity = 16 * 1024;

// One worker thread's modes and response buffer.
struct WorkerState {
  std::unique_ptr<WorkerModes> modes;
  std::vector<char> response;
};

class Workers {
 public:
  explicit Workers(const WorkerModesFactory& factory)
      : states_([&factory] {
          WorkerState state;
          state.modes = factory();
          state.response.resize(kFirstResponseCapacity);
          return state;
        }) {}

  WorkerState& Local() { return states_.local(); }

 private:
  tbb::enumerable_thread_specific<WorkerState> states_;
};

// A fixed set of blocks handed round the pipeline, so their buffers are
// reused instead of allocated per block.
template <typename Block>
class BlockPool {
 public:
  explicit BlockPool(size_t count) {
    for (size_t i = 0; i < count; ++i) {
      owned_.push_back(std::make_unique<Block>());
      free_.push(owned_.back().get());
    }
  }
  Block* Take() {
    Block* block = nullptr;
    if (free_.try_pop(block)) return block;
    // Not reached while the pipeline keeps to its token limit.
    owned_.push_back(std::make_unique<Block>());
    return owned_.back().get();
  }
  void Give(Block* block) { free_.push(block); }

 private:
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
  std::string output;
  BatchTally tally;
  uint64_t end_bytes = 0;
};

void GroupJsonBlock(JsonBlock& block, WorkerState& worker) {
  block.output.clear();
  block.tally.Clear();
  const FieldList none;
  SpellOutcome outcome;
  for (size_t i = 0; i < block.count; ++i) {
    std::string& line = block.lines[i];
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::string_view response =
        AnswerRequest(worker.modes->registry(), line.c_str(), worker.response);
    block.output.append(response);
    block.output.push_back('\n');
    OutcomeFromResponse(response, none, none, outcome);
    block.tally.Add(outcome);
  }
  block.tally.records_read = block.count;
}

// ----------------------------------------------------------------------- CSV

struct CsvBlock {
  std::vector<CsvRow> rows;
  size_t count = 0;
  std::vector<PendingSpell> spells;
  std::string episodes;
  std::string spell_rows;
  std::string errors;
  BatchTally tally;
  uint64_t end_bytes = 0;
};

// Output rows as CSV text in the block's three outputs.
class CsvTextSink : public RowSink {
 public:
  explicit CsvTextSink(CsvBlock& block) : block_(block) {}
  void EpisodeRow(const std::vector<std::string>& cells) override {
    AppendCsvRow(block_.episodes, cells);
  }
  void SpellRow(const std::vector<std::string>& cells) override {
    AppendCsvRow(block_.spell_rows, cells);
  }
  void ErrorRow(const std::vector<std::string>& cells) override {
    AppendCsvRow(block_.errors, cells);
  }

 private:
  CsvBlock& block_;
};

void GroupCsvBlock(CsvBlock& block, WorkerState& worker, const RowContext& context) {
  block.episodes.clear();
  block.spell_rows.clear();
  block.errors.clear();
  block.tally.Clear();
  IModeProcessor* mode = worker.modes->registry().Find(context.mode);
  CsvTextSink sink(block);
  GroupSpells(block.rows, block.spells, mode, context, sink, block.tally);
  block.tally.records_read = block.count;
}

// Reads rows into blocks of whole spells.
class CsvBlockReader {
 public:
  CsvBlockReader(CsvRowReader& rows, const CsvLayout& layout) : rows_(rows), layout_(layout) {}

  // Fills `block`; false when no row was left.
  bool Fill(CsvBlock& block) {
    block.count = 0;
    block.spells.clear();
    for (;;) {
      CsvRow& row = Slot(block);
      if (carried_) {
        row = std::move(*carried_);
        carried_.reset();
      } else if (!rows_.Next(row)) {
        break;
      }
      const bool has_spell_cell = layout_.spell_index() < row.cells.size();
      const bool sound = IsSound(row, layout_);
      const std::string* cell = has_spell_cell ? &row.cells[layout_.spell_index()] : nullptr;
      PendingSpell* open = block.spells.empty() ? nullptr : &block.spells.back();
      if (!cutter_.Continues(open, cell)) {
        if (block.count >= kRecordsPerBlock) {
          carried_ = std::move(row);
          break;
        }
        open = &block.spells.emplace_back(cutter_.Begin(block.count, cell));
      }
      ++open->rows;
      ++block.count;
      if (!sound) open->damaged = true;
    }
    block.end_bytes = rows_.consumed();
    return block.count > 0;
  }

 private:
  CsvRow& Slot(CsvBlock& block) {
    if (block.rows.size() <= block.count) block.rows.resize(block.count + 1);
    return block.rows[block.count];
  }

  CsvRowReader& rows_;
  const CsvLayout& layout_;
  std::optional<CsvRow> carried_;
  SpellCutter cutter_;
};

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
  Run(const BatchOptions& options, const WorkerModesFactory& factory)
      : options_(options), factory_(factory), threads_(ThreadCount(options.threads)) {}

  BatchResult Go() {
    start_ = std::chrono::steady_clock::now();
    const bool done = options_.format == InputFormat::kCsv ? GroupCsv() : GroupJsonLines();
    result_.completed = done && error_.empty();
    result_.error = error_;
    SummaryOptions summary;
    summary.input = input_.name().empty() ? options_.input : input_.name();
    summary.format = options_.format == InputFormat::kCsv ? "csv" : "jsonl";
    summary.mode = options_.format == InputFormat::kCsv ? options_.mode : std::string();
    summary.threads = threads_;
    result_.summary = BatchSummary(std::move(summary), std::move(tally_), SecondsSince(start_));
    return std::move(result_);
  }

 private:
  bool Fail(std::string message) {
    if (error_.empty()) error_ = std::move(message);
    return false;
  }

  // Runs the three stages over blocks from `pool`.
  template <typename Block, typename FillFn, typename GroupFn, typename WriteFn>
  void Pipeline(FillFn fill, GroupFn group, WriteFn write) {
    const size_t tokens = static_cast<size_t>(threads_) * kBlocksPerThread;
    BlockPool<Block> pool(tokens);
    Workers workers(factory_);
    ProgressMeter progress(options_.progress, input_.total_size());
    std::atomic<bool> stop{false};
    uint64_t records_done = 0;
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
                                                 group(*block, workers.Local());
                                                 return block;
                                               }) &
              tbb::make_filter<Block*, void>(tbb::filter_mode::serial_in_order,
                                             [&](Block* block) {
                                               if (!stop.load() && write(*block)) {
                                                 block->tally.records_written = block->count;
                                                 tally_.Merge(block->tally);
                                                 records_done += block->count;
                                                 progress.Update(records_done, block->end_bytes);
                                               } else {
                                                 stop.store(true);
                                               }
                                               pool.Give(block);
                                             }));
    });
    progress.Finish();
  }

  bool GroupJsonLines() {
    std::string error;
    if (!input_.Open(options_.input, error)) return Fail(error);
    OutputFile output;
    if (!output.Open(options_.output, error)) return Fail(error);
    Pipeline<JsonBlock>(
        [this](JsonBlock& block) {
          block.count = 0;
          for (; block.count < kRecordsPerBlock; ++block.count) {
            if (block.lines.size() <= block.count) block.lines.resize(block.count + 1);
            if (!input_.NextLine(block.lines[block.count])) break;
          }
          block.end_bytes = input_.consumed();
          return block.count > 0;
        },
        [](JsonBlock& block, WorkerState& worker) { GroupJsonBlock(block, worker); },
        [&output](JsonBlock& block) { return output.Write(block.output); });
    if (input_.failed()) return Fail(input_.error());
    if (!output.Commit(error)) return Fail(error);
    return true;
  }

  bool PrepareCsvContext(CsvRowReader& rows, RowContext& context, bool& empty) {
    const std::unique_ptr<WorkerModes> probe = factory_();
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
      return Fail("the header row (line " + std::to_string(header.line) + "): " + error);
    }
    result_.notes = context.layout.notes();
    return true;
  }

  bool OpenFolder() {
    std::error_code code;
    const fs::path folder(options_.output);
    if (options_.output.empty() || options_.output == kStandardStream) {
      return Fail("CSV output needs a folder (--output FOLDER)");
    }
    if (fs::exists(folder, code) && !fs::is_directory(folder, code)) {
      return Fail("\"" + options_.output + "\" is not a folder");
    }
    fs::create_directories(folder, code);
    if (code) return Fail("cannot create the folder \"" + options_.output + "\": " + code.message());
    return true;
  }

  bool GroupCsv() {
    std::string error;
    if (!input_.Open(options_.input, error)) return Fail(error);
    CsvRowReader rows(input_);
    RowContext context;
    bool empty = false;
    if (!PrepareCsvContext(rows, context, empty)) return false;
    if (!OpenFolder()) return false;

    const fs::path folder(options_.output);
    OutputFile episodes;
    OutputFile spells;
    OutputFile errors;
    if (!episodes.Open((folder / kEpisodesFile).string(), error)) return Fail(error);
    if (context.write_spells && !spells.Open((folder / kSpellsFile).string(), error)) {
      return Fail(error);
    }
    if (!errors.Open((folder / kErrorsFile).string(), error)) return Fail(error);
    std::string text;
    AppendCsvRow(text, EpisodesHeader(context));
    episodes.Write(text);
    if (context.write_spells) {
      text.clear();
      AppendCsvRow(text, SpellsHeader(context));
      spells.Write(text);
    }
    text.clear();
    AppendCsvRow(text, ErrorsHeader(context));
    errors.Write(text);

    if (!empty) {
      CsvBlockReader reader(rows, context.layout);
      Pipeline<CsvBlock>(
          [&reader](CsvBlock& block) { return reader.Fill(block); },
          [&context](CsvBlock& block, WorkerState& worker) {
            GroupCsvBlock(block, worker, context);
          },
          [&](CsvBlock& block) {
            const bool written = episodes.Write(block.episodes) &&
                                 (!context.write_spells || spells.Write(block.spell_rows)) &&
                                 errors.Write(block.errors);
            return written;
          });
    }
    if (input_.failed()) return Fail(input_.error());
    if (!episodes.Commit(error)) return Fail(error);
    if (context.write_spells && !spells.Commit(error)) return Fail(error);
    if (!errors.Commit(error)) return Fail(error);
    if (!context.write_spells) {
      // A spells.csv of an earlier run in another mode would sit beside
      // files it does not belong to.
      std::error_code ignored;
      fs::remove(folder / kSpellsFile, ignored);
    }
    return true;
  }

  const BatchOptions& options_;
  const WorkerModesFactory& factory_;
  const int threads_;
  ByteInput input_;
  BatchTally tally_;
  BatchResult result_;
  std::string error_;
  std::chrono::steady_clock::time_point start_;
};

}  // namespace

std::string WrongWidthMessage(size_t cells, size_t width) {
  return "has " + std::to_string(cells) + (cells == 1 ? " cell" : " cells") + "; the header has " +
         std::to_string(width);
}

std::string_view AnswerRequest(const ModeRegistry& registry, const char* request,
                               std::vector<char>& buffer) {
  if (buffer.size() < kMinimumResponseCapacity) buffer.resize(kMinimumResponseCapacity);
  for (;;) {
    const int32_t count = HandleRequest(registry, request, buffer.data(), buffer.size());
    const auto length = static_cast<uint64_t>(count);
    // A count below the capacity is a whole document and its zero byte; at
    // or above it the document was cut (or just filled the buffer), so the
    // request is answered again with room for the whole of it.
    if (count > 0 && length < buffer.size()) return std::string_view(buffer.data(), length - 1);
    if (count <= 0) return std::string_view();
    buffer.resize(static_cast<size_t>(length) + 1);
  }
}

BatchResult RunBatch(const BatchOptions& options, const WorkerModesFactory& modes) {
  return Run(options, modes).Go();
}

}  // namespace casemix::batch
