#pragma once

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <thread>

namespace cardenor::test {

// Runs `call` on a thread of its own; false when it has not returned within
// `seconds`. The thread is then left behind with whatever it holds (a call
// that waits for itself never returns), so the test can fail instead of
// hanging.
inline bool returnsWithin(std::function<void()> call, int seconds)
{
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> returned = done->get_future();
    std::thread([call = std::move(call), done] {
        call();
        done->set_value();
    }).detach();
    return returned.wait_for(std::chrono::seconds(seconds)) == std::future_status::ready;
}

}  // namespace cardenor::test
