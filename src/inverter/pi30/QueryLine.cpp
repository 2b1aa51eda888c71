/*
 * Executes one LineRequest at a time under m_mutex. A pause request sleeps through the injected
 * Pause. A command request may purge the port first; the command is then framed and written, and
 * the reply is read into the shared buffer, either to a fixed expected length or until the line
 * goes quiet. The bytes read are then searched for a reply frame.
 */
#include "inverter/pi30/QueryLine.h"

#include "inverter/pi30/Frame.h"
#include "inverter/pi30/FrameReader.h"
#include "inverter/Wincom.h"

#include <span>
#include <utility>

namespace quorvane {

QueryLine::QueryLine(TComm& comm, Pause pause) : m_comm(comm), m_pause(std::move(pause)) {}

LineExchange QueryLine::Execute(const LineRequest& request)
{
    const std::lock_guard lock(m_mutex);
    LineExchange exchange;
    if (request.kind == LineRequest::Kind::Pause) {
        m_pause(request.pause);
        return exchange;
    }
    if (request.purgeFirst)
        m_comm.Purge();
    exchange.write = m_comm.Write(FrameCommand(request.command));
    if (!exchange.Sent())
        return exchange;
    const auto likely = m_likelyLength.find(request.command);
    exchange.read = request.expectedLength
                         ? m_comm.ReadReply(m_reply, *request.expectedLength, FrameReplyRule())
                         : m_comm.ReadReplyUntilQuiet(m_reply, FrameReplyRule(),
                                                      likely != m_likelyLength.end() ? likely->second : 0);
    // A read that moved no bytes leaves the exchange without bytes or frame.
    if (!exchange.read.Moved())
        return exchange;
    exchange.bytes.assign(m_reply.begin(), m_reply.begin() + static_cast<long>(exchange.read.bytes));
    exchange.frame = FindReplyFrame(exchange.bytes);
    // Only frames that are not refusals, from reads without a fixed length, update the hint, so a
    // short "NAK" never shrinks it. The length stored is the frame's end minus its start.
    if (exchange.frame && !exchange.frame->Refused() && !request.expectedLength)
        m_likelyLength.insert_or_assign(request.command, exchange.frame->end - exchange.frame->start);
    return exchange;
}

} // namespace quorvane
