#include "records/episode_record.h"

namespace casemix {

std::string& EpisodeRecord::GetItem(std::string_view name) {
  auto it = items.find(name);
  if (it == items.end()) it = items.emplace(std::string(name), std::string()).first;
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
  if (items.find(name) != items.end()) return false;
  items.emplace(std::string(name), std::string(value));
  return true;
}

std::string_view EpisodeRecord::ItemOrEmpty(std::string_view name) const {
  const std::string* value = FindItem(name);
  return value ? std::string_view(*value) : std::string_view();
}

std::vector<std::string>& EpisodeRecord::GetList(std::string_view name) {
  auto it = list_items.find(name);
  if (it == list_items.end()) {
    it = list_items.emplace(std::string(name), std::vector<std::string>()).first;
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
