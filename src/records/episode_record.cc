/*
 * Implements the accessors that take a name at run time. Each one asks FindItemSlot first: a known
 * name goes to the slot array of items_ or lists_, any other to that table's map through the
 * helpers below. Both routes must behave alike, since callers cannot tell which one a name takes.
 * The map compares string views directly, so a std::string for the name is built only when an
 * entry is inserted.
 */
#include "records/episode_record.h"

namespace casemix {
namespace {

// One walk down the tree finds the item or the place for it.
template <typename Map>
typename Map::mapped_type& GetOther(Map& map, std::string_view name) {
  // lower_bound stops at the first name not below `name`: with "A" and "C" stored, "B" stops at
  // "C", which is then the exact hint for inserting before it.
  auto it = map.lower_bound(name);
  if (it == map.end() || std::string_view(it->first) != name) {
    it = map.emplace_hint(it, std::string(name), typename Map::mapped_type());
  }
  return it->second;
}

// The return type follows the map's constness, so one template serves both the const and the
// mutable Find accessors.
template <typename Map>
auto FindOther(Map& map, std::string_view name) -> decltype(&map.begin()->second) {
  auto it = map.find(name);
  return it == map.end() ? nullptr : &it->second;
}

template <typename Map>
bool EraseOther(Map& map, std::string_view name) {
  // Found first and erased by iterator, because erasing by a string_view key needs C++23.
  auto it = map.find(name);
  if (it == map.end()) return false;
  map.erase(it);
  return true;
}

}  // namespace

std::string& EpisodeRecord::GetItem(std::string_view name) {
  const ItemSlot slot = FindItemSlot(name);
  if (IsKnownSlot(slot)) return items_.Get(SlotIndex(slot));
  return GetOther(items_.others(), name);
}

std::string* EpisodeRecord::FindItem(std::string_view name) {
  const ItemSlot slot = FindItemSlot(name);
  if (IsKnownSlot(slot)) return items_.Find(SlotIndex(slot));
  return FindOther(items_.others(), name);
}

const std::string* EpisodeRecord::FindItem(std::string_view name) const {
  const ItemSlot slot = FindItemSlot(name);
  if (IsKnownSlot(slot)) return items_.Find(SlotIndex(slot));
  return FindOther(items_.others(), name);
}

// For a name outside the slots this repeats the search of GetOther, so that a new item is built
// directly from `value` instead of being created empty and then assigned.
void EpisodeRecord::SetItem(std::string_view name, std::string_view value) {
  const ItemSlot slot = FindItemSlot(name);
  if (IsKnownSlot(slot)) {
    SetItem(slot, value);
    return;
  }
  auto& others = items_.others();
  auto it = others.lower_bound(name);
  if (it == others.end() || std::string_view(it->first) != name) {
    others.emplace_hint(it, std::string(name), std::string(value));
  } else {
    // Assigning in place keeps references to the item valid and can reuse its storage.
    it->second.assign(value.data(), value.size());
  }
}

// An item that is present but holds the empty text counts as present and is left alone.
bool EpisodeRecord::SetItemIfAbsent(std::string_view name,
                                    std::string_view value) {
  const ItemSlot slot = FindItemSlot(name);
  if (IsKnownSlot(slot)) return SetItemIfAbsent(slot, value);
  auto& others = items_.others();
  auto it = others.lower_bound(name);
  if (it != others.end() && std::string_view(it->first) == name) return false;
  others.emplace_hint(it, std::string(name), std::string(value));
  return true;
}

// An absent item and an empty one look the same here; use FindItem to tell them apart. The view
// points into the record, so it must not be used after the item is changed or erased.
std::string_view EpisodeRecord::ItemOrEmpty(std::string_view name) const {
  const std::string* value = FindItem(name);
  return value ? std::string_view(*value) : std::string_view();
}

// Erasing a known item resets its value and keeps its entry for reuse, while another name loses
// its map node; pointers to the value must be dropped in both cases.
bool EpisodeRecord::EraseItem(std::string_view name) {
  const ItemSlot slot = FindItemSlot(name);
  if (IsKnownSlot(slot)) return items_.Erase(SlotIndex(slot));
  return EraseOther(items_.others(), name);
}

// Works on lists_ alone, so a single item of the same name is neither seen nor changed.
std::vector<std::string>& EpisodeRecord::GetList(std::string_view name) {
  const ItemSlot slot = FindItemSlot(name);
  if (IsKnownSlot(slot)) return lists_.Get(SlotIndex(slot));
  return GetOther(lists_.others(), name);
}

std::vector<std::string>* EpisodeRecord::FindList(std::string_view name) {
  const ItemSlot slot = FindItemSlot(name);
  if (IsKnownSlot(slot)) return lists_.Find(SlotIndex(slot));
  return FindOther(lists_.others(), name);
}

const std::vector<std::string>* EpisodeRecord::FindList(
    std::string_view name) const {
  const ItemSlot slot = FindItemSlot(name);
  if (IsKnownSlot(slot)) return lists_.Find(SlotIndex(slot));
  return FindOther(lists_.others(), name);
}

bool EpisodeRecord::EraseList(std::string_view name) {
  const ItemSlot slot = FindItemSlot(name);
  if (IsKnownSlot(slot)) return lists_.Erase(SlotIndex(slot));
  return EraseOther(lists_.others(), name);
}

}  // namespace casemix
