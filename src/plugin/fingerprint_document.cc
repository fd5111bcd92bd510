/*
 * Turns a set fingerprint into its JSON document and back. Both writing functions run the same
 * WriteFingerprint template over a different output stream, so their members and order cannot
 * drift apart. Reading goes from ParseFingerprintJson, which handles syntax, to ReadFingerprint,
 * which checks the shape and each table, then has CompleteFingerprint derive the set id and
 * compares it with the stated one. Use the fingerprint only after true: a fault in the third entry
 * leaves the first two tables in it.
 */
#include "plugin/fingerprint_document.h"

#include "plugin/response_buffer.h"
#include "refdata/reference_database.h"

namespace casemix {
namespace {

// Lower case only, since digests are later compared as plain text. The length test comes first,
// and an embedded NUL fails the digit test, so GetString() on an accepted value yields all 64
// characters.
bool IsHexDigest(const rapidjson::Value& value) {
  if (!value.IsString() || value.GetStringLength() != 64) return false;
  for (const char c : std::string_view(value.GetString(), value.GetStringLength())) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// FindMember needs an object, so callers test IsObject() first. The pointer refers into `object`
// and lasts no longer than it does.
const rapidjson::Value* Member(const rapidjson::Value& object, const char* name) {
  const auto found = object.FindMember(name);
  return found == object.MemberEnd() ? nullptr : &found->value;
}

}  // namespace

std::string FingerprintJson(const SetFingerprint& fingerprint, bool indented) {
  rapidjson::StringBuffer buffer;
  if (indented) {
    rapidjson::PrettyWriter<rapidjson::StringBuffer> writer(buffer);
    writer.SetIndent(' ', 2);
    WriteFingerprint(writer, fingerprint);
    return std::string(buffer.GetString(), buffer.GetSize()) + "\n";
  }
  rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
  WriteFingerprint(writer, fingerprint);
  return std::string(buffer.GetString(), buffer.GetSize());
}

int32_t WriteFingerprintDocument(const SetFingerprint& fingerprint, char* output,
                                 uint64_t capacity) {
  ResponseBuffer buffer(output, capacity);
  // Writes straight into the host's buffer with no string in between; Finish() must come before
  // Result() is taken.
  rapidjson::Writer<ResponseBuffer> writer(buffer);
  WriteFingerprint(writer, fingerprint);
  buffer.Finish();
  return buffer.Result();
}

bool ReadFingerprint(const rapidjson::Value& value, SetFingerprint& fingerprint,
                     std::string& error) {
  fingerprint = SetFingerprint();
  if (!value.IsObject()) {
    error = "not a JSON object";
    return false;
  }
  const rapidjson::Value* set_id = Member(value, "SetId");
  const rapidjson::Value* tables = Member(value, "Tables");
  if (set_id == nullptr || tables == nullptr) {
    error = "no \"SetId\" or no \"Tables\"";
    return false;
  }
  if (!IsHexDigest(*set_id)) {
    error = "\"SetId\" is not 64 hexadecimal digits";
    return false;
  }
  // The exact count keeps the cast to TableId below in range and lets callers pair tables by
  // index.
  if (!tables->IsArray() || tables->Size() != kTableCount) {
    error = "\"Tables\" is not a list of the six tables";
    return false;
  }
  for (rapidjson::SizeType i = 0; i < tables->Size(); ++i) {
    const rapidjson::Value& entry = (*tables)[i];
    const std::string expected(TableFileName(static_cast<TableId>(i)));
    const std::string where = "table " + std::to_string(i + 1) + " (" + expected + ")";
    if (!entry.IsObject()) {
      error = where + " is not a JSON object";
      return false;
    }
    const rapidjson::Value* file = Member(entry, "File");
    const rapidjson::Value* size = Member(entry, "Size");
    const rapidjson::Value* sha256 = Member(entry, "SHA256");
    const rapidjson::Value* rows = Member(entry, "Rows");
    // Position decides which name is expected, so two swapped entries are refused even when both
    // are otherwise valid.
    if (file == nullptr || !file->IsString() || file->GetString() != expected) {
      error = where + ": \"File\" is not \"" + expected + "\"";
      return false;
    }
    // IsUint64 refuses negative numbers and anything parsed as a double, such as 12.0.
    if (size == nullptr || !size->IsUint64() || rows == nullptr || !rows->IsUint64()) {
      error = where + ": \"Size\" or \"Rows\" is not a whole number";
      return false;
    }
    if (sha256 == nullptr || !IsHexDigest(*sha256)) {
      error = where + ": \"SHA256\" is not 64 hexadecimal digits";
      return false;
    }
    TableFingerprint table;
    table.file = expected;
    table.size = size->GetUint64();
    table.sha256 = sha256->GetString();
    table.rows = rows->GetUint64();
    fingerprint.tables.push_back(std::move(table));
  }
  // Derives set_id from the tables just read; the stated id serves only for the comparison.
  CompleteFingerprint(fingerprint);
  if (fingerprint.set_id != set_id->GetString()) {
    error = "\"SetId\" is not the id of its tables";
    fingerprint = SetFingerprint();
    return false;
  }
  return true;
}

bool ParseFingerprintJson(std::string_view text, SetFingerprint& fingerprint, std::string& error) {
  rapidjson::Document document;
  // The iterative parser keeps its state on the heap, so deeply nested input cannot exhaust the
  // call stack.
  document.Parse<rapidjson::kParseIterativeFlag>(text.data(), text.size());
  if (document.HasParseError()) {
    // ReadFingerprint, which otherwise does this reset, is not reached on this path.
    fingerprint = SetFingerprint();
    error = std::string("not JSON: ") + rapidjson::GetParseError_En(document.GetParseError()) +
            " (at byte " + std::to_string(document.GetErrorOffset()) + ")";
    return false;
  }
  return ReadFingerprint(document, fingerprint, error);
}

}  // namespace casemix
