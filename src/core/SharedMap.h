#pragma once

#include <initializer_list>
#include <map>
#include <utility>

#include "core/SharedContainer.h"

namespace cardenor {

// A std::map shared by its copies until one of them changes. Reading
// through a const object never copies; a non-const begin(), end(), find(),
// at() or [] gives this value a map of its own first, so that the
// iterators and references it hands out may be written through. As with
// any copy-on-write value, they stay valid until the value is copied.
template <typename Key, typename Value>
class SharedMap : public SharedContainer<std::map<Key, Value>> {
    using Base = SharedContainer<std::map<Key, Value>>;

public:
    using map_type = std::map<Key, Value>;
    using mapped_type = Value;
    using value_type = typename map_type::value_type;
    using iterator = typename map_type::iterator;
    using const_iterator = typename map_type::const_iterator;

    SharedMap() = default;
    SharedMap(map_type map) : Base(std::move(map)) {}
    SharedMap(std::initializer_list<value_type> values) : Base(map_type(values)) {}

    using Base::begin;
    using Base::end;
    using Base::find;
    using Base::erase;
    const Value& at(const Key& key) const { return this->values().at(key); }

    iterator begin() { return this->detach().begin(); }
    iterator end() { return this->detach().end(); }
    iterator find(const Key& key) { return this->detach().find(key); }
    Value& at(const Key& key) { return this->detach().at(key); }
    Value& operator[](const Key& key) { return this->detach()[key]; }
    template <typename... Args>
    std::pair<iterator, bool> emplace(Args&&... args) { return this->detach().emplace(std::forward<Args>(args)...); }
    template <typename... Args>
    std::pair<iterator, bool> try_emplace(const Key& key, Args&&... args)
    {
        return this->detach().try_emplace(key, std::forward<Args>(args)...);
    }
    template <typename V>
    std::pair<iterator, bool> insert_or_assign(const Key& key, V&& value)
    {
        return this->detach().insert_or_assign(key, std::forward<V>(value));
    }
    // With a hint from this value: building a map in key order costs no search.
    template <typename V>
    iterator insert_or_assign(const_iterator hint, const Key& key, V&& value)
    {
        return this->detach().insert_or_assign(hint, key, std::forward<V>(value));
    }
    std::pair<iterator, bool> insert(const value_type& value) { return this->detach().insert(value); }
    // `position` must come from a non-const access to this value.
    iterator erase(iterator position) { return this->detach().erase(position); }
};

}  // namespace cardenor
