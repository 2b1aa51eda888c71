/*
 * Drives a unit of the caret-framed text family over the shared line. Each public read or setting
 * is a line task that builds a command through ask, awaits it, decodes the reply's fields with the
 * caret decoders, and writes the results into the shared MeasurementRecord and the event memo.
 * Execute carries out each request: it frames the command by its first character, writes it, reads
 * until the line is quiet and locates the reply's payload. Recognize decides whether queries go
 * out without a CRC, and every later query uses that choice through m_withoutCrc. LinkOpened
 * clears the second-PV values taken from live readings.
 */
#include "inverter/pi18/CaretDriver.h"

#include "core/Clock.h"
#include "core/EventMemo.h"
#include "inverter/FlowTexts.h"
#include "inverter/LinkState.h"
#include "inverter/MeasurementRecord.h"
#include "inverter/ModeRules.h"
#include "inverter/Wincom.h"
#include "inverter/pi18/CaretReading.h"
#include "inverter/pi30/Replies.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <thread>

namespace quorvane {

namespace {

// The number of bytes before a data reply's payload; Execute skips them when it cuts the payload
// out.
constexpr std::size_t kHeadLength = 5; // "^D105"
constexpr int kProtocolNumber = 18;
constexpr int kOlderProtocolNumber = 17;
// The kind of an older unit's query: "^P" + its length without a CRC + payload + CR.
constexpr char kOlderProbeKind = 'O';

// Frames a query the older way: the three-digit length counts the payload plus the CR, modulo
// 1000. For example, "PI" becomes ^P003PI followed by a CR, with no CRC.
Bytes FrameOlderCaretQuery(std::string_view payload)
{
    char length[8];
    std::snprintf(length, sizeof length, "%03zu", (payload.size() + 1) % 1000);
    std::string text = "^P" + std::string(length) + std::string(payload) + "\r";
    return Bytes(text.begin(), text.end());
}
constexpr std::size_t kCrcLength = 2;
// ApplyOutputPriority makes one try plus at most this many retries, six sends in all, with this
// pause between them.
constexpr int kPriorityRetries = 5;
constexpr std::chrono::milliseconds kPriorityRetryPause{20};

// The caret family's warning flags in their order, as bits of the warning status the program
// knows: line fail, output short, over temperature, fan locked, battery high, battery low,
// battery under, overload, EEPROM, power limit, PV1 high, PV2 high, tracker 1 and 2
// overload, battery too low for charger 1 and 2; the last flag no document names.
constexpr int kFlagBits[] = {5, 6, 9, 10, 11, 12, 14, 16, 17, 25, 26, 26, 27, 27, 29, 29, -1};
// The length of the bit string DecodeWarningStatus reads. Every index in kFlagBits, and bit 1,
// falls inside it.
constexpr std::size_t kWarningBits = 36;

// The begun test looks for either start byte anywhere in what has been received so far.
const ReplyRule& caretRule()
{
    static const ReplyRule rule{
        .complete = CaretReplyComplete,
        .begun = [](std::span<const std::uint8_t> received) {
            return std::any_of(received.begin(), received.end(),
                               [](std::uint8_t byte) { return byte == kCaretStart || byte == kReplyStart; });
        },
    };
    return rule;
}

std::string digits(long value, int width)
{
    char text[32];
    // Zero-padded to width: digits(60, 3) gives "060", and a wider value keeps all of its digits.
    std::snprintf(text, sizeof text, "%0*ld", width, value);
    return text;
}

std::string tenthsOf(double volts)
{
    // Volts to rounded tenths: 54.4 V gives "544" and 5.0 V gives "050".
    return digits(std::lround(volts * 10.0), 3);
}

// The charger priority's code in this family for the program's (the other family's) code:
// solar first 0, solar and utility 1, solar only 2; utility first it does not have.
std::optional<int> chargerCode(double value)
{
    // The value is rounded first, so 1.2 maps to 0. Any code outside 1 to 3 gives none, and the
    // setting is then refused without being sent.
    switch (std::lround(value)) {
    case 1: return 0;
    case 2: return 1;
    case 3: return 2;
    default: return std::nullopt;
    }
}

struct PriorityTexts {
    std::optional<const char*> payload; // none: this family has no such priority
    const char* success;
    const char* failure;
};

// UtilityFirst has no payload, so ApplyOutputPriority sends nothing and reports failure.
PriorityTexts textsOf(OutputPriority priority)
{
    switch (priority) {
    case OutputPriority::UtilityFirst:
        return {std::nullopt, "Utility source priority successfully set.", "Utility source priority set failed."};
    case OutputPriority::SolarFirst:
        return {"POP0", "Solar source priority successfully set.", "Solar source priority set failed."};
    case OutputPriority::SBU:
        break;
    }
    // SBU, and any value outside the enum, fall through to here.
    return {"POP1", "SBU source priority successfully set.", "SBU source priority set failed."};
}

} // namespace

CaretDriver::CaretDriver(const DriverParts& parts) : m_parts(parts) {}

void CaretDriver::LinkOpened()
{
    // Whether the unit wants its requests without a CRC was found by the probe just made.
    m_secondPv.reset();
}

// Prefixes the kind character that Execute uses to choose the framing. A pending purge is handed
// to this request only, then cleared.
AskLine CaretDriver::ask(char kind, std::string payload)
{
    LineRequest request;
    request.command = kind + std::move(payload);
    request.purgeFirst = std::exchange(m_purgeNext, false);
    return Ask(std::move(request));
}

LineExchange CaretDriver::Execute(const LineRequest& request)
{
    // Serialises requests and guards m_reply.
    const std::lock_guard lock(m_lineMutex);
    LineExchange exchange;
    // A pause holds the line, and the mutex, for its whole duration without writing anything.
    if (request.kind == LineRequest::Kind::Pause) {
        std::this_thread::sleep_for(request.pause);
        return exchange;
    }
    // An empty command has no kind to frame, so it is reported as an unsent write.
    if (request.command.empty()) {
        exchange.write = LinkResult::Failure(LinkStatus::Failed);
        return exchange;
    }
    if (request.purgeFirst)
        m_parts.Comm.Purge();
    // The first character is the kind and is not sent.
    const std::string_view payload = std::string_view(request.command).substr(1);
    // 'S' settings and 'O' older queries have their own framing; any other kind follows the CRC
    // choice that Recognize made.
    const Bytes framed = request.command[0] == 'S'              ? FrameCaretSetting(payload)
                         : request.command[0] == kOlderProbeKind ? FrameOlderCaretQuery(payload)
                         : m_withoutCrc                          ? FrameCaretQueryWithoutCrc(payload)
                                                                 : FrameCaretQuery(payload);
    exchange.write = m_parts.Comm.Write(framed);
    if (!exchange.Sent())
        return exchange;
    exchange.read = m_parts.Comm.ReadReplyUntilQuiet(m_reply, caretRule(), 0);
    if (!exchange.read.Moved())
        return exchange;
    exchange.bytes.assign(m_reply.begin(), m_reply.begin() + static_cast<long>(exchange.read.bytes));
    // Bytes before the first start byte are skipped. A reply with neither start byte keeps its raw
    // bytes but gets no frame.
    const auto start = std::find_if(exchange.bytes.begin(), exchange.bytes.end(),
                                    [](std::uint8_t byte) { return byte == kCaretStart || byte == kReplyStart; });
    if (start == exchange.bytes.end())
        return exchange;
    const auto first = static_cast<std::size_t>(start - exchange.bytes.begin());
    const std::span<const std::uint8_t> from(exchange.bytes.data() + first, exchange.bytes.size() - first);
    // Only replies to 'P' queries sent without a CRC are read without one. Replies to settings and
    // to the older probe are read as carrying two CRC bytes.
    const CaretCrc crc = m_withoutCrc && request.command[0] == 'P' ? CaretCrc::Absent : CaretCrc::Carried;
    const CaretReply reply = ReadCaretReply(from, crc);
    const auto cr = std::find(from.begin(), from.end(), kCarriageReturn);
    // One past the CR, counted from the start of bytes, so the frame's range includes the CR.
    const std::size_t end = first + static_cast<std::size_t>(cr - from.begin()) + 1;
    const std::string_view text(reinterpret_cast<const char*>(exchange.bytes.data()), exchange.bytes.size());
    const std::size_t crcBytes = crc == CaretCrc::Carried ? kCrcLength : 0;
    switch (reply.Kind) {
    case CaretReplyKind::Data:
        // The payload lies between the five head bytes and the CRC and CR. For example, with the
        // head at offset 0, a payload of "18", two CRC bytes and then the CR at offset 9, end is
        // 10 and the length is 10 - 1 - 2 - 0 - 5 = 2, which gives "18".
        exchange.frame = ReplyFrame{text.substr(first + kHeadLength, end - 1 - crcBytes - first - kHeadLength), first, end};
        break;
    case CaretReplyKind::Accepted:
        // Accepted and refused replies keep only the one character after the start byte; the extra
        // true marks the frame as refused.
        exchange.frame = ReplyFrame{text.substr(first + 1, 1), first, end};
        break;
    case CaretReplyKind::Refused:
    case CaretReplyKind::OtherRefusal:
        exchange.frame = ReplyFrame{text.substr(first + 1, 1), first, end, true};
        break;
    case CaretReplyKind::Unreadable:
        break;
    }
    return exchange;
}

std::optional<CaretFields> CaretDriver::dataOf(const LineExchange& reply) const
{
    // An unanswered exchange gives no fields, so every reader treats it like a reply it could not
    // decode.
    if (!reply.Answered())
        return std::nullopt;
    return SplitCaretFields(reply.frame->payload);
}

void CaretDriver::addErrorLine(const std::string& line)
{
    // Error lines reach the memo only when the link is set to show all errors.
    if (m_parts.Link.ShowAllErrors)
        m_parts.Memo.AddEventLine(line);
}

LineTask<bool> CaretDriver::Probe()
{
    // The outcome is logged whether or not the unit was recognised.
    const bool found = co_await Recognize();
    m_parts.Memo.AddEventLine(found ? "Inverter connected." : "Inverter Not connected.");
    co_return found;
}

LineTask<bool> CaretDriver::Recognize()
{
    if (!m_parts.Link.LinkConnected)
        co_return false;
    // Tries with the CRC first, then without. The second try happens only when the first got
    // neither a frame nor any byte.
    for (const bool withoutCrc : {false, true}) {
        // A unit silent to the query with its CRC may want it without one.
        m_withoutCrc = withoutCrc;
        PurgeBeforeNextRequest();
        const LineExchange reply = co_await ask('P', "PI");
        const auto fields = dataOf(reply);
        // Protocol 18 confirms the family. The serial number is then asked with the same CRC
        // choice and stored only if it decodes; a missing serial does not undo the match.
        if (fields && DecodeCaretProtocol(*fields) == kProtocolNumber) {
            PurgeBeforeNextRequest();
            const LineExchange id = co_await ask('P', "ID");
            const auto idFields = dataOf(id);
            if (const auto serial = idFields ? DecodeCaretSerialNumber(*idFields) : std::nullopt)
                m_parts.Record.Unit.SerialNumber = *serial;
            co_return true;
        }
        // Any bytes or any frame end the search, so the try without a CRC is made only after
        // silence.
        if (reply.frame || reply.read.bytes > 0)
            break; // something answered, and not as this family
    }
    // On failure the CRC is put back for whatever probes next.
    m_withoutCrc = false;
    co_return false;
}

// Asks in the older framing for protocol 17. It leaves m_withoutCrc and the serial number
// untouched.
LineTask<bool> CaretDriver::RecognizeOlderFamily()
{
    if (!m_parts.Link.LinkConnected)
        co_return false;
    PurgeBeforeNextRequest();
    const LineExchange reply = co_await ask(kOlderProbeKind, "PI");
    const auto fields = dataOf(reply);
    co_return fields && DecodeCaretProtocol(*fields) == kOlderProtocolNumber;
}

LineTask<> CaretDriver::ReadMainValues()
{
    MeasurementRecord& record = m_parts.Record;
    // With no link, or in test mode, no request goes out and the values are marked invalid.
    if (!m_parts.Link.LinkConnected || m_parts.Link.Test) {
        record.ValuesValid = false;
        co_return;
    }
    PollCounters& polls = record.Polls;
    const LineExchange reply = co_await ask('P', "GS");
    // Valid until the reply is judged: the state seen meanwhile is the last cycle's.
    record.ValuesValid = false;
    if (!reply.Sent()) {
        ++polls.SendFailed;
        addErrorLine("Error in send command.");
        co_return;
    }
    // Counted as a request only once it has been sent.
    ++polls.Requests;
    const auto fields = dataOf(reply);
    const auto status = fields ? DecodeCaretStatus(*fields) : std::nullopt;
    if (status) {
        ++polls.Accepted;
        TakeCaretStatus(*status, record);
        const QDateTime now = m_parts.TimeSource.now();
        // All three take the same instant.
        record.TakeLinePresenceFromReading();
        record.UpdatePollTiming(now);
        record.AcceptReading(now);
        // The second PV string's values come from the live status. Current is power over voltage,
        // rounded: 1000 W at 300 V gives 3 A. The reading is kept only when some PV2 value is
        // above zero, and it then stays until a later one replaces it or LinkOpened resets it.
        if (status->Pv2VoltageV > 0.0 || status->Pv2PowerW > 0.0) {
            m_secondPv = SecondPvReading{
                .CurrentA = status->Pv2VoltageV > 0.0 ? std::round(status->Pv2PowerW / status->Pv2VoltageV) : 0.0,
                .VoltageV = status->Pv2VoltageV,
                .ChargingPowerW = status->Pv2PowerW};
        }
    } else {
        // Counts the rejection by how far the reply got: bytes read, a frame found, or a frame
        // refused.
        polls.CountRejected(reply.read.bytes, reply.frame.has_value(), reply.frame && reply.frame->Refused());
        const std::string received = std::to_string(reply.read.bytes);
        // The same count appears on both sides of the slash.
        addErrorLine("Error receiving main values (" + received + "/" + received + ")");
    }
    // Runs after success and after a rejected reply alike; a send failure returns before it.
    record.UpdateLineTransition(MeasurementRecord::AbsenceThreshold(m_parts.Link.MeasTimeIndex));
}

LineTask<> CaretDriver::ReadMode()
{
    if (!m_parts.Link.LinkConnected || m_parts.Link.Test) {
        // BeginModeReading runs even when no request goes out.
        BeginModeReading(m_parts.Record);
        co_return;
    }
    const LineExchange reply = co_await ask('P', "MOD");
    // Begun once the reply is in: the mode in hand stands while the request is under way.
    const std::optional<InverterMode> previous = BeginModeReading(m_parts.Record);
    const auto fields = dataOf(reply);
    const auto mode = fields ? DecodeCaretMode(*fields) : std::nullopt;
    // On an undecodable reply the mode reading stays begun, but TakeMode is not called.
    if (!mode) {
        addErrorLine("Error receiving status (" + std::to_string(reply.read.bytes) + "/10)");
        co_return;
    }
    TakeMode(m_parts.Record, *mode, previous);
}

// Asks nothing. It answers from the PV2 values ReadMainValues last kept, and reports Refused when
// none has been kept since the link opened.
LineTask<OptionalQueryResult<SecondPvReading>> CaretDriver::ReadSecondPv()
{
    // The live values carry it: nothing to ask.
    if (!m_secondPv)
        co_return OptionalQueryResult<SecondPvReading>{.Result = QueryOutcome::Refused};
    co_return OptionalQueryResult<SecondPvReading>{.Result = QueryOutcome::Answered, .Reading = *m_secondPv};
}

LineTask<OptionalQueryResult<WarningStatus>> CaretDriver::ReadWarnings()
{
    const LineExchange reply = co_await ask('P', "FWS");
    // A refusal is reported as Refused. A missing or undecodable reply returns the default result
    // instead.
    if (reply.frame && reply.frame->Refused())
        co_return OptionalQueryResult<WarningStatus>{.Result = QueryOutcome::Refused};
    const auto fields = dataOf(reply);
    const auto faults = fields ? DecodeCaretFaultStatus(*fields) : std::nullopt;
    if (!faults)
        co_return OptionalQueryResult<WarningStatus>{};
    // Builds the program's warning bit string: each set flag lights its mapped bit, flags mapped
    // to -1 light none, and two flags may share one bit. Flags beyond the table are ignored.
    std::string bits(kWarningBits, '0');
    for (std::size_t i = 0; i < faults->Flags.size() && i < std::size(kFlagBits); ++i) {
        if (faults->Flags[i] && kFlagBits[i] >= 0)
            bits[static_cast<std::size_t>(kFlagBits[i])] = '1';
    }
    if (faults->FaultCode != 0)
        bits[1] = '1'; // the inverter's fault
    // A bit string that does not decode gives the default result, just as an unreadable reply
    // does.
    auto status = DecodeWarningStatus(bits);
    if (!status)
        co_return OptionalQueryResult<WarningStatus>{};
    co_return OptionalQueryResult<WarningStatus>{.Result = QueryOutcome::Answered, .Reading = std::move(*status)};
}

LineTask<> CaretDriver::ReadRatedInfo()
{
    // With no link, or in test mode, nothing is asked and the rated info stays as it was.
    if (!m_parts.Link.LinkConnected || m_parts.Link.Test)
        co_return;
    const LineExchange reply = co_await ask('P', "PIRI");
    const auto fields = dataOf(reply);
    const auto rated = fields ? DecodeCaretRatings(*fields) : std::nullopt;
    if (!rated) {
        const std::string received = std::to_string(reply.read.bytes);
        addErrorLine("Error receiving general status (" + received + "/" + received + ")");
        co_return;
    }
    RatedInfo info = RatedInfoOfCaret(*rated);
    // The ratings' output priority becomes the flow's priority and the sentence shown, or
    // "unknown" when the ratings carry none.
    m_parts.Record.Flow.Priority = info.OutputSource;
    m_prioritySentence = info.OutputSource ? "Output source = " + OutputPriorityText(*info.OutputSource)
                                           : "Output source = unknown";
    // Stored last, after its OutputSource has been copied out.
    m_parts.Record.Rated = std::move(info);
}

LineTask<OptionalQueryResult<ParallelUnitReading>> CaretDriver::ReadParallelUnit(int parallelId)
{
    using Result = OptionalQueryResult<ParallelUnitReading>;
    if (!m_parts.Link.LinkConnected || m_parts.Link.Test)
        co_return Result{};
    // Who the unit is ("PRIn"), then its values ("PGSn"); either refused or unreadable is the
    // outcome of both.
    const std::string id = std::to_string(parallelId);
    // Each of the two requests starts on an emptied line.
    PurgeBeforeNextRequest();
    const LineExchange infoReply = co_await ask('P', "PRI" + id);
    if (infoReply.frame && infoReply.frame->Refused())
        co_return Result{.Result = QueryOutcome::Refused};
    const auto infoFields = dataOf(infoReply);
    const auto info = infoFields ? DecodeCaretParallelInfo(*infoFields) : std::nullopt;
    if (!info)
        co_return Result{};
    PurgeBeforeNextRequest();
    const LineExchange statusReply = co_await ask('P', "PGS" + id);
    if (statusReply.frame && statusReply.frame->Refused())
        co_return Result{.Result = QueryOutcome::Refused};
    const auto statusFields = dataOf(statusReply);
    const auto status = statusFields ? DecodeCaretParallelStatus(*statusFields) : std::nullopt;
    if (!status)
        co_return Result{};
    // Answered only when both replies decode; the two are combined into one reading.
    co_return Result{.Result = QueryOutcome::Answered, .Reading = ParallelUnitOfCaret(*info, *status)};
}

LineTask<CurrentSteps> CaretDriver::ReadCurrentSteps()
{
    CurrentSteps steps;
    // Each list is filled only from a reply that decodes; otherwise it stays as CurrentSteps
    // starts it.
    for (const auto& [query, list] : {std::pair{"MCHGCR", &steps.Charging}, std::pair{"MUCHGCR", &steps.Utility}}) {
        PurgeBeforeNextRequest();
        const LineExchange reply = co_await ask('P', query);
        const auto fields = dataOf(reply);
        if (auto amperes = fields ? DecodeCaretCurrentSteps(*fields) : std::nullopt)
            *list = std::move(*amperes);
    }
    co_return steps;
}

LineTask<UnitDescription> CaretDriver::ReadDescription()
{
    UnitDescription description;
    PurgeBeforeNextRequest();
    const LineExchange reply = co_await ask('P', "VFW");
    const auto fields = dataOf(reply);
    // Only the main firmware version is kept. A missing or undecodable reply leaves the
    // description at its default.
    if (const auto firmware = fields ? DecodeCaretFirmware(*fields) : std::nullopt)
        description.FirmwareVersion = firmware->Main;
    co_return description;
}

LineTask<InverterEnergy> CaretDriver::ReadEnergyCounters(QDate today)
{
    InverterEnergy energy;
    if (!m_parts.Link.LinkConnected || m_parts.Link.Test)
        co_return energy;
    // Query suffixes: the year as four digits, with month and then day appended, so the day query
    // carries yyyyMMdd.
    const std::string year = today.toString("yyyy").toStdString();
    const std::string month = year + today.toString("MM").toStdString();
    const std::string day = month + today.toString("dd").toStdString();
    const std::array asks = {std::pair{std::string("ET"), &energy.PvTotalWh}, std::pair{"EY" + year, &energy.PvYearWh},
                             std::pair{"EM" + month, &energy.PvMonthWh}, std::pair{"ED" + day, &energy.PvTodayWh}};
    // Asked in the order total, year, month, day. Each value goes into its own field through the
    // pointer in its pair.
    for (const auto& [query, field] : asks) {
        PurgeBeforeNextRequest();
        const LineExchange reply = co_await ask('P', query);
        const auto fields = dataOf(reply);
        // A failed year, month or day leaves that field as it was and the loop goes on; only a
        // failed total stops the rest.
        if (const auto value = fields ? DecodeCaretEnergy(*fields) : std::nullopt)
            *field = static_cast<double>(*value);
        else if (field == &energy.PvTotalWh)
            break; // a unit without the total keeps none of the others either
    }
    co_return energy;
}

LineTask<> CaretDriver::ApplyOutputPriority(OutputPriority priority)
{
    const PriorityTexts texts = textsOf(priority);
    bool done = false;
    // The loop never runs for a priority without a payload. Otherwise it stops at the first
    // accepted reply or after the last retry.
    for (int attempt = 0; texts.payload && !done && attempt <= kPriorityRetries; ++attempt) {
        if (attempt > 0)
            co_await Ask(PauseRequest(kPriorityRetryPause));
        PurgeBeforeNextRequest();
        const SettingReply reply = co_await sendSetting(*texts.payload);
        done = reply == SettingReply::Accepted;
        // Each attempt is logged, and then the final outcome once.
        m_parts.Memo.AddEventLine(done ? "Command executed." : "Command NOT executed.");
    }
    m_parts.Memo.AddEventLine(done ? texts.success : texts.failure);
    // On success the priority just set becomes the known one. On any failure, including a priority
    // this family lacks, the known priority is cleared.
    if (done) {
        m_prioritySentence = "Output source = " + OutputPriorityText(priority);
        m_parts.Record.Flow.Priority = priority;
    } else {
        m_prioritySentence = "Output source = unknown";
        m_parts.Record.Flow.Priority.reset();
    }
}

LineTask<SettingReply> CaretDriver::sendSetting(std::string payload)
{
    const LineExchange reply = co_await ask('S', std::move(payload));
    // No frame means no reply. Any frame not marked refused counts as accepted, a data frame
    // included.
    if (!reply.frame)
        co_return SettingReply::NoReply;
    co_return reply.frame->Refused() ? SettingReply::Refused : SettingReply::Accepted;
}

LineTask<SettingReply> CaretDriver::ApplySetting(ChargerSetting setting, double value)
{
    // Bulk and float, and recharge and redischarge, are set in pairs. The value not being changed
    // comes from the last rated info.
    const std::optional<RatedInfo>& rated = m_parts.Record.Rated;
    std::optional<std::string> payload;
    switch (setting) {
    case ChargerSetting::ChargerPriority:
        if (const auto code = chargerCode(value))
            payload = "PCP0," + std::to_string(*code);
        break;
    // The unit field is fixed at 0 here; ApplyUnitSetting sends other unit numbers.
    case ChargerSetting::MaxChargingCurrent: payload = "MCHGC0," + digits(std::lround(value), 3); break;
    case ChargerSetting::MaxUtilityChargingCurrent: payload = "MUCHGC0," + digits(std::lround(value), 3); break;
    case ChargerSetting::CutOffVoltage: payload = "PSDV" + tenthsOf(value); break;
    case ChargerSetting::BatteryType: payload = "PBT" + std::to_string(std::lround(value)); break;
    // Two voltages go in one setting: the other keeps the value in force.
    case ChargerSetting::BulkVoltage:
        // For example, bulk 56.4 V with float 54.0 V in force gives MCHGV564,540. Without rated
        // info nothing is sent.
        if (rated)
            payload = "MCHGV" + tenthsOf(value) + "," + tenthsOf(rated->FloatV);
        break;
    case ChargerSetting::FloatVoltage:
        if (rated)
            payload = "MCHGV" + tenthsOf(rated->BulkV) + "," + tenthsOf(value);
        break;
    case ChargerSetting::RechargeVoltage:
        // Recharge also needs the redischarge voltage, which is optional in the ratings.
        if (rated && rated->RedischargeV)
            payload = "BUCD" + tenthsOf(value) + "," + tenthsOf(*rated->RedischargeV);
        break;
    case ChargerSetting::RedischargeVoltage:
        if (rated)
            payload = "BUCD" + tenthsOf(rated->RechargeV) + "," + tenthsOf(value);
        break;
    }
    // A setting whose payload could not be built is reported Refused without anything being sent.
    if (!payload)
        co_return SettingReply::Refused;
    PurgeBeforeNextRequest();
    const SettingReply reply = co_await sendSetting(std::move(*payload));
    co_return reply;
}

bool CaretDriver::AddressesParallelUnits(ChargerSetting setting) const
{
    return setting == ChargerSetting::ChargerPriority || setting == ChargerSetting::MaxChargingCurrent
           || setting == ChargerSetting::MaxUtilityChargingCurrent;
}

LineTask<SettingReply> CaretDriver::ApplyUnitSetting(ChargerSetting setting, double value, int parallelId)
{
    // For example, unit 2 with a 60 A maximum charging current gives MCHGC2,060.
    const std::string machine = std::to_string(parallelId) + ",";
    std::optional<std::string> payload;
    switch (setting) {
    case ChargerSetting::ChargerPriority:
        if (const auto code = chargerCode(value))
            payload = "PCP" + machine + std::to_string(*code);
        break;
    case ChargerSetting::MaxChargingCurrent: payload = "MCHGC" + machine + digits(std::lround(value), 3); break;
    case ChargerSetting::MaxUtilityChargingCurrent: payload = "MUCHGC" + machine + digits(std::lround(value), 3); break;
    default: break;
    }
    // Only single-digit unit numbers, 0 to 9, are sent. Any other setting or unit number is
    // refused before sending.
    if (!payload || parallelId < 0 || parallelId > 9)
        co_return SettingReply::Refused;
    PurgeBeforeNextRequest();
    const SettingReply reply = co_await sendSetting(std::move(*payload));
    co_return reply;
}

} // namespace quorvane
