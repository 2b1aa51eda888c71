// Output priority commands through the command face, as the window, the web and the broker
// send them: the priority asked for last is the one in force after the next cycle.
#include "CoreRig.h"

#include <stdexcept>

using namespace quorvane;
using namespace std::chrono_literals;
using testsupport::CommandsRunAtOnce;

namespace {

class OutputPriorityRequests : public testsupport::CoreRig {
protected:
    [[nodiscard]] std::vector<std::string> messagesAfter(size_t skip) const
    {
        const auto all = messages();
        return {all.begin() + static_cast<long>(std::min(skip, all.size())), all.end()};
    }
    [[nodiscard]] std::vector<std::string> commandsAfter(size_t skip) const
    {
        const auto all = model.ReceivedCommands();
        return {all.begin() + static_cast<long>(std::min(skip, all.size())), all.end()};
    }
};

const char* const kSbuSet = "SBU source priority successfully set.";
const char* const kUtilitySet = "Utility source priority successfully set.";

} // namespace

TEST_F(OutputPriorityRequests, TheLastRequestBeforeACycleWinsAndAnEarlierOneIsDroppedWithALine)
{
    const struct {
        const char* name;
        std::vector<OutputPriority> asked; // 200 ms apart, all before the next cycle
        int codeInForce;
        std::vector<std::string> lines; // what the memo gets from the first command on
    } cases[] = {
        {"utility first, then SBU",
         {OutputPriority::UtilityFirst, OutputPriority::SBU},
         2,
         {"Utility source priority not set: the later request for SBU source priority replaces it.",
          "Command executed.", kSbuSet}},
        {"SBU, then utility first",
         {OutputPriority::SBU, OutputPriority::UtilityFirst},
         0,
         {"SBU source priority not set: the later request for Utility source priority replaces it.",
          "Command executed.", kUtilitySet}},
        {"all three", {OutputPriority::SolarFirst, OutputPriority::UtilityFirst, OutputPriority::SBU}, 2,
         {"Solar source priority not set: the later request for Utility source priority replaces it.",
          "Utility source priority not set: the later request for SBU source priority replaces it.",
          "Command executed.", kSbuSet}},
        {"the same twice", {OutputPriority::UtilityFirst, OutputPriority::UtilityFirst}, 0,
         {"Command executed.", kUtilitySet}},
    };
    CommandsRunAtOnce commands(*core);
    connect();
    cycle();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        model.SetOutputPriority(1);
        const size_t linesBefore = messages().size();
        const size_t sentBefore = model.ReceivedCommands().size();
        for (const OutputPriority priority : c.asked) {
            commands.SetOutputPriority(priority, kTheLinksUnit);
            clock.advance(200ms);
        }
        // Only the command whose request waits is awaited: "set SBU" or "set UTI".
        AwaitedCommands awaited;
        (c.codeInForce == 2 ? awaited.SetSbu : awaited.SetUti) = true;
        EXPECT_EQ(core->Snapshot().Awaited, awaited);
        cycle();

        EXPECT_EQ(model.OutputPriority(), c.codeInForce);
        EXPECT_EQ(messagesAfter(linesBefore), c.lines);
        const auto sent = commandsAfter(sentBefore);
        EXPECT_EQ(std::count_if(sent.begin(), sent.end(), [](const std::string& s) { return s.starts_with("POP"); }), 1);
        EXPECT_EQ(core->Snapshot().Awaited, AwaitedCommands{});
    }
}

// A command is awaited (its button waits disabled) while its request waits, and no more once
// the cycle carried it out, whether the unit took the priority or not.
TEST_F(OutputPriorityRequests, APressedButtonWorksAgainAfterItsRequestWhateverCameOfIt)
{
    CommandsRunAtOnce commands(*core);
    connect();
    cycle();
    const AwaitedCommands sbuWaits{.SetSbu = true};
    const AwaitedCommands noneWaits;
    for (const bool refused : {true, false}) {
        SCOPED_TRACE(refused ? "refused" : "taken");
        model.SetRefused("POP02", refused);
        commands.SetOutputPriority(OutputPriority::SBU, kTheLinksUnit);
        EXPECT_EQ(core->Snapshot().Awaited, sbuWaits);
        cycle();
        EXPECT_EQ(core->Snapshot().Awaited, noneWaits);
        EXPECT_EQ(core->Snapshot().Label51, refused ? "Output source = unknown" : "Output source = SBU");
    }
}

TEST_F(OutputPriorityRequests, ACommandThatThrowsIsSaidInTheMemoAndTheCoreGoesOn)
{
    core->RunCommand([](CoreApp&) { throw std::runtime_error("no room left"); });
    core->RunCommand([](CoreApp&) { throw 42; });
    EXPECT_TRUE(memoHas("Command failed: no room left."));
    EXPECT_TRUE(memoHas("Command failed: unknown error."));
}

// A command names the unit it is for (a broker's device, say); one for a unit the link no
// longer reaches is not carried out, and the memo says why. What the address leaves open
// matches whichever unit is there.
TEST_F(OutputPriorityRequests, ACommandForAUnitTheLinkNoLongerReachesIsNotCarriedOut)
{
    CommandsRunAtOnce commands(*core);
    connect();
    cycle();
    const UnitIdentity here = core->State().Unit;
    ASSERT_FALSE(here.SerialNumber.empty());
    ASSERT_FALSE(here.Link.empty());
    const std::string why = "the command was for inverter 92932004102999; the inverter connected now is inverter "
                            + here.SerialNumber + ".";
    const struct {
        const char* name;
        UnitIdentity addressed;
        std::vector<std::string> refusals; // none: carried out
    } cases[] = {
        {"whichever unit the link reaches", kTheLinksUnit, {}},
        {"this unit by its serial number", {.SerialNumber = here.SerialNumber}, {}},
        {"this unit by its link", {.Link = here.Link}, {}},
        {"a unit in a parallel system", {.SerialNumber = here.SerialNumber, .ParallelId = 2}, {}},
        {"another unit", {.SerialNumber = "92932004102999"}, {"SBU source priority not set: " + why, "Status not read: " + why}},
        {"another unit on this link", {.SerialNumber = "92932004102999", .Link = here.Link},
         {"SBU source priority not set: " + why, "Status not read: " + why}},
        {"this serial number on another link", {.SerialNumber = here.SerialNumber, .Link = "/dev/ttyUSB7"},
         {"SBU source priority not set: the command was for inverter " + here.SerialNumber
              + "; the inverter connected now is inverter " + here.SerialNumber + ".",
          "Status not read: the command was for inverter " + here.SerialNumber
              + "; the inverter connected now is inverter " + here.SerialNumber + "."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        model.SetOutputPriority(1);
        const size_t linesBefore = messages().size();
        const size_t sentBefore = model.ReceivedCommands().size();
        commands.SetOutputPriority(OutputPriority::SBU, c.addressed);
        commands.RequestStatus(c.addressed);
        const bool carriedOut = c.refusals.empty();
        const AwaitedCommands awaited{.SetSbu = carriedOut, .Status = carriedOut};
        EXPECT_EQ(core->Snapshot().Awaited, awaited);
        EXPECT_EQ(messagesAfter(linesBefore), c.refusals);
        cycle();
        const auto sent = commandsAfter(sentBefore);
        EXPECT_EQ(std::ranges::count(sent, "POP02"), carriedOut ? 1 : 0);
        EXPECT_EQ(model.OutputPriority(), carriedOut ? 2 : 1);
    }
}
