#pragma once

#include "inverter/PortMap.h"
#include "inverter/SerialTransport.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>

namespace quorvane {


// The inverter's serial port: open with the fixed line settings (2400 baud, 8N1), write a
// request, read a reply (ending as soon as the protocol's rule says it is whole, within the time-outs of a
// block of known length or of a quiet line), purge, close.
// A line that hangs up or whose device goes away is let go and reported as lost (State).
// Every operation blocks its caller. One instance for the whole run, owned by the core; the
// core thread opens and closes it, the acquisition thread exchanges through it (QueryLine),
// so every operation on the port holds the port's lock. What the port's state is (State,
// IsOpen, DevicePath) is told at once, without waiting for an exchange under way. Every
// operation says how it went in the link's one vocabulary (LinkResult).
class TComm {
public:
    // Windows-style time-outs, kept because the protocol's timing rests on them:
    // a read of n bytes gives up after kReadTotalPerByte * n + kReadTotalConstant, or earlier
    // when more than kReadInterval passes between two bytes; a reply read until quiet ends
    // after kQuietGap of silence; a write of n bytes gives up after the same formula.
    static constexpr std::chrono::milliseconds kReadInterval{50};
    static constexpr std::chrono::milliseconds kReadTotalPerByte{20};
    static constexpr std::chrono::milliseconds kReadTotalConstant{200};
    static constexpr std::chrono::milliseconds kWriteTotalPerByte{20};
    static constexpr std::chrono::milliseconds kWriteTotalConstant{200};
    static constexpr std::chrono::milliseconds kQuietGap = kReadTotalPerByte + kReadTotalConstant;

    // What became of the port this object opened.
    enum class PortState {
        Closed, // none opened yet, or closed
        Open,
        // The device hung up or went away. The port has been let go at once, so that a device
        // that comes back under the same name can be opened again; reads and writes fail
        // until the next Open or Close.
        Lost,
    };

    explicit TComm(SerialOpener& opener, PortMap ports = {});
    ~TComm();
    TComm(const TComm&) = delete;
    TComm& operator=(const TComm&) = delete;

    void SetPortMap(PortMap ports) { m_ports = std::move(ports); }
    [[nodiscard]] const PortMap& Ports() const { return m_ports; }

    // True when the port could be opened now; the port this object holds is not touched.
    [[nodiscard]] bool PortExists(std::string_view portName);
    // Done, or NotOpen when there is no port to open under that name or it cannot be had. The
    // four line numbers play no part: the line is always 2400 baud, 8 data bits, no parity,
    // 1 stop bit.
    LinkStatus Open(std::string_view portName, int baudRate = 2400, int dataBits = 8, int parity = 0, int stopBits = 1);
    [[nodiscard]] bool IsOpen() const { return m_state == PortState::Open; }
    [[nodiscard]] PortState State() const { return m_state; }
    // The device file of the open (or lost) port; empty when none is open. Changed by Open
    // and Close only, on the thread that calls them.
    [[nodiscard]] const std::string& DevicePath() const { return m_devicePath; }
    // Whether the port the latest Open opened took its line settings; a port that refused them
    // is open all the same, and the caller decides what to tell. Changed by Open only.
    [[nodiscard]] LineSetupProblem SetupProblem() const { return m_setupProblem; }

    // The bytes written (Done), or what failed: Failed, Lost, NotOpen (no count with those).
    LinkResult Write(std::span<const std::uint8_t> bytes);

    // The reads the queries use. Both end as soon as `rule` says the bytes so far hold a whole
    // reply, and both leave room in `buffer` for more than the reply: bytes left over before
    // it, a longer serial number, a LF after the CR. Bytes before `rule` says the reply began
    // do not start the wait between bytes.
    //
    // A reply of known length: gives up within the time-outs of a ReadBlock of
    // `expectedLength` bytes. Results as ReadBlock.
    LinkResult ReadReply(std::span<std::uint8_t> buffer, std::size_t expectedLength, const ReplyRule& rule);
    // A reply of varying length: gives up once the line has been quiet for kQuietGap. The
    // bytes received, or why none could be (the line's own errors are not asked for here).
    // `likelyLength` (0: not known), the length such replies had so far, lets the line wait
    // for them with few wake-ups.
    LinkResult ReadReplyUntilQuiet(std::span<std::uint8_t> buffer, const ReplyRule& rule, std::size_t likelyLength = 0);

    // The plain reads, blind to frames (the port's own tests use them): exactly buffer.size()
    // bytes within the time-outs of that many, or every byte until the line has been quiet
    // for kQuietGap. A block read first takes the line's status: it is not made when the
    // line reported errors since the last one (LineErrors, with which) or could not be asked
    // (StatusUnknown).
    LinkResult ReadBlock(std::span<std::uint8_t> buffer);
    LinkResult ReadUntilQuiet(std::span<std::uint8_t> buffer);
    void Purge();
    // Sets the open line's speed (SerialTransport::setSpeed): Done, Failed where it cannot be
    // set, NotOpen without a port. Open sets 2400 baud again.
    LinkStatus SetSpeed(int baud);
    void Close();

private:
    void loseLine();
    void close();
    // What an operation without a port comes to.
    [[nodiscard]] LinkResult noPort() const;
    LinkResult readBlock(std::span<std::uint8_t> buffer, const ReadLimits& limits);
    LinkResult readUntilQuiet(std::span<std::uint8_t> buffer, const ReadLimits& limits);
    LinkResult readFromPort(std::span<std::uint8_t> buffer, const ReadLimits& limits);

    SerialOpener& m_opener;
    PortMap m_ports;
    std::mutex m_mutex; // guards m_port: held for every operation on the port
    std::unique_ptr<SerialTransport> m_port;
    std::string m_devicePath;
    LineSetupProblem m_setupProblem = LineSetupProblem::None;
    std::atomic<PortState> m_state{PortState::Closed};
};

} // namespace quorvane
