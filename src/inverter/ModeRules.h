#pragma once

#include "inverter/InverterStates.h"

#include <optional>

namespace quorvane {

struct MeasurementRecord;

// What the program makes of a unit's working mode, whichever protocol family reported it: the
// charge state, the load's source and the switches between line and battery. A driver reads
// the mode; these rules decide the rest, the same for every family.

// A mode reading begins: mode and source are unknown until the unit answers, and the charge
// state follows the latest values (a unit that charges from nothing but discharges runs the
// load from its battery). Returns the mode the record held before, for TakeMode.
std::optional<InverterMode> BeginModeReading(MeasurementRecord& record);

// The unit answered `mode`: a switch from line to battery or back (against `previous`) is noted
// for the supervisor, the load's source is decided where BeginModeReading left it unknown, and
// the reading counts as valid.
void TakeMode(MeasurementRecord& record, InverterMode mode, std::optional<InverterMode> previous);

} // namespace quorvane
