#include "trace/trace_names.h"

#include <array>
#include <utility>

namespace casemix {
namespace {

#define CASEMIX_TRACE_NAME_TEXT(constant, name, text) {name, text},
constexpr std::pair<std::string_view, std::string_view> kSteps[] = {
    CASEMIX_TRACE_STEPS(CASEMIX_TRACE_NAME_TEXT)};
constexpr std::pair<std::string_view, std::string_view> kDecisions[] = {
    CASEMIX_TRACE_DECISIONS(CASEMIX_TRACE_NAME_TEXT)};
#undef CASEMIX_TRACE_NAME_TEXT

template <size_t kCount>
std::string_view TextIn(const std::pair<std::string_view, std::string_view> (&table)[kCount],
                        std::string_view name) {
  for (const auto& [key, text] : table) {
    if (key == name) return text;
  }
  return name;
}

}  // namespace

std::string_view StepText(std::string_view name) { return TextIn(kSteps, name); }
std::string_view DecisionText(std::string_view name) { return TextIn(kDecisions, name); }

}  // namespace casemix
