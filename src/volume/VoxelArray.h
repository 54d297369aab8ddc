#pragma once

#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

namespace cardenor {

// An allocator that leaves a sample it sizes into existence unwritten
// (default-initialised) where std::allocator would zero it; a value given
// is still copied in.
template <class T>
struct DefaultInitAllocator : std::allocator<T> {
    using std::allocator<T>::allocator;
    template <class U>
    struct rebind {
        using other = DefaultInitAllocator<U>;
    };

    template <class U>
    void construct(U* p) noexcept(std::is_nothrow_default_constructible_v<U>)
    {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... Args>
    void construct(U* p, Args&&... args)
    {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};

// The samples of a volume. Unlike std::vector<float>, `VoxelArray(n)` and
// `resize(n)` leave the new samples unwritten: a volume's producer writes
// every sample anyway, and zeroing hundreds of megabytes first on one thread
// costs as much as decoding them. Give a value (`VoxelArray(n, 0.0f)`,
// `assign(n, 0.0f)`) wherever not every sample is written.
using VoxelArray = std::vector<float, DefaultInitAllocator<float>>;

}  // namespace cardenor
