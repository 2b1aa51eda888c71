/*
 * Runs the Modbus probes over the shared line. Find, a line task, sends one request per entry of
 * ModbusProbes through Ask and judges each reply with RecognizeModbusReply. Execute carries out
 * each request, switching the line to the probe's speed for the read and back to 2400 baud
 * afterwards. Find stops at the first unit it recognises or at the first request that could not be
 * sent. If any probe went out, it ends with the closing request.
 */
#include "inverter/modbus/ModbusUnitFinder.h"

#include "inverter/Wincom.h"

#include <string_view>

namespace quorvane {

namespace {

constexpr int kTextFamiliesBaud = 2400;
constexpr std::string_view kClosingCommand = "end";
constexpr std::array<std::uint8_t, 1> kClosingBytes = {0x0D};

} // namespace

LineExchange ModbusUnitFinder::Execute(const LineRequest& request)
{
    // Held for the whole exchange, so that m_reply is filled and copied by one request at a time.
    const std::lock_guard lock(m_lineMutex);
    LineExchange exchange;
    const auto& probes = ModbusProbes();
    if (request.command == kClosingCommand) {
        // A text unit holds the probes' bytes as the start of a request: a CR ends it, and
        // whatever it answers to that is dropped.
        exchange.write = m_comm.Write(kClosingBytes);
        // Nothing is read when the CR could not be written; the purge runs either way.
        if (exchange.Sent())
            exchange.read = m_comm.ReadReplyUntilQuiet(m_reply, ReplyRule{});
        m_comm.Purge();
        return exchange;
    }
    // A one-character command is read as a digit, and any other length maps to probes.size(),
    // which is refused below. A character below '0' wraps to a very large index and is refused the
    // same way.
    const std::size_t index = request.command.size() == 1 ? static_cast<std::size_t>(request.command[0] - '0') : probes.size();
    if (request.kind != LineRequest::Kind::Exchange || index >= probes.size()) {
        exchange.write = LinkResult::Failure(LinkStatus::Failed);
        return exchange;
    }
    const ModbusProbe& probe = probes[index];
    // When the speed cannot be set, the failure becomes the write result. Find then sees an unsent
    // request and stops asking.
    if (const LinkStatus speed = m_comm.SetSpeed(probe.Baud); speed != LinkStatus::Done) {
        exchange.write = LinkResult::Failure(speed);
        return exchange;
    }
    // Emptied so that bytes left over from earlier traffic are not taken for this reply.
    m_comm.Purge();
    exchange.write = m_comm.Write(ModbusReadRequest(probe.Address, probe.FirstRegister, probe.RegisterCount));
    if (exchange.Sent()) {
        const ReplyRule rule{
            .complete = [&probe](std::span<const std::uint8_t> received) {
                // The reply counts as complete once RecognizeModbusReply accepts it as data or as
                // an exception.
                return RecognizeModbusReply(probe.Address, received) != ModbusAnswer::None;
            },
            .begun = {},
        };
        exchange.read = m_comm.ReadReplyUntilQuiet(m_reply, rule);
        // Only the bytes actually read are copied out, because m_reply is reused by every request.
        if (exchange.read.Moved())
            exchange.bytes.assign(m_reply.begin(), m_reply.begin() + static_cast<long>(exchange.read.bytes));
    }
    // Reached after every write, sent or failed, once the speed change succeeded. The result of
    // restoring the speed is not checked.
    m_comm.SetSpeed(kTextFamiliesBaud);
    m_comm.Purge();
    return exchange;
}

LineTask<std::optional<ModbusProbe>> ModbusUnitFinder::Find()
{
    const auto& probes = ModbusProbes();
    std::optional<ModbusProbe> found;
    bool asked = false;
    for (std::size_t index = 0; index < probes.size() && !found; ++index) {
        LineRequest request;
        request.command = std::string(1, static_cast<char>('0' + index));
        // Probe 0 is asked as "0" and probe 3 as "3", which is how Execute reads the command back.
        const LineExchange reply = co_await Ask(std::move(request));
        if (!reply.Sent())
            break; // the line's speed cannot be set, or it is gone
        asked = true;
        // Judged again on the copied bytes, because Execute returns whatever it read even when no
        // reply was recognised.
        if (RecognizeModbusReply(probes[index].Address, reply.bytes) != ModbusAnswer::None)
            found = probes[index];
    }
    // The closing CR goes out only when at least one probe request was sent.
    if (asked) {
        LineRequest closing;
        closing.command = std::string(kClosingCommand);
        co_await Ask(std::move(closing));
    }
    co_return found;
}

} // namespace quorvane
