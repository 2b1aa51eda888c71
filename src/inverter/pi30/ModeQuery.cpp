// "QMOD": the working mode, the battery charge state, the load's source and the switches
// between line and battery operation.
#include "inverter/MeasurementRecord.h"
#include "inverter/pi30/Frame.h"
#include "inverter/pi30/InverterQueries.h"
#include "inverter/pi30/Replies.h"
#include "inverter/ModeRules.h"

namespace quorvane {

namespace {

constexpr int kModeReplyLength = 5; // "(" + letter + CRC + CR: the read's time-outs

} // namespace

InverterMode ModeOfLetter(char letter)
{
    switch (letter) {
    case 'L': return InverterMode::Line;
    case 'B': return InverterMode::Battery;
    case 'P': return InverterMode::PowerOn;
    case 'S': return InverterMode::StandBy;
    case 'F': return InverterMode::Fault;
    case 'H': return InverterMode::PowerSaving;
    default: return InverterMode::Unknown;
    }
}

LineTask<> InverterQueries::AskMode()
{
    EnergyFlow& flow = m_record.Flow;
    if (m_link.Test) {
        flow.Mode = InverterMode::Test;
        flow.DecidedSource = LoadSource::Test;
        flow.Charge = ChargeState::Test;
        m_record.ModeValid = true;
        flow.Source = LoadSource::Test;
        flow.SourceDecided = true;
        flow.PriorityWhenDecided = flow.Priority;
        co_return;
    }
    if (!m_link.LinkConnected) {
        BeginModeReading(m_record);
        co_return;
    }

    const LineExchange reply = co_await ask("QMOD", kModeReplyLength);
    // Begun once the reply is in: the mode in hand stands while the request is under way.
    const std::optional<InverterMode> previous = BeginModeReading(m_record);
    if (!reply.write.Done()) {
        addErrorLine("Error send data energy flow.");
        co_return;
    }
    noteRefusal("QMOD", reply);
    if (!reply.Answered() || reply.frame->payload.size() != 1) {
        addErrorLine("Error receiving status (" + std::to_string(ShownReadCount(reply.read)) + "/" + std::to_string(kModeReplyLength) + ")");
        co_return;
    }

    TakeMode(m_record, ModeOfLetter(reply.frame->payload.front()), previous);
}

} // namespace quorvane
