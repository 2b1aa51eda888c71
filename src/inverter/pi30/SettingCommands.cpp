#include "inverter/pi30/SettingCommands.h"

#include "core/NumberText.h"
#include "inverter/pi30/MainValuesReply.h"

#include <cmath>
#include <cstdio>

namespace quorvane {

namespace {

// The letters before the value, in the order of ChargerSetting.
constexpr std::string_view kCommandLetters[] = {"PCP", "MCHGC", "MUCHGC", "PBCV", "PBDV", "PSDV", "PCVV", "PBFT", "PBT"};
static_assert(std::size(kCommandLetters) == kChargerSettings.size());

// The parallel machine number goes in front of the current; this program watches one unit.
constexpr std::string_view kPerMachinePrefix = "MNCHGC0";

std::string_view prefixOf(const SettingRequest& request)
{
    if (request.Setting == ChargerSetting::MaxChargingCurrent && request.Form == CurrentCommandForm::PerMachine)
        return kPerMachinePrefix;
    return kCommandLetters[static_cast<std::size_t>(request.Setting)];
}

} // namespace

std::string SettingCommand(const SettingRequest& request)
{
    char digits[32];
    const double value = request.Value;
    switch (KindOf(request.Setting)) {
    case SettingKind::Choice:
        std::snprintf(digits, sizeof digits, "%02ld", std::lround(value));
        break;
    case SettingKind::Current:
        std::snprintf(digits, sizeof digits, "%03ld", std::lround(value));
        break;
    case SettingKind::Voltage: {
        const long tenths = std::lround(value * 10.0);
        std::snprintf(digits, sizeof digits, "%02ld.%ld", tenths / 10, std::abs(tenths % 10));
        break;
    }
    }
    return std::string(prefixOf(request)) + digits;
}

std::optional<SettingRequest> ParseSettingCommand(std::string_view command)
{
    for (const ChargerSetting setting : kChargerSettings) {
        for (const CurrentCommandForm form : {CurrentCommandForm::Classic, CurrentCommandForm::PerMachine}) {
            SettingRequest request{setting, 0.0, form};
            if (form == CurrentCommandForm::PerMachine && setting != ChargerSetting::MaxChargingCurrent)
                continue;
            const std::string_view prefix = prefixOf(request);
            if (!command.starts_with(prefix) || !IsPlainNumber(command.substr(prefix.size())))
                continue;
            request.Value = TextToDouble(command.substr(prefix.size()));
            // Only the exact form: "PBCV46" or "MCHGC30" are not what a unit is sent.
            if (SettingCommand(request) == command)
                return request;
        }
    }
    return std::nullopt;
}

} // namespace quorvane
