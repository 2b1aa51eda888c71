// "QID" (is an inverter there?), "QPIRI" (rated information, for the output source priority
// in force) and "POP00".."POP02" (switch the output source priority).
#include "inverter/MeasurementRecord.h"
#include "inverter/OutputRequests.h"
#include "core/EventMemo.h"
#include "inverter/FlowTexts.h"
#include "inverter/pi30/Frame.h"
#include "inverter/pi30/InverterQueries.h"
#include "inverter/pi30/Replies.h"

#include <cctype>
#include <string>
#include <string_view>

namespace quorvane {

namespace {

// The lengths the reads' time-outs are reckoned from. Serial numbers differ in length (13,
// 14 and 16 digits are seen): the reply is a frame of any length within those time-outs.
constexpr int kPresenceReplyLength = 18;  // "(" + 14-digit serial number + CRC + CR
constexpr int kAcknowledgeLength = 7;     // "(ACK" + CRC + CR
constexpr size_t kPriorityField = 17;     // of the rated-information reply

struct PriorityTexts {
    const char* command;
    const char* success;
    const char* failure;
};

// The serial number in a presence reply, as far as it is letters and digits: it names the
// device to integrations (topics, identifiers), where other characters have meanings.
std::string SerialNumberOf(std::string_view payload)
{
    std::string serial;
    for (const char c : payload) {
        if (std::isalnum(static_cast<unsigned char>(c)) == 0 || serial.size() == 32)
            break;
        serial += c;
    }
    return serial;
}

PriorityTexts textsOf(OutputPriority priority)
{
    switch (priority) {
    case OutputPriority::UtilityFirst:
        return {"POP00", "Utility source priority successfully set.", "Utility source priority set failed."};
    case OutputPriority::SolarFirst:
        return {"POP01", "Solar source priority successfully set.", "Solar source priority set failed."};
    case OutputPriority::SBU:
        break;
    }
    return {"POP02", "SBU source priority successfully set.", "SBU source priority set failed."};
}

} // namespace

LineTask<bool> InverterQueries::AskPresence(Outcome outcome)
{
    if (!m_link.LinkConnected)
        co_return false;
    PurgeBeforeNextRequest();
    const LineExchange reply = co_await ask("QID", kPresenceReplyLength);
    if (!reply.write.Done()) {
        addErrorLine("Error send data check.");
        co_return false;
    }
    noteRefusal("QID", reply);
    // Any valid frame is an inverter's answer, whatever the length of its serial number. A
    // refusal is one too: a unit that will not tell its serial number is still there and
    // answers the queries that matter, so it must not be reported absent.
    const bool answered = reply.frame.has_value();
    if (reply.Answered())
        m_record.Unit.SerialNumber = SerialNumberOf(reply.frame->payload);
    if (outcome == Outcome::Said)
        m_memo.AddEventLine(answered ? "Inverter connected." : "Inverter Not connected.");
    co_return answered;
}

LineTask<bool> InverterQueries::priorityAttempt(OutputPriority priority)
{
    if (m_link.Test) {
        co_await Ask(PauseRequest(kPriorityRetryPause));
        m_memo.AddEventLine("Command executed.");
        co_return true;
    }
    if (!m_link.LinkConnected)
        co_return false;
    PurgeBeforeNextRequest();
    const LineExchange reply = co_await ask(textsOf(priority).command, kAcknowledgeLength);
    if (!reply.write.Done()) {
        addErrorLine("Error send data check.");
        co_return false;
    }
    noteRefusal(textsOf(priority).command, reply);
    const bool acknowledged = reply.Answered() && reply.frame->payload == "ACK";
    m_memo.AddEventLine(acknowledged ? "Command executed." : "Command NOT executed.");
    co_return acknowledged;
}

LineTask<> InverterQueries::AskOutputPriority(OutputPriority priority)
{
    const PriorityTexts texts = textsOf(priority);
    m_popResult = co_await priorityAttempt(priority);
    if (m_link.Test)
        m_popResult = false; // so test mode shows a retry, as a real line often needs one
    for (int retry = 0; !m_popResult && retry < kPriorityRetries; ++retry) {
        co_await Ask(PauseRequest(kPriorityRetryPause));
        m_popResult = co_await priorityAttempt(priority);
    }
    if (m_popResult) {
        m_memo.AddEventLine(texts.success);
        m_label51 = "Output source = " + OutputPriorityText(priority);
        m_record.Flow.Priority = priority;
    } else {
        m_memo.AddEventLine(texts.failure);
        m_label51 = "Output source = unknown";
        m_record.Flow.Priority.reset();
    }
}

LineTask<> InverterQueries::AskRatedInfo()
{
    if (m_link.Test) {
        m_priorityCode = "1";
        co_return;
    }
    if (!m_link.LinkConnected)
        co_return;
    const LineExchange reply = co_await ask("QPIRI", std::nullopt);
    if (!reply.Sent()) {
        addErrorLine("Error in send command GenSTATUS.");
        co_return;
    }
    noteRefusal("QPIRI", reply);
    // A reply without the priority's field is no rated information.
    const auto fields = reply.Answered() ? SplitFields(reply.frame->payload) : std::vector<std::string_view>();
    if (fields.size() < kPriorityField) {
        const std::string received = std::to_string(reply.read.bytes);
        addErrorLine("Error receiving general status (" + received + "/" + received + ")");
        co_return;
    }
    // The rated-information fields overwrite the main values' slots until the next reading.
    FillReplySlots(fields, m_replySlots);
    if (auto rated = DecodeRatedInfo(reply.frame->payload))
        m_record.Rated = std::move(*rated);
    m_priorityCode = StripLeadingZeros(m_replySlots[kPriorityField]);
    m_record.Flow.Priority.reset();
    for (const OutputPriority priority : {OutputPriority::UtilityFirst, OutputPriority::SolarFirst, OutputPriority::SBU}) {
        if (m_priorityCode == std::to_string(static_cast<int>(priority))) {
            m_label51 = "Output source = " + OutputPriorityText(priority);
            m_record.Flow.Priority = priority;
        }
    }
}

} // namespace quorvane
