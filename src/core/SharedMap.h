#pragma once

#include <initializer_list>
#include <map>
#include <memory>
#include <utility>

namespace cardenor {

// A std::map held by an implicitly shared, copy-on-write pointer: copies
// share one map, and the first change through a copy gives that copy a map
// of its own. Reading through a const object never copies; a non-const
// begin(), end(), find(), at() or [] copies a shared map first, so that the
// iterators and references it hands out may be written through. As with
// any copy-on-write value, they stay valid until the value is copied.
template <typename Key, typename Value>
class SharedMap {
public:
    using map_type = std::map<Key, Value>;
    using key_type = Key;
    using mapped_type = Value;
    using value_type = typename map_type::value_type;
    using size_type = typename map_type::size_type;
    using iterator = typename map_type::iterator;
    using const_iterator = typename map_type::const_iterator;

    SharedMap() = default;
    SharedMap(map_type map) : d_(std::make_shared<map_type>(std::move(map))) {}
    SharedMap(std::initializer_list<value_type> values) : SharedMap(map_type(values)) {}

    // Reading.
    const map_type& values() const { return d_ ? *d_ : emptyMap(); }
    const_iterator begin() const { return values().begin(); }
    const_iterator end() const { return values().end(); }
    const_iterator cbegin() const { return values().begin(); }
    const_iterator cend() const { return values().end(); }
    size_type size() const { return d_ ? d_->size() : 0; }
    bool empty() const { return !d_ || d_->empty(); }
    size_type count(const Key& key) const { return values().count(key); }
    bool contains(const Key& key) const { return values().contains(key); }
    const_iterator find(const Key& key) const { return values().find(key); }
    const Value& at(const Key& key) const { return values().at(key); }
    // Whether the two share one map (a copy not changed since).
    bool sharesWith(const SharedMap& other) const { return d_ && d_ == other.d_; }

    // Changing: each gives this value a map of its own first.
    map_type& detach()
    {
        if (!d_) d_ = std::make_shared<map_type>();
        else if (d_.use_count() > 1) d_ = std::make_shared<map_type>(*d_);
        return *d_;
    }
    iterator begin() { return detach().begin(); }
    iterator end() { return detach().end(); }
    iterator find(const Key& key) { return detach().find(key); }
    Value& at(const Key& key) { return detach().at(key); }
    Value& operator[](const Key& key) { return detach()[key]; }
    template <typename... Args>
    std::pair<iterator, bool> emplace(Args&&... args) { return detach().emplace(std::forward<Args>(args)...); }
    template <typename... Args>
    std::pair<iterator, bool> try_emplace(const Key& key, Args&&... args)
    {
        return detach().try_emplace(key, std::forward<Args>(args)...);
    }
    template <typename V>
    std::pair<iterator, bool> insert_or_assign(const Key& key, V&& value)
    {
        return detach().insert_or_assign(key, std::forward<V>(value));
    }
    // With a hint: building a map in key order costs no search.
    template <typename V>
    iterator insert_or_assign(const_iterator hint, const Key& key, V&& value)
    {
        return detach().insert_or_assign(hint, key, std::forward<V>(value));
    }
    std::pair<iterator, bool> insert(const value_type& value) { return detach().insert(value); }
    size_type erase(const Key& key) { return d_ ? detach().erase(key) : 0; }
    // `position` must come from a non-const access to this value.
    iterator erase(iterator position) { return detach().erase(position); }
    void clear() { d_.reset(); }

    friend bool operator==(const SharedMap& a, const SharedMap& b)
    {
        return a.d_ == b.d_ || a.values() == b.values();
    }

private:
    static const map_type& emptyMap()
    {
        static const map_type empty;
        return empty;
    }

    std::shared_ptr<map_type> d_;  // null while empty
};

}  // namespace cardenor
