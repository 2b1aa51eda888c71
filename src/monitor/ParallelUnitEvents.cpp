/*
 * Turns parallel-unit changes into memo lines, front-end events and, for faults, mails. Found
 * replays a unit's first reading as a change from its last known fault state, kept by serial
 * number in m_known. Read compares two readings and emits each fault transition in a fixed order.
 * UnitFaultText names fault codes from a fixed table.
 */
#include "monitor/ParallelUnitEvents.h"

#include "config/Settings.h"
#include "core/Clock.h"
#include "core/EventMemo.h"
#include "core/LocaleFormats.h"
#include "mail/MailOutbox.h"

#include <array>
#include <utility>

namespace quorvane {

namespace {

// For example, "Parallel unit 2 (serial number X)"; used in every line except the found one.
std::string unitName(const ParallelUnitState& unit)
{
    return "Parallel unit " + std::to_string(unit.ParallelId) + " (serial number " + unit.Reading.SerialNumber + ")";
}

// Only 0 to 9 get a leading zero: 7 gives "07", 81 gives "81", and -1 stays "-1".
std::string twoDigits(int code)
{
    return (code >= 0 && code < 10 ? "0" : "") + std::to_string(code);
}

} // namespace

// Linear search of the table; a code it lacks, such as 14, gives "Fault 14".
std::string UnitFaultText(int code)
{
    // Where editions of the protocol name a code differently, both names are given.
    static constexpr std::array<std::pair<int, const char*>, 31> kTexts = {{
        {1, "Fan locked"},
        {2, "Over temperature"},
        {3, "Battery voltage too high"},
        {4, "Battery voltage too low"},
        {5, "Output short circuit or over temperature"},
        {6, "Output voltage too high"},
        {7, "Overload time-out"},
        {8, "Bus voltage too high"},
        {9, "Bus soft start failed"},
        {10, "PV over current"},
        {11, "Main relay failed or PV over voltage"},
        {12, "DC-DC over current"},
        {13, "Battery discharge over current"},
        {51, "Over current"},
        {52, "Bus soft start failed or bus voltage too low"},
        {53, "Inverter soft start failed"},
        {54, "Self test failed"},
        {55, "DC over voltage on AC output"},
        {56, "Battery open"},
        {57, "Current sensor failed"},
        {58, "Output voltage too low"},
        {60, "Power feedback"},
        {71, "Firmware versions differ between units"},
        {72, "Output circuit or current sharing failed"},
        {80, "CAN (parallel link) fault"},
        {81, "Host lost"},
        {82, "Synchronisation lost"},
        {83, "Battery voltages differ between units"},
        {84, "Line voltage or frequency seen differently by units"},
        {85, "Output current unbalanced"},
        {86, "Output mode settings differ between units"},
    }};
    for (const auto& [known, text] : kTexts) {
        if (known == code)
            return text;
    }
    return "Fault " + twoDigits(code);
}

ParallelUnitEvents::ParallelUnitEvents(const TDati& settings, EventMemo& memo, MailOutbox& mail, const Clock& clock,
                                       const LocaleFormats& formats)
    : m_settings(settings), m_memo(memo), m_mail(mail), m_clock(clock), m_formats(formats)
{
}

void ParallelUnitEvents::Found(const ParallelUnitState& unit)
{
    m_memo.AddEventLine("Parallel unit " + std::to_string(unit.ParallelId) + " found: serial number "
                        + unit.Reading.SerialNumber + ".");
    // What it reports as it is found counts as appearing now, unless it reported it already
    // before the connection was made again.
    ParallelUnitState before{.ParallelId = unit.ParallelId};
    before.Reading.SerialNumber = unit.Reading.SerialNumber;
    // A unit seen before gets its last fault mode and code as the baseline. For example, if it
    // reported code 81 and reports 81 again, no code event follows; if it now reports 0, a "Fault
    // off: Host lost (81)" line follows.
    if (const auto known = m_known.find(unit.Reading.SerialNumber); known != m_known.end()) {
        before.Reading.Mode = known->second.FaultMode ? InverterMode::Fault : InverterMode::Unknown;
        before.Reading.FaultCode = known->second.Code;
    }
    Read(before, unit);
}

void ParallelUnitEvents::Lost(const ParallelUnitState& unit)
{
    m_memo.AddEventLine(unitName(unit) + " is not answering.");
    report(unit, CoreEventKind::UnitLost);
}

void ParallelUnitEvents::Back(const ParallelUnitState& unit)
{
    m_memo.AddEventLine(unitName(unit) + " is answering again.");
    report(unit, CoreEventKind::UnitBack);
}

void ParallelUnitEvents::Read(const ParallelUnitState& before, const ParallelUnitState& now)
{
    const int oldCode = before.Reading.FaultCode;
    const int newCode = now.Reading.FaultCode;
    // The order is old code off, then mode change, then new code on. With code 81 turning to 83,
    // "off Host lost (81)" comes before "on Battery voltages differ between units (83)".
    if (oldCode != newCode && oldCode != 0)
        fault(now, false, UnitFaultText(oldCode) + " (" + twoDigits(oldCode) + ")", "fault_code_" + twoDigits(oldCode));
    const bool wasInFault = before.Reading.Mode == InverterMode::Fault;
    const bool isInFault = now.Reading.Mode == InverterMode::Fault;
    if (wasInFault != isInFault)
        fault(now, isInFault, "Fault mode", "fault_mode");
    if (oldCode != newCode && newCode != 0)
        fault(now, true, UnitFaultText(newCode) + " (" + twoDigits(newCode) + ")", "fault_code_" + twoDigits(newCode));
    // Recorded under the serial number, whatever the parallel id, so a unit found again under
    // another id still matches.
    m_known[now.Reading.SerialNumber] = {.FaultMode = isInFault, .Code = newCode};
}

void ParallelUnitEvents::fault(const ParallelUnitState& unit, bool on, const std::string& what,
                               const std::string& condition)
{
    const std::string text = unitName(unit) + (on ? ": Fault on: " : ": Fault off: ") + what;
    m_memo.AddEventLine(text);
    // Mail goes out only when fault mails are enabled and an address is set. Its text is the memo
    // line plus the local date and time.
    if (m_settings.Inverter.MailFaults && !m_settings.Address.empty()) {
        const QDateTime now = m_clock.now();
        m_mail.SendMail(text + " (" + m_formats.shortDate(now.date()) + " " + m_formats.longTime(now.time()) + ")",
                        false, "");
    }
    // The condition names which fault changed, for example "fault_mode" or "fault_code_07", so the
    // front end can pair an on with its off.
    report(unit, on ? CoreEventKind::FaultOn : CoreEventKind::FaultOff, condition);
}

void ParallelUnitEvents::report(const ParallelUnitState& unit, CoreEventKind kind, const std::string& condition)
{
    // With no sink set, the event goes only to the memo and mail; lost and back events carry an
    // empty condition.
    if (m_eventSink != nullptr)
        m_eventSink->ReportUnitEvent(kind, condition, unit.Reading.SerialNumber, unit.ParallelId);
}

} // namespace quorvane
