#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace cardenor {

// The thirteen transfer syntaxes the workstation reads. Used like an enum
// (`TransferSyntax::explicitLE`, switch statements); the case order matters:
// every case after `bigEndian` is encapsulated.
class TransferSyntax {
public:
    enum Value : std::uint8_t {
        implicitLE,
        explicitLE,
        deflated,
        bigEndian,
        baseline,
        extended,
        lossless,
        losslessSV1,
        jpegLS,
        jpegLSNear,
        j2kLossless,
        j2k,
        rle,
    };
    static constexpr int count = 13;

    constexpr TransferSyntax(Value value) : value_(value) {}
    constexpr operator Value() const { return value_; }

    // Exact, case-sensitive match of the whole UID text.
    static std::optional<TransferSyntax> fromUID(std::string_view uid);

    // The standard UID of the syntax.
    std::string_view rawValue() const;

    constexpr bool isEncapsulated() const { return value_ > bigEndian; }

private:
    Value value_;
};

}  // namespace cardenor
