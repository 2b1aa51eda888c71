#pragma once

#include <string>

namespace quorvane {

// The [Inverter] settings: the protocol the unit is spoken to in, and what is done with the
// warnings and faults it reports.
// Thread ownership: a value, part of the settings.
struct InverterSettings {
    // A fault that turns on or off is mailed (when a mail address is set).
    bool MailFaults = true;
    // So is a warning.
    bool MailWarnings = false;
    // "auto" (the family is found at each connection), "PI30" or "PI18" (ProtocolChoice.h).
    std::string Protocol = "auto";

    bool operator==(const InverterSettings&) const = default;
};

} // namespace quorvane
