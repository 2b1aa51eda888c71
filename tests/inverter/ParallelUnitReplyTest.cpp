// The replies of units in parallel systems, as real units sent them, and the ones that must be
// rejected whole.
#include "CapturedReplies.h"

#include "inverter/pi30/FrameReader.h"
#include "inverter/pi30/Replies.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

using namespace quorvane;
using namespace quorvane::captures;

namespace {

// Finds the reply frame in the captured bytes and decodes its payload. A capture without a frame
// records a non-fatal failure naming its line and returns nullopt, which the callers' ASSERT_TRUE
// then turns into a stop.
std::optional<ParallelUnitReading> decodeCapture(const Capture& capture)
{
    const auto frame = FindReplyFrame(capture.reply);
    if (!frame) {
        ADD_FAILURE() << "line " << capture.line << ": no frame";
        return std::nullopt;
    }
    return DecodeParallelUnit(frame->payload);
}

} // namespace

TEST(ParallelUnitReply, EveryFieldOfAUnitInAParallelSystem)
{
    // Guards front() below against an empty capture file.
    const auto captures = LoadCaptures(WithCrcOnly, kParallelCapturesFile);
    ASSERT_FALSE(captures.empty());
    const auto unit = decodeCapture(captures.front()); // 230 V, two units on one phase, no line
    ASSERT_TRUE(unit);
    ParallelUnitReading expected;
    expected.InParallel = true;
    expected.SerialNumber = "92931701100510";
    expected.Mode = InverterMode::Battery;
    expected.FaultCode = 0;
    expected.LineVoltageV = 0.0;
    expected.LineFrequencyHz = 0.0;
    expected.OutputVoltageV = 230.6;
    expected.OutputFrequencyHz = 50.0;
    expected.OutputApparentPowerVa = 275;
    expected.OutputActivePowerW = 141;
    expected.LoadPercent = 5;
    expected.BatteryVoltageV = 51.4;
    expected.ChargingCurrentA = 1;
    expected.BatteryCapacityPercent = 100;
    expected.PvInputVoltageV = 83.3;
    expected.SystemChargingCurrentA = 2;
    expected.SystemOutputApparentPowerVa = 574;
    expected.SystemOutputActivePowerW = 312;
    expected.SystemLoadPercent = 3;
    expected.Status = {.ChargeControllerOk = true, .ChargingFromLine = false, .ChargingFromSolar = true,
                       .Battery = BatteryCondition::Normal, .LineLost = true, .LoadOn = true, .SettingsChanged = false};
    expected.OutputMode = 1;
    expected.ChargerPriority = 2;
    expected.MaxChargingCurrentA = 60;
    expected.MaxChargingCurrentLimitA = 120;
    expected.MaxLineChargingCurrentA = 10;
    expected.PvInputCurrentA = 4;
    expected.DischargeCurrentA = 0;
    EXPECT_EQ(*unit, expected);
    EXPECT_TRUE(unit->DescribesAUnit());
    // The PV power is the PV voltage times the PV current: 83.3 V × 4 A = 333.2 W.
    EXPECT_DOUBLE_EQ(unit->PvInputPowerW(), 83.3 * 4);
}

TEST(ParallelUnitReply, EveryCapturedReplyDecodes)
{
    // By serial number: what sets each capture apart.
    struct Expected {
        bool inParallel;
        InverterMode mode;
        int outputMode;
        int chargerPriority;
        double apparentVa, systemApparentVa, systemActiveW;
        std::optional<double> pv2VoltageV;
        bool describesAUnit;
    };
    // Only the fields that differ between captures are checked here. Each decoded serial number
    // must have an entry, and Pv2VoltageV is nullopt where no second PV voltage is expected.
    const std::map<std::string, Expected> expected = {
        {"92931701100510", {true, InverterMode::Battery, 1, 2, 275, 574, 312, std::nullopt, true}},
        {"92912102100033", {true, InverterMode::Battery, 7, 1, 48, 154, 16, 0.0, true}},
        // Stands alone: not in parallel, yet its own values, and the system's are its own.
        {"92932105105315", {false, InverterMode::Battery, 0, 1, 989, 989, 907, 275.3, true}},
        {"92911906100045", {true, InverterMode::Line, 6, 0, 331, 1577, 1400, std::nullopt, true}},
        {"92912009100027", {true, InverterMode::Battery, 6, 3, 457, 1189, 1047, std::nullopt, true}},
        // The reply for a parallel id no unit has.
        {"00000000000000", {false, InverterMode::PowerOn, 0, 0, 0, 0, 0, 0.0, false}},
    };
    const auto captures = LoadCaptures(WithCrcOnly, kParallelCapturesFile);
    // Equal counts, together with the lookup below, catch both a missing capture and a capture
    // with no entry.
    EXPECT_EQ(captures.size(), expected.size());
    for (const Capture& capture : captures) {
        // Every failure in this iteration is reported with the capture's line in the file.
        SCOPED_TRACE("line " + std::to_string(capture.line));
        const auto unit = decodeCapture(capture);
        // An ASSERT inside the loop ends the whole test at the first capture that does not decode.
        ASSERT_TRUE(unit);
        const auto found = expected.find(unit->SerialNumber);
        ASSERT_NE(found, expected.end()) << unit->SerialNumber;
        const Expected& e = found->second;
        EXPECT_EQ(unit->InParallel, e.inParallel);
        EXPECT_EQ(unit->Mode, e.mode);
        EXPECT_EQ(unit->OutputMode, e.outputMode);
        EXPECT_EQ(unit->ChargerPriority, e.chargerPriority);
        EXPECT_EQ(unit->OutputApparentPowerVa, e.apparentVa);
        EXPECT_EQ(unit->SystemOutputApparentPowerVa, e.systemApparentVa);
        EXPECT_EQ(unit->SystemOutputActivePowerW, e.systemActiveW);
        EXPECT_EQ(unit->Pv2VoltageV, e.pv2VoltageV);
        EXPECT_EQ(unit->DescribesAUnit(), e.describesAUnit);
    }
}

TEST(ParallelUnitReply, AReplyWithAFieldOffIsRejectedWhole)
{
    // A 27-field payload matching the first capture's decoded values; the status field is the
    // eight characters "10100110".
    const std::string usual = "1 92931701100510 B 00 000.0 00.00 230.6 50.00 0275 0141 005 51.4 001 100 083.3 002 "
                              "00574 00312 003 10100110 1 2 060 120 10 04 000";
    // The unchanged payload must decode, so each rejection below comes from its one change.
    ASSERT_TRUE(DecodeParallelUnit(usual));
    // Replaces the first occurrence of from. from must occur in usual: otherwise find gives npos
    // and std::string::replace throws std::out_of_range.
    const auto replaced = [&usual](const std::string& from, const std::string& to) {
        std::string changed = usual;
        changed.replace(changed.find(from), from.size(), to);
        return changed;
    };
    const struct {
        const char* name;
        std::string payload;
    } cases[] = {
        {"a refusal", "NAK"},
        {"26 fields", usual.substr(0, usual.rfind(' '))},
        {"a flag that is neither 0 nor 1", replaced("1 9293", "2 9293")},
        {"letters in the serial number", replaced("92931701100510", "9293170110051X")},
        {"a mode of two letters", replaced(" B ", " BL ")},
        {"a fault code that is no number", replaced(" B 00 ", " B 0A ")},
        {"a letter in a voltage", replaced("230.6", "23O.6")},
        {"a sign in a power", replaced("0275", "-275")},
        {"seven status bits", replaced("10100110", "1010011")},
        {"a status bit that is no bit", replaced("10100110", "10100120")},
        {"an output mode of three digits", replaced(" 1 2 060", " 100 2 060")},
        {"an empty field", replaced(" 083.3 ", "  ")},
        {"a second PV voltage that is no number", usual + " 27x.3 02"},
    };
    // Each altered payload must yield no reading at all, not a partial one.
    for (const auto& c : cases)
        EXPECT_FALSE(DecodeParallelUnit(c.payload)) << c.name;
}
