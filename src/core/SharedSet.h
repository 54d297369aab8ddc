#pragma once

#include <initializer_list>
#include <set>
#include <utility>

#include "core/SharedContainer.h"

namespace cardenor {

// A std::set shared by its copies until one of them changes. A set's
// elements are read-only, so iterating never copies.
template <typename T>
class SharedSet : public SharedContainer<std::set<T>> {
    using Base = SharedContainer<std::set<T>>;

public:
    using set_type = std::set<T>;
    using iterator = typename set_type::const_iterator;

    SharedSet() = default;
    SharedSet(set_type set) : Base(std::move(set)) {}
    SharedSet(std::initializer_list<T> values) : Base(set_type(values)) {}

    std::pair<iterator, bool> insert(const T& value) { return this->detach().insert(value); }
    std::pair<iterator, bool> insert(T&& value) { return this->detach().insert(std::move(value)); }
    template <typename Iterator>
    void insert(Iterator first, Iterator last)
    {
        if (first != last) this->detach().insert(first, last);
    }
};

}  // namespace cardenor
