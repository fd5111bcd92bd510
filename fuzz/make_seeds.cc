// Writes the seed corpora of the fuzz targets from what the checkout already
// holds: the sample requests, the requests of the whole-request case files and
// the probe requests; the sample reference set's tables, as plain text cut to
// a few rows and as enciphered files.
//
//   make_seeds SOURCE_DIR SAMPLE_REFERENCE_DIR OUT_DIR
//
// Writes OUT_DIR/request, OUT_DIR/table_text, OUT_DIR/table_bytes and OUT_DIR/batch.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "plugin/json.h"
#include "refdata/reference_database.h"
#include "refdata/table_key.h"

namespace fs = std::filesystem;

namespace {

// Creates missing parent folders and replaces a seed of the same name; other files already in the
// folder stay.
void WriteSeed(const fs::path& folder, const std::string& name, const std::string& bytes) {
  fs::create_directories(folder);
  std::ofstream out(folder / name, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::vector<fs::path> SortedFiles(const fs::path& folder, const std::string& extension) {
  std::vector<fs::path> files;
  std::error_code error;
  // A missing folder counts as empty, so its seeds are simply left out.
  if (!fs::is_directory(folder, error)) return files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (!entry.is_regular_file()) continue;
    // The extension includes its dot; an empty one accepts every regular file, as BatchSeeds needs
    // for seeds that have none.
    if (extension.empty() || entry.path().extension() == extension) files.push_back(entry.path());
  }
  // Directory iteration has no specified order, and callers number their seeds by position, so
  // sorting keeps names and joined texts the same from run to run.
  std::sort(files.begin(), files.end());
  return files;
}

// The first `rows` lines of `text`.
std::string FirstLines(const std::string& text, size_t rows) {
  // Holds the start of the next line. For 2 rows of a, b, c on separate lines it moves from 0 to 2
  // to 4, and the first 4 bytes are returned; with too few line feeds the whole text is.
  size_t at = 0;
  for (size_t i = 0; i < rows && at != std::string::npos; ++i) {
    at = text.find('\n', at);
    if (at != std::string::npos) ++at;
  }
  return at == std::string::npos ? text : text.substr(0, at);
}

void RequestSeeds(const fs::path& source, const fs::path& out) {
  // One counter runs through all three groups, so after samples 0 to 4 the first case is case-5.
  size_t n = 0;
  for (const fs::path& file : SortedFiles(source / "data" / "samples", ".json")) {
    WriteSeed(out, "sample-" + std::to_string(n++), casemix::fuzz::ReadFile(file.string()));
  }
  for (const fs::path& file : SortedFiles(source / "tests" / "cases", ".json")) {
    rapidjson::Document case_file;
    const std::string text = casemix::fuzz::ReadFile(file.string());
    // FindMember needs an object, so files that do not parse or hold something else are passed
    // over first.
    if (case_file.Parse(text.c_str()).HasParseError() || !case_file.IsObject()) continue;
    auto request = case_file.FindMember("request");
    if (request == case_file.MemberEnd()) continue;
    rapidjson::StringBuffer compact;
    rapidjson::Writer<rapidjson::StringBuffer> writer(compact);
    request->value.Accept(writer);
    WriteSeed(out, "case-" + std::to_string(n++), compact.GetString());
  }
  for (const std::string& request : casemix::fuzz::ProbeRequests()) {
    WriteSeed(out, "probe-" + std::to_string(n++), request);
  }
}

void TableSeeds(const fs::path& source, const fs::path& sample, const fs::path& text_out,
                const fs::path& bytes_out) {
  // Indexed by the same number as TableId, so the order must follow that enumeration and the
  // length must match kTableCount.
  const char* const folders[] = {"ValidationLists", "Lists", "RuleDefs", "TriggerAndRulesToHrg",
                                 "Combination", "Code"};
  for (size_t rows : {size_t{4}, size_t{40}}) {
    std::string seed;
    for (size_t i = 0; i < casemix::kTableCount; ++i) {
      const auto table = static_cast<casemix::TableId>(i);
      std::string plain;
      for (const fs::path& part : SortedFiles(source / "data" / "reference" / folders[i], ".csv")) {
        plain += casemix::fuzz::ReadFile(part.string());
      }
      // The limit applies to the joined parts of a table, not to each part.
      std::string cut = FirstLines(plain, rows);
      // The first line of these tables is dropped on reading, so an added one keeps the first data
      // row; with 4 rows the piece has 5 lines.
      if (casemix::TableSkipsHeader(table)) cut = "header\n" + cut;
      if (i > 0) seed += "\n#@#\n";
      seed += cut;
    }
    WriteSeed(text_out, "sample-first-" + std::to_string(rows), seed);
  }
  for (size_t i = 0; i < casemix::kTableCount; ++i) {
    const std::string_view name = casemix::TableFileName(static_cast<casemix::TableId>(i));
    const std::string bytes = casemix::fuzz::ReadFile((sample / std::string(name)).string());
    // Past one chunk, so rows across the chunk boundary are in the seed.
    const std::string head = bytes.substr(0, std::min<size_t>(bytes.size(), 6000));
    // The leading byte is the table's index, which table_bytes_fuzzer takes as its choice of
    // table. A cut at 6000 bytes falls between cipher blocks, 6000 being 750 times 8.
    WriteSeed(bytes_out, "sample-" + std::to_string(i), std::string(1, static_cast<char>(i)) + head);
  }
}

void BatchSeeds(const fs::path& request_seeds, const fs::path& out) {
  std::string lines;
  for (const fs::path& file : SortedFiles(request_seeds, "")) {
    // Samples were copied as they stand, so one written over several lines also fills several
    // lines here.
    lines += casemix::fuzz::ReadFile(file.string()) + "\n";
  }
  WriteSeed(out, "requests.jsonl", lines);
  // Covers a byte order mark, a carriage return before a line feed, a comma inside quotes, a
  // doubled quote, a quote that is never closed and a last line without a line feed.
  WriteSeed(out, "extract.csv",
            "\xEF\xBB\xBFGroup,Id,Diagnosis\r\nAPC,1,\"A01,B02\"\nEM,\"2\"\"x\",\n\"open,\nNRD,3");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: make_seeds SOURCE_DIR SAMPLE_REFERENCE_DIR OUT_DIR\n");
    return 2;
  }
  const fs::path source = argv[1];
  const fs::path sample = argv[2];
  const fs::path out = argv[3];
  RequestSeeds(source, out / "request");
  TableSeeds(source, sample, out / "table_text", out / "table_bytes");
  // Reads back the files that RequestSeeds wrote, so it must come after that call.
  BatchSeeds(out / "request", out / "batch");
  return 0;
}
