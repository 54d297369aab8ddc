#pragma once

#include <memory>
#include <utility>

namespace cardenor {

// A standard associative container held by an implicitly shared,
// copy-on-write pointer: copies share one container, and the first change
// through a copy gives that copy a container of its own. This is the part
// that reads; SharedMap and SharedSet add the changes.
template <typename Container>
class SharedContainer {
public:
    using key_type = typename Container::key_type;
    using value_type = typename Container::value_type;
    using size_type = typename Container::size_type;
    using const_iterator = typename Container::const_iterator;

    SharedContainer() = default;
    SharedContainer(Container values) : d_(std::make_shared<Container>(std::move(values))) {}

    const Container& values() const { return d_ ? *d_ : emptyContainer(); }
    const_iterator begin() const { return values().begin(); }
    const_iterator end() const { return values().end(); }
    const_iterator cbegin() const { return values().begin(); }
    const_iterator cend() const { return values().end(); }
    size_type size() const { return d_ ? d_->size() : 0; }
    bool empty() const { return !d_ || d_->empty(); }
    size_type count(const key_type& key) const { return values().count(key); }
    bool contains(const key_type& key) const { return values().contains(key); }
    const_iterator find(const key_type& key) const { return values().find(key); }
    // Whether the two share one container (a copy not changed since).
    bool sharesWith(const SharedContainer& other) const { return d_ && d_ == other.d_; }

    // The container, this value's own from now on.
    Container& detach()
    {
        if (!d_) d_ = std::make_shared<Container>();
        else if (d_.use_count() > 1) d_ = std::make_shared<Container>(*d_);
        return *d_;
    }
    size_type erase(const key_type& key) { return d_ ? detach().erase(key) : 0; }
    void clear() { d_.reset(); }

    friend bool operator==(const SharedContainer& a, const SharedContainer& b)
    {
        return a.d_ == b.d_ || a.values() == b.values();
    }

private:
    static const Container& emptyContainer()
    {
        static const Container empty;
        return empty;
    }

    std::shared_ptr<Container> d_;  // null while empty
};

}  // namespace cardenor
