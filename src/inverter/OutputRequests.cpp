#include "inverter/OutputRequests.h"

#include "core/EventMemo.h"

#include <string>

namespace quorvane {

namespace {

constexpr OutputPriority kPriorities[] = {OutputPriority::SBU, OutputPriority::UtilityFirst, OutputPriority::SolarFirst};

// As the priority's success and failure lines name it.
const char* sourcePriorityName(OutputPriority priority)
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

} // namespace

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

bool& OutputRequests::buttonEnabledOf(OutputPriority priority)
{
    switch (priority) {
    case OutputPriority::UtilityFirst:
        return Button7Enabled;
    case OutputPriority::SolarFirst:
        return Button6Enabled;
    case OutputPriority::SBU:
        break;
    }
    return Button5Enabled;
}

std::optional<OutputPriority> OutputRequests::RequestPriority(OutputPriority priority, bool pressed)
{
    std::optional<OutputPriority> dropped;
    for (const OutputPriority other : kPriorities) {
        if (other != priority && flagOf(other).exchange(false)) {
            dropped = other;
            buttonEnabledOf(other) = true;
        }
    }
    flagOf(priority) = true;
    if (pressed)
        buttonEnabledOf(priority) = false;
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

void RequestOutputPriority(OutputRequests& requests, EventMemo& memo, OutputPriority priority, bool pressed)
{
    if (const auto dropped = requests.RequestPriority(priority, pressed))
        memo.AddEventLine(std::string(sourcePriorityName(*dropped)) + " not set: the later request for "
                          + sourcePriorityName(priority) + " replaces it.");
}

} // namespace quorvane
