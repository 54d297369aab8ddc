#pragma once

#include <functional>
#include <utility>

namespace cardenor {

// A value that a view reads and writes where its owner keeps it (a pane's
// colour table in the workspace, say): the view holds no copy.
template <typename T>
struct Binding {
    std::function<T()> get;
    std::function<void(const T&)> set;

    T operator()() const { return get(); }
};

}  // namespace cardenor
