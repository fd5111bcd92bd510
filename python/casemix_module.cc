// The compiled half of the Python package: FrameGrouper for Python, with the
// cells of a frame turned into texts while the GIL is held and the grouping
// itself run without it. The pure-Python half (casemix/__init__.py) builds
// the data frames.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "batch/batch_summary.h"
#include "batch/run_manifest.h"
#include "frame_grouper.h"
#include "plugin/fingerprint_document.h"
#include "plugin/plugin_identity.h"

namespace py = pybind11;

namespace casemix::python {
namespace {

// Integral floats below this magnitude are written as integers: pandas keeps
// a column of numbers with gaps as floats, and "58.0" is not the age 58.
constexpr double kLargestIntegralFloat = 1e15;

// A cell as an item text: a string as it is, a missing value (None, NaN) as
// the empty text, an integral float without its ".0", anything else as
// Python's str() writes it.
void CellText(PyObject* cell, std::string& out) {
  if (PyUnicode_Check(cell)) {
    Py_ssize_t size = 0;
    const char* data = PyUnicode_AsUTF8AndSize(cell, &size);
    if (data != nullptr) {
      out.assign(data, static_cast<size_t>(size));
      return;
    }
    // Lone surrogates: bytes that were not UTF-8 when read (surrogate
    // escapes) go back to those bytes, any other surrogate is passed through
    // as its bytes. Either way the row is grouped, and its checks say what
    // is wrong with the value.
    PyErr_Clear();
    PyObject* bytes = PyUnicode_AsEncodedString(cell, "utf-8", "surrogateescape");
    if (bytes == nullptr) {
      PyErr_Clear();
      bytes = PyUnicode_AsEncodedString(cell, "utf-8", "surrogatepass");
    }
    if (bytes == nullptr) throw py::error_already_set();
    out.assign(PyBytes_AS_STRING(bytes), static_cast<size_t>(PyBytes_GET_SIZE(bytes)));
    Py_DECREF(bytes);
    return;
  }
  if (cell == Py_None) {
    out.clear();
    return;
  }
  if (PyFloat_Check(cell)) {
    const double value = PyFloat_AS_DOUBLE(cell);
    if (std::isnan(value)) {
      out.clear();
      return;
    }
    if (std::trunc(value) == value && std::fabs(value) < kLargestIntegralFloat) {
      char text[32];
      std::snprintf(text, sizeof text, "%.0f", value);
      out = text;
      // "-0" is no integer anyone wrote.
      if (out == "-0") out = "0";
      return;
    }
  }
  out = py::str(py::handle(cell)).cast<std::string>();
}

// The most distinct texts of one column given one shared Python string
// each: outputs such as "Success", "HRG" or "Message" take few values, and a
// string made once is cheaper than one per row.
constexpr size_t kSharedTexts = 4096;

// Texts as Python strings; bytes that are not UTF-8 come back as surrogate
// escapes rather than an exception.
py::list TextList(const std::vector<std::string>& texts) {
  py::list list(texts.size());
  std::unordered_map<std::string_view, PyObject*> shared;
  for (size_t i = 0; i < texts.size(); ++i) {
    const std::string& text = texts[i];
    PyObject* object = nullptr;
    const auto found = shared.find(text);
    if (found != shared.end()) {
      object = found->second;
      Py_INCREF(object);
    } else {
      object = PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()),
                                    "surrogateescape");
      if (object == nullptr) throw py::error_already_set();
      if (shared.size() < kSharedTexts) shared.emplace(text, object);
    }
    PyList_SET_ITEM(list.ptr(), static_cast<Py_ssize_t>(i), object);
  }
  return list;
}

py::list TableColumns(const FrameTable& table) {
  py::list columns;
  for (const std::vector<std::string>& column : table.columns) columns.append(TextList(column));
  return columns;
}

std::string Text(const py::handle& object) {
  std::string text;
  CellText(object.ptr(), text);
  return text;
}

py::tuple Prepare(const std::string& folder, const std::string& key_file,
                  bool accept_damaged_tables) {
  std::vector<std::string> problems;
  std::unique_ptr<FrameGrouper> grouper;
  {
    py::gil_scoped_release release;
    grouper = FrameGrouper::Prepare(folder, key_file, accept_damaged_tables, problems);
  }
  py::object handle = grouper ? py::cast(std::move(grouper)) : py::none();
  return py::make_tuple(handle, problems);
}

FramePlan Plan(const FrameGrouper& grouper, const std::string& mode, const py::list& columns,
               const std::string& spell_column, const std::vector<std::string>& extra_spell_items,
               const std::vector<std::string>& extra_episode_items) {
  std::vector<std::string> header;
  header.reserve(columns.size());
  for (const py::handle& column : columns) header.push_back(Text(column));
  FramePlan plan;
  std::string error;
  bool planned = false;
  {
    py::gil_scoped_release release;
    planned = grouper.Plan(mode, header, spell_column, extra_spell_items, extra_episode_items, plan,
                           error);
  }
  if (!planned) throw py::value_error(error);
  return plan;
}

// A frame's cells as the grouper reads them: for each column of the plan,
// a list of the column's cells or None for a column the grouping does not
// read. The spell cells are taken at once; the others block by block by the
// filler, with the GIL, so that the grouping runs without it meanwhile.
// The lists must stay alive while the filler is used: the caller holds
// `cells`. With `every_column`, every column's cells are taken, the ones the
// grouping does not read too (the CSV text writes the carried cells).
class FrameCells {
 public:
  FrameCells(const FramePlan& plan, const py::list& cells, size_t count,
             bool every_column = false)
      : columns_(plan.used.size(), nullptr), spell_cells_(count) {
    if (cells.size() != plan.used.size()) {
      throw py::value_error("expected " + std::to_string(plan.used.size()) + " columns, got " +
                            std::to_string(cells.size()));
    }
    for (size_t c = 0; c < plan.used.size(); ++c) {
      if (!plan.used[c] && !every_column) continue;
      PyObject* column = cells[c].ptr();
      if (!PyList_Check(column) || static_cast<size_t>(PyList_GET_SIZE(column)) != count) {
        throw py::value_error("column " + std::to_string(c) + " is not a list of " +
                              std::to_string(count) + " cells");
      }
      columns_[c] = column;
    }
    PyObject* spell_column = columns_[plan.context.layout.spell_index()];
    for (size_t r = 0; r < count; ++r) {
      CellText(PyList_GET_ITEM(spell_column, static_cast<Py_ssize_t>(r)), spell_cells_[r]);
    }
  }

  const std::vector<std::string>& spell_cells() const { return spell_cells_; }

  FrameGrouper::RowFiller Filler() const {
    return [this](size_t first, size_t rows, std::vector<casemix::batch::CsvRow>& out) {
      py::gil_scoped_acquire acquire;
      // Between two blocks, a Ctrl-C (or any signal whose handler raises)
      // ends the call with its exception; the mode set goes back to the pool
      // between two spells, so the grouper stays usable.
      if (PyErr_CheckSignals() != 0) throw py::error_already_set();
      for (size_t c = 0; c < columns_.size(); ++c) {
        if (columns_[c] == nullptr) continue;
        for (size_t r = 0; r < rows; ++r) {
          CellText(PyList_GET_ITEM(columns_[c], static_cast<Py_ssize_t>(first + r)),
                   out[r].cells[c]);
        }
      }
    };
  }

 private:
  std::vector<PyObject*> columns_;
  std::vector<std::string> spell_cells_;
};

// The grouping's counts under the names of "casemix group"'s summary.
py::dict GroupCounts(const casemix::batch::BatchTally& tally) {
  py::dict counts;
  counts["Spells"] = tally.spells;
  counts["SpellsGrouped"] = tally.spells_grouped;
  counts["SpellsWithoutHRG"] = tally.spells_without_hrg;
  counts["SpellsFailed"] = tally.spells - tally.spells_grouped - tally.spells_without_hrg;
  counts["Episodes"] = tally.episodes;
  counts["EpisodesGrouped"] = tally.episodes_grouped;
  counts["EpisodesWithoutHRG"] = tally.episodes_without_hrg;
  counts["EpisodesFailed"] = tally.episodes - tally.episodes_grouped - tally.episodes_without_hrg;
  return counts;
}

py::tuple GroupAs(const FrameGrouper& grouper, const FramePlan& plan, const py::list& cells,
                  size_t count, uint64_t first_line, FrameOutput output) {
  const bool text = output == FrameOutput::kCsvText;
  const FrameCells frame(plan, cells, count, text);
  const std::vector<std::string>& spell_cells = frame.spell_cells();
  const FrameGrouper::RowFiller fill = frame.Filler();
  FrameResult result;
  {
    py::gil_scoped_release release;
    result = grouper.Group(plan, spell_cells, first_line, fill, output);
  }
  const casemix::batch::BatchTally& tally = result.tally;
  py::dict counts = GroupCounts(tally);
  counts["DamagedRows"] = tally.damaged_rows;
  counts["SplitSpells"] = tally.split_spells;
  counts["SpellsOverModeLimit"] = tally.spells_over_mode_limit;
  // What the result's manifest needs of the grouping: every count of the
  // summary, and the digests.
  py::dict summary;
  for (const auto& [name, value] :
       casemix::batch::BatchSummary(casemix::batch::SummaryOptions(), result.tally, 0).Counts()) {
    summary[name] = value;
  }
  py::dict digests;
  digests["input"] = result.input_sha256;
  digests["episodes"] = result.episodes_sha256;
  digests["spells"] = result.spells_sha256;
  digests["errors"] = result.errors_sha256;
  if (text) {
    digests["episodes_rows"] = result.episodes.rows;
    digests["spells_rows"] = result.spells.rows;
    digests["errors_rows"] = result.errors.rows;
    return py::make_tuple(py::bytes(result.episodes_csv), py::bytes(result.spells_csv),
                          py::bytes(result.errors_csv), counts, result.warnings, summary, digests);
  }
  return py::make_tuple(TableColumns(result.episodes), TableColumns(result.spells),
                        TableColumns(result.errors), counts, result.warnings, summary, digests);
}

py::tuple Group(const FrameGrouper& grouper, const FramePlan& plan, const py::list& cells,
                size_t count, uint64_t first_line) {
  return GroupAs(grouper, plan, cells, count, first_line, FrameOutput::kTables);
}

// The same, the outputs as the bytes of casemix group's CSV files. Every
// column's cells are needed: the carried ones are written too.
py::tuple GroupCsv(const FrameGrouper& grouper, const FramePlan& plan, const py::list& cells,
                   size_t count, uint64_t first_line) {
  return GroupAs(grouper, plan, cells, count, first_line, FrameOutput::kCsvText);
}

// The frame grouped with the sets of `old_grouper` and `new_grouper` and
// compared: (changed columns, the frame row each changed row carries, the
// migration matrix as (mode, old HRG, new HRG, episodes, spells or None),
// counts, warnings).
py::tuple Compare(const FrameGrouper& old_grouper, const FrameGrouper& new_grouper,
                  const FramePlan& plan, const py::list& cells, size_t count,
                  uint64_t first_line) {
  const FrameCells frame(plan, cells, count);
  const FrameGrouper::RowFiller fill = frame.Filler();
  FrameComparison result;
  {
    py::gil_scoped_release release;
    result = old_grouper.Compare(new_grouper, plan, frame.spell_cells(), first_line, fill);
  }
  const casemix::batch::ComparisonSummary& summary = result.summary;
  const casemix::batch::ComparisonTally& comparison = summary.comparison();
  py::list migration;
  for (const auto& [key_pointer, number] : comparison.Matrix()) {
    const casemix::batch::MigrationKey& key = *key_pointer;
    const bool spell_hrg = comparison.modes.at(key.mode).spell_hrg;
    migration.append(py::make_tuple(
        py::str(key.mode), py::str(key.old_hrg), py::str(key.new_hrg), number.episodes,
        spell_hrg ? py::object(py::int_(number.spells)) : py::object(py::none())));
  }
  py::dict counts;
  for (const auto& [name, value] : summary.Counts()) {
    const std::string_view text(name);
    // A frame has no lines to be unusable, too long or blank.
    if (text == "UnusableRequests" || text == "LongLines" || text == "BlankLines") continue;
    counts[name] = value;
  }
  counts["Old"] = GroupCounts(summary.old_tally());
  counts["New"] = GroupCounts(summary.new_tally());
  return py::make_tuple(TableColumns(result.changed), result.changed_rows, migration, counts,
                        result.warnings);
}

std::string PlanRepr(const FramePlan& plan) {
  std::string items;
  for (const std::string& name : plan.context.layout.ItemNames()) {
    items += (items.empty() ? "" : ", ") + name;
  }
  return "Plan(mode=" + plan.context.mode + ", spell_column=" +
         plan.context.layout.spell_column() + ", items=[" + items + "], carried=" +
         std::to_string(plan.context.layout.carried_names().size()) + " columns, notes=" +
         std::to_string(plan.notes.size()) + ")";
}

// Requests are texts or bytes; answers are bytes, since a response echoes
// the request's values, which need not be UTF-8.
py::list Answer(const FrameGrouper& grouper, const py::list& requests) {
  std::vector<std::string> texts;
  texts.reserve(requests.size());
  for (const py::handle& request : requests) {
    if (PyBytes_Check(request.ptr())) {
      texts.emplace_back(PyBytes_AS_STRING(request.ptr()),
                         static_cast<size_t>(PyBytes_GET_SIZE(request.ptr())));
    } else if (PyUnicode_Check(request.ptr())) {
      texts.push_back(Text(request));
    } else {
      throw py::type_error("a request must be str or bytes");
    }
  }
  std::vector<std::string> answers;
  {
    py::gil_scoped_release release;
    answers = grouper.Answer(texts, [] {
      py::gil_scoped_acquire acquire;
      if (PyErr_CheckSignals() != 0) throw py::error_already_set();
    });
  }
  py::list list;
  for (const std::string& answer : answers) list.append(py::bytes(answer));
  return list;
}

TraceLevel Level(const std::string& text) {
  TraceLevel level = TraceLevel::kDecisions;
  if (!ParseTraceLevel(text, level)) {
    throw py::value_error("level must be \"decisions\" or \"all\", not \"" + text + "\"");
  }
  return level;
}

// (document, text) as bytes: both echo the request's values.
py::tuple ExplanationTuple(const FrameExplanation& explanation) {
  return py::make_tuple(py::bytes(explanation.document), py::bytes(explanation.text));
}

py::tuple Explain(const FrameGrouper& grouper, const py::handle& request, const std::string& level) {
  std::string text;
  if (PyBytes_Check(request.ptr())) {
    text.assign(PyBytes_AS_STRING(request.ptr()),
                static_cast<size_t>(PyBytes_GET_SIZE(request.ptr())));
  } else if (PyUnicode_Check(request.ptr())) {
    text = Text(request);
  } else {
    throw py::type_error("a request must be str or bytes");
  }
  const TraceLevel traced = Level(level);
  FrameExplanation explanation;
  {
    py::gil_scoped_release release;
    explanation = grouper.Explain(text, traced);
  }
  return ExplanationTuple(explanation);
}

// `cells` as for Group, holding the `count` rows of one spell only; the
// first is numbered `first_line`.
py::tuple ExplainSpell(const FrameGrouper& grouper, const FramePlan& plan, const py::list& cells,
                       size_t count, uint64_t first_line, const std::string& level) {
  if (cells.size() != plan.used.size()) {
    throw py::value_error("expected " + std::to_string(plan.used.size()) + " columns, got " +
                          std::to_string(cells.size()));
  }
  const TraceLevel traced = Level(level);
  const size_t width = plan.context.layout.width();
  std::vector<casemix::batch::CsvRow> rows(count);
  for (size_t r = 0; r < count; ++r) {
    rows[r].cells.resize(width);
    rows[r].line = first_line + r;
  }
  for (size_t c = 0; c < plan.used.size(); ++c) {
    if (!plan.used[c]) continue;
    PyObject* column = cells[c].ptr();
    if (!PyList_Check(column) || static_cast<size_t>(PyList_GET_SIZE(column)) != count) {
      throw py::value_error("column " + std::to_string(c) + " is not a list of " +
                            std::to_string(count) + " cells");
    }
    for (size_t r = 0; r < count; ++r) {
      CellText(PyList_GET_ITEM(column, static_cast<Py_ssize_t>(r)), rows[r].cells[c]);
    }
  }
  FrameExplanation explanation;
  {
    py::gil_scoped_release release;
    explanation = grouper.ExplainSpell(plan, rows, traced);
  }
  return ExplanationTuple(explanation);
}

}  // namespace
}  // namespace casemix::python

PYBIND11_MODULE(_casemix, module) {
  using casemix::python::FrameGrouper;
  using casemix::python::FramePlan;
  module.doc() = "Casemix grouping over a shared, read-only reference database";
  module.attr("version") = casemix::batch::ProgramVersion();
  module.attr("plugin_name") = casemix::kPluginName;
  module.attr("plugin_version") = casemix::batch::PluginVersion();
  module.attr("plugin_interface") = casemix::kInterfaceVersion;

  module.def(
      "cell_text",
      [](const py::handle& cell) {
        std::string text;
        casemix::python::CellText(cell.ptr(), text);
        return py::bytes(text);
      },
      py::arg("cell"), "A cell's text as the grouper reads it, as bytes");

  py::class_<FramePlan>(module, "Plan",
                        "How the columns of one frame map onto the items of one mode "
                        "(Grouper.plan makes it; read-only)")
      .def_property_readonly(
          "episodes_header", [](const FramePlan& plan) { return plan.episodes_header; },
          "The columns of the episodes frame before the carried ones")
      .def_property_readonly(
          "spells_header", [](const FramePlan& plan) { return plan.spells_header; },
          "The columns of the spells frame")
      .def_property_readonly(
          "errors_header", [](const FramePlan& plan) { return plan.errors_header; },
          "The columns of the errors frame")
      .def_property_readonly(
          "used", [](const FramePlan& plan) { return plan.used; },
          "For each input column, whether the grouping reads it (items and the spell column)")
      .def_property_readonly(
          "items", [](const FramePlan& plan) { return plan.context.layout.ItemNames(); },
          "The single items and lists read from the columns, in column order")
      .def_property_readonly(
          "carried_names",
          [](const FramePlan& plan) { return plan.context.layout.carried_names(); },
          "The columns carried through to the episodes frame, in column order")
      .def_property_readonly(
          "carried_indexes",
          [](const FramePlan& plan) { return plan.context.layout.carried_indexes(); },
          "The positions of the carried columns")
      .def_property_readonly(
          "notes", [](const FramePlan& plan) { return plan.notes; },
          "Remarks on the columns: unnumbered lists, near misses of item names, required items "
          "without a column")
      .def_property_readonly(
          "mode", [](const FramePlan& plan) { return plan.context.mode; }, "The grouping mode")
      .def_property_readonly(
          "used_names", [](const FramePlan& plan) { return plan.used_names; },
          "The names of the columns the grouping reads, in frame order")
      .def_property_readonly(
          "writes_spells", [](const FramePlan& plan) { return plan.context.write_spells; },
          "Whether the mode has spell outputs (spells.csv)")
      .def("__repr__", &casemix::python::PlanRepr);

  py::class_<FrameGrouper>(module, "FrameGrouper")
      .def_static("prepare", &casemix::python::Prepare, py::arg("folder"), py::arg("key_file"),
                  py::arg("accept_damaged_tables"),
                  "(grouper, []) when the folder is prepared, (None, problems) when not")
      .def("modes", &FrameGrouper::ModeNames)
      .def("fingerprint",
           [](const FrameGrouper& grouper) {
             return casemix::FingerprintJson(grouper.fingerprint(), false);
           })
      .def_property_readonly("folder", &FrameGrouper::folder)
      .def_property_readonly("table_key", &FrameGrouper::table_key)
      .def("reference_problems", &FrameGrouper::ReferenceProblems)
      .def("plan", &casemix::python::Plan, py::arg("mode"), py::arg("columns"),
           py::arg("spell_column"), py::arg("extra_spell_items") = std::vector<std::string>(),
           py::arg("extra_episode_items") = std::vector<std::string>())
      .def("group", &casemix::python::Group, py::arg("plan"), py::arg("cells"), py::arg("rows"),
           py::arg("first_line"))
      .def("group_csv", &casemix::python::GroupCsv, py::arg("plan"), py::arg("cells"),
           py::arg("rows"), py::arg("first_line"))
      .def("answer", &casemix::python::Answer, py::arg("requests"))
      .def("compare", &casemix::python::Compare, py::arg("revised"), py::arg("plan"),
           py::arg("cells"), py::arg("rows"), py::arg("first_line"))
      .def("explain", &casemix::python::Explain, py::arg("request"), py::arg("level"),
           "(document, text) of the trace of one request, both bytes")
      .def("explain_spell", &casemix::python::ExplainSpell, py::arg("plan"), py::arg("cells"),
           py::arg("rows"), py::arg("first_line"), py::arg("level"),
           "(document, text) of the trace of one spell's rows, both bytes");
}
