#include "records/episode_record.h"

namespace casemix {

// One walk down the tree finds the item or the place for it.
std::string& EpisodeRecord::GetItem(std::string_view name) {
  auto it = items.lower_bound(name);
  if (it == items.end() || std::string_view(it->first) != name) {
    it = items.emplace_hint(it, std::string(name), std::string());
  }
  return it->second;
}

std::string* EpisodeRecord::FindItem(std::string_view name) {
  auto it = items.find(name);
  return it == items.end() ? nullptr : &it->second;
}

const std::string* EpisodeRecord::FindItem(std::string_view name) const {
  auto it = items.find(name);
  return it == items.end() ? nullptr : &it->second;
}

void EpisodeRecord::SetItem(std::string_view name, std::string_view value) {
  GetItem(name).assign(value.data(), value.size());
}

bool EpisodeRecord::SetItemIfAbsent(std::string_view name,
                                    std::string_view value) {
  auto it = items.lower_bound(name);
  if (it != items.end() && std::string_view(it->first) == name) return false;
  items.emplace_hint(it, std::string(name), std::string(value));
  return true;
}

std::string_view EpisodeRecord::ItemOrEmpty(std::string_view name) const {
  const std::string* value = FindItem(name);
  return value ? std::string_view(*value) : std::string_view();
}

std::vector<std::string>& EpisodeRecord::GetList(std::string_view name) {
  auto it = list_items.lower_bound(name);
  if (it == list_items.end() || std::string_view(it->first) != name) {
    it = list_items.emplace_hint(it, std::string(name), std::vector<std::string>());
  }
  return it->second;
}

std::vector<std::string>* EpisodeRecord::FindList(std::string_view name) {
  auto it = list_items.find(name);
  return it == list_items.end() ? nullptr : &it->second;
}

const std::vector<std::string>* EpisodeRecord::FindList(
    std::string_view name) const {
  auto it = list_items.find(name);
  return it == list_items.end() ? nullptr : &it->second;
}

}  // namespace casemix
