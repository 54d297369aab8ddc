/*
 * Maps transfer syntax UIDs to enum values and back through one table, whose index is the numeric
 * enum value.
 */
#include "dicom/TransferSyntax.h"

#include <array>

namespace cardenor {

namespace {

// Must keep the order of the Value enum: index 2 is both the deflated case and its UID. A swapped
// pair would mislabel files in both directions.
constexpr std::array<std::string_view, TransferSyntax::count> uids = {
    "1.2.840.10008.1.2",      "1.2.840.10008.1.2.1",    "1.2.840.10008.1.2.1.99", "1.2.840.10008.1.2.2",
    "1.2.840.10008.1.2.4.50", "1.2.840.10008.1.2.4.51", "1.2.840.10008.1.2.4.57", "1.2.840.10008.1.2.4.70",
    "1.2.840.10008.1.2.4.80", "1.2.840.10008.1.2.4.81", "1.2.840.10008.1.2.4.90", "1.2.840.10008.1.2.4.91",
    "1.2.840.10008.1.2.5",
};

}  // namespace

std::optional<TransferSyntax> TransferSyntax::fromUID(std::string_view uid)
{
    for (std::size_t i = 0; i < uids.size(); ++i)
        if (uids[i] == uid) return TransferSyntax(Value(i));
    return std::nullopt;
}

std::string_view TransferSyntax::rawValue() const { return uids[value_]; }

}  // namespace cardenor
