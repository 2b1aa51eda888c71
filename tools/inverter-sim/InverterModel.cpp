/*
 * Simulates an inverter that answers serial requests in one of several families: paren commands
 * with a CRC, caret-prefixed requests with or without a CRC, an older caret variant, or Modbus
 * register reads. Tests and the console shape the unit through setters that take m_mutex: main and
 * rated fields, current steps, parallel units, refusals, raw replies and queued faults. A
 * transport hands each request to Answer, which holds the same mutex while it picks the family's
 * reply builder, records the command, applies the oldest queued fault and returns from schedule
 * each outgoing byte with its arrival time. Private helpers such as replyFor, putRatedField and
 * cableUnit take no lock and rely on the caller holding m_mutex. Accepted settings rewrite the
 * stored rated fields, so later rated replies show them.
 */
#include "InverterModel.h"

#include "CaretDialect.h"
#include "inverter/modbus/ModbusProbe.h"

#include "core/NumberText.h"
#include "inverter/RatedInfo.h"
#include "inverter/SettingCheck.h"
#include "inverter/pi30/Replies.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>

namespace quorvane::sim {

namespace {

// Shaped like a real unit's main-values reply: 21 fields, the device status bits
// ("00110110": charging on, from solar, not from the line) at reply characters 88 to 90.
const std::vector<std::string> kDefaultMainFields = {
    "230.0", "50.0", "230.0", "49.9", "0161", "0119", "003", "460", "57.50", "012", "100",
    "0069", "0014", "103.8", "57.45", "00000", "00110110", "00", "00", "00856", "010",
};

// Rated information; field 17 is the output source priority.
const std::vector<std::string> kDefaultRatedFields = {
    "230.0", "21.7", "230.0", "50.0", "21.7", "5000", "4000", "48.0", "46.0", "42.0", "56.4", "54.0",
    "2", "02", "060", "0", "2", "3", "1", "01", "0", "0", "54.0", "0", "1",
};

// Rated-information field (1-based) that holds the output priority; OutputPriority parses it and
// the POP commands overwrite it.
constexpr int kPriorityField = 17;
constexpr int kBatteryRatingField = static_cast<int>(RatedField::BatteryRating);
// Default lists served to the charging-current queries and passed to CheckSetting, so a requested
// current outside these lists can be refused.
const std::vector<int> kChargingSteps = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120};
const std::vector<int> kUtilityChargingSteps = {2, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120};
// Main-values field (1-based) that holds the eight status bits; SetStatusBits rewrites its last
// three characters.
constexpr int kStatusBitsField = 17;
constexpr std::uint8_t kNoiseByte = 0xF6;
constexpr std::uint8_t kLineFeed = 0x0A;
// Main-values fields (1-based) that mainPayload pads to the current shape's powerDigits, e.g.
// "0161" becomes "00161" when powerDigits is 5.
constexpr int kPowerFields[] = {5, 6};
constexpr int kDefaultMainValuesLength = 110;
const std::string kDefaultSerialNumber = "92932004102453";
const std::string kNoWarnings(36, '0');

// Joins fields with one space between each pair and none at either end; an empty list gives an
// empty string.
std::string joinFields(const std::vector<std::string>& fields)
{
    std::string payload;
    for (const auto& field : fields) {
        if (!payload.empty())
            payload += ' ';
        payload += field;
    }
    return payload;
}

// Left-pads a number with zeros to `digits` characters.
std::string widened(const std::string& value, int digits)
{
    // A value at least `digits` long is returned unchanged, so "12" with 4 gives "0012" and
    // "12345" with 4 stays "12345".
    const auto width = static_cast<size_t>(digits);
    return value.size() >= width ? value : std::string(width - value.size(), '0') + value;
}

// "010 020 030": three digits each, as units list them.
std::string stepsPayload(const std::vector<int>& amperes)
{
    // Each step is printed with %03d, and a space comes before every step but the first, so {2,
    // 10} gives "002 010".
    std::string payload;
    for (const int step : amperes) {
        char digits[16];
        std::snprintf(digits, sizeof digits, "%s%03d", payload.empty() ? "" : " ", step);
        payload += digits;
    }
    return payload;
}

// A setting's value as the rated information shows it: "1" (a choice), "030", "46.0", "00.0".
std::string ratedFieldText(ChargerSetting setting, double value)
{
    // Choices become a bare rounded integer (1.0 gives "1"), currents a rounded three-digit
    // integer (30 gives "030"), and voltages fall through to the line after the switch.
    switch (KindOf(setting)) {
    case SettingKind::Choice:
        return std::to_string(std::lround(value));
    case SettingKind::Current:
        return widened(std::to_string(std::lround(value)), 3);
    case SettingKind::Voltage:
        break;
    }
    // Voltages are rounded to a tenth, printed with one decimal and padded to four characters: 4.5
    // gives "04.5", 46.04 gives "46.0".
    return widened(FormatFixed(std::round(value * 10.0) / 10.0, 1), 4);
}

} // namespace

// "...00 00 00856 010" + CRC + CR LF of an earlier reply: no "(", a CR of its own.
const Bytes InverterModel::kDefaultStaleBytes = {'0', '1', '0', 0xA9, 0x79, kCarriageReturn, kLineFeed};

// Each entry gives a reply length that SetMainValuesLength matches, the number of main fields
// sent, the digit width of the power fields and an optional tail appended as one extra token.
std::span<const InverterModel::MainValuesShape> InverterModel::shapes()
{
    // Plain constants: nothing to destroy at exit while the tool's console thread may still
    // be reading them.
    static constexpr MainValuesShape kAll[] = {
        {94, 17, 4, ""},
        {110, 21, 4, ""},
        {112, 21, 5, ""},
        {119, 21, 4, "1 02 123"},
        {120, 21, 4, "0 00 0000"},
        {122, 21, 5, "0 00 0000"},
    };
    return kAll;
}

// Starts from the second shape, the 21-field one, with the default fields, steps, serial number
// and an all-zero warning string.
InverterModel::InverterModel()
    : m_mainFields(kDefaultMainFields)
    , m_mainShape(shapes()[1])
    , m_ratedFields(kDefaultRatedFields)
    , m_chargingSteps(kChargingSteps)
    , m_utilityChargingSteps(kUtilityChargingSteps)
    , m_serialNumber(kDefaultSerialNumber)
    , m_warningBits(kNoWarnings)
{
    m_modeLetter = 'L';
}

// Frames a payload as kReplyStart, the payload, the CRC high byte then low byte, then CR; the CRC
// covers the start byte and the payload, so "ACK" gives a 7-byte reply.
Bytes InverterModel::FrameReply(std::string_view payload)
{
    Bytes reply;
    reply.reserve(payload.size() + 4);
    reply.push_back(kReplyStart);
    for (const char letter : payload)
        reply.push_back(static_cast<std::uint8_t>(letter));
    const std::uint16_t crc = InverterCrc(reply);
    reply.push_back(static_cast<std::uint8_t>(crc >> 8));
    reply.push_back(static_cast<std::uint8_t>(crc & 0xFF));
    reply.push_back(kCarriageReturn);
    return reply;
}

// Fields are 1-based; a number outside 1..kMainFieldCount is ignored without error.
void InverterModel::SetMainField(int field, std::string value)
{
    const std::lock_guard lock(m_mutex);
    if (field >= 1 && field <= kMainFieldCount)
        m_mainFields[static_cast<size_t>(field - 1)] = std::move(value);
}

// Returns an empty string for a field number out of range, not an error.
std::string InverterModel::MainField(int field) const
{
    const std::lock_guard lock(m_mutex);
    if (field < 1 || field > kMainFieldCount)
        return {};
    return m_mainFields[static_cast<size_t>(field - 1)];
}

// Takes the lock once for each of the two fields through SetMainField.
void InverterModel::SetLinePresent(bool present)
{
    SetMainField(1, present ? "230.0" : "000.0");
    SetMainField(2, present ? "50.0" : "00.0");
}

// The status string is first forced to eight characters (padded with '0' or cut), so the writes to
// characters 5 to 7 stay in range; (true, true, false) gives the default "00110110".
void InverterModel::SetStatusBits(bool chargeOn, bool solarCharging, bool lineCharging)
{
    const std::lock_guard lock(m_mutex);
    std::string& bits = m_mainFields[kStatusBitsField - 1];
    bits.resize(8, '0');
    bits[5] = chargeOn ? '1' : '0';
    bits[6] = solarCharging ? '1' : '0';
    bits[7] = lineCharging ? '1' : '0';
}

void InverterModel::SetModeLetter(char letter)
{
    const std::lock_guard lock(m_mutex);
    m_modeLetter = letter;
}

char InverterModel::ModeLetter() const
{
    const std::lock_guard lock(m_mutex);
    return m_modeLetter;
}

// Stores the code as text in the rated field with no range check; OutputPriority reads it back
// with stoi.
void InverterModel::SetOutputPriority(int code)
{
    SetRatedField(kPriorityField, std::to_string(code));
}

int InverterModel::OutputPriority() const
{
    const std::lock_guard lock(m_mutex);
    return std::stoi(m_ratedFields[kPriorityField - 1]);
}

void InverterModel::SetRatedField(int field, std::string value)
{
    const std::lock_guard lock(m_mutex);
    putRatedField(field, std::move(value));
}

// Runs without the lock, so callers must hold m_mutex; a field past the end grows the list and
// fills the gap with "0", and a field below 1 is ignored.
void InverterModel::putRatedField(int field, std::string value)
{
    if (field < 1)
        return;
    if (static_cast<size_t>(field) > m_ratedFields.size())
        m_ratedFields.resize(static_cast<size_t>(field), "0");
    m_ratedFields[static_cast<size_t>(field - 1)] = std::move(value);
}

// Empty for a field number outside the current list.
std::string InverterModel::RatedFieldText(int field) const
{
    const std::lock_guard lock(m_mutex);
    if (field < 1 || static_cast<size_t>(field) > m_ratedFields.size())
        return {};
    return m_ratedFields[static_cast<size_t>(field - 1)];
}

// Only 12, 24 and 48 are accepted; each voltage setting is rescaled by volts over the stored
// rating (48 when that rating does not parse above zero), so a rating of 48.0 and volts 24 give a
// scale of 0.5 and a setting of 56.4 becomes 28.2.
bool InverterModel::SetBatteryVoltage(int volts)
{
    if (volts != 12 && volts != 24 && volts != 48)
        return false;
    const std::lock_guard lock(m_mutex);
    const double rating = TextToDouble(m_ratedFields[kBatteryRatingField - 1]);
    const double scale = volts / (rating > 0.0 ? rating : 48.0);
    for (const ChargerSetting setting : kChargerSettings) {
        const int field = static_cast<int>(RatedFieldOf(setting));
        // Only voltage settings whose field already exists are rescaled; putRatedField then never
        // grows the list here.
        if (KindOf(setting) == SettingKind::Voltage && static_cast<size_t>(field) <= m_ratedFields.size())
            putRatedField(field, ratedFieldText(setting, TextToDouble(m_ratedFields[static_cast<size_t>(field - 1)]) * scale));
    }
    // The rating itself is written last, so the scale above was taken from the old rating.
    putRatedField(kBatteryRatingField, FormatFixed(volts, 1));
    return true;
}

void InverterModel::SetChargingSteps(std::vector<int> amperes)
{
    const std::lock_guard lock(m_mutex);
    m_chargingSteps = std::move(amperes);
}

void InverterModel::SetUtilityChargingSteps(std::vector<int> amperes)
{
    const std::lock_guard lock(m_mutex);
    m_utilityChargingSteps = std::move(amperes);
}

void InverterModel::SetIgnoreSettings(bool ignore)
{
    const std::lock_guard lock(m_mutex);
    m_ignoreSettings = ignore;
}

// Called with m_mutex held from replyFor; the request is checked against the rated information as
// now sent and against the current step lists, and a failed decode or check gives "NAK".
std::string InverterModel::applySetting(const SettingRequest& request)
{
    const auto rated = DecodeRatedInfo(ratedPayload());
    const CurrentSteps steps{m_chargingSteps, m_utilityChargingSteps};
    if (!rated || !CheckSetting(request.Setting, request.Value, *rated, steps).Ok())
        return "NAK";
    // With settings ignored the unit still answers "ACK" but keeps its fields unchanged.
    if (!m_ignoreSettings) {
        // The parallel system is handed this unit's state taken before the rated field below
        // changes.
        m_parallel.KeepOtherUnitsSettings(cableUnit());
        putRatedField(static_cast<int>(RatedFieldOf(request.Setting)), ratedFieldText(request.Setting, request.Value));
    }
    return "ACK";
}

// Same checks as applySetting; returns nullopt when the parallel system rejects the id, so
// replyFor can still try the text as a plain setting.
std::optional<std::string> InverterModel::applyUnitSetting(const UnitSettingRequest& request)
{
    // Another unit of the system takes what this one would take.
    const auto rated = DecodeRatedInfo(ratedPayload());
    const CurrentSteps steps{m_chargingSteps, m_utilityChargingSteps};
    if (!rated || !CheckSetting(request.Setting, request.Value, *rated, steps).Ok())
        return "NAK";
    if (m_ignoreSettings)
        return "ACK";
    // The value is rounded to an integer before the parallel system takes it.
    if (!m_parallel.SetUnitSetting(request.ParallelId, request.Setting, static_cast<int>(std::lround(request.Value))))
        return std::nullopt;
    return "ACK";
}

void InverterModel::SetWarningBits(std::string bits)
{
    const std::lock_guard lock(m_mutex);
    m_warningBits = std::move(bits);
}

bool InverterModel::SetParallelSystem(int units, int firstId)
{
    const std::lock_guard lock(m_mutex);
    return m_parallel.Set(units, firstId);
}

bool InverterModel::SetParallelUnitPresent(int id, bool present)
{
    const std::lock_guard lock(m_mutex);
    return m_parallel.SetPresent(id, present);
}

bool InverterModel::SetParallelUnitFault(int id, int faultCode)
{
    const std::lock_guard lock(m_mutex);
    return m_parallel.SetFault(id, faultCode);
}

void InverterModel::SetSecondPv(std::string payload)
{
    const std::lock_guard lock(m_mutex);
    m_secondPv = std::move(payload);
}

std::string InverterModel::WarningBits() const
{
    const std::lock_guard lock(m_mutex);
    return m_warningBits;
}

void InverterModel::SetSerialNumber(std::string digits)
{
    const std::lock_guard lock(m_mutex);
    m_serialNumber = std::move(digits);
}

std::string InverterModel::SerialNumber() const
{
    const std::lock_guard lock(m_mutex);
    return m_serialNumber;
}

// Repeats the default serial number until long enough, then cuts to length: 20 digits take two
// copies cut to 20, and zero or a negative count gives an empty serial.
void InverterModel::SetSerialNumberLength(int digits)
{
    std::string number;
    while (static_cast<int>(number.size()) < digits)
        number += kDefaultSerialNumber;
    number.resize(static_cast<size_t>(std::max(digits, 0)));
    SetSerialNumber(std::move(number));
}

// Matches the requested byte count against the shape table; with no match it returns false and
// keeps the current shape.
bool InverterModel::SetMainValuesLength(int bytes)
{
    for (const MainValuesShape& shape : shapes()) {
        if (shape.length == bytes) {
            const std::lock_guard lock(m_mutex);
            m_mainShape = shape;
            return true;
        }
    }
    return false;
}

void InverterModel::SetLineFeedAfterCr(bool on)
{
    const std::lock_guard lock(m_mutex);
    m_lineFeedAfterCr = on;
}

void InverterModel::SetStaleBytes(Bytes bytes)
{
    const std::lock_guard lock(m_mutex);
    m_staleBytes = std::move(bytes);
}

void InverterModel::SetRefused(const std::string& command, bool refused)
{
    const std::lock_guard lock(m_mutex);
    if (refused)
        m_refused.insert(command);
    else
        m_refused.erase(command);
}

void InverterModel::SetUnanswered(const std::string& command, bool unanswered)
{
    const std::lock_guard lock(m_mutex);
    if (unanswered)
        m_unanswered.insert(command);
    else
        m_unanswered.erase(command);
}

void InverterModel::ClearRefusals()
{
    const std::lock_guard lock(m_mutex);
    m_refused.clear();
}

void InverterModel::SetRawReply(const std::string& command, Bytes reply)
{
    const std::lock_guard lock(m_mutex);
    m_rawReplies[command] = std::move(reply);
}

void InverterModel::ClearRawReplies()
{
    const std::lock_guard lock(m_mutex);
    m_rawReplies.clear();
}

void InverterModel::SetFullSpeed(bool fullSpeed)
{
    const std::lock_guard lock(m_mutex);
    m_fullSpeed = fullSpeed;
}

void InverterModel::SetAnswerDelay(std::chrono::milliseconds delay)
{
    const std::lock_guard lock(m_mutex);
    m_answerDelay = delay;
}

void InverterModel::InjectFault(const FaultSpec& fault)
{
    const std::lock_guard lock(m_mutex);
    m_faults.push_back(fault);
}

void InverterModel::ClearFaults()
{
    const std::lock_guard lock(m_mutex);
    m_faults.clear();
}

void InverterModel::Unplug()
{
    const std::lock_guard lock(m_mutex);
    m_unplugged = true;
}

void InverterModel::PlugIn()
{
    const std::lock_guard lock(m_mutex);
    m_unplugged = false;
}

bool InverterModel::Unplugged() const
{
    const std::lock_guard lock(m_mutex);
    return m_unplugged;
}

void InverterModel::NoteReceivedBytes(size_t count)
{
    const std::lock_guard lock(m_mutex);
    m_receivedBytes += count;
}

size_t InverterModel::ReceivedByteCount() const
{
    const std::lock_guard lock(m_mutex);
    return m_receivedBytes;
}

std::vector<std::string> InverterModel::ReceivedCommands() const
{
    const std::lock_guard lock(m_mutex);
    return m_commands;
}

// Builds the main-values reply under the lock, as the current shape would send it.
Bytes InverterModel::MainValuesReply() const
{
    const std::lock_guard lock(m_mutex);
    return FrameReply(mainPayload());
}

// Runs without the lock; callers hold m_mutex. Charger priority and the two maximum currents come
// from the rated information, and each keeps CableUnit's own value when the rated text does not
// decode or lacks that setting.
CableUnit InverterModel::cableUnit() const
{
    CableUnit unit{.SerialNumber = m_serialNumber, .ModeLetter = m_modeLetter, .MainFields = m_mainFields,
                   .SecondPv = !m_secondPv.empty()};
    if (const auto rated = DecodeRatedInfo(ratedPayload())) {
        const auto setting = [&rated](ChargerSetting which, int fallback) {
            return static_cast<int>(std::lround(SettingValue(which, *rated).value_or(fallback)));
        };
        unit.ChargerPriority = setting(ChargerSetting::ChargerPriority, unit.ChargerPriority);
        unit.MaxChargingA = setting(ChargerSetting::MaxChargingCurrent, unit.MaxChargingA);
        unit.MaxUtilityChargingA = setting(ChargerSetting::MaxUtilityChargingCurrent, unit.MaxUtilityChargingA);
    }
    return unit;
}

// Locks before cableUnit, which reads the fields unlocked.
Bytes InverterModel::ParallelUnitReply(int id) const
{
    const std::lock_guard lock(m_mutex);
    return FrameReply(m_parallel.Payload(id, cableUnit()));
}

std::string InverterModel::mainPayload() const
{
    // Copies only the shape's first fieldCount fields, so a 17-field shape drops the last four
    // stored fields.
    std::vector<std::string> fields(m_mainFields.begin(), m_mainFields.begin() + m_mainShape.fieldCount);
    for (const int field : kPowerFields)
        fields[static_cast<size_t>(field - 1)] = widened(fields[static_cast<size_t>(field - 1)], m_mainShape.powerDigits);
    // The tail goes in as one token even when it holds spaces, so joinFields puts a single space
    // before it.
    if (*m_mainShape.extraFields != '\0')
        fields.emplace_back(m_mainShape.extraFields);
    return joinFields(fields);
}

std::string InverterModel::ratedPayload() const
{
    return joinFields(m_ratedFields);
}

// Runs with m_mutex held. A refusal is checked first, so it overrides a raw reply set for the same
// command, and a raw reply overrides every built-in answer.
Bytes InverterModel::replyFor(const std::string& command)
{
    if (m_refused.count(command) != 0)
        return FrameReply("NAK");
    if (const auto raw = m_rawReplies.find(command); raw != m_rawReplies.end())
        return raw->second;
    if (command == "QPIGS")
        return FrameReply(mainPayload());
    if (command == "QMOD")
        return FrameReply(std::string(1, m_modeLetter));
    if (command == "QID")
        return FrameReply(m_serialNumber);
    if (command == "QPIRI")
        return FrameReply(ratedPayload());
    if (command == "QPIWS")
        return FrameReply(m_warningBits);
    // QPIGS2 is answered only while a second-PV payload is set; otherwise it falls through and
    // ends as "NAK".
    if (command == "QPIGS2" && !m_secondPv.empty())
        return FrameReply(m_secondPv);
    // The energy counters, for a unit that keeps them: a total, a year, a month, a day and the
    // output's total, in Wh.
    if (m_energyCounters) {
        // Matches the query letters followed by exactly `digits` decimal digits, so "QEM" needs
        // six digits after it and any other character fails the match.
        const auto dated = [&](std::string_view query, std::size_t digits) {
            return command.size() == query.size() + digits && command.starts_with(query)
                   && command.find_first_not_of("0123456789", query.size()) == std::string::npos;
        };
        if (command == "QET")
            return FrameReply("00238800");
        if (dated("QEY", 4))
            return FrameReply("00150100");
        if (dated("QEM", 6))
            return FrameReply("00012600");
        if (dated("QED", 8))
            return FrameReply("00002150");
        if (command == "QLT")
            return FrameReply("00310400");
    }
    // What the unit tells of itself; "nak QMN" and the like make a unit that does not.
    if (command == "QMN")
        return FrameReply(kModelName);
    if (command == "QGMN")
        return FrameReply(kModelNumber);
    if (command == "QVFW")
        return FrameReply(kFirmwareReply);
    // QPGS followed by one digit from 0 to ParallelSystem::kHighestId asks for that unit of the
    // parallel system.
    if (command.size() == 5 && command.starts_with("QPGS") && command[4] >= '0'
        && command[4] <= '0' + ParallelSystem::kHighestId) {
        return FrameReply(m_parallel.Payload(command[4] - '0', cableUnit()));
    }
    // These three priority commands write the last character straight into the rated field, with
    // no CheckSetting.
    if (command == "POP00" || command == "POP01" || command == "POP02") {
        m_ratedFields[kPriorityField - 1] = std::string(1, command.back());
        return FrameReply("ACK");
    }
    // A unit with no list of charging currents refuses to list them.
    if (command == "QMCHGCR" && !m_chargingSteps.empty())
        return FrameReply(stepsPayload(m_chargingSteps));
    if (command == "QMUCHGCR" && !m_utilityChargingSteps.empty())
        return FrameReply(stepsPayload(m_utilityChargingSteps));
    // A per-unit setting is tried only once the parallel system has a cable id: the cable unit's
    // own id applies to this unit, another id goes to the parallel system.
    if (const auto request = ParseUnitSettingCommand(command); request && m_parallel.CableId()) {
        if (request->ParallelId == *m_parallel.CableId())
            return FrameReply(applySetting({request->Setting, request->Value}));
        if (const auto answer = applyUnitSetting(*request))
            return FrameReply(*answer);
        // No unit has that id: the letters may still be a command for this unit alone.
    }
    // Any other text that parses as a setting is checked and applied to this unit; everything left
    // is refused.
    if (const auto request = ParseSettingCommand(command))
        return FrameReply(applySetting(*request));
    return FrameReply("NAK");
}

void InverterModel::SetFamily(Family family)
{
    const std::lock_guard lock(m_mutex);
    m_family = family;
}

void InverterModel::SetEnergyCounters(bool kept)
{
    const std::lock_guard lock(m_mutex);
    m_energyCounters = kept;
}

// A CR always ends a request; without one, only a ModbusOnly unit ends one, on an 8-byte
// function-3 read whose CRC (low byte first) matches its first six bytes.
bool InverterModel::EndsRequest(std::span<const std::uint8_t> received) const
{
    if (!received.empty() && received.back() == kCarriageReturn)
        return true;
    constexpr std::size_t kReadLength = 8;
    // The lock is taken only after the CR test, which needs no unit state.
    const std::lock_guard lock(m_mutex);
    if (m_family != Family::ModbusOnly || received.size() != kReadLength || received[1] != 0x03)
        return false;
    const std::uint16_t crc = ModbusCrc(received.first(kReadLength - 2));
    return received[6] == (crc & 0xFF) && received[7] == (crc >> 8);
}

// Like FrameReply but with no start byte, and the CRC is left out for the CaretWithoutCrc family.
Bytes InverterModel::caretFrame(std::string_view text) const
{
    Bytes frame(text.begin(), text.end());
    if (m_family != Family::CaretWithoutCrc) {
        const std::uint16_t crc = InverterCrc(frame);
        frame.push_back(static_cast<std::uint8_t>(crc >> 8));
        frame.push_back(static_cast<std::uint8_t>(crc & 0xFF));
    }
    frame.push_back(kCarriageReturn);
    return frame;
}

// Runs with m_mutex held; `command` is always filled for the log, even when the reply is a refusal
// or nullopt, and nullopt means no answer at all.
std::optional<Bytes> InverterModel::caretReplyFor(std::span<const std::uint8_t> request, std::string& command)
{
    constexpr std::size_t kHead = 5; // "^P005"
    const Bytes refused = caretFrame("^0");
    if (m_family == Family::OlderCaret) {
        // The older family takes the whole request minus its last byte as the command and answers
        // that one query; anything else is refused.
        command.assign(request.begin(), request.end() - (request.empty() ? 0 : 1));
        return command == "^P003PI" ? caretFrame("^D00517") : refused;
    }
    // A valid request is at least kHead plus one byte long, ends in CR and starts with "^P"
    // (query) or "^S" (setting).
    if (request.size() < kHead + 1 || request.back() != kCarriageReturn || request[0] != '^'
        || (request[1] != 'P' && request[1] != 'S')) {
        // Another family's query, or no request at all.
        command = request.size() > 3 ? std::string(request.begin(), request.end() - 3) : std::string("?");
        return refused;
    }
    // With its CRC: the two bytes before the CR check; else the request came without one.
    const auto withCrc = request.size() >= kHead + 3 ? request.first(request.size() - 3) : request.first(0);
    const std::uint16_t crc = InverterCrc(withCrc);
    const bool crcCarried = !withCrc.empty() && request[withCrc.size()] == (crc >> 8)
                            && request[withCrc.size() + 1] == (crc & 0xFF);
    const auto text = crcCarried ? withCrc : request.first(request.size() - 1);
    command.assign(text.begin(), text.end());
    // The suffix makes a request sent without a CRC a different key for SetUnanswered than the
    // same request sent with one.
    if (!crcCarried)
        command += " without CRC";
    if (crcCarried && m_family == Family::CaretWithoutCrc)
        return std::nullopt; // this unit hears only requests without a CRC
    // The payload after the five-byte head is what SetRefused and the data builders see.
    const std::string payload(text.begin() + kHead, text.end());
    if (m_refused.count(payload) != 0)
        return refused;
    if (request[1] == 'S') {
        const auto commands = ParenCommandsOfCaretSetting(payload);
        if (!commands)
            return refused;
        // Two voltages in one setting are taken together or not at all.
        const auto ratedBefore = m_ratedFields;
        for (const std::string& parenCommand : *commands) {
            if (replyFor(parenCommand) != FrameReply("ACK")) {
                m_ratedFields = ratedBefore;
                return refused;
            }
        }
        return caretFrame("^1");
    }
    const ParenUnit unit{m_mainFields, m_ratedFields, m_modeLetter, m_serialNumber, m_warningBits, m_secondPv,
                         m_chargingSteps, m_utilityChargingSteps};
    // A four-character "PRI" or "PGS" followed by a unit digit is answered from the parallel
    // system's payload for that unit.
    const bool parallelQuery = (payload.starts_with("PRI") || payload.starts_with("PGS")) && payload.size() == 4
                               && payload[3] >= '0' && payload[3] <= '0' + ParallelSystem::kHighestId;
    const auto data = parallelQuery ? CaretParallelData(payload, m_parallel.Payload(payload[3] - '0', cableUnit()))
                                    : CaretData(payload, unit);
    if (!data)
        return refused;
    char length[8];
    // The length field is the data length plus three, in three digits: 10 characters of data give
    // "013".
    std::snprintf(length, sizeof length, "%03zu", (data->size() + 3) % 1000);
    return caretFrame("^D" + std::string(length) + *data);
}

std::optional<Bytes> InverterModel::modbusReplyFor(std::span<const std::uint8_t> request, std::string& command) const
{
    constexpr std::uint8_t kAddress = 1;
    constexpr std::uint16_t kModeRegister = 201;
    constexpr std::uint16_t kOffGrid = 3;
    constexpr std::size_t kReadLength = 8;
    // A read counts only if rebuilding it from its address, start and count gives back the same
    // eight bytes, which also checks its CRC.
    const bool read = request.size() == kReadLength && request[1] == 0x03
                      && ModbusReadRequest(request[0], static_cast<std::uint16_t>(request[2] << 8 | request[3]),
                                           static_cast<std::uint16_t>(request[4] << 8 | request[5]))
                             == Bytes(request.begin(), request.end());
    const auto first = static_cast<std::uint16_t>(read ? request[2] << 8 | request[3] : 0);
    const auto count = static_cast<std::uint16_t>(read ? request[4] << 8 | request[5] : 0);
    // Reads are logged as "modbus read" plus address, start and count; anything else is logged as
    // its raw bytes.
    command = read ? "modbus read " + std::to_string(request[0]) + " " + std::to_string(first) + " " + std::to_string(count)
                   : std::string(request.begin(), request.end());
    // Only address 1 is answered, and only for 1 to 125 registers; other requests get no answer.
    if (!read || request[0] != kAddress || count == 0 || count > 125)
        return std::nullopt;
    Bytes reply = {kAddress, 0x03, static_cast<std::uint8_t>(2 * count)};
    for (std::uint16_t k = 0; k < count; ++k) {
        // Register 201 reads 3 and every other register reads 0, so a read of two registers from
        // 200 gives data bytes 0, 0, 0, 3.
        const std::uint16_t value = first + k == kModeRegister ? kOffGrid : 0;
        reply.push_back(static_cast<std::uint8_t>(value >> 8));
        reply.push_back(static_cast<std::uint8_t>(value & 0xFF));
    }
    // Modbus CRC goes low byte first, the opposite order to the caret and paren frames.
    const std::uint16_t crc = ModbusCrc(reply);
    reply.push_back(static_cast<std::uint8_t>(crc & 0xFF));
    reply.push_back(static_cast<std::uint8_t>(crc >> 8));
    return reply;
}

ReplySchedule InverterModel::Answer(std::span<const std::uint8_t> request)
{
    const std::lock_guard lock(m_mutex);
    // An unplugged unit records nothing and answers nothing.
    if (m_unplugged)
        return {};
    Bytes reply;
    if (m_family != Family::Paren) {
        std::string command;
        auto answer = m_family == Family::ModbusOnly ? modbusReplyFor(request, command) : caretReplyFor(request, command);
        // The command is recorded before the unanswered check, so ReceivedCommands also lists
        // requests left without a reply.
        m_commands.push_back(command);
        if (!answer || m_unanswered.count(command) != 0)
            return {};
        reply = std::move(*answer);
    } else {
        // A request is its letters, two CRC bytes and the CR.
        std::string command;
        // A frame needs at least the two CRC bytes and the CR; the CRC covers the letters and is
        // sent high byte first.
        bool frameOk = request.size() >= 3 && request.back() == kCarriageReturn;
        if (frameOk) {
            const auto letters = request.first(request.size() - 3);
            command.assign(letters.begin(), letters.end());
            const std::uint16_t crc = InverterCrc(letters);
            frameOk = request[letters.size()] == (crc >> 8) && request[letters.size() + 1] == (crc & 0xFF);
        }
        // A bad frame is logged as "?" and answered with "NAK"; the unanswered set applies only to
        // good frames.
        m_commands.push_back(frameOk ? command : std::string("?"));
        if (frameOk && m_unanswered.count(command) != 0)
            return {};
        reply = frameOk ? replyFor(command) : FrameReply("NAK");
    }

    std::optional<FaultSpec> fault;
    // Only the oldest fault applies. A positive count is spent by one per answer and the fault is
    // dropped at zero, so times 2 hits two answers; a count of zero or less keeps it in place
    // until ClearFaults.
    if (!m_faults.empty()) {
        fault = m_faults.front();
        FaultSpec& pending = m_faults.front();
        if (pending.times > 0 && --pending.times == 0)
            m_faults.pop_front();
    }
    if (!fault)
        return schedule(reply, request.size(), nullptr);

    switch (fault->kind) {
    case Fault::NoAnswer:
        return {};
    case Fault::Unplug:
        // An Unplug fault stays in effect after this answer, until PlugIn.
        m_unplugged = true;
        return {};
    case Fault::WrongCrc:
        // For frames from FrameReply, caretFrame with a CRC and the Modbus path this byte is the
        // low CRC byte; for a caret reply without a CRC it is the last text byte.
        if (reply.size() >= 2)
            ++reply[reply.size() - 2];
        break;
    case Fault::Truncated:
        // Keeps the first half, rounded down: a 7-byte reply leaves 3.
        reply.resize(reply.size() / 2);
        break;
    case Fault::Garbage:
        if (reply.size() > 4)
            reply[reply.size() / 2] = kNoiseByte;
        break;
    case Fault::ExtraBytes:
        reply.insert(reply.end(), fault->extra.begin(), fault->extra.end());
        break;
    case Fault::Delay:
    case Fault::SplitWithPauses:
        break;
    }
    return schedule(reply, request.size(), &*fault);
}

// Times count from the moment the request is handed over; with full speed each byte takes no time,
// so everything arrives at the answer delay plus any Delay fault.
ReplySchedule InverterModel::schedule(const Bytes& reply, size_t requestLength, const FaultSpec* fault) const
{
    const auto byteTime = m_fullSpeed ? std::chrono::microseconds{0} : kByteTime;
    // A pty hands the request over at once; on a real line it takes its own bytes' time to
    // arrive, so at real pace that time comes before the answer too.
    std::chrono::microseconds at = byteTime * static_cast<long>(requestLength) + m_answerDelay;
    if (fault != nullptr && fault->kind == Fault::Delay)
        at += fault->duration;
    ReplySchedule timed;
    // Bytes that come before the reply (an echo, the rest of an earlier reply) are on their
    // way while the request still comes in; the reply still waits for the answer delay (or for
    // them, when they take longer).
    std::chrono::microseconds staleAt{0};
    for (const std::uint8_t byte : m_staleBytes) {
        staleAt += byteTime;
        timed.push_back({staleAt, byte});
    }
    // Worked case with byte time b: a 6-byte request and no answer delay put the reply at 6b, but
    // seven stale bytes end at 7b, so the reply's first byte lands at 8b.
    at = std::max(at, staleAt);
    Bytes sent = reply;
    // The line feed is added after faults, so a truncated reply that no longer ends in CR gets
    // none.
    if (m_lineFeedAfterCr && !sent.empty() && sent.back() == kCarriageReturn)
        sent.push_back(kLineFeed);
    for (size_t i = 0; i < sent.size(); ++i) {
        // With chunk 4, a pause comes before bytes 4, 8, 12 and so on; a chunk of zero or less
        // adds no pauses.
        if (i > 0 && fault != nullptr && fault->kind == Fault::SplitWithPauses && fault->chunk > 0
            && i % static_cast<size_t>(fault->chunk) == 0)
            at += fault->duration;
        at += byteTime; // a byte is there once its last bit has arrived
        timed.push_back({at, sent[i]});
    }
    return timed;
}

} // namespace quorvane::sim
