/*
 * Checks request bodies and words the answers about bad ones. A scan of the raw bytes decides
 * whether they are UTF-8, a streaming JSON pass picks out the root's "Group" text without building
 * a tree, and a full parse serves bodies already found unusable, where it names the first thing
 * wrong. Texts placed in a problem document go through JsonString, so echoed client bytes cannot
 * break the JSON. The functions keep no state between calls.
 */
#include "serve/request_check.h"

#include <rapidjson/document.h>
#include <rapidjson/error/en.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

namespace casemix::serve {
namespace {

// Reads the root object's members up to the first "Group" and stops there.
struct GroupFinder : rapidjson::BaseReaderHandler<rapidjson::UTF8<>, GroupFinder> {
  // Count of open objects and arrays. 1 means directly inside the root object, the one place where
  // a "Group" key counts: in {"Spell":{"Group":"x"}} that key comes at depth 2 and leaves at_group
  // alone.
  int depth = 0;
  bool at_group = false;
  bool done = false;
  std::string group;

  // BaseReaderHandler sends nulls, booleans and numbers here. As the value of "Group" they stop
  // the parse with `group` still empty; as the root itself, at depth 0, they return false, which
  // ends the parse too.
  bool Default() {
    if (depth == 1 && at_group) return Stop();
    return depth > 0;
  }
  bool Stop() {
    done = true;
    return false;
  }
  bool String(const char* text, rapidjson::SizeType length, bool) {
    if (depth == 1 && at_group) {
      group.assign(text, length);
      return Stop();
    }
    return depth > 0;
  }
  bool Key(const char* text, rapidjson::SizeType length, bool) {
    if (depth == 1) at_group = std::string_view(text, length) == "Group";
    return true;
  }
  bool StartObject() {
    if (depth == 1 && at_group) return Stop();
    ++depth;
    return true;
  }
  // Returns false when the root closes, so the parse ends there with `done` unset, and text after
  // the root is not read.
  bool EndObject(rapidjson::SizeType) {
    --depth;
    return depth > 0;
  }
  bool StartArray() {
    if (depth == 0 || (depth == 1 && at_group)) return Stop();
    ++depth;
    return true;
  }
  bool EndArray(rapidjson::SizeType) {
    --depth;
    return true;
  }
};

std::string Quoted(std::string_view name) { return "\"" + std::string(name) + "\""; }

const char* TypeName(const rapidjson::Value& value) {
  switch (value.GetType()) {
    case rapidjson::kNullType: return "null";
    case rapidjson::kFalseType:
    case rapidjson::kTrueType: return "a boolean";
    case rapidjson::kObjectType: return "an object";
    case rapidjson::kArrayType: return "an array";
    case rapidjson::kStringType: return "a string";
    case rapidjson::kNumberType: return "a number";
  }
  return "a value";
}

}  // namespace

bool IsUtf8(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
  while (p < end) {
    const unsigned char c = *p;
    if (c < 0x80) {
      ++p;
      continue;
    }
    size_t length;
    unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
    if (c >= 0xC2 && c <= 0xDF) {
      length = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      length = 3;
      if (c == 0xE0) low = 0xA0;   // no overlong forms
      if (c == 0xED) high = 0x9F;  // no surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
      length = 4;
      if (c == 0xF0) low = 0x90;   // no overlong forms
      if (c == 0xF4) high = 0x8F;  // nothing above U+10FFFF
    } else {
      return false;
    }
    // Must come before the reads of p[1] and beyond: a sequence cut off by the end of the text,
    // such as E2 82, has 2 bytes left for a length of 3 and fails here.
    if (static_cast<size_t>(end - p) < length) return false;
    if (p[1] < low || p[1] > high) return false;
    for (size_t i = 2; i < length; ++i) {
      if (p[i] < 0x80 || p[i] > 0xBF) return false;
    }
    p += length;
  }
  return true;
}

std::string FindGroup(std::string_view text) {
  GroupFinder finder;
  rapidjson::Reader reader;
  rapidjson::MemoryStream stream(text.data(), text.size());
  // The iterative parser keeps its nesting on RapidJSON's own stack, so deeply nested input does
  // not use up the call stack. The result is ignored because a handler that stops early also makes
  // Parse report an error; `done` tells the two apart.
  reader.Parse<rapidjson::kParseIterativeFlag>(stream, finder);
  return finder.done ? finder.group : std::string();
}

std::string DiagnoseUnusableRequest(std::string_view text) {
  rapidjson::Document document;
  document.Parse<rapidjson::kParseIterativeFlag>(text.data(), text.size());
  if (document.HasParseError()) {
    return std::string("the body is not JSON: ") + rapidjson::GetParseError_En(document.GetParseError()) +
           " (at byte " + std::to_string(document.GetErrorOffset()) + ")";
  }
  if (!document.IsObject()) {
    return std::string("the body is ") + TypeName(document) + ", not a JSON object";
  }
  // The checks go from the outside in and the first that fails is the answer: a body with a
  // numeric "Group" and no "Spell" is told about "Group" alone.
  const auto group = document.FindMember("Group");
  if (group == document.MemberEnd()) return "member \"Group\" is missing";
  if (!group->value.IsString()) {
    return std::string("member \"Group\" is ") + TypeName(group->value) + ", not a string";
  }
  const auto spell = document.FindMember("Spell");
  if (spell == document.MemberEnd()) return "member \"Spell\" is missing";
  if (!spell->value.IsObject()) {
    return std::string("member \"Spell\" is ") + TypeName(spell->value) + ", not an object";
  }
  for (const auto& member : spell->value.GetObject()) {
    const std::string_view name(member.name.GetString(), member.name.GetStringLength());
    // Matches by prefix, so a longer name such as "EpisodesX" is checked too.
    if (name.substr(0, 8) != "Episodes") continue;
    const std::string path = "Spell." + std::string(name);
    if (!member.value.IsArray()) {
      return "member " + Quoted(path) + " is " + TypeName(member.value) + ", not an array";
    }
    rapidjson::SizeType index = 0;
    for (const auto& episode : member.value.GetArray()) {
      if (!episode.IsObject()) {
        return "element " + std::to_string(index) + " of " + Quoted(path) + " is " +
               TypeName(episode) + ", not an object";
      }
      ++index;
    }
  }
  return "the request cannot be used";
}

std::string JsonString(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('"');
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(ch);
    } else if (c < 0x20 || c >= 0x7F) {
      // Bytes outside printable ASCII, one by one: the text may be anything
      // a client sent, and the line must stay valid JSON.
      out += "\\u00";
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0x0F]);
    } else {
      out.push_back(ch);
    }
  }
  out.push_back('"');
  return out;
}

std::string ProblemDocument(int status, std::string_view title, std::string_view detail,
                            std::string_view instance) {
  return "{\"type\":\"about:blank\",\"title\":" + JsonString(title) +
         ",\"status\":" + std::to_string(status) + ",\"detail\":" + JsonString(detail) +
         ",\"instance\":" + JsonString(instance) + "}";
}

}  // namespace casemix::serve
