/*
 * Keeps the three priority flags so that a new request clears the others, and tracks which
 * commands still await service. RequestPriority clears every other flag with an atomic exchange,
 * remembering the one dropped, before setting its own. TakePriorityRequest clears all three and
 * returns the one it found. m_commandAwaited is indexed by indexOf, whose order (SBU, solar first,
 * utility first) differs from kPriorities.
 */
#include "inverter/OutputRequests.h"

#include "core/EventMemo.h"

#include <string>

namespace quorvane {

namespace {

// If more than one flag were set, TakePriorityRequest returns the last in this order.
constexpr OutputPriority kPriorities[] = {OutputPriority::SBU, OutputPriority::UtilityFirst, OutputPriority::SolarFirst};

} // namespace

const char* SourcePriorityName(OutputPriority priority)
{
    switch (priority) {
    case OutputPriority::UtilityFirst:
        return "Utility source priority";
    case OutputPriority::SolarFirst:
        return "Solar source priority";
    case OutputPriority::SBU:
        break;
    }
    return "SBU source priority";
}

std::atomic<bool>& OutputRequests::flagOf(OutputPriority priority)
{
    switch (priority) {
    case OutputPriority::UtilityFirst:
        return SetUtiRequest;
    case OutputPriority::SolarFirst:
        return SetSolRequest;
    case OutputPriority::SBU:
        break;
    }
    return SetSbuRequest;
}

std::size_t OutputRequests::indexOf(OutputPriority priority)
{
    switch (priority) {
    case OutputPriority::SolarFirst:
        return 1;
    case OutputPriority::UtilityFirst:
        return 2;
    case OutputPriority::SBU:
        break;
    }
    return 0;
}

// Example: solar first is waiting and utility first is commanded. SOL's flag and awaited entry 1
// are cleared, SolarFirst is returned, and UTI's flag and entry 2 are set. Asking again for the
// waiting priority drops nothing.
std::optional<OutputPriority> OutputRequests::RequestPriority(OutputPriority priority, bool commanded)
{
    std::optional<OutputPriority> dropped;
    for (const OutputPriority other : kPriorities) {
        if (other != priority && flagOf(other).exchange(false)) {
            dropped = other;
            m_commandAwaited[indexOf(other)] = false;
        }
    }
    flagOf(priority) = true;
    if (commanded)
        m_commandAwaited[indexOf(priority)] = true;
    return dropped;
}

bool OutputRequests::PriorityRequested() const
{
    return SetSbuRequest || SetUtiRequest || SetSolRequest;
}

std::optional<OutputPriority> OutputRequests::TakePriorityRequest()
{
    std::optional<OutputPriority> taken;
    for (const OutputPriority priority : kPriorities)
        if (flagOf(priority).exchange(false))
            taken = priority;
    return taken;
}

// A memo line is added only when a waiting request was dropped.
void RequestOutputPriority(OutputRequests& requests, EventMemo& memo, OutputPriority priority, bool commanded)
{
    if (const auto dropped = requests.RequestPriority(priority, commanded))
        memo.AddEventLine(std::string(SourcePriorityName(*dropped)) + " not set: the later request for "
                          + SourcePriorityName(priority) + " replaces it.");
}

} // namespace quorvane
