// The fingerprint of a reference set (refdata/set_fingerprint.h) as a JSON
// document, the one form every reader and writer of it shares: the plug-in's
// CS_GetFingerprint, "casemix tables fingerprint --json", the fingerprint.json
// that "casemix tables build-folder" writes into a folder, the manifests of
// the batch grouper and of the Python package.
//
//   {"SetId": "<64 hexadecimal digits>",
//    "Tables": [{"File": "ValidationLists.csv.enc", "Size": 1234,
//                "SHA256": "<64 hexadecimal digits>", "Rows": 56}, ...]}
//
// with the six tables in load order; a fingerprint that is not complete is
// written as {}. Stateless functions; safe from any thread.
#ifndef CASEMIX_PLUGIN_FINGERPRINT_DOCUMENT_H_
#define CASEMIX_PLUGIN_FINGERPRINT_DOCUMENT_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "plugin/json.h"
#include "refdata/set_fingerprint.h"

namespace casemix {

// Writes the document as one value into `writer` (any RapidJSON writer).
template <typename Writer>
void WriteFingerprint(Writer& writer, const SetFingerprint& fingerprint) {
  writer.StartObject();
  if (fingerprint.complete()) {
    writer.Key("SetId");
    writer.String(fingerprint.set_id);
    writer.Key("Tables");
    writer.StartArray();
    for (const TableFingerprint& table : fingerprint.tables) {
      writer.StartObject();
      writer.Key("File");
      writer.String(table.file);
      writer.Key("Size");
      writer.Uint64(table.size);
      writer.Key("SHA256");
      writer.String(table.sha256);
      writer.Key("Rows");
      writer.Uint64(table.rows);
      writer.EndObject();
    }
    writer.EndArray();
  }
  writer.EndObject();
}

// The document as text: compact, or indented by two spaces and ended by a
// line feed.
std::string FingerprintJson(const SetFingerprint& fingerprint, bool indented);

// Writes the compact document into a host's buffer by the rules of the
// ResponseBuffer; any capacity (0 stores nothing). Returns its count.
int32_t WriteFingerprintDocument(const SetFingerprint& fingerprint, char* output,
                                 uint64_t capacity);

// Reads a complete fingerprint from `text`. False, with what is wrong in
// `error`, for anything but the document above: the six tables in load
// order, every digest 64 hexadecimal digits, and a set id that is the id of
// those tables.
bool ParseFingerprintJson(std::string_view text, SetFingerprint& fingerprint, std::string& error);

// The same, from a parsed value (a member of a larger document).
bool ReadFingerprint(const rapidjson::Value& value, SetFingerprint& fingerprint,
                     std::string& error);

}  // namespace casemix

#endif  // CASEMIX_PLUGIN_FINGERPRINT_DOCUMENT_H_
