#pragma once

#include <initializer_list>
#include <memory>
#include <set>
#include <utility>

namespace cardenor {

// A std::set held by an implicitly shared, copy-on-write pointer: copies
// share one set, and the first change through a copy gives that copy a set
// of its own. A set's elements are read-only, so iterating never copies.
template <typename T>
class SharedSet {
public:
    using set_type = std::set<T>;
    using key_type = T;
    using value_type = T;
    using size_type = typename set_type::size_type;
    using iterator = typename set_type::const_iterator;
    using const_iterator = typename set_type::const_iterator;

    SharedSet() = default;
    SharedSet(set_type set) : d_(std::make_shared<set_type>(std::move(set))) {}
    SharedSet(std::initializer_list<T> values) : SharedSet(set_type(values)) {}

    // Reading.
    const set_type& values() const { return d_ ? *d_ : emptySet(); }
    const_iterator begin() const { return values().begin(); }
    const_iterator end() const { return values().end(); }
    const_iterator cbegin() const { return values().begin(); }
    const_iterator cend() const { return values().end(); }
    size_type size() const { return d_ ? d_->size() : 0; }
    bool empty() const { return !d_ || d_->empty(); }
    size_type count(const T& value) const { return values().count(value); }
    bool contains(const T& value) const { return values().contains(value); }
    const_iterator find(const T& value) const { return values().find(value); }
    // Whether the two share one set (a copy not changed since).
    bool sharesWith(const SharedSet& other) const { return d_ && d_ == other.d_; }

    // Changing: each gives this value a set of its own first.
    set_type& detach()
    {
        if (!d_) d_ = std::make_shared<set_type>();
        else if (d_.use_count() > 1) d_ = std::make_shared<set_type>(*d_);
        return *d_;
    }
    std::pair<const_iterator, bool> insert(const T& value) { return detach().insert(value); }
    std::pair<const_iterator, bool> insert(T&& value) { return detach().insert(std::move(value)); }
    template <typename Iterator>
    void insert(Iterator first, Iterator last)
    {
        if (first != last) detach().insert(first, last);
    }
    size_type erase(const T& value) { return d_ ? detach().erase(value) : 0; }
    void clear() { d_.reset(); }

    friend bool operator==(const SharedSet& a, const SharedSet& b)
    {
        return a.d_ == b.d_ || a.values() == b.values();
    }

private:
    static const set_type& emptySet()
    {
        static const set_type empty;
        return empty;
    }

    std::shared_ptr<set_type> d_;  // null while empty
};

}  // namespace cardenor
