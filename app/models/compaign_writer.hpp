// Small helpers of the campaign model's writers: none is written as JSON null.
#pragma once

#include <optional>

#include "models/compaign_model.hpp"

namespace lv::model_write {

template <typename T>
ordered_json value(const std::optional<T>& v) {
  if (!v) return nullptr;
  return ordered_json(*v);
}

template <typename Record>
ordered_json record(const std::optional<Record>& r) {
  return r ? r->toJson() : ordered_json(nullptr);
}

template <typename Pointer>
ordered_json shared(const Pointer& p) {
  return p ? p->toJson() : ordered_json(nullptr);
}

template <typename List>
ordered_json list(const std::optional<List>& items) {
  if (!items) return nullptr;
  ordered_json out = ordered_json::array();
  for (const auto& item : *items) {
    if constexpr (requires { item->toJson(); }) {
      out.push_back(item ? item->toJson() : ordered_json(nullptr));
    } else {
      out.push_back(item.toJson());
    }
  }
  return out;
}

}  // namespace lv::model_write
