#pragma once

#include "inverter/InverterStates.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quorvane {

// The "^" family's data replies, decoded from their comma-separated fields (ReadCaretReply).
// The units send whole numbers, most of them tenths; the decoders give the values in volts,
// hertz, amperes, watts, so that a reply reads like the "(" family's. A reply whose fields are
// fewer than its layout has, or whose numbers are not plain digits, is not decoded at all;
// fields beyond the layout are ignored (firmware adds some).
using CaretFields = std::vector<std::string>;

// "PI": the protocol number, 18 (17 on the older family that shares the caret).
[[nodiscard]] std::optional<int> DecodeCaretProtocol(const CaretFields& fields);

// "ID": two digits counting the serial number's digits, then the digits, padded to 20 with
// zeros: "1496132209100190000000" -> "96132209100190".
[[nodiscard]] std::optional<std::string> DecodeCaretSerialNumber(const CaretFields& fields);

// "VFW": the main, first and second helper processors' versions ("07601", "08028", "00000").
struct CaretFirmware {
    std::string Main;
    std::string Slave1;
    std::string Slave2;
};
[[nodiscard]] std::optional<CaretFirmware> DecodeCaretFirmware(const CaretFields& fields);

// "GS": the live values, 28 fields.
struct CaretStatus {
    double GridVoltageV = 0.0;
    double GridFrequencyHz = 0.0;
    double OutputVoltageV = 0.0;
    double OutputFrequencyHz = 0.0;
    double OutputApparentPowerVa = 0.0;
    double OutputActivePowerW = 0.0;
    double LoadPercent = 0.0;
    double BatteryVoltageV = 0.0;
    double Charger1BatteryVoltageV = 0.0;
    double Charger2BatteryVoltageV = 0.0;
    double DischargeCurrentA = 0.0;
    double ChargingCurrentA = 0.0;
    double BatteryCapacityPercent = 0.0;
    double HeatSinkTemperatureC = 0.0;
    double Mppt1TemperatureC = 0.0;
    double Mppt2TemperatureC = 0.0;
    double Pv1PowerW = 0.0;
    double Pv2PowerW = 0.0;
    double Pv1VoltageV = 0.0;
    double Pv2VoltageV = 0.0;
    bool SettingsChanged = false;
    int Mppt1State = 0; // 0 abnormal, 1 normal and not charging, 2 charging
    int Mppt2State = 0;
    bool LoadConnected = false;
    int BatteryDirection = 0;   // 0 idle, 1 charging, 2 discharging
    int ConverterDirection = 0; // 0 idle, 1 AC to DC, 2 DC to AC
    int LineDirection = 0;      // 0 idle, 1 importing, 2 exporting
    int ParallelId = 0;

    // The unit gives its PV power; the two inputs together.
    [[nodiscard]] double PvPowerW() const { return Pv1PowerW + Pv2PowerW; }
};
[[nodiscard]] std::optional<CaretStatus> DecodeCaretStatus(const CaretFields& fields);

// "PIRI": the ratings and the settings in force, 25 fields (units send a 26th). The priority
// codes are this family's own: output 0 solar-utility-battery, 1 solar-battery-utility;
// charger 0 solar first, 1 solar and utility, 2 solar only.
struct CaretRatings {
    double InputVoltageV = 0.0;
    double InputCurrentA = 0.0;
    double OutputVoltageV = 0.0;
    double OutputFrequencyHz = 0.0;
    double OutputCurrentA = 0.0;
    int OutputApparentPowerVa = 0;
    int OutputActivePowerW = 0;
    double BatteryVoltageV = 0.0;
    double RechargeVoltageV = 0.0;
    double RedischargeVoltageV = 0.0;
    double CutOffVoltageV = 0.0;
    double BulkVoltageV = 0.0;
    double FloatVoltageV = 0.0;
    int BatteryType = 0; // 0 AGM, 1 flooded, 2 user; higher codes on some units
    int MaxUtilityChargingCurrentA = 0;
    int MaxChargingCurrentA = 0;
    int InputVoltageRange = 0; // 0 appliance, 1 UPS
    int OutputPriority = 0;
    int ChargerPriority = 0;
    int ParallelMaxNumber = 0;
    int MachineType = 0; // 0 off-grid, 1 grid-tie
    int Topology = 0;    // 0 transformerless, 1 transformer
    int OutputModel = 0; // 0 single, 1 parallel, 2..4 phase 1..3 of three
    int SolarPowerPriority = 0;
    int MpptStrings = 0;
};
[[nodiscard]] std::optional<CaretRatings> DecodeCaretRatings(const CaretFields& fields);

// "MOD": the working mode's two digits (00 power-on, 01 standby, 02 bypass, 03 battery,
// 04 fault, 05 hybrid); bypass and hybrid are the line's modes.
[[nodiscard]] std::optional<InverterMode> DecodeCaretMode(const CaretFields& fields);

// "FWS": the fault code (0: none), then the warning flags in the order the unit sends them
// (16 documented, 17 sent by real units).
struct CaretFaultStatus {
    int FaultCode = 0;
    std::vector<bool> Flags;
};
[[nodiscard]] std::optional<CaretFaultStatus> DecodeCaretFaultStatus(const CaretFields& fields);

// "PRIn": what one unit of a parallel system is: whether a unit has this id, its serial number
// (empty for none), its settings in force (this family's charger priority codes) and how its
// output joins the others'.
struct CaretParallelInfo {
    bool Exists = false;
    std::string SerialNumber;
    int ChargerPriority = 0;
    int MaxChargingCurrentA = 0;
    int MaxUtilityChargingCurrentA = 0;
    int OutputModel = 0;
};
[[nodiscard]] std::optional<CaretParallelInfo> DecodeCaretParallelInfo(const CaretFields& fields);

// "PGSn": one unit's live values and the system's totals, 29 fields.
struct CaretParallelStatus {
    bool Exists = false;
    InverterMode Mode = InverterMode::Unknown;
    int FaultCode = 0;
    double GridVoltageV = 0.0;
    double GridFrequencyHz = 0.0;
    double OutputVoltageV = 0.0;
    double OutputFrequencyHz = 0.0;
    double OutputApparentPowerVa = 0.0;
    double OutputActivePowerW = 0.0;
    double SystemOutputApparentPowerVa = 0.0;
    double SystemOutputActivePowerW = 0.0;
    double LoadPercent = 0.0;
    double SystemLoadPercent = 0.0;
    double BatteryVoltageV = 0.0;
    double DischargeCurrentA = 0.0;
    double ChargingCurrentA = 0.0;
    double SystemChargingCurrentA = 0.0;
    double BatteryCapacityPercent = 0.0;
    double Pv1PowerW = 0.0;
    double Pv2PowerW = 0.0;
    double Pv1VoltageV = 0.0;
    double Pv2VoltageV = 0.0;
    int Mppt1State = 0;
    int Mppt2State = 0;
    bool LoadConnected = false;
    int BatteryDirection = 0;
    int ConverterDirection = 0;
    int LineDirection = 0;
    double HighestTemperatureC = 0.0;
};
[[nodiscard]] std::optional<CaretParallelStatus> DecodeCaretParallelStatus(const CaretFields& fields);

// "ET", "EYyyyy", "EMyyyymm", "EDyyyymmdd": one counter of eight digits.
[[nodiscard]] std::optional<std::int64_t> DecodeCaretEnergy(const CaretFields& fields);

// "MCHGCR", "MUCHGCR": the currents a setting may take, in amperes.
[[nodiscard]] std::optional<std::vector<int>> DecodeCaretCurrentSteps(const CaretFields& fields);

} // namespace quorvane
