// "QMOD": the working mode, the battery charge state, the load's source and the switches
// between line and battery operation.
#include "inverter/MeasurementRecord.h"
#include "core/NumberText.h"
#include "inverter/Frame.h"
#include "inverter/InverterQueries.h"

namespace quorvane {

namespace {

// Also the denominator of the receive error line: a reply that stopped after 3 bytes logs "Error
// receiving status (3/5)".
constexpr int kModeReplyLength = 5; // "(" + letter + CRC + CR: the read's time-outs

InverterMode modeOf(char letter)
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

// Only the four exact 0/1 combinations below name a state. Any other combination gives NotUsed,
// such as charging off with solar charging on, or a bit that is neither 0 nor 1.
ChargeState chargeStateOf(int chargeOn, int solarCharging, int lineCharging)
{
    if (chargeOn == 0 && solarCharging == 0 && lineCharging == 0)
        return ChargeState::StandBy;
    if (chargeOn == 1 && solarCharging == 1 && lineCharging == 0)
        return ChargeState::Solar;
    if (chargeOn == 1 && solarCharging == 0 && lineCharging == 1)
        return ChargeState::Line;
    if (chargeOn == 1 && solarCharging == 1 && lineCharging == 1)
        return ChargeState::LineAndSolar;
    return ChargeState::NotUsed;
}

} // namespace

// AskMode runs this after it sets the source to Unknown, so the Battery source set here for a
// discharging unit survives the source tests there. Example: bits 0, 0, 0 with a discharge current
// of 3 A give Discharging and Battery.
void InverterQueries::deriveChargeState()
{
    EnergyFlow& flow = m_record.Flow;
    flow.Charge = chargeStateOf(m_record.ChargeOn, m_record.SolarCharging, m_record.LineCharging);
    if ((flow.Charge == ChargeState::NotUsed || flow.Charge == ChargeState::StandBy)
        && TextToDouble(m_record.DischargeCurrent) > 0) {
        flow.Charge = ChargeState::Discharging;
        flow.Source = LoadSource::Battery;
    }
}

LineTask<> InverterQueries::AskMode()
{
    EnergyFlow& flow = m_record.Flow;
    // Taken before any field changes, so the switch tests compare with the mode from before this
    // poll.
    m_prevMode = flow.Mode;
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
    // Reset before the port is asked. When the link is down or the reply fails, the mode stays
    // Unknown and ModeValid false, while DecidedSource keeps the last source decided.
    m_record.ModeValid = false;
    flow.Mode = InverterMode::Unknown;
    flow.Source = LoadSource::Unknown;
    flow.SourceDecided = false;
    deriveChargeState();
    if (!m_link.LinkConnected)
        co_return;

    const LineExchange reply = co_await ask("QMOD", kModeReplyLength);
    if (reply.written < 0) {
        addErrorLine("Error send data energy flow.");
        co_return;
    }
    // A refusal is noted before the reply is judged, so a "(NAK" also logs the receive error
    // below, its payload not being one letter.
    noteRefusal("QMOD", reply);
    if (!reply.Answered() || reply.frame->payload.size() != 1) {
        addErrorLine("Error receiving status (" + std::to_string(reply.count) + "/" + std::to_string(kModeReplyLength) + ")");
        co_return;
    }

    // A letter outside the table gives Unknown, and the source is still decided for it.
    flow.Mode = modeOf(reply.frame->payload.front());
    if (m_prevMode == InverterMode::Line && flow.Mode == InverterMode::Battery)
        m_record.SwitchEvent = 1;
    else if (m_prevMode == InverterMode::Battery && flow.Mode == InverterMode::Line)
        m_record.SwitchEvent = 2;
    m_prevMode = flow.Mode;

    // Each test applies only while the source is still unknown.
    const double pvCurrent = TextToDouble(m_record.PvInputCurrent);
    // Battery mode is tested first: 2.5 A of PV gives BatteryAndSolar, 0 A gives Battery. Then
    // line mode, then PV current above the charging current (10 A against 4 A gives Solar), else
    // LineFallback.
    if (flow.Source == LoadSource::Unknown && flow.Mode == InverterMode::Battery)
        flow.Source = pvCurrent > 0 ? LoadSource::BatteryAndSolar : LoadSource::Battery;
    if (flow.Source == LoadSource::Unknown && flow.Mode == InverterMode::Line)
        flow.Source = LoadSource::Line;
    if (flow.Source == LoadSource::Unknown && pvCurrent - TextToDouble(m_record.ChargingCurrent) > 0)
        flow.Source = LoadSource::Solar;
    if (flow.Source == LoadSource::Unknown)
        flow.Source = LoadSource::LineFallback;

    // Only a reply that got this far updates DecidedSource, so the window keeps the last decided
    // source through failed polls.
    flow.DecidedSource = flow.Source;
    flow.SourceDecided = true;
    flow.PriorityWhenDecided = flow.Priority;
    m_record.ModeValid = true;
}

} // namespace quorvane
