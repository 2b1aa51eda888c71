// The "(" family's replies beyond the main values: the input is taken as the bytes a read
// brought (their frame's payload decoded, when one is found) and as a payload on its own.
//
// Invariants:
// - warning status: read exactly when the payload is one or more "0"/"1"; one condition per
//   "1", in bit order, each with an id and a text;
// - rated information: read only when its first twelve fields are plain numbers, whose values
//   it holds; a priority it names is one of the codes it knows;
// - charging-current steps: read exactly when every field is a whole number of digits;
// - second PV input: read exactly when the first three fields are plain numbers, whose values
//   it holds;
// - model name, model number, firmware version: read only as a short text of the characters
//   such a reply holds (the version after its "VERFW:" mark);
// - a parallel unit: read only from 27 fields or more, its serial number the second field's
//   digits, its powers and the system's the plain numbers of their fields, its codes small
//   whole numbers, the second PV input there exactly when 29 fields or more are.
#include "FuzzCheck.h"

#include "core/NumberText.h"
#include "inverter/pi30/Frame.h"
#include "inverter/pi30/FrameReader.h"
#include "inverter/pi30/MainValuesReply.h"
#include "inverter/pi30/Replies.h"

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

using namespace quorvane;

namespace {

constexpr std::size_t kLongestDescription = 32;

bool digitsOnly(std::string_view text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

void checkWarningStatus(std::string_view payload)
{
    const auto status = DecodeWarningStatus(payload);
    const bool bitsOnly = !payload.empty() && payload.find_first_not_of("01") == std::string_view::npos;
    FUZZ_CHECK(status.has_value() == bitsOnly);
    if (!status)
        return;
    std::vector<int> set;
    for (std::size_t i = 0; i < payload.size(); ++i) {
        if (payload[i] == '1')
            set.push_back(static_cast<int>(i));
    }
    FUZZ_CHECK(status->Conditions.size() == set.size());
    for (std::size_t i = 0; i < set.size(); ++i) {
        const WarningCondition& condition = status->Conditions[i];
        FUZZ_CHECK(condition.Bit == set[i]);
        FUZZ_CHECK(!condition.Id.empty() && !condition.Text.empty());
        FUZZ_CHECK(status->Find(condition.Bit) == &condition);
    }
}

void checkRatedInfo(std::string_view payload)
{
    const auto info = DecodeRatedInfo(payload);
    if (!info)
        return;
    const auto fields = SplitFields(payload);
    FUZZ_CHECK(fields.size() >= 12);
    FUZZ_CHECK(std::all_of(fields.begin(), fields.begin() + 12, IsPlainNumber));
    FUZZ_CHECK(info->BatteryRatingV == *ParseNumber(fields[7]));
    FUZZ_CHECK(info->FloatV == *ParseNumber(fields[11]));
    if (info->OutputSource)
        FUZZ_CHECK(static_cast<int>(*info->OutputSource) >= 0 && static_cast<int>(*info->OutputSource) < 3);
    if (info->ChargerSource)
        FUZZ_CHECK(static_cast<int>(*info->ChargerSource) >= 0 && static_cast<int>(*info->ChargerSource) < 4);
    if (info->MaxChargingA)
        FUZZ_CHECK(*info->MaxChargingA >= 0);
}

void checkCurrentSteps(std::string_view payload)
{
    const auto steps = DecodeCurrentSteps(payload);
    const auto fields = SplitFields(payload);
    // A field of digits too long for an int is no step either.
    if (!std::all_of(fields.begin(), fields.end(), digitsOnly)) {
        FUZZ_CHECK(!steps);
        return;
    }
    if (!steps)
        return;
    FUZZ_CHECK(steps->size() == fields.size());
    FUZZ_CHECK(std::all_of(steps->begin(), steps->end(), [](int step) { return step >= 0; }));
}

void checkSecondPv(std::string_view payload)
{
    const auto reading = DecodeSecondPv(payload);
    const auto fields = SplitFields(payload);
    const bool numbers = fields.size() >= 3 && std::all_of(fields.begin(), fields.begin() + 3, IsPlainNumber);
    FUZZ_CHECK(reading.has_value() == numbers);
    if (!reading)
        return;
    FUZZ_CHECK(reading->CurrentA == *ParseNumber(fields[0]));
    FUZZ_CHECK(reading->VoltageV == *ParseNumber(fields[1]));
    FUZZ_CHECK(reading->ChargingPowerW == *ParseNumber(fields[2]));
}

void checkDescription(std::string_view payload)
{
    if (const auto name = DecodeModelName(payload)) {
        FUZZ_CHECK(*name == payload && !name->empty() && name->size() <= kLongestDescription);
        FUZZ_CHECK(std::all_of(name->begin(), name->end(), [](char c) { return c > ' ' && c < 0x7F; }));
    }
    if (const auto number = DecodeModelNumber(payload))
        FUZZ_CHECK(*number == payload && digitsOnly(*number) && number->size() <= kLongestDescription);
    if (const auto version = DecodeFirmwareVersion(payload)) {
        FUZZ_CHECK(payload.starts_with("VERFW:") && payload.substr(6) == *version);
        FUZZ_CHECK(version->size() <= kLongestDescription);
        FUZZ_CHECK(std::any_of(version->begin(), version->end(), [](char c) { return c >= '0' && c <= '9'; }));
        FUZZ_CHECK(version->find_first_not_of("0123456789.") == std::string::npos);
    }
}

void checkParallelUnit(std::string_view payload)
{
    const auto unit = DecodeParallelUnit(payload);
    if (!unit)
        return;
    const auto fields = SplitFields(payload);
    FUZZ_CHECK(fields.size() >= 27);
    FUZZ_CHECK(digitsOnly(fields[1]) && unit->SerialNumber == fields[1]);
    FUZZ_CHECK(unit->InParallel == (fields[0] == "1"));
    FUZZ_CHECK(unit->OutputApparentPowerVa == *ParseNumber(fields[8]));
    FUZZ_CHECK(unit->SystemOutputActivePowerW == *ParseNumber(fields[17]));
    FUZZ_CHECK(unit->DischargeCurrentA == *ParseNumber(fields[26]));
    for (const int code : {unit->FaultCode, unit->OutputMode, unit->ChargerPriority})
        FUZZ_CHECK(code >= 0 && code <= 99);
    FUZZ_CHECK(unit->Pv2VoltageV.has_value() == (fields.size() >= 29));
    FUZZ_CHECK(unit->DescribesAUnit() == (unit->SerialNumber.find_first_not_of('0') != std::string::npos));
}

void checkPayload(std::string_view payload)
{
    checkWarningStatus(payload);
    checkRatedInfo(payload);
    checkCurrentSteps(payload);
    checkSecondPv(payload);
    checkDescription(payload);
    checkParallelUnit(payload);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::span<const std::uint8_t> received(data, size);
    if (const auto frame = FindReplyFrame(received))
        checkPayload(frame->payload);
    checkPayload(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
