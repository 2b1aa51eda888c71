/*
 * Decides whether a command's address conflicts with the unit the link reaches now, and words the
 * refusal from whichever identifying part each side has.
 */
#include "inverter/UnitIdentity.h"

namespace quorvane {

namespace {

std::string describe(const UnitIdentity& unit)
{
    // The serial number comes first, then the parallel id, then the link: no serial and parallel
    // id 2 reads "parallel unit 2".
    if (!unit.SerialNumber.empty())
        return "inverter " + unit.SerialNumber;
    if (unit.ParallelId)
        return "parallel unit " + std::to_string(*unit.ParallelId);
    return "the inverter on " + unit.Link;
}

bool differ(const std::string& addressed, const std::string& told)
{
    // An empty side is a part left open or not yet told, and never counts as a difference.
    return !addressed.empty() && !told.empty() && addressed != told;
}

} // namespace

std::optional<std::string> MisaddressedBecause(const UnitIdentity& addressed, const UnitIdentity& unit)
{
    const bool parallelIdsDiffer = addressed.ParallelId && unit.ParallelId && addressed.ParallelId != unit.ParallelId;
    if (!differ(addressed.SerialNumber, unit.SerialNumber) && !parallelIdsDiffer
        && !differ(addressed.Link, unit.Link))
        return std::nullopt;
    return "the command was for " + describe(addressed) + "; the inverter connected now is " + describe(unit);
}

} // namespace quorvane
