/*
 * Looks up a reported condition by its bit, and builds the text shown when a condition turns on or
 * off.
 */
#include "inverter/WarningStatus.h"

#include <algorithm>

namespace quorvane {

const WarningCondition* WarningStatus::Find(int bit) const
{
    const auto found = std::ranges::find(Conditions, bit, &WarningCondition::Bit);
    return found == Conditions.end() ? nullptr : &*found;
}

std::string WarningSeverityText(WarningSeverity severity)
{
    switch (severity) {
    case WarningSeverity::Warning: return "Warning";
    case WarningSeverity::Fault: return "Fault";
    }
    // Reached only by a value outside the enum's two members, which falls back to the warning
    // text.
    return "Warning";
}

std::string WarningMemoText(const WarningCondition& condition, WarningChange change)
{
    return WarningSeverityText(condition.Severity) + (change == WarningChange::On ? " on: " : " off: ") + condition.Text;
}

} // namespace quorvane
