#pragma once

#include "inverter/InverterStates.h"
#include "inverter/ParallelUnit.h"
#include "inverter/RatedInfo.h"
#include "inverter/SecondPv.h"
#include "inverter/WarningStatus.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane {

// What the "(" family's replies beyond the main values say, read from a reply's payload (the
// bytes between "(" and the CRC). Each decoder is none for a payload that is not what such a
// reply holds (a "NAK", a damaged reply); nothing is guessed.

// The rated information ("QPIRI"). None when one of fields 1..12 is missing or not a plain
// number.
[[nodiscard]] std::optional<RatedInfo> DecodeRatedInfo(std::string_view payload);

// The charging currents a unit allows, in amperes, as its replies to "QMCHGCR" (maximum
// charging current) and "QMUCHGCR" (maximum utility charging current) list them:
// "010 020 030 ...". None unless every field is a whole number.
[[nodiscard]] std::optional<std::vector<int>> DecodeCurrentSteps(std::string_view payload);

// The second PV input ("QPIGS2"): current voltage power, e.g. "01.0 202.0 00205" - 1.0 A at
// 202.0 V, 205 W of charging. None unless the payload starts with three plain numbers (more
// fields may follow). Units with one input refuse the query.
[[nodiscard]] std::optional<SecondPvReading> DecodeSecondPv(std::string_view payload);

// The warning status ("QPIWS"): one '0' or '1' for each bit, bit N being character N. Older
// units send 32 characters, newer ones 36 or more. None for an empty payload or one with any
// other character.
[[nodiscard]] std::optional<WarningStatus> DecodeWarningStatus(std::string_view payload);

// What a unit tells of itself: its model name ("QMN", e.g. "XY-5048": printable characters
// without blanks), its general model number ("QGMN", e.g. "044": digits) and the version of its
// main firmware ("QVFW", e.g. "VERFW:00072.70": "VERFW:" and a version of digits and dots,
// given without the mark).
[[nodiscard]] std::optional<std::string> DecodeModelName(std::string_view payload);
// An energy counter's reply: its digits, 1 to 12 of them ("00238800"), and nothing else.
[[nodiscard]] std::optional<std::int64_t> DecodeEnergyCounter(std::string_view payload);
[[nodiscard]] std::optional<std::string> DecodeModelNumber(std::string_view payload);
[[nodiscard]] std::optional<std::string> DecodeFirmwareVersion(std::string_view payload);

// The working mode a mode letter stands for ("QMOD", and the parallel units' replies): "L"
// line, "B" battery, "P" power on, "S" standby, "F" fault, "H" power saving; any other letter
// is an unknown mode.
[[nodiscard]] InverterMode ModeOfLetter(char letter);

// One unit of a parallel system ("QPGSn", n the unit's parallel id): 27 fields, or 29 with the
// second PV input; more are kept unread. None when a field the program reads is missing or not
// what it must be: the serial number digits, the mode one letter, the status eight bits, every
// other field a plain number. A reply for an id without a unit decodes too (all zeros: see
// DescribesAUnit).
[[nodiscard]] std::optional<ParallelUnitReading> DecodeParallelUnit(std::string_view payload);

} // namespace quorvane
