/*
 * Lets googletest show link statuses and results by name, with a result's byte count and any
 * nonzero line errors in hex.
 */
#pragma once

#include "inverter/LinkResult.h"

#include <ostream>

namespace quorvane {

// How a failed expectation shows a link's result.
inline void PrintTo(LinkStatus status, std::ostream* out)
{
    // Indexed by the enum's value, so this order must match LinkStatus.
    constexpr const char* names[] = {"Done", "Failed", "Lost", "LineErrors", "StatusUnknown", "NotOpen"};
    *out << names[static_cast<int>(status)];
}

inline void PrintTo(const LinkResult& result, std::ostream* out)
{
    PrintTo(result.status, out);
    *out << " (" << result.bytes << " bytes";
    if (result.lineErrors != 0)
        *out << ", line errors 0x" << std::hex << result.lineErrors << std::dec;
    *out << ")";
}

} // namespace quorvane
