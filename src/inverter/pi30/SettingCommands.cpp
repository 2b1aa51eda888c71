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

// The letters of the settings one unit of a parallel system takes by its id.
std::optional<std::string_view> unitLettersOf(ChargerSetting setting)
{
    switch (setting) {
    case ChargerSetting::ChargerPriority: return "PPCP";
    case ChargerSetting::MaxChargingCurrent: return "MNCHGC";
    case ChargerSetting::MaxUtilityChargingCurrent: return "MUCHGC";
    default: return std::nullopt;
    }
}

// The value's digits after the id: two for the priority, three for the charging current, two
// for the utility charging current up to 99 A and three above.
std::string unitValueDigits(ChargerSetting setting, long value)
{
    const int width = setting == ChargerSetting::MaxChargingCurrent ? 3
                      : setting == ChargerSetting::MaxUtilityChargingCurrent && value > 99 ? 3
                                                                                          : 2;
    char digits[24];
    std::snprintf(digits, sizeof digits, "%0*ld", width, value);
    return digits;
}

} // namespace

std::optional<std::string> UnitSettingCommand(const UnitSettingRequest& request)
{
    const auto letters = unitLettersOf(request.Setting);
    if (!letters || request.ParallelId < 0 || request.ParallelId > 9)
        return std::nullopt;
    return std::string(*letters) + static_cast<char>('0' + request.ParallelId)
           + unitValueDigits(request.Setting, std::lround(request.Value));
}

std::optional<UnitSettingRequest> ParseUnitSettingCommand(std::string_view command)
{
    for (const ChargerSetting setting : kChargerSettings) {
        const auto letters = unitLettersOf(setting);
        if (!letters || !command.starts_with(*letters))
            continue;
        const std::string_view rest = command.substr(letters->size());
        if (rest.size() < 3 || rest.find_first_not_of("0123456789") != std::string_view::npos)
            continue;
        const UnitSettingRequest request{setting, TextToDouble(rest.substr(1)), rest[0] - '0'};
        // Only the exact form: "PPCP12" or "MNCHGC160" are not what a unit is sent.
        if (UnitSettingCommand(request) == command)
            return request;
    }
    return std::nullopt;
}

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
