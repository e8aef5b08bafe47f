#pragma once

// The object type of kit::Json: the members in insertion order in one dense array and, beside it,
// an open-addressing table of their positions (the shape of Python's dict). A look-up by key takes
// constant time on average however many members a store's map by id holds; iteration runs in
// insertion order; erasing keeps the order of the rest. The interface is the one
// nlohmann::basic_json asks of an object type, that of nlohmann::ordered_map.
//
// Small objects (the fields of one record) keep no table: a scan of a few keys is as quick as a
// hash and costs no memory.

#include <algorithm>
#include <bit>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <new>
#include <stdexcept>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace kd::kit {

namespace detail {
class JsonTreeBuilder;
}

// The map has a namespace of its own: kit::Json names it as a template argument, which makes its
// namespace one that argument-dependent look-up searches for every call with a Json argument, and
// none of the kit's functions should join such calls unasked.
namespace json_object {

template <class Key, class T, class IgnoredLess = std::less<Key>,
          class Allocator = std::allocator<std::pair<const Key, T>>>
class IndexedOrderedMap {
  static_assert(std::is_convertible_v<const Key&, std::string_view>, "keys are looked up as text");

 public:
  using key_type = Key;
  using mapped_type = T;
  using value_type = std::pair<const Key, T>;
  using size_type = std::size_t;
  using difference_type = std::ptrdiff_t;
  using allocator_type = Allocator;
  using reference = value_type&;
  using const_reference = const value_type&;
  using pointer = value_type*;
  using const_pointer = const value_type*;
  using iterator = value_type*;
  using const_iterator = const value_type*;
  // Transparent, as nlohmann::ordered_map's: basic_json then passes string_views and literals
  // through without building a key.
  using key_compare = std::equal_to<>;

 private:
  // A key type other than key_type that is looked up as text (string_view, const char*, ...).
  template <class KeyType>
  static constexpr bool kOtherKey =
      !std::is_same_v<std::remove_cvref_t<KeyType>, Key> &&
      std::is_convertible_v<const std::remove_cvref_t<KeyType>&, std::string_view>;

 public:
  IndexedOrderedMap() noexcept = default;
  explicit IndexedOrderedMap(const Allocator& /*alloc*/) noexcept {}
  template <class It>
  IndexedOrderedMap(It first, It last, const Allocator& /*alloc*/ = Allocator()) {
    insert(first, last);
  }
  IndexedOrderedMap(std::initializer_list<value_type> init,
                    const Allocator& /*alloc*/ = Allocator()) {
    insert(init.begin(), init.end());
  }

  IndexedOrderedMap(const IndexedOrderedMap& other) {
    if (other.size_ == 0) {
      return;
    }
    IndexedOrderedMap copy;
    copy.reallocate_empty(other.size_);
    for (const value_type& member : other) {
      ::new (static_cast<void*>(copy.data_ + copy.size_)) value_type(member);
      ++copy.size_;
    }
    if (other.slots_ != nullptr) {
      copy.slots_ = allocate_slots(other.slot_count());
      copy.slot_mask_ = other.slot_mask_;
      std::memcpy(copy.slots_, other.slots_, other.slot_count() * sizeof(Slot));
    }
    swap(copy);
  }
  IndexedOrderedMap(IndexedOrderedMap&& other) noexcept { swap(other); }
  IndexedOrderedMap& operator=(const IndexedOrderedMap& other) {
    if (this != &other) {
      IndexedOrderedMap copy(other);
      swap(copy);
    }
    return *this;
  }
  IndexedOrderedMap& operator=(IndexedOrderedMap&& other) noexcept {
    if (this != &other) {
      IndexedOrderedMap gone(std::move(other));
      swap(gone);
    }
    return *this;
  }
  ~IndexedOrderedMap() {
    destroy_members(0, size_);
    deallocate_members(data_, capacity_);
    deallocate_slots(slots_, slot_count());
  }

  void swap(IndexedOrderedMap& other) noexcept {
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
    std::swap(capacity_, other.capacity_);
    std::swap(slots_, other.slots_);
    std::swap(slot_mask_, other.slot_mask_);
  }
  friend void swap(IndexedOrderedMap& a, IndexedOrderedMap& b) noexcept { a.swap(b); }

  // --- capacity ------------------------------------------------------------------------------

  bool empty() const noexcept { return size_ == 0; }
  size_type size() const noexcept { return size_; }
  size_type max_size() const noexcept { return kMaxMembers; }
  size_type capacity() const noexcept { return capacity_; }

  // Room for `count` members without moving any, and a table sized for them.
  void reserve(size_type count) {
    if (count > kMaxMembers) {
      throw std::length_error("IndexedOrderedMap: too many members");
    }
    if (count > kLinearLimit && (slots_ == nullptr || count * 2 > slot_count())) {
      rebuild_index(slots_for(count));
    }
    if (count > capacity_) {
      relocate(count);
    }
  }

  void clear() noexcept {
    destroy_members(0, size_);
    size_ = 0;
    if (slots_ != nullptr) {
      std::memset(slots_, 0, slot_count() * sizeof(Slot));
    }
  }

  // --- iteration (insertion order) -----------------------------------------------------------

  iterator begin() noexcept { return data_; }
  iterator end() noexcept { return data_ + size_; }
  const_iterator begin() const noexcept { return data_; }
  const_iterator end() const noexcept { return data_ + size_; }
  const_iterator cbegin() const noexcept { return data_; }
  const_iterator cend() const noexcept { return data_ + size_; }

  // --- look-up -------------------------------------------------------------------------------

  iterator find(const key_type& key) { return data_ + position_of(key); }
  const_iterator find(const key_type& key) const { return data_ + position_of(key); }
  template <class KeyType, std::enable_if_t<kOtherKey<KeyType>, int> = 0>
  iterator find(KeyType&& key) {
    return data_ + position_of(key);
  }
  template <class KeyType, std::enable_if_t<kOtherKey<KeyType>, int> = 0>
  const_iterator find(KeyType&& key) const {
    return data_ + position_of(key);
  }

  size_type count(const key_type& key) const { return position_of(key) != size_ ? 1 : 0; }
  template <class KeyType, std::enable_if_t<kOtherKey<KeyType>, int> = 0>
  size_type count(KeyType&& key) const {
    return position_of(key) != size_ ? 1 : 0;
  }
  bool contains(std::string_view key) const { return position_of(key) != size_; }

  T& at(const key_type& key) { return member_at(position_of(key)); }
  const T& at(const key_type& key) const { return member_at(position_of(key)); }
  template <class KeyType, std::enable_if_t<kOtherKey<KeyType>, int> = 0>
  T& at(KeyType&& key) {
    return member_at(position_of(key));
  }
  template <class KeyType, std::enable_if_t<kOtherKey<KeyType>, int> = 0>
  const T& at(KeyType&& key) const {
    return member_at(position_of(key));
  }

  T& operator[](const key_type& key) { return emplace(key, T{}).first->second; }
  T& operator[](key_type&& key) { return emplace(std::move(key), T{}).first->second; }
  template <class KeyType, std::enable_if_t<kOtherKey<KeyType>, int> = 0>
  T& operator[](KeyType&& key) {
    return emplace(std::forward<KeyType>(key), T{}).first->second;
  }
  const T& operator[](const key_type& key) const { return at(key); }
  template <class KeyType, std::enable_if_t<kOtherKey<KeyType>, int> = 0>
  const T& operator[](KeyType&& key) const {
    return at(key);
  }

  // --- insertion (a new key goes to the end; an existing one keeps its place) -----------------

  std::pair<iterator, bool> emplace(const key_type& key, T&& value) {
    return emplace_new(std::string_view(key), key, std::move(value));
  }
  std::pair<iterator, bool> emplace(key_type&& key, T&& value) {
    const std::string_view text(key);
    return emplace_new(text, std::move(key), std::move(value));
  }
  template <class KeyType, std::enable_if_t<kOtherKey<KeyType>, int> = 0>
  std::pair<iterator, bool> emplace(KeyType&& key, T&& value) {
    const std::string_view text(key);
    return emplace_new(text, key_type(std::forward<KeyType>(key)), std::move(value));
  }

  std::pair<iterator, bool> insert(value_type&& member) {
    return emplace_new(std::string_view(member.first), member.first, std::move(member.second));
  }
  std::pair<iterator, bool> insert(const value_type& member) {
    return emplace_new(std::string_view(member.first), member);
  }
  template <class InputIt,
            std::enable_if_t<
                std::is_convertible_v<typename std::iterator_traits<InputIt>::iterator_category,
                                      std::input_iterator_tag>,
                int> = 0>
  void insert(InputIt first, InputIt last) {
    if constexpr (std::is_convertible_v<typename std::iterator_traits<InputIt>::iterator_category,
                                        std::forward_iterator_tag>) {
      reserve(size_ + static_cast<size_type>(std::distance(first, last)));
    }
    for (; first != last; ++first) {
      const auto& member = *first;
      emplace_new(std::string_view(member.first), member);
    }
  }

  // The value of `key` replaced, or `key` added at the end.
  std::pair<iterator, bool> insert_or_assign(key_type&& key, T&& value) {
    const std::size_t hash = hash_of(key);
    const size_type found = position_of(key, hash);
    if (found != size_) {
      data_[found].second = std::move(value);
      return {data_ + found, false};
    }
    return {append(hash, std::move(key), std::move(value)), true};
  }

  // --- erasure (the rest keep their order) ---------------------------------------------------

  size_type erase(const key_type& key) { return erase_key(key); }
  template <class KeyType, std::enable_if_t<kOtherKey<KeyType>, int> = 0>
  size_type erase(KeyType&& key) {
    return erase_key(key);
  }
  iterator erase(const_iterator pos) { return erase(pos, pos + 1); }
  iterator erase(iterator pos) { return erase(const_iterator(pos), const_iterator(pos + 1)); }
  iterator erase(const_iterator first, const_iterator last) {
    const auto from = static_cast<size_type>(first - data_);
    const auto count = static_cast<size_type>(last - first);
    if (count > 0) {
      remove(from, count);
    }
    return data_ + from;
  }
  iterator erase(iterator first, iterator last) {
    return erase(const_iterator(first), const_iterator(last));
  }

  // --- comparison (in order, as nlohmann::ordered_map compares) ------------------------------

  friend bool operator==(const IndexedOrderedMap& a, const IndexedOrderedMap& b) {
    return a.size_ == b.size_ && std::equal(a.begin(), a.end(), b.begin());
  }
  friend auto operator<=>(const IndexedOrderedMap& a, const IndexedOrderedMap& b) {
    return std::lexicographical_compare_three_way(
        a.begin(), a.end(), b.begin(), b.end(), [](const value_type& x, const value_type& y) {
          using Order = std::common_comparison_category_t<decltype(x.first <=> y.first),
                                                          decltype(x.second <=> y.second)>;
          if (const auto keys = x.first <=> y.first; keys != 0) {
            return static_cast<Order>(keys);
          }
          return static_cast<Order>(x.second <=> y.second);
        });
  }

 private:
  friend class ::kd::kit::detail::JsonTreeBuilder;

  // One entry of the table: the member's position plus one (0 marks a free entry) and the low
  // bits of its key's hash, which also give the entry's home.
  struct Slot {
    std::uint32_t position;
    std::uint32_t hash;
  };

  static constexpr size_type kLinearLimit = 16;
  static constexpr size_type kMaxMembers = 0x7FFFFFFF;
  static constexpr size_type kNotFound = static_cast<size_type>(-1);

  using MemberAlloc = typename std::allocator_traits<Allocator>::template rebind_alloc<value_type>;
  using SlotAlloc = typename std::allocator_traits<Allocator>::template rebind_alloc<Slot>;

  static std::size_t hash_of(std::string_view key) noexcept {
    return std::hash<std::string_view>{}(key);
  }
  // At most half the table in use keeps the probe sequences short.
  static size_type slots_for(size_type count) {
    return std::bit_ceil(std::max<size_type>(count * 2, 32));
  }

  size_type slot_count() const noexcept {
    return slots_ == nullptr ? 0 : slot_mask_ + size_type{1};
  }

  size_type position_of(std::string_view key) const noexcept {
    if (slots_ == nullptr) {
      for (size_type i = 0; i < size_; ++i) {
        if (std::string_view(data_[i].first) == key) {
          return i;
        }
      }
      return size_;
    }
    return position_of(key, hash_of(key));
  }
  size_type position_of(std::string_view key, std::size_t hash) const noexcept {
    if (slots_ == nullptr) {
      return position_of(key);
    }
    const auto fragment = static_cast<std::uint32_t>(hash);
    for (size_type s = fragment & slot_mask_;; s = (s + 1) & slot_mask_) {
      const Slot& slot = slots_[s];
      if (slot.position == 0) {
        return size_;
      }
      if (slot.hash == fragment && std::string_view(data_[slot.position - 1].first) == key) {
        return slot.position - 1;
      }
    }
  }

  T& member_at(size_type position) const {
    if (position == size_) {
      throw std::out_of_range("key not found");
    }
    return data_[position].second;
  }

  // Whether a member added now is entered in a table (kept already, or started by it).
  bool indexes(size_type count) const noexcept { return slots_ != nullptr || count > kLinearLimit; }

  // Adds the member built from `args` unless `key` is there already.
  template <class... Args>
  std::pair<iterator, bool> emplace_new(std::string_view key, Args&&... args) {
    const std::size_t hash = indexes(size_ + 1) ? hash_of(key) : 0;
    const size_type found = position_of(key, hash);
    if (found != size_) {
      return {data_ + found, false};
    }
    return {append(hash, std::forward<Args>(args)...), true};
  }

  // Appends a member whose key is surely new, for the parser, which has checked that already.
  iterator append_new(key_type&& key, T&& value) {
    const std::size_t hash = indexes(size_ + 1) ? hash_of(key) : 0;
    return append(hash, std::move(key), std::move(value));
  }

  // Appends a member whose key is known to be new; `hash` is its key's hash where indexes() holds.
  template <class... Args>
  iterator append(std::size_t hash, Args&&... args) {
    if (size_ == kMaxMembers) {
      throw std::length_error("IndexedOrderedMap: too many members");
    }
    const size_type needed = size_ + size_type{1};
    if (needed > kLinearLimit && (slots_ == nullptr || needed * 2 > slot_count())) {
      rebuild_index(slots_for(needed));
    }
    if (size_ == capacity_) {
      relocate(std::max<size_type>(std::min<size_type>(size_type{capacity_} * 2, kMaxMembers), 4),
               std::forward<Args>(args)...);
    } else {
      ::new (static_cast<void*>(data_ + size_)) value_type(std::forward<Args>(args)...);
    }
    ++size_;
    if (slots_ != nullptr) {
      place(size_ - size_type{1}, static_cast<std::uint32_t>(hash));
    }
    return data_ + (size_ - 1);
  }

  // Puts the member at `position` into the table (which has a free entry).
  void place(size_type position, std::uint32_t fragment) noexcept {
    size_type s = fragment & slot_mask_;
    while (slots_[s].position != 0) {
      s = (s + 1) & slot_mask_;
    }
    slots_[s] = Slot{static_cast<std::uint32_t>(position + 1), fragment};
  }

  // A fresh table of `count` entries holding every member.
  void rebuild_index(size_type count) {
    Slot* fresh = allocate_slots(count);
    deallocate_slots(slots_, slot_count());
    slots_ = fresh;
    slot_mask_ = count - 1;
    for (size_type i = 0; i < size_; ++i) {
      place(i, static_cast<std::uint32_t>(hash_of(data_[i].first)));
    }
  }

  // Takes the member at `position` out of the table, closing the gap behind it so that no probe
  // sequence breaks (linear probing's deletion without tombstones).
  void unplace(size_type position) noexcept {
    const auto fragment = static_cast<std::uint32_t>(hash_of(data_[position].first));
    size_type hole = fragment & slot_mask_;
    while (slots_[hole].position != position + 1) {
      hole = (hole + 1) & slot_mask_;
    }
    for (size_type next = (hole + 1) & slot_mask_;; next = (next + 1) & slot_mask_) {
      if (slots_[next].position == 0) {
        break;
      }
      const size_type home = slots_[next].hash & slot_mask_;
      // The entry may move back into the hole unless its home lies cyclically in (hole, next].
      const bool stays =
          hole <= next ? (hole < home && home <= next) : (hole < home || home <= next);
      if (!stays) {
        slots_[hole] = slots_[next];
        hole = next;
      }
    }
    slots_[hole] = Slot{0, 0};
  }

  size_type erase_key(std::string_view key) {
    const size_type found = position_of(key);
    if (found == size_) {
      return 0;
    }
    remove(found, 1);
    return 1;
  }

  // Removes `count` members from `from` on; those behind them move forward.
  void remove(size_type from, size_type count) {
    const size_type tail_begin = from + count;
    // The only step that can fail comes first: the keys of the members that move are copied
    // (a key is const inside its member), so a failure leaves the map as it was.
    std::vector<Key> keys;
    keys.reserve(size_ - tail_begin);
    for (size_type i = tail_begin; i < size_; ++i) {
      keys.push_back(data_[i].first);
    }
    if (slots_ != nullptr) {
      if (count == 1) {
        unplace(from);
        for (size_type s = 0; s < slot_count(); ++s) {
          if (slots_[s].position > tail_begin) {
            --slots_[s].position;
          }
        }
      } else {
        std::memset(slots_, 0, slot_count() * sizeof(Slot));
      }
    }
    destroy_members(from, tail_begin);
    for (size_type i = 0; i < keys.size(); ++i) {
      value_type& source = data_[tail_begin + i];
      ::new (static_cast<void*>(data_ + from + i))
          value_type(std::move(keys[i]), std::move(source.second));
      source.~value_type();
    }
    size_ -= count;
    if (slots_ != nullptr && count != 1) {
      for (size_type i = 0; i < size_; ++i) {
        place(i, static_cast<std::uint32_t>(hash_of(data_[i].first)));
      }
    }
  }

  // Moves the members into storage for `count`, and builds a new last member there from `args`
  // (first, as they may refer to a member). Positions stay, so the table does too.
  template <class... Args>
  void relocate(size_type count, Args&&... args) {
    value_type* fresh = MemberAlloc().allocate(count);
    constexpr bool kAdds = sizeof...(Args) > 0;
    size_type moved = 0;
    try {
      if constexpr (kAdds) {
        ::new (static_cast<void*>(fresh + size_)) value_type(std::forward<Args>(args)...);
      }
      try {
        for (; moved < size_; ++moved) {
          // The key is copied (it is const), the value moved: a deep value is never copied.
          ::new (static_cast<void*>(fresh + moved))
              value_type(data_[moved].first, std::move(data_[moved].second));
        }
      } catch (...) {
        while (moved > 0) {
          --moved;
          data_[moved].second = std::move(fresh[moved].second);
          fresh[moved].~value_type();
        }
        if constexpr (kAdds) {
          fresh[size_].~value_type();
        }
        throw;
      }
    } catch (...) {
      MemberAlloc().deallocate(fresh, count);
      throw;
    }
    destroy_members(0, size_);
    deallocate_members(data_, capacity_);
    data_ = fresh;
    capacity_ = static_cast<std::uint32_t>(count);
  }

  // Storage for `count` members in a map that has none yet.
  void reallocate_empty(size_type count) {
    data_ = MemberAlloc().allocate(count);
    capacity_ = static_cast<std::uint32_t>(count);
  }

  void destroy_members(size_type from, size_type to) noexcept {
    for (size_type i = from; i < to; ++i) {
      data_[i].~value_type();
    }
  }
  static void deallocate_members(value_type* data, size_type count) noexcept {
    if (data != nullptr) {
      MemberAlloc().deallocate(data, count);
    }
  }
  static Slot* allocate_slots(size_type count) {
    Slot* slots = SlotAlloc().allocate(count);
    std::memset(slots, 0, count * sizeof(Slot));
    return slots;
  }
  static void deallocate_slots(Slot* slots, size_type count) noexcept {
    if (slots != nullptr) {
      SlotAlloc().deallocate(slots, count);
    }
  }

  value_type* data_ = nullptr;
  std::uint32_t size_ = 0;
  std::uint32_t capacity_ = 0;
  Slot* slots_ = nullptr;
  size_type slot_mask_ = 0;
};

}  // namespace json_object

using json_object::IndexedOrderedMap;

}  // namespace kd::kit
