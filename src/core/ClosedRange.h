#pragma once

namespace cardenor {

// A closed range lowerBound ... upperBound; the holder keeps it ordered.
template <typename T>
struct ClosedRange {
    T lowerBound{};
    T upperBound{};
    friend constexpr bool operator==(const ClosedRange&, const ClosedRange&) = default;
};

}  // namespace cardenor
