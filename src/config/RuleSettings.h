#pragma once

#include <string>
#include <vector>

namespace quorvane {

// One rule of the [Rules] section as the file holds it, key by key ("Rule<N>Name" and so on).
// The texts are kept as written: the monitor reads them into a switching rule and says why
// one is refused (SwitchRule.h), so a rule with a typo survives a save for the user to mend.
// An empty text is a key the file does not have.
struct RuleTexts {
    std::string Name;       // the rule is in the file when this key is
    std::string Set;        // "output_priority:sbu", "charger_priority:only_solar"
    std::string When;       // "battery_capacity>=50", "battery_voltage<=48.5"
    std::string Hysteresis; // a number, in the battery condition's unit
    std::string From;       // "22:00", with To
    std::string To;
    std::string Days;       // "Mon,Tue,Wed,Thu,Fri,Sat,Sun"
    std::string MinMinutes; // the minimum time between switches

    bool operator==(const RuleTexts&) const = default;
};

// The [Rules] section: rules that switch the output or the charger priority when a battery
// level is crossed or a time window comes. A settings file without the section has them off,
// with no rules.
// Thread ownership: a value, part of the settings.
struct RuleSettings {
    bool Enabled = false;
    std::vector<RuleTexts> Rules; // Rule1, Rule2, ... in order

    bool operator==(const RuleSettings&) const = default;
};

} // namespace quorvane
