/*
 * Compares the table reader and the request path with results worked out here, and aborts on the
 * first difference. For tables, a model turns plain text into rows, which are set against those
 * the reader takes from a file; the cipher helpers pass between plain text and file bytes. For
 * requests, a callable fills buffers preset to a known byte, so that stray writes show, and its
 * answer is parsed to check its shape. The cipher of the last key used is kept between calls,
 * which must therefore not overlap.
 */
#include "fuzz_support.h"

#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <system_error>

#include "plugin/json.h"
#include "refdata/blowfish.h"

namespace casemix::fuzz {

// abort runs no destructors, so a scratch folder in use at that moment stays on disk.
void Fail(const std::string& what) {
  std::fprintf(stderr, "fuzz check failed: %s\n", what.c_str());
  std::fflush(stderr);
  std::abort();
}

// Makes one pass with a single index that carries on from row to row. With quote " and separator ,
// the text a,"b,c" followed by a line feed and d gives the rows [a] [b,c] and [d]. A blank line
// gives a row of one empty field.
Rows ModelRows(std::string_view text, const TableDialect& dialect) {
  size_t i = 0;
  if (dialect.skip_header) {
    // The header ends at the first line feed even if that lies between quotes; a text without one
    // is all header and gives no rows.
    const size_t line_feed = text.find('\n');
    i = line_feed == std::string_view::npos ? text.size() : line_feed + 1;
  }
  Rows rows;
  for (;;) {
    std::vector<std::string> row(1);
    bool in_quotes = false;
    bool ended_by_line_feed = false;
    for (; i < text.size(); ++i) {
      const char c = text[i];
      if (c == dialect.quote) {
        in_quotes = !in_quotes;
      } else if (!in_quotes && c == dialect.separator) {
        row.emplace_back();
      } else if (!in_quotes && c == '\n') {
        // The break skips the loop's own increment, so the line feed must be stepped over here or
        // the next row would start on it and the loop would never end.
        ++i;
        ended_by_line_feed = true;
        break;
      } else {
        row.back().push_back(c);
      }
    }
    if (ended_by_line_feed) {
      rows.push_back(std::move(row));
      continue;
    }
    // Only the last field decides: an unterminated a,b is kept, while an unterminated a, loses the
    // whole row, its first field included. This also drops the empty row begun after a final line
    // feed.
    if (!row.back().empty()) rows.push_back(std::move(row));
    return rows;
  }
}

void CheckReaderMatchesModel(const std::string& path, std::string_view key,
                             const TableDialect& dialect, std::string_view plain) {
  const Rows expected = ModelRows(plain, dialect);
  EncryptedTableReader reader;
  CASEMIX_FUZZ_CHECK(reader.Open(path, key, dialect), path);
  Rows got;
  for (;;) {
    const int32_t count = reader.NextRow();
    CASEMIX_FUZZ_CHECK(count >= 0, "negative field count");
    // Zero can only mean the end, since even a blank line counts as one field.
    if (count == 0) break;
    CASEMIX_FUZZ_CHECK(static_cast<size_t>(count) == reader.Fields().size(),
                       "count differs from the fields held");
    const auto& fields = reader.Fields();
    got.emplace_back(fields.begin(), fields.end());
    // Checked inside the loop, so a reader that never reports its end is stopped at the first
    // surplus row.
    CASEMIX_FUZZ_CHECK(got.size() <= expected.size(), "more rows than the text holds");
  }
  CASEMIX_FUZZ_CHECK(got.size() == expected.size(), "fewer rows than the text holds");
  for (size_t r = 0; r < got.size(); ++r) {
    CASEMIX_FUZZ_CHECK(got[r] == expected[r], "row " + std::to_string(r) + " differs");
  }
  for (int again = 0; again < 3; ++again) {
    CASEMIX_FUZZ_CHECK(reader.NextRow() == 0, "data continued after its end");
    CASEMIX_FUZZ_CHECK(reader.Fields().empty(), "fields left after the end");
  }
}

std::string PadWithQuotes(std::string_view text) {
  std::string padded(text);
  // The outer remainder keeps whole blocks as they are: 13 bytes get 3 quotes, 16 bytes get 8 % 8
  // = 0.
  padded.append((8 - padded.size() % 8) % 8, '"');
  return padded;
}

namespace {

// Expanding a key costs hundreds of block encryptions; the harness uses few keys.
const Blowfish& CipherFor(std::string_view key) {
  static std::string last_key;
  static std::optional<Blowfish> cipher;
  // An empty key equals the initial last_key, so the test for a missing cipher is what builds one
  // on the first call. A new key replaces the cipher behind references returned earlier; callers
  // use theirs at once.
  if (!cipher || key != last_key) {
    cipher.emplace(key);
    last_key = std::string(key);
  }
  return *cipher;
}

}  // namespace

std::string Encipher(std::string text, std::string_view key) {
  CASEMIX_FUZZ_CHECK(text.size() % 8 == 0, "not whole blocks");
  CipherFor(key).Encrypt(reinterpret_cast<uint8_t*>(text.data()), text.size());
  return text;
}

std::string DecipherAsReaderDoes(std::string_view bytes, std::string_view key) {
  std::string text(bytes);
  // For 13 bytes, 3 zeros complete the second block; after deciphering, the text is cut from 16
  // back to 13.
  text.append((8 - text.size() % 8) % 8, '\0');
  // The reader deciphers chunk by chunk; every chunk but the last is whole
  // blocks, so deciphering everything at once is the same.
  CipherFor(key).Decrypt(reinterpret_cast<uint8_t*>(text.data()), text.size());
  text.resize(bytes.size());
  return text;
}

namespace {

constexpr char kUntouched = 0x5A;
// Room allocated past the capacity that the callee is told, so an overrun lands in memory owned
// here and can be seen.
constexpr size_t kGuardBytes = 32;

bool Untouched(const std::vector<char>& buffer, size_t from) {
  for (size_t i = from; i < buffer.size(); ++i) {
    if (buffer[i] != kUntouched) return false;
  }
  return true;
}

// The value must be an object already, as FindMember requires; HasErrorShape tests that first.
bool IsText(const rapidjson::Value& object, const char* name) {
  auto it = object.FindMember(name);
  return it != object.MemberEnd() && it->value.IsString();
}

// An empty array passes, and members beyond the four are allowed.
bool HasErrorShape(const rapidjson::Value& errors) {
  if (!errors.IsArray()) return false;
  for (const auto& error : errors.GetArray()) {
    if (!error.IsObject()) return false;
    for (const char* name : {"Field", "Message", "Value", "Index"}) {
      if (!IsText(error, name)) return false;
    }
  }
  return true;
}

}  // namespace

// Sets *why only when it returns false. The checks run from the outside in, each relying on the
// type established before it.
bool HasResponseShape(const std::string& response, std::string* why) {
  rapidjson::Document document;
  if (document.Parse(response.c_str(), response.size()).HasParseError()) {
    *why = std::string("not JSON: ") + rapidjson::GetParseError_En(document.GetParseError());
    return false;
  }
  if (!document.IsObject()) {
    *why = "not an object";
    return false;
  }
  // Written compactly, so writing the parsed document again gives the same text.
  rapidjson::StringBuffer again;
  rapidjson::Writer<rapidjson::StringBuffer> writer(again);
  document.Accept(writer);
  // A space after a colon, for instance, is lost in the rewriting, so the two texts differ.
  if (response != std::string(again.GetString(), again.GetSize())) {
    *why = "not compact";
    return false;
  }
  // Accepts "{}" and also guarantees that the first and last members taken below exist.
  if (document.MemberCount() == 0) return true;
  const auto first = document.MemberBegin();
  if (std::strcmp(first->name.GetString(), "Success") != 0 || !first->value.IsBool()) {
    *why = "\"Success\" is not first";
    return false;
  }
  // RapidJSON keeps members in document order, so position can be tested. An object holding only
  // "Success" fails here, as its first member is also its last.
  const auto& last = *(document.MemberEnd() - 1);
  if (std::strcmp(last.name.GetString(), "Episodes") != 0 || !last.value.IsArray()) {
    *why = "\"Episodes\" is not last";
    return false;
  }
  auto errors = document.FindMember("Errors");
  if (errors != document.MemberEnd() && !HasErrorShape(errors->value)) {
    *why = "spell errors malformed";
    return false;
  }
  for (const auto& episode : last.value.GetArray()) {
    if (!episode.IsObject()) {
      *why = "an episode is not an object";
      return false;
    }
    auto success = episode.FindMember("Success");
    if (success == episode.MemberEnd() || !success->value.IsBool()) {
      *why = "an episode has no \"Success\"";
      return false;
    }
    auto episode_errors = episode.FindMember("Errors");
    if (episode_errors != episode.MemberEnd() && !HasErrorShape(episode_errors->value)) {
      *why = "episode errors malformed";
      return false;
    }
  }
  return true;
}

std::string CheckedProcess(const ProcessFn& process, const char* request) {
  // Below the smallest capacity, or without a buffer: refused, nothing written.
  {
    // The buffer is larger than the 255 bytes announced, so a write slightly past them is noticed
    // as well.
    std::vector<char> buffer(300, kUntouched);
    CASEMIX_FUZZ_CHECK(process(request, buffer.data(), 255) == 0, "capacity 255 accepted");
    CASEMIX_FUZZ_CHECK(Untouched(buffer, 0), "capacity 255 wrote");
    CASEMIX_FUZZ_CHECK(process(request, nullptr, 1 << 20) == 0, "absent buffer accepted");
  }

  uint64_t capacity = 1 << 16;
  std::vector<char> buffer;
  int32_t count = 0;
  for (int attempt = 0;; ++attempt) {
    CASEMIX_FUZZ_CHECK(attempt < 2, "the answer's length keeps changing");
    buffer.assign(capacity + kGuardBytes, kUntouched);
    count = process(request, buffer.data(), capacity);
    // The shortest answer is "{}", 2 characters, and the count includes the terminating zero.
    CASEMIX_FUZZ_CHECK(count >= 3, "count below the shortest answer");
    // A count below the capacity shows that the whole answer and its zero fitted.
    if (static_cast<uint64_t>(count) < capacity) break;
    capacity = static_cast<uint64_t>(count) + 1;
  }
  CASEMIX_FUZZ_CHECK(buffer[count - 1] == '\0', "no terminating zero after the answer");
  CASEMIX_FUZZ_CHECK(Untouched(buffer, capacity), "wrote beyond the capacity");
  const std::string answer(buffer.data(), static_cast<size_t>(count) - 1);
  CASEMIX_FUZZ_CHECK(answer.find('\0') == std::string::npos, "zero inside the answer");
  std::string why;
  CASEMIX_FUZZ_CHECK(HasResponseShape(answer, &why), why + ": " + answer.substr(0, 400));

  const uint64_t length = answer.size();
  // For length 1000, the capacities 256, 257, 999, 1000 and 500 cut the answer, while 1001 and
  // 1002 hold it whole. For "{}" only 256 and 257 remain after the skip below; length is at least
  // 2, so length - 1 cannot wrap.
  const uint64_t capacities[] = {256, 257, length - 1, length, length + 1, length + 2, length / 2};
  for (uint64_t c : capacities) {
    if (c < 256) continue;
    buffer.assign(c + kGuardBytes, kUntouched);
    const int32_t result = process(request, buffer.data(), c);
    const std::string at = " at capacity " + std::to_string(c) + " for length " + std::to_string(length);
    // Strictly less, because the zero needs a byte of its own: a capacity equal to the length
    // already cuts the last character.
    if (length < c) {
      CASEMIX_FUZZ_CHECK(static_cast<uint64_t>(result) == length + 1, "whole answer miscounted" + at);
      CASEMIX_FUZZ_CHECK(std::memcmp(buffer.data(), answer.data(), length) == 0, "answer changed" + at);
      CASEMIX_FUZZ_CHECK(buffer[length] == '\0', "no terminating zero" + at);
      CASEMIX_FUZZ_CHECK(Untouched(buffer, length + 1), "wrote after the zero" + at);
    } else {
      // A cut answer reports its full length without the zero, so 1000 characters give 1000 at
      // capacity 256, with 255 of them written and then a zero.
      CASEMIX_FUZZ_CHECK(static_cast<uint64_t>(result) == length, "cut answer miscounted" + at);
      CASEMIX_FUZZ_CHECK(std::memcmp(buffer.data(), answer.data(), c - 1) == 0, "cut answer changed" + at);
      CASEMIX_FUZZ_CHECK(buffer[c - 1] == '\0', "cut answer not terminated" + at);
      CASEMIX_FUZZ_CHECK(Untouched(buffer, c), "wrote beyond the capacity" + at);
    }
  }
  return answer;
}

std::string CheckedAnswer(const ProcessFn& process, const char* request) {
  std::vector<char> buffer(size_t{1} << 20, kUntouched);
  const int32_t count = process(request, buffer.data(), buffer.size());
  // The lower bound is tested first, so a negative count never reaches the unsigned cast.
  CASEMIX_FUZZ_CHECK(count >= 3 && static_cast<size_t>(count) < buffer.size(),
                     "answer missing or longer than a megabyte");
  CASEMIX_FUZZ_CHECK(buffer[count - 1] == '\0', "no terminating zero after the answer");
  const std::string answer(buffer.data(), static_cast<size_t>(count) - 1);
  std::string why;
  CASEMIX_FUZZ_CHECK(HasResponseShape(answer, &why), why + ": " + answer.substr(0, 400));
  return answer;
}

const std::vector<std::string>& ProbeRequests() {
  // Built once and kept, so pointers to these texts stay valid between inputs. The APC and PCC
  // spells have two episodes, the others one; the ACC dates span 29 February 2020.
  static const std::vector<std::string> requests = {
      R"({"Group":"APC","Spell":{"Id":"1","Episodes":[{"Id":"1","Age":"45","SEX":"1","ADMIMETH":"11","ADMISORC":"19","CLASSPAT":"1","DISMETH":"1","DISDEST":"19","EpiDur":"3","MAINSPEF":"100","TRETSPEF":"100","Diagnosis":["I219","K401"],"Procedure":["H221","H222"]},{"Id":"2","Age":"45","SEX":"1","ADMIMETH":"11","EpiDur":"1","Diagnosis":["J189"],"Procedure":[]}]},"ExtraSpellItems":["Procedure"],"ExtraEpisodeItems":["Diagnosis","Procedure"]})",
      R"({"Group":"NAC","Spell":{"Id":"1","Episodes":[{"Id":"1","Age":"45","SEX":"2","MAINSPEF":"100","TRETSPEF":"100","FIRSTATT":"1","Diagnosis":["J189"],"Procedure":["H221","H222"]}]},"ExtraEpisodeItems":["Procedure"]})",
      R"({"Group":"EM","Spell":{"Id":"1","Episodes":[{"Id":"2","Age":"45","AEPatGroup":"10","Invest":["01"],"Treat":["02"]}]},"ExtraEpisodeItems":["Age"]})",
      R"({"Group":"ACC","Spell":{"Id":"1","Episodes":[{"Id":"2","ACC_CCUF":"01","BRSD":"2","ARSD":"3","CCL2D":"3","CCL3D":"2","CC_Start_Date":"20200228","CC_Discharge_Date":"20200303"}]},"ExtraEpisodeItems":["ACCDays"]})",
      R"({"Group":"PCC","Spell":{"Id":"1","Episodes":[{"Id":"d1","CCDate":"20210401","DISDATE":"20210402","DISMETH":"4","PCC_CCUF":"04","CCAC":["11","10"]},{"Id":"d2","CCDate":"20210402","DISDATE":"20210402","DISMETH":"1","PCC_CCUF":"04","CCAC":["52"]}]},"ExtraEpisodeItems":["CCAC"]})",
      R"({"Group":"NCC","Spell":{"Id":"1","Episodes":[{"Id":"d1","CCDate":"20210401","DISDATE":"20210410","DISMETH":"1","NCC_CCUF":"01","Age_days":"10","GestLen":"33","PerWt":"1.25","CCAC":["03","12"]}]},"ExtraEpisodeItems":["CCAC","PerWtBand"]})",
      R"({"Group":"NRD","Spell":{"Id":"1","Episodes":[{"Id":"2","Age":"45","RenalSite":"S1","RenalMod":"HD","RenalAccess":"A1","HBV":"pos","HCV":"neg"}]},"ExtraEpisodeItems":["RenalBBV"]})",
  };
  return requests;
}

ScratchFolder::ScratchFolder() {
  std::error_code error;
  std::string pattern = (std::filesystem::temp_directory_path(error) / "casemix-fuzz-XXXXXX").string();
  // mkdtemp creates the folder and overwrites the six X characters in place, so pattern holds the
  // real name only after this call.
  if (mkdtemp(pattern.data()) == nullptr) Fail("cannot create a scratch folder");
  path_ = pattern + "/";
}

ScratchFolder::~ScratchFolder() {
  std::error_code error;
  // The overload with an error code reports failure without throwing, which a destructor must not
  // do.
  std::filesystem::remove_all(path_, error);
}

void ScratchFolder::Write(std::string_view file_name, std::string_view bytes) const {
  const std::string path = path_ + std::string(file_name);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing before the test flushes buffered bytes, so a failure that shows only then is caught
  // too.
  out.close();
  if (!out) Fail("cannot write " + path);
}

void ScratchFolder::Remove(std::string_view file_name) const {
  std::error_code error;
  // A file that is already absent is no error.
  std::filesystem::remove(path_ + std::string(file_name), error);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // Stream buffer iterators skip nothing, so white space and zero bytes arrive unchanged.
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace casemix::fuzz
