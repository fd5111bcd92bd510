/*
 * Groups each episode of a spell by its age alone. Needs names the tables the mode depends on,
 * Build turns them into the prepared state (validator, rules and a pointer to the trigger map),
 * and Group reads that state without changing it. An episode that fails validation or finds no
 * trigger gets the error HRG.
 */
#include "eighth_mode/example_processor.h"

#include <string>

#include "records/group_codes.h"
#include "records/item_names.h"

namespace casemix {
namespace {

constexpr std::string_view kChapter = "XYZ1";

}  // namespace

const ModeNeeds& ExampleProcessor::Needs() const {
  static const ModeNeeds kNeeds = {
      {NeedKind::kValidationList, "Age"},
      {NeedKind::kList, "Approach"},
      {NeedKind::kList, "Site"},
      {NeedKind::kTriggerMap, kChapter, items::kAge},
  };
  return kNeeds;
}

bool ExampleProcessor::Build(const ReferenceDatabase& database, ExamplePrepared& prepared) const {
  prepared.validator.emplace(database).Register(items::kAge, "Age");
  if (!prepared.rules.Prepare(database)) return false;
  prepared.age_triggers = database.FindTriggerMap(kChapter, items::kAge);
  return prepared.age_triggers != nullptr;
}

ModeFieldLists ExampleProcessor::FieldLists() const {
  ModeFieldLists fields;
  fields.input_episode = {std::string(items::kAge)};
  fields.output_episode = {std::string(items::kHrg)};
  return fields;
}

bool ExampleProcessor::Group(SpellRecord& spell, const ExamplePrepared& prepared) const {
  // A spell without episodes starts out as failed. Otherwise one failed episode is enough to fail
  // it, while the others keep their own result.
  bool spell_success = !spell.episodes.empty();
  for (EpisodeRecord& episode : spell.episodes) {
    bool grouped = prepared.validator->Validate(episode);
    if (grouped) {
      const std::string age(episode.ItemOrEmpty(items::kAge));
      const auto selected = prepared.rules.SelectTrigger(
          episode, ReferenceDatabase::FindTriggerGroups(*prepared.age_triggers, age), false);
      grouped = selected.has_value();
      if (grouped) episode.SetItem(items::kHrg, selected->row->hrg);
    }
    if (!grouped) episode.SetItem(items::kHrg, codes::kErrorHrg);
    episode.SetSuccess(grouped);
    spell_success = spell_success && grouped;
  }
  spell.SetSuccess(spell_success);
  // Failed episodes show in the success flags, not here.
  return true;
}

}  // namespace casemix
