/*
 * Serves the page's files from a table built once, on the first lookup. BuildTable lists the
 * embedded assets and adds one JSON file generated from the library's item names; Table then sets
 * the views that point into the entries themselves, and FindPageFile searches the result by exact
 * path. The returned pointers and views refer to that static table, which is not changed after it
 * is built.
 */
#include "serve/page.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "records/field_type_table.h"
#include "records/item_list.h"

namespace casemix::serve {
namespace {

constexpr std::string_view kIndex = "page/index.html";
constexpr std::string_view kItemTypesPath = "/page/item-types.json";

std::string_view ContentType(std::string_view path) {
  const auto ends = [&](std::string_view suffix) {
    // The size test keeps the subtraction from wrapping on a path shorter than the suffix.
    return path.size() >= suffix.size() && path.substr(path.size() - suffix.size()) == suffix;
  };
  if (ends(".html")) return "text/html; charset=utf-8";
  if (ends(".js")) return "text/javascript; charset=utf-8";
  if (ends(".css")) return "text/css; charset=utf-8";
  if (ends(".json")) return "application/json";
  if (ends(".svg")) return "image/svg+xml";
  return "application/octet-stream";
}

// FNV-1a over the bytes: a tag that changes when the file does.
std::string Etag(std::string_view bytes) {
  uint64_t hash = 14695981039346656037ull;
  for (unsigned char c : bytes) {
    hash ^= c;
    hash *= 1099511628211ull;
  }
  // Room for 16 hex digits, two quotes and the terminator, 19 characters. The quotes are part of
  // an HTTP entity tag.
  char text[24];
  std::snprintf(text, sizeof(text), "\"%016llx\"", static_cast<unsigned long long>(hash));
  return text;
}

std::string ItemTypesJson() {
  std::string json = "{";
  const auto add = [&json](std::string_view name) {
    const FieldType type = LookupFieldType(name);
    if (type == FieldType::kUnknown) return;  // a working item: no field type
    // A length of 1 means only the opening brace is there, so the first name gets no comma even
    // when names before it were skipped.
    if (json.size() > 1) json += ",";
    json += "\"" + std::string(name) + "\":\"" + std::string(FieldTypeText(type)) + "\"";
  };
// CASEMIX_ITEM_NAMES applies this macro to each of its items, so a name added to that list reaches
// the page without a change here.
#define CASEMIX_PAGE_ITEM_TYPE(constant, text, type) add(text);
  CASEMIX_ITEM_NAMES(CASEMIX_PAGE_ITEM_TYPE)
#undef CASEMIX_PAGE_ITEM_TYPE
  json += "}";
  return json;
}

struct Entry {
  std::string path;       // as requested: "/", "/page/page.js", ...
  std::string body_text;  // a file made here; an embedded one is viewed where it is
  std::string etag;
  PageFile file;
};

std::vector<Entry> BuildTable() {
  std::vector<Entry> table;
  table.reserve(kWebAssetCount + 1);
  for (size_t i = 0; i < kWebAssetCount; ++i) {
    const WebAssetFile& asset = kWebAssets[i];
    const std::string_view path(asset.path);
    Entry entry;
    entry.path = path == kIndex ? "/" : "/" + std::string(path);
    entry.file.body = std::string_view(asset.bytes, asset.size);
    table.push_back(std::move(entry));
  }
  Entry types;
  types.path = std::string(kItemTypesPath);
  types.body_text = ItemTypesJson();
  table.push_back(std::move(types));
  for (Entry& entry : table) {
    // "/" has no extension to judge by, so the asset's own name stands in and gives text/html.
    entry.file.content_type = ContentType(entry.path == "/" ? kIndex : std::string_view(entry.path));
    // An empty `body_text` marks an embedded file, whose body is already set; the generated file's
    // body is still unset here, so its own text is hashed.
    entry.etag = Etag(entry.body_text.empty() ? entry.file.body : std::string_view(entry.body_text));
  }
  return table;
}

// Built once; the views into the entries' own texts are taken after the
// table is in its final place.
const std::vector<Entry>& Table() {
  static const std::vector<Entry> table = [] {
    std::vector<Entry> built = BuildTable();
    for (Entry& entry : built) {
      // A short string may keep its characters inside the object, so a view taken before the entry
      // was moved into the vector could dangle. Returning `built` moves at most the vector, which
      // leaves its elements where they are.
      if (!entry.body_text.empty()) entry.file.body = entry.body_text;
      entry.file.etag = entry.etag;
    }
    return built;
  }();
  return table;
}

}  // namespace

const PageFile* FindPageFile(std::string_view path) {
  const std::vector<Entry>& table = Table();
  for (const Entry& entry : table) {
    if (entry.path == path) return &entry.file;
  }
  return nullptr;
}

}  // namespace casemix::serve
