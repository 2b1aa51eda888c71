#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane::sim {

// The simulated unit as the "(" family's replies hold it: the one scenario both families'
// answers are made from, so a test sets a value once whichever family the unit speaks.
struct ParenUnit {
    const std::vector<std::string>& MainFields;  // the main-values reply's fields
    const std::vector<std::string>& RatedFields; // the rated information's
    char ModeLetter = 'B';
    const std::string& SerialNumber;
    const std::string& WarningBits; // "0"/"1", bit 0 first
    const std::string& SecondPv;    // the second PV input's reply, empty: none
    const std::vector<int>& ChargingSteps;
    const std::vector<int>& UtilityChargingSteps;
};

// The data of the "^" family's reply to a query's payload ("GS", "PIRI", "EY2024"), the
// fields joined by commas; none for a query this unit does not know (it answers "^0").
[[nodiscard]] std::optional<std::string> CaretData(std::string_view query, const ParenUnit& unit);

// The data of the "^" family's parallel replies, "PRIn" (who the unit is) and "PGSn" (its values
// and the system's totals), made from the "(" family's reply to "QPGSn" for the same unit, so a
// parallel system is set up once whichever family its units speak; none for another query.
[[nodiscard]] std::optional<std::string> CaretParallelData(std::string_view query, std::string_view parenPayload);

// A "^" setting as the "(" family's commands with the same effect ("PCP0,2" -> "PCP03",
// "MCHGV564,540" -> "PCVV56.4", "PBFT54.0"; "PCP2,1" -> "PPCP202" for machine 2 of a parallel
// system), so one set of rules checks and applies both; none for a setting this unit does not
// know.
[[nodiscard]] std::optional<std::vector<std::string>> ParenCommandsOfCaretSetting(std::string_view setting);

} // namespace quorvane::sim
