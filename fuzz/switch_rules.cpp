// A switching rule's texts as the settings file holds them, and the rule book judging what was
// accepted along readings and times made of the rest of the input.
//
// Input: the eight texts of a rule, each ended by a LF (Name, Set, When, Hysteresis, From, To,
// Days, MinMinutes); what follows drives the judgements, four bytes each: the minutes the clock
// moves on, the battery capacity (255: no current reading), and the output and charger
// priorities in force (a value past the last: not known).
//
// Invariants:
// - a text is refused with a reason naming the rule by its number, or read into a rule that holds what the
//   reader promises: a name, a condition, a window whose ends differ, a minimum time within a
//   day, a battery threshold within 0..100 and a hysteresis of 0 or more;
// - the book only ever switches the rule's own setting to the rule's own value, at most once a
//   judgement, and never to a value already in force.
#include "FuzzCheck.h"
#include "FuzzEnvironment.h"

#include "monitor/RuleBook.h"
#include "monitor/SwitchRule.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

using namespace quorvane;

namespace {

// The next text up to a LF; false when the input ends first.
bool nextText(std::string_view& input, std::string& text)
{
    const size_t end = input.find('\n');
    if (end == std::string_view::npos)
        return false;
    text.assign(input.substr(0, end));
    input.remove_prefix(end + 1);
    return true;
}

template <typename Priority>
std::optional<Priority> priorityOf(std::uint8_t byte, int count)
{
    if (byte % (count + 1) == count)
        return std::nullopt;
    return static_cast<Priority>(byte % (count + 1));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    quorvane::fuzz::StartQtCore(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    std::string_view input(reinterpret_cast<const char*>(data), size);
    RuleTexts texts;
    for (std::string* text : {&texts.Name, &texts.Set, &texts.When, &texts.Hysteresis, &texts.From, &texts.To,
                              &texts.Days, &texts.MinMinutes}) {
        if (!nextText(input, *text))
            return 0;
    }
    const RuleCheck check = CheckRule(3, texts);
    if (!check.Ok()) {
        FUZZ_CHECK(!check.Rule);
        FUZZ_CHECK(check.Reason.starts_with("Rule 3"));
        return 0;
    }
    FUZZ_CHECK(check.Rule.has_value());
    const SwitchRule& rule = *check.Rule;
    FUZZ_CHECK(!rule.Name.empty());
    FUZZ_CHECK(rule.Battery || rule.Window);
    FUZZ_CHECK(rule.MinimumGap.count() >= 0 && rule.MinimumGap.count() <= 1440);
    if (rule.Window) {
        FUZZ_CHECK(rule.Window->Start.isValid() && rule.Window->End.isValid());
        FUZZ_CHECK(rule.Window->Start != rule.Window->End);
    }
    if (rule.Battery) {
        FUZZ_CHECK(rule.Battery->Threshold >= 0.0 && rule.Battery->Threshold <= 100.0);
        FUZZ_CHECK(rule.Battery->Hysteresis >= 0.0);
    }

    RuleBook book({rule});
    QDateTime now(QDate(2026, 3, 27), QTime(0, 0));
    while (input.size() >= 4) {
        const auto byte = [&](size_t i) { return static_cast<std::uint8_t>(input[i]); };
        now = now.addSecs(60 * static_cast<qint64>(byte(0)));
        RuleInputs inputs{.Now = now,
                          .BatteryCapacity = byte(1) == 255 ? std::nullopt : std::optional<double>(byte(1) % 101),
                          .BatteryVoltage = byte(1) == 255 ? std::nullopt : std::optional<double>(byte(1) / 4.0),
                          .OutputInForce = priorityOf<OutputPriority>(byte(2), 3),
                          .ChargerInForce = priorityOf<ChargerPriority>(byte(3), 4)};
        input.remove_prefix(4);
        const std::vector<RuleSwitch> switches = book.Judge(inputs);
        FUZZ_CHECK(switches.size() <= 1);
        for (const RuleSwitch& made : switches) {
            FUZZ_CHECK(made.Rule == 0);
            FUZZ_CHECK(made.Value == rule.Value);
            if (const auto* output = std::get_if<OutputPriority>(&made.Value)) {
                FUZZ_CHECK(inputs.OutputInForce != *output);
            } else {
                FUZZ_CHECK(inputs.ChargerInForce != std::get<ChargerPriority>(made.Value));
            }
        }
    }
    return 0;
}
