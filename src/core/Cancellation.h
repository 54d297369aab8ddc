#pragma once

#include <atomic>
#include <exception>
#include <memory>

namespace cardenor {

// Thrown by work that stops because its token was cancelled. It is not a
// failure to show: callers that catch it drop the result silently.
class CancellationError : public std::exception {
public:
    const char* what() const noexcept override { return "Cancelled"; }
};

// A cancellation flag shared by every copy of the token: the owner of a
// task cancels it, the task checks it at its own cancellation points.
class CancellationToken {
public:
    CancellationToken() : state_(std::make_shared<std::atomic<bool>>(false)) {}

    void cancel() const { state_->store(true, std::memory_order_relaxed); }
    bool isCancelled() const { return state_->load(std::memory_order_relaxed); }
    void throwIfCancelled() const
    {
        if (isCancelled()) throw CancellationError();
    }

    // Copies of one token are equal: whether a table still holds this task.
    friend bool operator==(const CancellationToken& a, const CancellationToken& b) { return a.state_ == b.state_; }

private:
    std::shared_ptr<std::atomic<bool>> state_;
};

}  // namespace cardenor
