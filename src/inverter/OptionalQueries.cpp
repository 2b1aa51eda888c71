/*
 * Sends the queries and settings that some units do not know, and sorts each reply into answered,
 * refused or nothing. askOptional does this for every query. In test mode or without a connection
 * it returns NoReply without touching the port; otherwise it writes the framed command, reads the
 * reply and hands the payload to the query's decoder. SendSettingCommand follows the same path but
 * only compares the payload with "ACK".
 */
#include "inverter/InverterQueries.h"

#include "inverter/Frame.h"
#include "inverter/RatedInfo.h"
#include "inverter/Wincom.h"

namespace quorvane {

template <typename Value, typename Decode>
OptionalQueryResult<Value> InverterQueries::askOptional(std::string_view command, Decode decode)
{
    OptionalQueryResult<Value> result;
    if (m_link.Test || !m_link.LinkConnected)
        return result;
    if (m_comm.Write(FrameCommand(command)) <= 0) {
        addErrorLine("Error in send command " + std::string(command) + ".");
        return result;
    }
    const Reply reply = receiveReply(command, std::nullopt);
    // A refusal is returned before any decoding and logs no error line, unlike a reply that is
    // missing or fails to decode.
    if (reply.frame && reply.frame->Refused()) {
        result.Result = QueryOutcome::Refused;
        return result;
    }
    // A decoder that rejects the payload yields NoReply, the same as no frame at all.
    std::optional<Value> value = reply.Answered() ? decode(reply.frame->payload) : std::nullopt;
    if (!value) {
        addErrorLine("Error receiving " + std::string(command) + " (" + std::to_string(reply.count) + ")");
        return result;
    }
    result.Result = QueryOutcome::Answered;
    result.Reading = std::move(*value);
    return result;
}

OptionalQueryResult<WarningStatus> InverterQueries::QueryWarningStatus()
{
    return askOptional<WarningStatus>("QPIWS", DecodeWarningStatus);
}

OptionalQueryResult<SecondPvReading> InverterQueries::QuerySecondPv()
{
    return askOptional<SecondPvReading>("QPIGS2", DecodeSecondPv);
}

OptionalQueryResult<std::vector<int>> InverterQueries::QueryCurrentSteps(std::string_view command)
{
    return askOptional<std::vector<int>>(command, DecodeCurrentSteps);
}

OptionalQueryResult<std::string> InverterQueries::QueryModelName()
{
    return askOptional<std::string>("QMN", DecodeModelName);
}

OptionalQueryResult<std::string> InverterQueries::QueryModelNumber()
{
    return askOptional<std::string>("QGMN", DecodeModelNumber);
}

OptionalQueryResult<std::string> InverterQueries::QueryFirmwareVersion()
{
    return askOptional<std::string>("QVFW", DecodeFirmwareVersion);
}

InverterQueries::CommandReply InverterQueries::SendSettingCommand(const std::string& command)
{
    if (m_link.Test || !m_link.LinkConnected)
        return CommandReply::NoReply;
    if (m_comm.Write(FrameCommand(command)) <= 0) {
        addErrorLine("Error in send command " + command + ".");
        return CommandReply::NoReply;
    }
    const Reply reply = receiveReply(command, std::nullopt);
    if (!reply.frame)
        return CommandReply::NoReply;
    // Any payload other than "ACK", a "NAK" included, counts as refused; only a missing frame
    // means no reply.
    return reply.frame->payload == "ACK" ? CommandReply::Acknowledged : CommandReply::Refused;
}

} // namespace quorvane
