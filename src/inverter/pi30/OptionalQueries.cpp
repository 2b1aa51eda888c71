/*
 * Runs the queries a unit may not support: askOptional sends a command with no expected length, so
 * the read waits for the line to go quiet. It returns an OptionalQueryResult that is marked
 * Refused on a refusal frame and Answered only when the decoder accepts the payload; otherwise it
 * is left default-constructed. The public Ask methods each pick a command, a decoder and whether
 * failures are logged. AskSettingCommand sends a setting and reduces the reply to accepted,
 * refused or no reply.
 */
#include "inverter/pi30/InverterQueries.h"

#include "inverter/pi30/Frame.h"
#include "inverter/pi30/Replies.h"

namespace quorvane {

template <typename Value, typename Decode>
LineTask<OptionalQueryResult<Value>> InverterQueries::askOptional(std::string command, Decode decode,
                                                                  ReplyLines lines)
{
    // This default-constructed result is what every early return hands back: in test mode, without
    // a link, after a failed write or for an undecodable reply.
    OptionalQueryResult<Value> result;
    if (m_link.Test || !m_link.LinkConnected)
        co_return result;
    const LineExchange reply = co_await ask(command, std::nullopt);
    if (!reply.Sent()) {
        addErrorLine("Error in send command " + command + ".");
        co_return result;
    }
    // ReplyLines::Quiet suppresses both the refusal note and the receive error line;
    // AskParallelUnit and AskEnergyCounter use it.
    if (lines == ReplyLines::Said)
        noteRefusal(command, reply);
    // A refusal is checked before decoding so callers can tell a unit that refuses the query from
    // one whose reply was missing or damaged.
    if (reply.frame && reply.frame->Refused()) {
        result.Result = QueryOutcome::Refused;
        co_return result;
    }
    // The decoder runs only on an answered reply; without one the result keeps its default
    // outcome.
    std::optional<Value> value = reply.Answered() ? decode(reply.frame->payload) : std::nullopt;
    if (!value) {
        if (lines == ReplyLines::Said)
            addErrorLine("Error receiving " + command + " (" + std::to_string(reply.read.bytes) + ")");
        co_return result;
    }
    result.Result = QueryOutcome::Answered;
    result.Reading = std::move(*value);
    co_return result;
}

LineTask<OptionalQueryResult<WarningStatus>> InverterQueries::AskWarningStatus()
{
    return askOptional<WarningStatus>("QPIWS", DecodeWarningStatus);
}

LineTask<OptionalQueryResult<SecondPvReading>> InverterQueries::AskSecondPv()
{
    return askOptional<SecondPvReading>("QPIGS2", DecodeSecondPv);
}

LineTask<OptionalQueryResult<ParallelUnitReading>> InverterQueries::AskParallelUnit(int parallelId)
{
    return askOptional<ParallelUnitReading>("QPGS" + std::to_string(parallelId), DecodeParallelUnit,
                                            ReplyLines::Quiet);
}

LineTask<OptionalQueryResult<std::vector<int>>> InverterQueries::AskCurrentSteps(std::string command)
{
    return askOptional<std::vector<int>>(std::move(command), DecodeCurrentSteps);
}

LineTask<OptionalQueryResult<std::int64_t>> InverterQueries::AskEnergyCounter(std::string command)
{
    return askOptional<std::int64_t>(std::move(command), DecodeEnergyCounter, ReplyLines::Quiet);
}

LineTask<OptionalQueryResult<std::string>> InverterQueries::AskModelName()
{
    return askOptional<std::string>("QMN", DecodeModelName);
}

LineTask<OptionalQueryResult<std::string>> InverterQueries::AskModelNumber()
{
    return askOptional<std::string>("QGMN", DecodeModelNumber);
}

LineTask<OptionalQueryResult<std::string>> InverterQueries::AskFirmwareVersion()
{
    return askOptional<std::string>("QVFW", DecodeFirmwareVersion);
}

// Unlike askOptional, any frame whose payload is not exactly "ACK" counts as Refused; NoReply
// means nothing was sent or no frame was found.
LineTask<SettingReply> InverterQueries::AskSettingCommand(std::string command)
{
    if (m_link.Test || !m_link.LinkConnected)
        co_return SettingReply::NoReply;
    const LineExchange reply = co_await ask(command, std::nullopt);
    if (!reply.Sent()) {
        addErrorLine("Error in send command " + command + ".");
        co_return SettingReply::NoReply;
    }
    noteRefusal(command, reply);
    if (!reply.frame)
        co_return SettingReply::NoReply;
    co_return reply.frame->payload == "ACK" ? SettingReply::Accepted : SettingReply::Refused;
}

} // namespace quorvane
