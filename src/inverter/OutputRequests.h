#pragma once

#include "inverter/InverterStates.h"

#include <atomic>
#include <optional>

namespace quorvane {

class EventMemo;

// The requests behind the buttons "set SBU", "set UTI", "set SOL" and "Status" and the
// buttons' enabled state. A button press sets its flag and disables the button; the
// acquisition cycle serves the flag and the served step enables the button again.
//
// Of the three priority requests at most one waits: the latest request wins (a person's
// click, a daily timer, a web or broker command, or a rule, however close together), so the
// priority in force after a cycle is the one asked for last.
//
// Thread ownership: the flags are set, taken and dropped on the core thread and read by the
// acquisition thread between hand-offs, hence atomic; the enabled states are core-thread
// state the window shows.
struct OutputRequests {
    std::atomic<bool> SetSbuRequest{false};
    std::atomic<bool> SetUtiRequest{false};
    std::atomic<bool> SetSolRequest{false};
    std::atomic<bool> StatusRequest{false};
    // A charger or battery setting is queued; the served step clears it when none is left.
    std::atomic<bool> ChargerSettingRequest{false};

    bool Button5Enabled = true; // "set SBU"
    bool Button6Enabled = true; // "set SOL"
    bool Button7Enabled = true; // "set UTI"
    bool Button8Enabled = true; // "Status"

    // Asks for `priority` at the next cycle; `pressed`: by its button, which then waits
    // disabled until the request is served. A request still waiting for another priority is
    // dropped, its button enabled again, and returned.
    std::optional<OutputPriority> RequestPriority(OutputPriority priority, bool pressed);
    [[nodiscard]] bool PriorityRequested() const;
    // The priority waiting, if any, taken by the cycle's step.
    std::optional<OutputPriority> TakePriorityRequest();
    // The request for `priority` was carried out, whatever came of it: its button works again.
    void PriorityServed(OutputPriority priority) { buttonEnabledOf(priority) = true; }

    void Button8Click() { StatusRequest = true; Button8Enabled = false; }

private:
    std::atomic<bool>& flagOf(OutputPriority priority);
    bool& buttonEnabledOf(OutputPriority priority);
};

// RequestPriority, with a line in the memo for a request it dropped.
void RequestOutputPriority(OutputRequests& requests, EventMemo& memo, OutputPriority priority, bool pressed);

} // namespace quorvane
