#pragma once

#include "inverter/ChargerSettings.h"

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace quorvane::sim {

// The unit on the cable as the parallel query reports it: its serial number, mode letter,
// main-values fields (1..21 of the main-values reply), whether it has a second PV input and
// the settings in force that the parallel query reports (from its rated information).
struct CableUnit {
    std::string SerialNumber;
    char ModeLetter = 'B';
    std::vector<std::string> MainFields;
    bool SecondPv = false;
    int ChargerPriority = 2;
    int MaxChargingA = 60;
    int MaxUtilityChargingA = 10;
};

// The units of a parallel system as the unit on the cable answers for them, one parallel id
// at a time ("QPGS0".."QPGS8"). Without a system the unit stands alone: it answers for id 0
// with its own values, its parallel flag 0 and the system's values equal to its own, and for
// every other id as for an id no unit has. In a system of N units the ids run from the first
// (0 or 1); the unit on the cable is the first, the others report values of their own that
// differ from it and from each other. A plain value: its owner guards it.
class ParallelSystem {
public:
    static constexpr int kHighestId = 8;

    // N units (2..9) from parallel id `firstId` (0 or 1); false, and nothing changed,
    // otherwise. 0 units: the unit stands alone again.
    bool Set(int units, int firstId);
    // A unit switched off or cut from the parallel link answers as an id no unit has, until
    // it is back. False for an id no unit of the system has.
    bool SetPresent(int id, bool present);
    // A unit in fault reports mode "F" and the fault's code; code 0 clears it. False for an id
    // no unit of the system has.
    bool SetFault(int id, int faultCode);

    // The parallel id of the unit on the cable; none while it stands alone.
    [[nodiscard]] std::optional<int> CableId() const;
    // Gives another unit of the system (not the one on the cable, whose settings are its
    // rated information) a setting it reports: the charger priority or a charging current.
    // False, and nothing changed, for an id of no present unit or another setting. A new
    // system's units have the cable unit's settings.
    bool SetUnitSetting(int id, ChargerSetting setting, int value);
    // The unit on the cable is about to change its settings: the other units keep theirs.
    void KeepOtherUnitsSettings(const CableUnit& cable);

    // The payload of the reply to "QPGS<id>", 27 fields (29 when the unit on the cable has a
    // second PV input).
    [[nodiscard]] std::string Payload(int id, const CableUnit& cable) const;

private:
    struct Unit {
        bool present = true;
        int faultCode = 0;
        std::optional<int> chargerPriority, maxChargingA, maxUtilityChargingA; // none: the cable unit's
    };
    // Where the unit with parallel `id` is in m_units; -1 when the system has none.
    [[nodiscard]] int indexOf(int id) const;

    int m_firstId = 0;
    std::vector<Unit> m_units; // empty: the unit stands alone
};

} // namespace quorvane::sim
