// "QPIGS": the sixteen live values, the device status bits, the poll clock and the
// line-presence state.
#include "inverter/MeasurementRecord.h"
#include "core/Clock.h"
#include "inverter/pi30/Frame.h"
#include "inverter/pi30/InverterQueries.h"
#include "inverter/pi30/MainValuesReply.h"

#include <array>

namespace quorvane {

namespace {

// Test mode draws each of reply slots 1..16 uniformly from its range.
constexpr std::array<std::pair<int, int>, 16> kTestModeRanges = {{
    {200, 239}, {40, 54}, {200, 239}, {40, 54}, {0, 3999}, {0, 3999}, {0, 99}, {380, 409},
    {44, 54},   {0, 19},  {0, 99},    {30, 59}, {0, 39},   {40, 74},  {44, 54}, {0, 99},
}};

} // namespace

void InverterQueries::fillTestModeValues()
{
    for (size_t slot = 1; slot <= kTestModeRanges.size(); ++slot) {
        const auto [low, high] = kTestModeRanges[slot - 1];
        m_replySlots[slot] = std::to_string(std::uniform_int_distribution<int>(low, high)(m_random));
    }
    TakeLiveValuesFromSlots(m_replySlots, m_record);
    m_record.UpdatePollTiming(m_clock.now());
    m_record.TakeLinePresenceFromReading();
    m_record.UpdateLineTransition(MeasurementRecord::AbsenceThreshold(m_link.MeasTimeIndex));
    m_record.AcceptReading(m_clock.now());
}

void InverterQueries::applyMainValuesReply(const MainValuesReply& values)
{
    FillReplySlots(values.Fields, m_replySlots);
    TakeLiveValuesFromSlots(m_replySlots, m_record);
    m_record.TakeLinePresenceFromReading();
    m_record.UpdatePollTiming(m_clock.now());
    m_record.LineCharging = values.LineCharging;
    m_record.SolarCharging = values.SolarCharging;
    m_record.ChargeOn = values.ChargeOn;
    m_record.AcceptReading(m_clock.now());
}

LineTask<> InverterQueries::AskMainValues()
{
    if (m_link.Test) {
        m_record.ValuesValid = false;
        fillTestModeValues();
        co_return;
    }
    if (!m_link.LinkConnected) {
        m_record.ValuesValid = false;
    } else {
        PollCounters& polls = m_record.Polls;
        const LineExchange reply = co_await ask("QPIGS", std::nullopt);
        // The readings in hand stay valid while the request is under way: the state the front
        // ends and the log sampler see meanwhile is the last cycle's, not a gap.
        m_record.ValuesValid = false;
        if (!reply.Sent()) {
            ++polls.SendFailed;
            addErrorLine("Error in send command.");
            co_return; // no line-presence step for a request that never went out
        }
        ++polls.Requests;
        noteRefusal("QPIGS", reply);
        // A reply that is short of a field, or has anything but a number where a number
        // belongs, is rejected whole, as one with a bad CRC: the record keeps its values.
        const auto values = reply.Answered() ? ParseMainValues(reply.frame->payload) : std::nullopt;
        if (values) {
            ++polls.Accepted;
            applyMainValuesReply(*values);
        } else {
            polls.CountRejected(reply.read.bytes, reply.frame.has_value(), reply.frame && reply.frame->Refused());
            const std::string received = std::to_string(reply.read.bytes);
            addErrorLine("Error receiving main values (" + received + "/" + received + ")");
        }
    }
    m_record.UpdateLineTransition(MeasurementRecord::AbsenceThreshold(m_link.MeasTimeIndex));
}

} // namespace quorvane
