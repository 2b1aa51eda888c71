#pragma once

#include "ParallelSystem.h"

#include "inverter/ChargerSettings.h"
#include "inverter/pi30/Frame.h"
#include "inverter/pi30/SettingCommands.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <span>
#include <string>
#include <vector>

namespace quorvane::sim {

// What can go wrong with a reply, on demand.
enum class Fault {
    NoAnswer,         // the request is swallowed
    WrongCrc,         // the low CRC byte is off by one
    Truncated,        // only the first half of the reply is sent
    Garbage,          // a byte in the middle of the payload is replaced by 0xF6 (line noise)
    ExtraBytes,       // bytes (a LF by default) follow the CR
    Delay,            // the answer starts `duration` later than usual
    SplitWithPauses,  // a pause of `duration` after every `chunk` bytes
    Unplug,           // the line goes away: the pty is closed, reads and writes fail
};

struct FaultSpec {
    Fault kind = Fault::NoAnswer;
    int times = 1;                          // replies it applies to; -1 = every reply from now on
    std::chrono::milliseconds duration{100}; // Delay, SplitWithPauses
    int chunk = 16;                          // SplitWithPauses
    Bytes extra{0x0A};                       // ExtraBytes
};

// One byte of a reply and when it has fully arrived, counted from the moment the request
// reached the simulator.
struct TimedByte {
    std::chrono::microseconds at;
    std::uint8_t value;
};
using ReplySchedule = std::vector<TimedByte>;

// The inverter's side of the protocol: a scenario of values tests can set, the answers to
// "QPIGS", "QMOD", "QID", "QPIRI", "QPIWS", "QPIGS2" (with a second PV input), "QMCHGCR",
// "QMUCHGCR", "QPGS0".."QPGS8" (the units of a parallel system), "POP00".."POP02" and the charger and battery settings (ChargerSettings.h:
// "PCP01", "MCHGC030", "MNCHGC0030", "PBCV46.0", ...; in a parallel system also the forms
// addressed to one unit by its id, "PPCP102", "MNCHGC1060", "MUCHGC130", each unit keeping its
// own; anything else gets "(NAK"), the
// habits in which real units differ (serial number length, main-values reply shape, a LF
// after every CR, bytes before every reply, commands refused), and fault injection.
// Thread-safe: the line thread answers while a test changes the scenario.
class InverterModel {
public:
    // 2400 baud, 8N1: ten bit times per byte.
    static constexpr std::chrono::microseconds kByteTime{4167};
    static constexpr std::chrono::milliseconds kDefaultAnswerDelay{50};
    static constexpr int kMainFieldCount = 21;
    // The answers to "QMN", "QGMN" and "QVFW": a model name, its general model number and the
    // main firmware's version, in the form real units send them.
    static constexpr const char* kModelName = "SIM-5048";
    static constexpr const char* kModelNumber = "044";
    static constexpr const char* kFirmwareReply = "VERFW:00072.70";
    // The main-values reply lengths real units send, in bytes with "(", CRC and CR:
    //   94  older firmware: 17 fields
    //   110 21 fields (the default)
    //   112 21 fields, the two power fields with five digits
    //   119 24 fields ("1 02 123" at the end)
    //   120 24 fields ("0 00 0000" at the end)
    //   122 24 fields, five-digit power fields
    static constexpr std::array<int, 6> kMainValuesLengths = {94, 110, 112, 119, 120, 122};
    // The tail of an earlier reply and its CR LF: the bytes SetStaleBytes sends by default.
    static const Bytes kDefaultStaleBytes;

    InverterModel();

    // Main values, fields 1..21 of the "QPIGS" reply.
    void SetMainField(int field, std::string value);
    [[nodiscard]] std::string MainField(int field) const;
    // Line present: 230 V / 50 Hz on the AC input; absent: 0 V / 0 Hz.
    void SetLinePresent(bool present);
    // Device status bits: charging on, charging from solar, charging from the line.
    void SetStatusBits(bool chargeOn, bool solarCharging, bool lineCharging);
    void SetModeLetter(char letter);
    [[nodiscard]] char ModeLetter() const;
    // 0 utility first, 1 solar first, 2 SBU; field 17 of "QPIRI".
    void SetOutputPriority(int code);
    [[nodiscard]] int OutputPriority() const;
    void SetRatedField(int field, std::string value);
    // Field 1.. of "QPIRI" as it is sent; empty for a field the reply does not have.
    [[nodiscard]] std::string RatedFieldText(int field) const;
    // A battery of 12, 24 or 48 V: field 8 of "QPIRI", and the voltage settings scaled to it
    // (46.0 V on a 48 V unit is 23.0 V on a 24 V one). False, and nothing changed, for another
    // voltage.
    bool SetBatteryVoltage(int volts);
    // The charging currents the unit allows, listed in reply to "QMCHGCR" (maximum charging
    // current) and "QMUCHGCR" (maximum utility charging current); by default 10 to 120 A in
    // steps of 10, and 2 A besides for the utility. A unit that has them but does not list
    // them refuses the query (SetRefused) and still holds to them.
    void SetChargingSteps(std::vector<int> amperes);
    void SetUtilityChargingSteps(std::vector<int> amperes);
    // A setting command is answered "(ACK" when the value is one the unit takes
    // (SettingCheck.h) and "(NAK" otherwise; on "(ACK" the rated information shows the new
    // value. Ignoring: "(ACK" as before, and nothing changes (a unit that only says it did).
    void SetIgnoreSettings(bool ignore);
    // The payload of the warning-status reply, one '0' or '1' for each bit (36 zeros by
    // default; older units send 32). Sent as it stands, so a test can send a malformed one.
    void SetWarningBits(std::string bits);
    [[nodiscard]] std::string WarningBits() const;
    // A second PV input: the "QPIGS2" reply's three fields, e.g. "01.0 202.0 00205" (current,
    // voltage, charging power). Empty: a unit with one input, which refuses the query (the
    // default).
    void SetSecondPv(std::string payload);
    void SetSerialNumber(std::string digits);
    [[nodiscard]] std::string SerialNumber() const;
    // A serial number of 13, 14 (the default) or 16 digits, or any other length.
    void SetSerialNumberLength(int digits);
    // The shape of the main-values reply by its length (kMainValuesLengths); false, and the
    // shape unchanged, for a length no unit sends.
    bool SetMainValuesLength(int bytes);
    // Every reply is followed by a LF after its CR.
    void SetLineFeedAfterCr(bool on);
    // These bytes come before every reply, sent while the request comes in (an echo, the rest
    // of an earlier reply); the reply itself follows after the answer delay. Empty: none.
    void SetStaleBytes(Bytes bytes);
    // A parallel system of `units` units (2..9) from parallel id `firstId` (0 or 1), this unit
    // the first; 0 units: this unit stands alone (the default), and answers "QPGS0" with its own
    // values. False, and nothing changed, for another shape (ParallelSystem.h).
    bool SetParallelSystem(int units, int firstId = 0);
    // A unit of the system leaves it (switched off) or comes back; a unit in fault (code 0:
    // none). False for an id no unit of the system has.
    bool SetParallelUnitPresent(int id, bool present);
    bool SetParallelUnitFault(int id, int faultCode);
    // "(NAK" is the answer to `command` while it is refused.
    void SetRefused(const std::string& command, bool refused);
    // Nothing at all is the answer to `command` while it is unanswered (firmware that swallows
    // what it does not know).
    void SetUnanswered(const std::string& command, bool unanswered);
    void ClearRefusals();
    // Answers `command` with these bytes (for replies captured from real inverters); a LF after
    // the CR and bytes before the reply are still added when the scenario asks for them.
    void SetRawReply(const std::string& command, Bytes reply);
    void ClearRawReplies();

    // The protocol family the unit speaks: the "(" family (the default); the "^" family, its
    // replies made from the same scenario (CaretDialect.h), answering requests with or without
    // their CRC and everything else, the other family's queries among them, with "^0"; or the
    // "^" family from a unit that answers only requests without a CRC and sends its replies
    // without one; or the older caret family (protocol 17), which answers its own protocol
    // query "^P003PI" (sent without a CRC) and refuses everything else with "^0"; or no text
    // family at all: a unit that answers Modbus RTU reads of holding registers at address 1
    // (the mode register 201 says 3, off-grid; every other register 0) and nothing else.
    enum class Family { Paren, Caret, CaretWithoutCrc, OlderCaret, ModbusOnly };
    void SetFamily(Family family);
    // Whether a unit of the "(" family answers the energy counter queries ("QET", "QEY2026",
    // "QEM202606", "QED20260601", "QLT"); at the start it refuses them, as most units do.
    void SetEnergyCounters(bool kept);
    // Whether the bytes received since the last request ended make a whole request: a text
    // request ends at its CR; a unit that speaks Modbus also takes a whole read of holding
    // registers (8 bytes with a matching CRC) as one.
    [[nodiscard]] bool EndsRequest(std::span<const std::uint8_t> received) const;

    // Real pace (about 4.17 ms a byte) or everything at once.
    void SetFullSpeed(bool fullSpeed);
    void SetAnswerDelay(std::chrono::milliseconds delay);

    void InjectFault(const FaultSpec& fault);
    void ClearFaults();

    // The reply to one request frame (command, CRC, CR). Also counts what was received.
    ReplySchedule Answer(std::span<const std::uint8_t> request);
    // Pulls the cable now, without waiting for a request: no more answers, and the lines on
    // this model fail their reads and writes from here on.
    void Unplug();
    // Puts the cable back: the device can be opened again and answers. An open line that was
    // lost stays lost, as a descriptor of a device that went away does; a new open gets a new
    // line. (A pty that was closed does not come back: this is for the in-process line.)
    void PlugIn();
    // True once the cable is out (Unplug, or an Unplug fault that has fired).
    [[nodiscard]] bool Unplugged() const;

    void NoteReceivedBytes(size_t count);
    [[nodiscard]] size_t ReceivedByteCount() const;
    [[nodiscard]] std::vector<std::string> ReceivedCommands() const;

    // The main-values reply the scenario gives now, without faults.
    [[nodiscard]] Bytes MainValuesReply() const;
    // The reply to "QPGS<id>" now, without faults.
    [[nodiscard]] Bytes ParallelUnitReply(int id) const;

    // A correctly framed reply: "(" + payload + CRC + CR.
    [[nodiscard]] static Bytes FrameReply(std::string_view payload);

private:
    [[nodiscard]] Bytes replyFor(const std::string& command);
    // The "^" family's answer to a request; `command` is what ReceivedCommands lists for it
    // (the request without its CRC and CR, " without CRC" added where it came without one).
    // None: no answer at all.
    [[nodiscard]] std::optional<Bytes> caretReplyFor(std::span<const std::uint8_t> request, std::string& command);
    [[nodiscard]] Bytes caretFrame(std::string_view text) const;
    // A Modbus-only unit's answer: none to anything but a read at its address.
    [[nodiscard]] std::optional<Bytes> modbusReplyFor(std::span<const std::uint8_t> request, std::string& command) const;
    [[nodiscard]] std::string mainPayload() const;
    // This unit as the parallel query reports it.
    [[nodiscard]] CableUnit cableUnit() const;
    [[nodiscard]] std::string ratedPayload() const;
    // "ACK" or "NAK" for a setting command, the setting applied unless ignored.
    [[nodiscard]] std::string applySetting(const SettingRequest& request);
    // A setting for another unit of the parallel system: "ACK" or "NAK"; none when no present
    // unit has its id.
    [[nodiscard]] std::optional<std::string> applyUnitSetting(const UnitSettingRequest& request);
    // Field 1.. of the rated information; the fields before it are added when missing.
    void putRatedField(int field, std::string value);
    [[nodiscard]] ReplySchedule schedule(const Bytes& reply, size_t requestLength, const FaultSpec* fault) const;

    // How the main-values reply is laid out.
    struct MainValuesShape {
        int length;
        int fieldCount;          // of fields 1 to 21
        int powerDigits;         // of fields 5 and 6
        const char* extraFields; // fields 22 to 24, or none
    };
    [[nodiscard]] static std::span<const MainValuesShape> shapes();

    mutable std::mutex m_mutex;
    std::vector<std::string> m_mainFields;
    MainValuesShape m_mainShape;
    bool m_lineFeedAfterCr = false;
    Bytes m_staleBytes;
    std::set<std::string> m_refused;
    std::set<std::string> m_unanswered;
    std::vector<std::string> m_ratedFields;
    std::vector<int> m_chargingSteps;
    std::vector<int> m_utilityChargingSteps;
    bool m_ignoreSettings = false;
    std::string m_serialNumber;
    std::string m_warningBits;
    std::string m_secondPv;
    ParallelSystem m_parallel;
    char m_modeLetter = 'B';
    Family m_family = Family::Paren;
    bool m_energyCounters = false;
    std::map<std::string, Bytes> m_rawReplies;
    bool m_fullSpeed = false;
    std::chrono::milliseconds m_answerDelay = kDefaultAnswerDelay;
    std::deque<FaultSpec> m_faults;
    bool m_unplugged = false;
    size_t m_receivedBytes = 0;
    std::vector<std::string> m_commands;
};

} // namespace quorvane::sim
