/*
 * Reads the reply's first three fields as numbers into a SecondPvReading. Fewer than three fields,
 * or any of them failing IsPlainNumber, gives none. Later fields are ignored.
 */
#include "inverter/pi30/Replies.h"

#include "core/NumberText.h"
#include "inverter/pi30/Frame.h"
#include "inverter/pi30/MainValuesReply.h"

#include <algorithm>

namespace quorvane {

std::optional<SecondPvReading> DecodeSecondPv(std::string_view payload)
{
    const auto fields = SplitFields(payload);
    if (fields.size() < 3 || !std::all_of(fields.begin(), fields.begin() + 3, IsPlainNumber))
        return std::nullopt;
    return SecondPvReading{*ParseNumber(fields[0]), *ParseNumber(fields[1]), *ParseNumber(fields[2])};
}

} // namespace quorvane
