#pragma once

#include "inverter/ChargerSettings.h"

#include <optional>
#include <string>
#include <string_view>

namespace quorvane {

// The "(" family's commands for the charger and battery settings: the letters, then the value
// ("PCP01", "MUCHGC030", "PBCV46.0"). Each is answered "(ACK" (done) or "(NAK" (refused); the
// rated information ("QPIRI") shows what is in force.

// The two forms of the maximum charging current's command. Older firmware knows "MCHGC030";
// newer firmware wants the parallel machine number in front of the current, "MNCHGC0030"
// (machine 0: the one unit this program watches). Which to send is the caller's to decide.
enum class CurrentCommandForm { Classic, PerMachine };

// One setting asked for: a value is a choice's code, amperes or volts, as its kind says.
struct SettingRequest {
    ChargerSetting Setting = ChargerSetting::ChargerPriority;
    double Value = 0.0;
    CurrentCommandForm Form = CurrentCommandForm::Classic; // for the maximum charging current only

    bool operator==(const SettingRequest&) const = default;
};

// The command that asks for the value: "PBCV46.0", "MUCHGC030", "MCHGC030" / "MNCHGC0030",
// "PCP01". For a value CheckSetting accepted; another value gives a command no unit takes.
[[nodiscard]] std::string SettingCommand(const SettingRequest& request);
// The request a command stands for, exactly as SettingCommand writes it; none for any other
// text (another command, "PBCV46", "MNCHGC1030" for another machine).
[[nodiscard]] std::optional<SettingRequest> ParseSettingCommand(std::string_view command);

// A setting addressed to one unit of a parallel system by its parallel id (0..9).
struct UnitSettingRequest {
    ChargerSetting Setting = ChargerSetting::ChargerPriority;
    double Value = 0.0;
    int ParallelId = 0;

    bool operator==(const UnitSettingRequest&) const = default;
};

// The command that gives one unit of a parallel system the value, the id after the letters:
// "PPCP102" (charger priority), "MNCHGC1060" (maximum charging current), "MUCHGC130" and
// "MUCHGC1100" above 99 A (maximum utility charging current). None for the settings the family
// cannot address to one unit (the battery's voltages and type) and for an id outside 0..9.
[[nodiscard]] std::optional<std::string> UnitSettingCommand(const UnitSettingRequest& request);
// The request such a command stands for, exactly as UnitSettingCommand writes it. "MUCHGC030"
// reads as unit 0 and 30 A, "MNCHGC0030" as unit 0 and 30 A: the same as the commands for the
// unit on the cable when it has id 0.
[[nodiscard]] std::optional<UnitSettingRequest> ParseUnitSettingCommand(std::string_view command);

} // namespace quorvane
