// The members of one campaign object that a reader knows, found in one pass. A reader asks for
// some fifty keys of a settings object that holds five; looking each one up searched the object
// again every time. Here each reader names its keys once, in a small table hashed when the
// program is built; one pass over the object's members drops each known member into its slot,
// and the reads then take the slots in the reader's own order, so a message with two faults
// still reports the one read first.
//
// A slot holds the first member under its key, as the object's own look-up finds it. An object
// with more members than the reader has keys (outside input may send thousands) is not walked:
// each known key is looked up through the object's index instead, so the work stays bounded by
// the smaller of the two.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "models/compaign_json_read.hpp"

namespace lv::model_json {

// The keys a reader knows, with a hash table over them built at compile time.
template <std::size_t N>
class KnownKeys {
 public:
  consteval explicit KnownKeys(const std::array<std::string_view, N>& names) : names_(names) {
    for (std::size_t i = 0; i < N; ++i) {
      for (std::size_t j = 0; j < i; ++j)
        if (names_[i] == names_[j]) throw "a key is named twice";
      std::size_t at = hashOf(names_[i]) & (kTableSize - 1);
      while (table_[at] != 0) at = (at + 1) & (kTableSize - 1);
      table_[at] = static_cast<std::uint8_t>(i + 1);
    }
  }

  static constexpr std::size_t size() { return N; }
  constexpr std::string_view name(std::size_t slot) const { return names_[slot]; }

  // The slot of `key`; N when the reader does not know it.
  constexpr std::size_t slotOf(std::string_view key) const {
    for (std::size_t at = hashOf(key) & (kTableSize - 1);; at = (at + 1) & (kTableSize - 1)) {
      const std::uint8_t entry = table_[at];
      if (entry == 0) return N;
      if (names_[entry - 1u] == key) return entry - 1u;
    }
  }

  // The slot of a key the reader names in its code; a name missing from the table does not build.
  consteval std::size_t slotOfKnown(std::string_view key) const {
    const std::size_t slot = slotOf(key);
    if (slot == N) throw "the key is not in the reader's table";
    return slot;
  }

 private:
  static_assert(N > 0 && N < 255, "a reader's table holds at most 254 keys");
  // At most half full, so a probe ends soon.
  static constexpr std::size_t kTableSize = [] {
    std::size_t size = 4;
    while (size < 2 * N) size *= 2;
    return size;
  }();

  // FNV-1a: a few operations per byte of a short key.
  static constexpr std::size_t hashOf(std::string_view key) {
    std::uint64_t h = 14695981039346656037ull;
    for (char c : key) {
      h ^= static_cast<unsigned char>(c);
      h *= 1099511628211ull;
    }
    return static_cast<std::size_t>(h ^ (h >> 29));
  }

  std::array<std::string_view, N> names_;
  std::array<std::uint8_t, kTableSize> table_{};
};

template <std::size_t N>
KnownKeys(const std::array<std::string_view, N>&) -> KnownKeys<N>;

// The known members of one object. Reads name their key as a literal, checked against the table
// when the program is built: members.strictText("transition").
template <const auto& Keys>
class MemberSlots {
 public:
  struct Key {
    consteval Key(const char* name) : slot(Keys.slotOfKnown(name)) {}  // NOLINT: literals convert
    std::size_t slot;
  };
  // Several keys to go through in a loop: for (auto key : Members::KeyList{"a", "b"}).
  using KeyList = std::initializer_list<Key>;

  // `object` need not be an object: anything else has no members.
  explicit MemberSlots(const ordered_json& object) {
    if (!object.is_object()) return;
    const auto& members = object.get_ref<const ordered_json::object_t&>();
    if (members.size() > Keys.size()) {
      for (std::size_t slot = 0; slot < Keys.size(); ++slot) {
        auto found = members.find(Keys.name(slot));
        if (found != members.end()) slots_[slot] = &found->second;
      }
      return;
    }
    for (const auto& [key, value] : members) {
      const std::size_t slot = Keys.slotOf(key);
      if (slot < Keys.size() && !slots_[slot]) slots_[slot] = &value;
    }
  }

  const ordered_json* member(Key key) const { return slots_[key.slot]; }
  const ordered_json* present(Key key) const {
    const ordered_json* v = slots_[key.slot];
    return v && !v->is_null() ? v : nullptr;
  }
  bool has(Key key) const { return slots_[key.slot] != nullptr; }
  // The first present member of several keys (A ?? B ?? ...), else nullptr.
  const ordered_json* firstPresent(std::initializer_list<Key> keys) const {
    for (Key key : keys)
      if (const ordered_json* v = present(key)) return v;
    return nullptr;
  }

  // The reads of compaign_json_read.hpp, from the slots.
  OptText strictText(Key key) const { return strictTextValue(present(key), name(key)); }
  // The strict text of the first present of several keys (a wrong kind there throws); none
  // when none is present.
  OptText firstPresentStrictText(std::initializer_list<Key> keys) const {
    for (Key key : keys)
      if (present(key)) return strictText(key);
    return std::nullopt;
  }
  // `key`'s text when it is present, else `otherKey`'s.
  OptText textElse(Key key, Key otherKey) const { return firstPresentStrictText({key, otherKey}); }
  OptBool strictBool(Key key) const { return strictBoolValue(present(key), name(key)); }
  const ordered_json* strictObject(Key key) const { return strictObjectValue(present(key), name(key)); }
  const ordered_json::array_t* strictArray(Key key) const { return strictArrayValue(present(key), name(key)); }
  OptText textFormOf(Key key) const { return textForm(member(key)); }
  OptText firstPresentText(std::initializer_list<Key> keys) const { return textForm(firstPresent(keys)); }
  OptInt lenientIntOf(Key key) const { return lenientInt(member(key)); }
  bool isTrue(Key key) const { return model_json::isTrue(member(key)); }
  const ordered_json* objectOrNull(Key key) const {
    const ordered_json* v = member(key);
    return v && v->is_object() ? v : nullptr;
  }
  const ordered_json::array_t* nonEmptyList(Key key) const { return nonEmptyListValue(member(key)); }
  // Text form of the first key whose member is present with a non-empty text form.
  OptText firstNonEmptyText(std::initializer_list<Key> keys) const {
    for (Key key : keys) {
      const ordered_json* v = present(key);
      if (!v) continue;
      std::string t = lv::textForm(*v);
      if (!t.empty()) return t;
    }
    return std::nullopt;
  }

 private:
  static constexpr std::string_view name(Key key) { return Keys.name(key.slot); }

  std::array<const ordered_json*, Keys.size()> slots_{};
};

}  // namespace lv::model_json
