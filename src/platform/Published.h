#pragma once

#include <utility>

namespace cardenor {

// One published property of a model object (a `Workspace`, a `BatchPlan`):
// every write stores the value and then announces the change through the
// owner's `announceChange(this)`, also when the value is equal, so views
// redraw on every write. A property with an observer runs it after the
// announcement with the previous value. Reading is `property()`; a write is
// `set(value)` or an in-place `modify(change)`, both with one announcement
// and the same observer.
//
// Main thread only, like its owner. The initial value is stored without an
// announcement or observer.
template <typename Owner, typename T>
class Published {
public:
    using Observer = void (Owner::*)(const T& previous);

    Published(Owner* owner, T initial, Observer didSet = nullptr)
        : owner_(owner), value_(std::move(initial)), didSet_(didSet)
    {
    }
    Published(const Published&) = delete;
    Published& operator=(const Published&) = delete;

    const T& operator()() const { return value_; }
    const T& get() const { return value_; }

    void set(T value)
    {
        if (didSet_) {
            T previous = std::exchange(value_, std::move(value));
            owner_->announceChange(this);
            (owner_->*didSet_)(previous);
        } else {
            value_ = std::move(value);
            owner_->announceChange(this);
        }
    }

    // Changes the stored value in place, e.g. one entry of a map.
    template <typename Change>
    void modify(Change&& change)
    {
        if (didSet_) {
            T previous = value_;
            std::forward<Change>(change)(value_);
            owner_->announceChange(this);
            (owner_->*didSet_)(previous);
        } else {
            std::forward<Change>(change)(value_);
            owner_->announceChange(this);
        }
    }

private:
    Owner* owner_;
    T value_;
    Observer didSet_;
};

}  // namespace cardenor
