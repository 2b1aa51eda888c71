#pragma once

#include "inverter/InverterEnergy.h"
#include "inverter/InverterStates.h"
#include "inverter/PollCounters.h"
#include "inverter/ProtocolChoice.h"
#include "inverter/RatedInfo.h"
#include "inverter/ReportedValue.h"
#include "inverter/SecondPv.h"
#include "inverter/SettingCheck.h"
#include "inverter/UnitDescription.h"
#include "inverter/UnitIdentity.h"
#include "inverter/WarningStatus.h"

#include <QDateTime>

#include <optional>
#include <string>

namespace quorvane {

// What the inverter is doing, as the queries last found it. A field is empty until a query
// first sets it: the window and the pages then show nothing there. The texts are FlowTexts.h's.
struct EnergyFlow {
    std::optional<InverterMode> Mode;
    std::optional<ChargeState> Charge;
    // The load's source as the latest mode query left it (the pages' line).
    std::optional<LoadSource> Source;
    // Set when the latest mode query decided the source, with the output priority in force
    // then: the pages show that priority beside the source until the next query.
    bool SourceDecided = false;
    std::optional<OutputPriority> PriorityWhenDecided;
    // The source the latest query that decided one found: the window shows it, and keeps
    // showing it while the queries fail.
    std::optional<LoadSource> DecidedSource;
    // The output source priority in force, as last set or read; empty while unknown.
    std::optional<OutputPriority> Priority;

    bool operator==(const EnergyFlow&) const = default;
};

// The one place where the inverter's readings live. Each main value is kept as the unit
// reported it (after the reply rules) with its number: the displays show the text, whatever
// computes uses the number.
//
// Thread ownership: the core thread only. The queries write it through the acquisition
// thread's hand-offs; displays and pages read it there.
struct MeasurementRecord {
    // The fifteen basic variables in list order, then the SCC battery voltage.
    ReportedValue AcVoltage;
    ReportedValue AcFrequency;
    ReportedValue PvInputVoltage;
    ReportedValue PvInputCurrent;
    ReportedValue BatteryVoltage;
    ReportedValue BatteryCapacity;
    ReportedValue ChargingCurrent;
    ReportedValue DischargeCurrent;
    ReportedValue OutputFrequency;
    ReportedValue OutputVoltage;
    ReportedValue OutputApparentPower;
    ReportedValue OutputActivePower;
    ReportedValue LoadPercent;
    ReportedValue HeatSinkTemperature;
    ReportedValue BusVoltage;
    ReportedValue SccBatteryVoltage;

    // Device status bits: the last three characters of the main-values status field (the
    // 17th), characters 88 to 90 of the usual 110-byte reply.
    int LineCharging = 0;
    int SolarCharging = 0;
    int ChargeOn = 0;

    EnergyFlow Flow;

    bool ValuesValid = false;
    bool ModeValid = false;
    bool LinePresent = true;
    bool LinePresentPrev = true;
    int LineTransition = 0;
    int LastAbsenceCount = 0;
    int SwitchEvent = 0; // 1 = line to battery, 2 = battery to line

    // Poll clock. The times carry their date so that the step between two readings is the
    // real elapsed time, also across midnight or a daylight-saving change.
    QDateTime PollTime;
    QDateTime PrevPollTime;
    double SecondsSincePrevPoll = 0.0;

    std::string LastReadingStamp;

    // Main-values readings accepted so far (test-mode ones included), and when the latest
    // came: the watchdog counts the inverter's answers by them, not by cycles run.
    int ValidReadings = 0;
    QDateTime LastValidReading;
    PollCounters Polls;
    // The unit these readings are from. Its serial number is the one it gave at the latest
    // presence check (empty while none was told: a unit that refuses the query, the test mode).
    UnitIdentity Unit;
    // The warnings and faults the inverter reports, once steadied over two readings; empty
    // when all is well or the unit does not report them.
    WarningStatus Warnings;
    // The second PV input of a dual-tracker unit: empty until the unit first answered its
    // query (a unit with one input never does). SecondPvValid: this cycle's reading was
    // accepted, so it counts into the solar energy.
    std::optional<SecondPvReading> SecondPv;
    bool SecondPvValid = false;
    // The charger and battery settings in force, from the latest rated information; empty
    // until it was first read. The charging currents the unit allows, once asked on this
    // connection (empty lists: the unit does not say).
    std::optional<RatedInfo> Rated;
    std::optional<CurrentSteps> ChargingSteps;
    // What the unit told of itself when asked on this connection; empty fields: not told.
    UnitDescription Description;
    // The energy counters the unit keeps itself, as last read on this connection.
    InverterEnergy InverterCounters;
    // The PV power the unit reports itself, all its inputs together, from the latest accepted
    // reading; none for a unit that reports the PV charging current only (the solar power is
    // then that current times the battery voltage).
    std::optional<double> PvPowerW;
    // The protocol family the latest presence check found the unit speaking; none before one
    // found it.
    std::optional<ProtocolChoice> Protocol;
    // What the latest presence check found instead of a unit it can speak to ("This inverter
    // answers Modbus RTU (address 1, 9600 baud); it is not supported."); empty otherwise.
    std::string UnsupportedUnit;

    // LinePresentPrev := LinePresent; LinePresent := AcVoltage above 100 V.
    void TakeLinePresenceFromReading();

    // The step of the line-presence counter, run at the end of every main-values poll whose
    // request went out.
    void UpdateLineTransition(int absenceThreshold);

    // PrevPollTime := PollTime; PollTime := now; SecondsSincePrevPoll := seconds between, to the millisecond.
    void UpdatePollTiming(const QDateTime& now);

    // A main-values reading was accepted now: ValuesValid is set and the reading counted.
    void AcceptReading(const QDateTime& now);

    // -5 for measuring intervals of 1, 2 and 5 s (MeasTime index 0..2), -1 for longer ones.
    [[nodiscard]] static int AbsenceThreshold(int measTimeIndex);
};

} // namespace quorvane
