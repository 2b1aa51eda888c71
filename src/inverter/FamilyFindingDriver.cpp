/*
 * Finds which protocol family a unit speaks and forwards each line exchange to that family's
 * driver. m_speaker names the driver that is talking at the moment, even partway through a probe,
 * so Execute sends probe traffic to the parenthesis, caret or Modbus driver as needed. m_family
 * keeps the settled finding and is copied into m_speaker after each recognition. Recognize tries
 * the parenthesis family and then the caret family, as the link's protocol choice allows. It
 * writes the outcome into the measurement record and the event memo, and under Auto it looks for
 * an unsupported unit when neither family answers.
 */
#include "inverter/FamilyFindingDriver.h"

#include "core/EventMemo.h"
#include "inverter/LinkState.h"
#include "inverter/MeasurementRecord.h"
#include "inverter/Wincom.h"
#include "inverter/pi18/CaretDriver.h"

namespace quorvane {

FamilyFindingDriver::FamilyFindingDriver(const DriverParts& parts, std::unique_ptr<ProtocolDriver> paren,
                                         std::unique_ptr<CaretDriver> caret)
    : m_parts(parts), m_paren(std::move(paren)), m_caret(std::move(caret)), m_modbus(parts.Comm)
{
}

FamilyFindingDriver::~FamilyFindingDriver() = default;

// This goes by m_family, the settled finding, and not by m_speaker, which changes while a probe
// runs.
ProtocolDriver& FamilyFindingDriver::chosen() const
{
    if (m_family == Speaker::Caret)
        return *m_caret;
    return *m_paren;
}

LineExchange FamilyFindingDriver::Execute(const LineRequest& request)
{
    switch (m_speaker.load()) {
    case Speaker::Caret: return m_caret->Execute(request);
    case Speaker::Modbus: return m_modbus.Execute(request);
    case Speaker::Paren: break;
    }
    return m_paren->Execute(request);
}

void FamilyFindingDriver::PurgeBeforeNextRequest()
{
    // Both line drivers are purged because either one may have been the last to talk; the Modbus
    // driver is not purged here.
    m_paren->PurgeBeforeNextRequest();
    m_caret->PurgeBeforeNextRequest();
}

LineTask<bool> FamilyFindingDriver::Probe()
{
    const bool found = co_await Recognize();
    m_parts.Memo.AddEventLine(found ? "Inverter connected." : "Inverter Not connected.");
    co_return found;
}

LineTask<bool> FamilyFindingDriver::Recognize()
{
    // What the previous check found stays in the record until this one has an answer.
    MeasurementRecord& record = m_parts.Record;
    const bool found = co_await findFamily();
    m_speaker = m_family.load();
    if (found) {
        record.UnsupportedUnit.clear();
        // This clears the previous unit's PV power so that it is not shown for the new unit.
        record.PvPowerW.reset(); // until this unit's own reading says it
        // findFamily has just set Protocol, so it can be dereferenced; only a family other than
        // the parenthesis family is announced.
        if (record.Protocol != ProtocolChoice::Paren)
            m_parts.Memo.AddEventLine("Inverter protocol: " + ProtocolName(*record.Protocol) + ".");
        co_return true;
    }
    // Without a finding the record forgets the protocol. The unsupported-unit note is looked for
    // only under Auto; otherwise it is cleared to empty.
    record.Protocol.reset();
    std::string unsupported;
    if (m_parts.Link.Protocol == ProtocolChoice::Auto) {
        unsupported = co_await findUnsupportedUnit();
        // findUnsupportedUnit leaves m_speaker at the caret or Modbus driver, so it is reset to
        // m_family, which is the parenthesis family after a failure, and later exchanges go back
        // to that driver.
        m_speaker = m_family.load();
        if (!unsupported.empty())
            m_parts.Memo.AddEventLine(unsupported);
    }
    record.UnsupportedUnit = std::move(unsupported);
    co_return false;
}

LineTask<bool> FamilyFindingDriver::findFamily()
{
    const ProtocolChoice allowed = m_parts.Link.Protocol;
    if (allowed != ProtocolChoice::Caret) {
        m_speaker = Speaker::Paren;
        const bool paren = co_await m_paren->Recognize();
        if (paren) {
            m_family = Speaker::Paren;
            m_parts.Record.Protocol = ProtocolChoice::Paren;
            co_return true;
        }
    }
    if (allowed != ProtocolChoice::Paren) {
        m_speaker = Speaker::Caret;
        // This drops bytes left over from the parenthesis attempt so that they are not read as a
        // caret reply.
        m_caret->PurgeBeforeNextRequest();
        const bool caret = co_await m_caret->Recognize();
        if (caret) {
            m_family = Speaker::Caret;
            m_parts.Record.Protocol = ProtocolChoice::Caret;
            co_return true;
        }
    }
    // When no family answers, the parenthesis family stays the default for exchanges.
    m_family = Speaker::Paren;
    co_return false;
}

LineTask<std::string> FamilyFindingDriver::findUnsupportedUnit()
{
    // The probe runs only on a connected link with an open port; otherwise the empty string means
    // no unsupported unit was found.
    if (!m_parts.Link.LinkConnected || m_parts.Comm.State() != TComm::PortState::Open)
        co_return std::string();
    m_speaker = Speaker::Caret;
    const bool older = co_await m_caret->RecognizeOlderFamily();
    if (older)
        co_return std::string("This inverter answers the PI17 protocol; it is not supported.");
    m_speaker = Speaker::Modbus;
    const std::optional<ModbusProbe> modbus = co_await m_modbus.Find();
    co_return modbus ? ModbusUnitSentence(*modbus) : std::string();
}

} // namespace quorvane
