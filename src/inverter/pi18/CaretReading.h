#pragma once

#include "inverter/ParallelUnit.h"
#include "inverter/RatedInfo.h"
#include "inverter/pi18/CaretReplies.h"

namespace quorvane {

struct MeasurementRecord;

// A "^" unit's replies in the program's own terms, so that it shows as a "(" unit does.

// The live values into the record, each as the "(" family's unit writes it once its leading
// zeros are gone: AC voltages and frequencies and the PV voltage with one decimal ("242.2",
// "49.9"), battery voltages with two ("52.60"), powers, currents, load, capacity and the
// temperature whole ("1458"). The unit gives no PV current: it is the PV1 power over the PV1
// voltage, in whole amperes as the other family gives it. Nor a bus voltage: that stays
// unreported. The charge flags come from the directions and the trackers' states: charging
// at all, from the line (the converter working AC to DC), from the sun (a tracker charging).
void TakeCaretStatus(const CaretStatus& status, MeasurementRecord& record);

// The ratings as the rated information the settings are checked against. The priorities
// translate from this family's codes: output 0 (solar, utility, battery) is "Solar first",
// 1 (solar, battery, utility) is "SBU"; charger 0 "Solar first", 1 "Solar and utility",
// 2 "Only solar". A code this family does not list is none.
[[nodiscard]] RatedInfo RatedInfoOfCaret(const CaretRatings& rated);

// One unit of a parallel system as the program knows such a unit, from what "PRIn" and "PGSn"
// said of it: its serial number and settings from the first, its values and the system's
// totals from the second. The PV current is the PV power over the PV voltage, whole amperes;
// the charger priority is translated to the program's codes (0 utility first .. 3 solar only).
[[nodiscard]] ParallelUnitReading ParallelUnitOfCaret(const CaretParallelInfo& info,
                                                      const CaretParallelStatus& status);

} // namespace quorvane
