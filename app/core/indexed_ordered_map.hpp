// The object of an ordered_json: its members in the order they came, as nlohmann's ordered_map
// keeps them, and found by a hash index once an object holds many of them. ordered_map finds a
// key by a linear search, so reading or building an object of n keys took n²/2 comparisons: an
// outside object of a few hundred thousand keys held the player for minutes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>


namespace lv {

// Positions of an object's members by the hash of their keys (open addressing). It holds
// positions, not addresses, so the members' vector may grow and move freely.
class MemberIndex {
 public:
  static std::size_t hashOf(std::string_view key) { return std::hash<std::string_view>{}(key); }

  // The slot holding a member whose key equals `key` (same(position) tells), or none.
  template <class Same>
  std::optional<std::size_t> find(std::size_t hash, Same same) const {
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
      const std::uint32_t slot = slots_[at];
      if (slot == 0) return std::nullopt;
      if (same(slot - 1)) return slot - 1;
    }
  }
  void add(std::size_t hash, std::size_t position) {
    if ((covered_ + 1) * 2 > slots_.size()) grow();
    place(hash, position);
    ++covered_;
  }
  std::size_t covered() const { return covered_; }

  // After a rebuild the caller adds every member again.
  void reset(std::size_t members) {
    std::size_t size = 64;
    while (size < members * 2 + 2) size *= 2;
    slots_.assign(size, 0);
    hashes_.clear();
    hashes_.reserve(members);
    covered_ = 0;
  }

 private:
  void place(std::size_t hash, std::size_t position) {
    const std::size_t mask = slots_.size() - 1;
    std::size_t at = hash & mask;
    while (slots_[at] != 0) at = (at + 1) & mask;
    slots_[at] = static_cast<std::uint32_t>(position + 1);
    if (hashes_.size() <= position) hashes_.resize(position + 1);
    hashes_[position] = hash;
  }
  void grow() {
    std::vector<std::uint32_t> old(slots_.size() * 2, 0);
    slots_.swap(old);
    for (std::size_t position = 0; position < covered_; ++position) {
      const std::size_t mask = slots_.size() - 1;
      std::size_t at = hashes_[position] & mask;
      while (slots_[at] != 0) at = (at + 1) & mask;
      slots_[at] = static_cast<std::uint32_t>(position + 1);
    }
  }

  std::vector<std::uint32_t> slots_;  // position + 1; 0 is free
  std::vector<std::size_t> hashes_;   // each covered member's hash, to grow without hashing again
  std::size_t covered_ = 0;
};

template <class Key, class T, class IgnoredLess = std::less<Key>,
          class Allocator = std::allocator<std::pair<const Key, T>>>
struct IndexedOrderedMap : std::vector<std::pair<const Key, T>, Allocator> {
  using key_type = Key;
  using mapped_type = T;
  using Container = std::vector<std::pair<const Key, T>, Allocator>;
  using iterator = typename Container::iterator;
  using const_iterator = typename Container::const_iterator;
  using size_type = typename Container::size_type;
  using value_type = typename Container::value_type;
  using key_compare = std::equal_to<>;

  // Below this many members a linear search is quicker than hashing, and no index is kept.
  static constexpr std::size_t kIndexedFrom = 24;

  IndexedOrderedMap() noexcept(noexcept(Container())) : Container{} {}
  explicit IndexedOrderedMap(const Allocator& alloc) noexcept(noexcept(Container(alloc))) : Container{alloc} {}
  template <class It>
  IndexedOrderedMap(It first, It last, const Allocator& alloc = Allocator()) : Container{first, last, alloc} {
    indexAll();
  }
  IndexedOrderedMap(std::initializer_list<value_type> init, const Allocator& alloc = Allocator())
      : Container{init, alloc} {
    indexAll();
  }
  // A copy builds its own index; a move keeps it, as the positions stay.
  IndexedOrderedMap(const IndexedOrderedMap& other) : Container(other) { indexAll(); }
  IndexedOrderedMap(IndexedOrderedMap&&) noexcept = default;
  IndexedOrderedMap& operator=(const IndexedOrderedMap& other) {
    if (this != &other) {
      Container copy(other);  // members with const keys are made anew, never assigned
      Container::swap(copy);
      indexAll();
    }
    return *this;
  }
  IndexedOrderedMap& operator=(IndexedOrderedMap&&) noexcept = default;

  template <class KeyType>
  std::pair<iterator, bool> emplace(KeyType&& key, T&& value) {
    if (auto at = position(key)) return {this->begin() + static_cast<std::ptrdiff_t>(*at), false};
    roomForOneMore();
    Container::emplace_back(std::forward<KeyType>(key), std::forward<T>(value));
    indexLast();
    return {std::prev(this->end()), true};
  }

  template <class KeyType>
  T& operator[](KeyType&& key) {
    return emplace(std::forward<KeyType>(key), T{}).first->second;
  }
  template <class KeyType>
  const T& operator[](KeyType&& key) const {
    return at(std::forward<KeyType>(key));
  }

  template <class KeyType>
  T& at(KeyType&& key) {
    if (auto found = position(key)) return Container::operator[](*found).second;
    throw std::out_of_range("key not found");
  }
  template <class KeyType>
  const T& at(KeyType&& key) const {
    if (auto found = position(key)) return Container::operator[](*found).second;
    throw std::out_of_range("key not found");
  }

  template <class KeyType, std::enable_if_t<!std::is_same_v<std::decay_t<KeyType>, iterator> &&
                                                !std::is_same_v<std::decay_t<KeyType>, const_iterator>,
                                            int> = 0>
  size_type erase(KeyType&& key) {
    auto found = position(key);
    if (!found) return 0;
    erase(this->begin() + static_cast<std::ptrdiff_t>(*found));
    return 1;
  }
  iterator erase(iterator pos) { return erase(pos, std::next(pos)); }
  iterator erase(iterator first, iterator last) {
    if (first == last) return first;
    const auto removed = std::distance(first, last);
    const auto offset = std::distance(Container::begin(), first);
    // Keys are const and cannot be moved into place: each later member is made again where
    // the removed ones stood, as ordered_map does.
    for (auto it = first; std::next(it, removed) != Container::end(); ++it) {
      it->~value_type();
      new (&*it) value_type{std::move(*std::next(it, removed))};
    }
    Container::resize(this->size() - static_cast<size_type>(removed));
    indexAll();  // positions after the removed members moved
    return Container::begin() + offset;
  }

  void clear() noexcept {
    Container::clear();
    index_.reset();
  }

  template <class KeyType>
  size_type count(KeyType&& key) const {
    return position(key) ? 1 : 0;
  }
  template <class KeyType>
  bool contains(KeyType&& key) const {
    return position(key).has_value();
  }

  template <class KeyType>
  iterator find(KeyType&& key) {
    auto found = position(key);
    return found ? this->begin() + static_cast<std::ptrdiff_t>(*found) : this->end();
  }
  template <class KeyType>
  const_iterator find(KeyType&& key) const {
    auto found = position(key);
    return found ? this->begin() + static_cast<std::ptrdiff_t>(*found) : this->end();
  }

  std::pair<iterator, bool> insert(value_type&& value) { return emplace(value.first, std::move(value.second)); }
  std::pair<iterator, bool> insert(const value_type& value) {
    if (auto at = position(value.first)) return {this->begin() + static_cast<std::ptrdiff_t>(*at), false};
    roomForOneMore();
    Container::push_back(value);
    indexLast();
    return {std::prev(this->end()), true};
  }
  template <typename InputIt,
            typename = std::enable_if_t<std::is_convertible_v<
                typename std::iterator_traits<InputIt>::iterator_category, std::input_iterator_tag>>>
  void insert(InputIt first, InputIt last) {
    for (auto it = first; it != last; ++it) insert(*it);
  }

 private:
  // Look-ups only read, so that a value may be read from several threads at once; every change
  // keeps the index whole.
  template <class KeyType>
  std::optional<std::size_t> position(const KeyType& key) const {
    const std::string_view wanted(key);
    const std::size_t members = this->size();
    if (!index_ || index_->covered() != members) {
      for (std::size_t at = 0; at < members; ++at)
        if (std::string_view(Container::operator[](at).first) == wanted) return at;
      return std::nullopt;
    }
    return index_->find(MemberIndex::hashOf(wanted), [&](std::size_t at) {
      return std::string_view(Container::operator[](at).first) == wanted;
    });
  }

  // A full vector that grows by itself copies its members, since a member whose key is const may
  // throw while it moves, and a copy of a value copies everything inside it: parsing a message
  // copied each value once for every object it is nested in. Here the members go over to the
  // larger vector by hand, each key copied (a short text) and each value moved.
  void roomForOneMore() {
    if (this->size() < this->capacity()) return;
    Container larger(this->get_allocator());
    larger.reserve(this->capacity() ? this->capacity() * 2 : 1);
    for (auto& member : *this) larger.emplace_back(member.first, std::move(member.second));
    Container::swap(larger);
  }

  // A key that comes twice keeps the position of its first member, as a linear search finds it.
  void indexAll() {
    const std::size_t members = this->size();
    if (members < kIndexedFrom) {
      index_.reset();
      return;
    }
    if (!index_) index_ = std::make_unique<MemberIndex>();
    index_->reset(members);
    for (std::size_t at = 0; at < members; ++at)
      index_->add(MemberIndex::hashOf(std::string_view(Container::operator[](at).first)), at);
  }
  void indexLast() {
    const std::size_t members = this->size();
    if (index_ && index_->covered() + 1 == members)
      index_->add(MemberIndex::hashOf(std::string_view(Container::back().first)), members - 1);
    else if (members >= kIndexedFrom)
      indexAll();
  }

  std::unique_ptr<MemberIndex> index_;  // none below kIndexedFrom members
};

}  // namespace lv
