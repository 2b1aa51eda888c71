#pragma once

#include "inverter/InverterStates.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <optional>

namespace quorvane {

class EventMemo;

// The requests behind the buttons "set SBU", "set UTI", "set SOL" and "Status", and which of
// them a command asked for and still awaits: a command (a button, a web or broker command)
// sets its flag and is awaited until the acquisition cycle served it. A daily timer's request
// is never awaited: the window keeps the buttons of commands awaited disabled.
//
// Of the three priority requests at most one waits: the latest request wins (a person's
// click, a daily timer, a web or broker command, or a rule, however close together), so the
// priority in force after a cycle is the one asked for last.
//
// Thread ownership: the flags are set, taken and dropped on the core thread and read by the
// acquisition thread between hand-offs, hence atomic; what is awaited is core-thread state.
struct OutputRequests {
    std::atomic<bool> SetSbuRequest{false};
    std::atomic<bool> SetUtiRequest{false};
    std::atomic<bool> SetSolRequest{false};
    std::atomic<bool> StatusRequest{false};
    // A charger or battery setting is queued; the served step clears it when none is left.
    std::atomic<bool> ChargerSettingRequest{false};

    // Asks for `priority` at the next cycle; `commanded`: by a command, which is then awaited
    // until the request is served. A request still waiting for another priority is dropped (a
    // command for it is not awaited any more) and returned.
    std::optional<OutputPriority> RequestPriority(OutputPriority priority, bool commanded);
    [[nodiscard]] bool PriorityRequested() const;
    // The priority waiting, if any, taken by the cycle's step.
    std::optional<OutputPriority> TakePriorityRequest();
    // The request for `priority` was carried out, whatever came of it: no command for it is
    // awaited any more.
    void PriorityServed(OutputPriority priority) { m_commandAwaited[indexOf(priority)] = false; }
    [[nodiscard]] bool CommandAwaited(OutputPriority priority) const { return m_commandAwaited[indexOf(priority)]; }

    // "Status": the priority in force is read at the next cycle.
    void RequestStatus() { StatusRequest = true; m_statusAwaited = true; }
    void StatusServed() { m_statusAwaited = false; }
    [[nodiscard]] bool StatusAwaited() const { return m_statusAwaited; }

private:
    std::atomic<bool>& flagOf(OutputPriority priority);
    static std::size_t indexOf(OutputPriority priority);

    // Whether a command for SBU, solar first, utility first awaits its request's service.
    std::array<bool, 3> m_commandAwaited{};
    bool m_statusAwaited = false;
};

// RequestPriority, with a line in the memo for a request it dropped.
// As the priority's success and failure lines name it: "SBU source priority".
[[nodiscard]] const char* SourcePriorityName(OutputPriority priority);

void RequestOutputPriority(OutputRequests& requests, EventMemo& memo, OutputPriority priority, bool commanded);

} // namespace quorvane
