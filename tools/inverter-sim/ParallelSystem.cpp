/*
 * Builds each parallel-query reply from the cable unit's main-values fields. The fields are parsed
 * into numbers (UnitValues), every other unit is derived from them with offsets that grow with its
 * position, and payloadOf prints one unit together with the totals of all present units. Per unit,
 * ParallelSystem keeps only presence, fault code and any settings given to it; everything else is
 * recomputed from the CableUnit on each Payload call. Unknown ids, absent units and, while
 * standing alone, every id but 0 get the all-zero absent payload, which has the same 27 fields.
 */
#include "ParallelSystem.h"

#include "core/NumberText.h"

#include <cmath>
#include <cstdio>
#include <string_view>

namespace quorvane::sim {

namespace {

// One unit's own values, as numbers.
struct UnitValues {
    std::string serial;
    char mode = 'B';
    int faultCode = 0;
    double lineV = 0, lineHz = 0, outputV = 0, outputHz = 0;
    int apparentVa = 0, activeW = 0, loadPercent = 0;
    double batteryV = 0;
    int chargingA = 0, capacityPercent = 0;
    double pvV = 0;
    int pvA = 0, dischargeA = 0;
    int chargerPriority = 2, maxChargingA = 60, maxUtilityChargingA = 10;
};

// Fields are numbered from 1. Field 0 or below wraps the index past any size, so it reads as 0,
// just like a field the reply lacks or text ParseNumber rejects.
double numberAt(const std::vector<std::string>& fields, int field)
{
    const auto index = static_cast<std::size_t>(field - 1);
    return index < fields.size() ? ParseNumber(fields[index]).value_or(0.0) : 0.0;
}

// lround rounds halves away from zero, so "12.5" gives 13.
int wholeAt(const std::vector<std::string>& fields, int field)
{
    return static_cast<int>(std::lround(numberAt(fields, field)));
}

UnitValues cableValues(const CableUnit& cable)
{
    const auto& f = cable.MainFields;
    // Fields 8, 12 and 15 are not read, and field 13 is the PV current while 14 is the PV voltage.
    // The fault code starts at 0; Payload puts in the unit's kept one.
    return {.serial = cable.SerialNumber, .mode = cable.ModeLetter, .faultCode = 0,
            .lineV = numberAt(f, 1), .lineHz = numberAt(f, 2), .outputV = numberAt(f, 3), .outputHz = numberAt(f, 4),
            .apparentVa = wholeAt(f, 5), .activeW = wholeAt(f, 6), .loadPercent = wholeAt(f, 7),
            .batteryV = numberAt(f, 9), .chargingA = wholeAt(f, 10), .capacityPercent = wholeAt(f, 11),
            .pvV = numberAt(f, 14), .pvA = wholeAt(f, 13), .dischargeA = wholeAt(f, 16),
            .chargerPriority = cable.ChargerPriority, .maxChargingA = cable.MaxChargingA,
            .maxUtilityChargingA = cable.MaxUtilityChargingA};
}

// The k-th other unit: the cable unit's battery and line, loads and sun of its own.
UnitValues otherUnit(const UnitValues& cable, int k)
{
    // Battery, line, output, capacity and discharge are copied unchanged. For k = 2 from 500 VA
    // and 400 W the unit reports 712 VA and 594 W.
    UnitValues unit = cable;
    std::string serial = cable.serial.empty() ? std::string(14, '0') : cable.serial;
    // This expects the serial to end in a digit. From "...5", k = 3 gives "...8" and k = 7 gives
    // "...2".
    const int last = (serial.back() - '0' + k) % 10;
    serial.back() = static_cast<char>('0' + last);
    // An all-zero serial would look like the absent payload's. "00000000000003" with k = 7 becomes
    // "90000000000000".
    if (serial.find_first_not_of('0') == std::string::npos)
        serial.front() = '9';
    unit.serial = serial;
    unit.apparentVa = cable.apparentVa + 106 * k;
    unit.activeW = cable.activeW + 97 * k;
    unit.loadPercent = cable.loadPercent + 2 * k;
    unit.chargingA = cable.chargingA + k;
    unit.pvV = cable.pvV + 10.0 * k;
    unit.pvA = cable.pvA + k;
    return unit;
}

std::string format(const char* pattern, double value)
{
    // Text longer than 31 characters is cut off by snprintf.
    char text[32];
    std::snprintf(text, sizeof text, pattern, value);
    return text;
}

std::string format(const char* pattern, int value)
{
    char text[32];
    std::snprintf(text, sizeof text, pattern, value);
    return text;
}

struct SystemTotals {
    int chargingA = 0, apparentVa = 0, activeW = 0, loadPercent = 0;
};

std::string payloadOf(const UnitValues& unit, bool inParallel, int outputMode, const SystemTotals& system,
                      bool secondPv)
{
    const bool fault = unit.faultCode != 0;
    std::string payload = std::string(inParallel ? "1" : "0") + " " + unit.serial + " " + (fault ? 'F' : unit.mode);
    // Fields 13 to 16 are the system totals. The status bits depend only on whether PV current
    // flows. The maximum utility current takes two digits below 100 and three otherwise: 2 gives
    // "02", 120 gives "120".
    for (const std::string& field : {
             format("%02d", unit.faultCode), format("%05.1f", unit.lineV), format("%05.2f", unit.lineHz),
             format("%05.1f", unit.outputV), format("%05.2f", unit.outputHz), format("%04d", unit.apparentVa),
             format("%04d", unit.activeW), format("%03d", unit.loadPercent), format("%04.1f", unit.batteryV),
             format("%03d", unit.chargingA), format("%03d", unit.capacityPercent), format("%05.1f", unit.pvV),
             format("%03d", system.chargingA), format("%05d", system.apparentVa), format("%05d", system.activeW),
             format("%03d", system.loadPercent), std::string(unit.pvA > 0 ? "10100110" : "10000110"),
             format("%d", outputMode), format("%d", unit.chargerPriority), format("%03d", unit.maxChargingA),
             std::string("120"), format(unit.maxUtilityChargingA > 99 ? "%03d" : "%02d", unit.maxUtilityChargingA),
             format("%02d", unit.pvA), format("%03d", unit.dischargeA)})
        payload += " " + field;
    // Two zero fields take the reply from 27 to 29 fields.
    if (secondPv)
        payload += " 000.0 00";
    return payload;
}

std::string absentPayload(bool secondPv)
{
    std::string payload = "0 00000000000000 P 00 000.0 00.00 000.0 00.00 0000 0000 000 00.0 000 000 000.0 000 "
                          "00000 00000 000 00000000 0 0 000 000 000 00 000";
    if (secondPv)
        payload += " 000.0 00";
    return payload;
}

} // namespace

bool ParallelSystem::Set(int units, int firstId)
{
    // m_firstId keeps its last value; only the units go.
    if (units == 0) {
        m_units.clear();
        return true;
    }
    // The last id may not pass 8, so from id 0 up to 9 units fit and from id 1 up to 8. Set(9, 1)
    // fails because 1 + 9 - 1 = 9.
    if (units < 2 || (firstId != 0 && firstId != 1) || firstId + units - 1 > kHighestId)
        return false;
    m_firstId = firstId;
    // Every unit starts present, without fault and without settings of its own.
    m_units.assign(static_cast<std::size_t>(units), Unit{});
    return true;
}

int ParallelSystem::indexOf(int id) const
{
    // With units from id 1, id 0 gives -1 and id 3 gives index 2.
    const int index = id - m_firstId;
    return index >= 0 && index < static_cast<int>(m_units.size()) ? index : -1;
}

bool ParallelSystem::SetPresent(int id, bool present)
{
    const int index = indexOf(id);
    if (index < 0)
        return false;
    m_units[static_cast<std::size_t>(index)].present = present;
    return true;
}

bool ParallelSystem::SetFault(int id, int faultCode)
{
    const int index = indexOf(id);
    // Codes 0 to 99 fit the two-digit fault field.
    if (index < 0 || faultCode < 0 || faultCode > 99)
        return false;
    m_units[static_cast<std::size_t>(index)].faultCode = faultCode;
    return true;
}

std::optional<int> ParallelSystem::CableId() const
{
    return m_units.empty() ? std::nullopt : std::optional<int>(m_firstId);
}

bool ParallelSystem::SetUnitSetting(int id, ChargerSetting setting, int value)
{
    const int index = indexOf(id);
    // Index 0 is the cable unit, so it is refused along with unknown ids. The value itself is not
    // checked.
    if (index <= 0 || !m_units[static_cast<std::size_t>(index)].present)
        return false;
    Unit& unit = m_units[static_cast<std::size_t>(index)];
    switch (setting) {
    case ChargerSetting::ChargerPriority: unit.chargerPriority = value; return true;
    case ChargerSetting::MaxChargingCurrent: unit.maxChargingA = value; return true;
    case ChargerSetting::MaxUtilityChargingCurrent: unit.maxUtilityChargingA = value; return true;
    default: return false;
    }
}

void ParallelSystem::KeepOtherUnitsSettings(const CableUnit& cable)
{
    // This starts at 1 to skip the cable unit and includes absent units. Only unset settings are
    // filled, so ones given earlier stay.
    for (std::size_t k = 1; k < m_units.size(); ++k) {
        Unit& unit = m_units[k];
        unit.chargerPriority = unit.chargerPriority.value_or(cable.ChargerPriority);
        unit.maxChargingA = unit.maxChargingA.value_or(cable.MaxChargingA);
        unit.maxUtilityChargingA = unit.maxUtilityChargingA.value_or(cable.MaxUtilityChargingA);
    }
}

std::string ParallelSystem::Payload(int id, const CableUnit& cable) const
{
    const UnitValues own = cableValues(cable);
    if (m_units.empty()) {
        if (id != 0)
            return absentPayload(cable.SecondPv);
        // Standing alone, the system totals are the unit's own values.
        const SystemTotals alone{own.chargingA, own.apparentVa, own.activeW, own.loadPercent};
        return payloadOf(own, false, 0, alone, cable.SecondPv);
    }
    const int index = indexOf(id);
    if (index < 0 || !m_units[static_cast<std::size_t>(index)].present)
        return absentPayload(cable.SecondPv);
    // The k-th unit's values: its own, its fault and its settings where it was given any.
    const auto valuesOf = [this, &own](std::size_t k) {
        const Unit& kept = m_units[k];
        UnitValues unit = k == 0 ? own : otherUnit(own, static_cast<int>(k));
        unit.faultCode = kept.faultCode;
        // An unset setting falls back to the cable unit's current one, which is why
        // KeepOtherUnitsSettings must run before those change.
        unit.chargerPriority = kept.chargerPriority.value_or(own.chargerPriority);
        unit.maxChargingA = kept.maxChargingA.value_or(own.maxChargingA);
        unit.maxUtilityChargingA = kept.maxUtilityChargingA.value_or(own.maxUtilityChargingA);
        return unit;
    };
    std::vector<UnitValues> present;
    for (std::size_t k = 0; k < m_units.size(); ++k) {
        if (!m_units[k].present)
            continue;
        present.push_back(valuesOf(k));
    }
    // Faulted units count toward the totals. The list holds at least the requested unit, because
    // an absent one returned above.
    SystemTotals system;
    for (const UnitValues& unit : present) {
        system.chargingA += unit.chargingA;
        system.apparentVa += unit.apparentVa;
        system.activeW += unit.activeW;
        system.loadPercent += unit.loadPercent;
    }
    // Integer division truncates: loads 30, 32 and 35 give 97 / 3 = 32.
    system.loadPercent /= static_cast<int>(present.size());
    // The output mode field is 1 in a system and 0 standing alone.
    return payloadOf(valuesOf(static_cast<std::size_t>(index)), true, 1, system, cable.SecondPv);
}

} // namespace quorvane::sim
