/*
 * A protocol family made up for the tests, with a unit, a port line, an opener and a driver. The
 * driver's Execute frames each request as "#" command CR and writes it through the parts' Comm to
 * a MadeUpLine. The line gathers bytes up to the CR and hands the command to MadeUpUnit::Answer,
 * then queues "#" reply CR for the next read. Execute reads until the reply rule sees a CR and
 * cuts the payload out of the frame. The coroutines build their requests with ask and turn
 * payloads into the shared MeasurementRecord.
 */
#pragma once

// A protocol family made up for the tests, unlike the "(" family in every way the core could
// depend on: requests "#" command CR without a CRC, replies "#" payload CR, values as named
// fields in any order ("AC=230.5;HZ=50.0;..."), modes as words, "#?" for a refusal. A unit of
// it sits behind the port interface; its driver is written only against ProtocolDriver. The
// core, its logs, its pages and its state must work with it as with the real family.
#include "core/Clock.h"
#include "core/EventMemo.h"
#include "inverter/LinkState.h"
#include "inverter/MeasurementRecord.h"
#include "inverter/ModeRules.h"
#include "inverter/ProtocolDriver.h"
#include "inverter/SerialTransport.h"
#include "inverter/Wincom.h"

#include <QString>

#include <algorithm>
#include <array>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

namespace quorvane::testsupport {

// The unit: answers every request at once.
// Thread ownership: any thread; the line and the test's changes are guarded.
class MadeUpUnit {
public:
    std::string Serial = "MU-0042";
    std::string Mode = "BATT";
    // Each entry becomes one named field of the VAL reply; std::map iterates in key order, so the
    // reply reads "AC=230.5;BATV=52.40;BUS=380;..." whatever order the entries are written in.
    std::map<std::string, std::string> Values = {
        {"AC", "230.5"}, {"HZ", "50.0"},   {"PVV", "180.2"}, {"PVA", "3.1"},   {"BATV", "52.40"},
        {"CAP", "76"},   {"CHGA", "10"},   {"DISA", "0"},    {"OHZ", "49.9"},  {"OV", "229.8"},
        {"VA", "460"},   {"W", "420"},     {"LOAD", "9"},    {"TEMP", "35"},   {"BUS", "380"},
    };
    // The digit after "PRI" in the last accepted priority request, e.g. "1" after "PRI1"; starts
    // at "2".
    std::string Priority = "2";

    // The reply to one request (without its "#" and CR).
    std::string Answer(std::string_view command)
    {
        const std::lock_guard lock(m_mutex);
        // Every request is recorded before it is answered, unknown ones included, so Seen lists
        // all the driver sent.
        m_requests.emplace_back(command);
        if (command == "ID")
            return Serial;
        if (command == "MODE")
            return Mode;
        if (command == "VAL") {
            std::string payload;
            for (const auto& [key, value] : Values)
                payload += (payload.empty() ? "" : ";") + key + "=" + value;
            return payload;
        }
        // Only "PRI" plus exactly one character is taken; "PRI12" falls through to the refusal.
        if (command.starts_with("PRI") && command.size() == 4) {
            Priority = std::string(command.substr(3));
            return "OK";
        }
        // The refusal: answered() treats "?" as no answer.
        return "?";
    }
    [[nodiscard]] std::deque<std::string> Seen() const
    {
        const std::lock_guard lock(m_mutex);
        return m_requests;
    }

private:
    mutable std::mutex m_mutex;
    std::deque<std::string> m_requests;
};

// The unit behind the port interface: what it answers is waiting at once.
class MadeUpLine final : public SerialTransport {
public:
    explicit MadeUpLine(MadeUpUnit& unit) : m_unit(unit) {}

    // Bytes add up across calls until a CR; a request not starting with '#' is dropped with no
    // reply, yet every byte is reported as written.
    LinkResult write(std::span<const std::uint8_t> bytes, std::chrono::milliseconds) override
    {
        for (const std::uint8_t byte : bytes) {
            if (byte != '\r') {
                m_request.push_back(static_cast<char>(byte));
                continue;
            }
            if (m_request.starts_with('#')) {
                const std::string reply = "#" + m_unit.Answer(std::string_view(m_request).substr(1)) + "\r";
                m_pending.insert(m_pending.end(), reply.begin(), reply.end());
            }
            m_request.clear();
        }
        return LinkResult::Of(bytes.size());
    }
    LinkResult read(std::span<std::uint8_t> buffer, const ReadLimits& limits) override
    {
        std::size_t received = 0;
        // Pending bytes go out one at a time, stopping when the buffer is full, the queue is empty
        // or limits.complete accepts what came so far, so a second queued reply waits for the next
        // read.
        while (received < buffer.size() && !m_pending.empty()) {
            buffer[received++] = static_cast<std::uint8_t>(m_pending.front());
            m_pending.pop_front();
            if (limits.complete && limits.complete(buffer.first(received)))
                break;
        }
        return LinkResult::Of(received);
    }
    // Drops both a half-gathered request and replies not yet read.
    void purge() override
    {
        m_pending.clear();
        m_request.clear();
    }
    LineStatus takeLineStatus() override { return {}; }

private:
    MadeUpUnit& m_unit;
    std::string m_request;
    std::deque<char> m_pending;
};

class MadeUpOpener final : public SerialOpener {
public:
    explicit MadeUpOpener(MadeUpUnit& unit) : m_unit(unit) {}
    OpenedPort open(const std::string&) override { return {std::make_unique<MadeUpLine>(m_unit)}; }

private:
    MadeUpUnit& m_unit;
};

// The family's driver.
class MadeUpDriver final : public ProtocolDriver {
public:
    explicit MadeUpDriver(const DriverParts& parts) : m_parts(parts) {}

    // A Pause request returns an empty exchange without touching the line.
    LineExchange Execute(const LineRequest& request) override
    {
        LineExchange exchange;
        if (request.kind == LineRequest::Kind::Pause)
            return exchange;
        if (request.purgeFirst)
            m_parts.Comm.Purge();
        const std::string framed = "#" + request.command + "\r";
        exchange.write =
            m_parts.Comm.Write(std::span(reinterpret_cast<const std::uint8_t*>(framed.data()), framed.size()));
        // When the write did not go out, read and frame stay empty.
        if (!exchange.Sent())
            return exchange;
        std::array<std::uint8_t, 256> reply{};
        exchange.read = m_parts.Comm.ReadReplyUntilQuiet(reply, rule());
        if (!exchange.read.Moved())
            return exchange;
        // Only the bytes actually read are kept, not the whole 256-byte buffer.
        exchange.bytes.assign(reply.begin(), reply.begin() + static_cast<long>(exchange.read.bytes));
        const std::string_view text(reinterpret_cast<const char*>(exchange.bytes.data()), exchange.bytes.size());
        // The frame starts at the last '#', so stray bytes before it are skipped; for "#OK\r"
        // start is 0 and the payload is substr(1, 2), "OK".
        const auto start = text.rfind('#');
        if (start != std::string_view::npos && text.ends_with('\r'))
            exchange.frame = ReplyFrame{text.substr(start + 1, text.size() - start - 2), start, text.size()};
        return exchange;
    }
    void PurgeBeforeNextRequest() override { m_purgeNext = true; }

    // Recognizing is the same as probing: an answered ID request means the unit is there.
    LineTask<bool> Recognize() override { return Probe(); }
    LineTask<InverterEnergy> ReadEnergyCounters(QDate) override { co_return InverterEnergy{}; }
    LineTask<bool> Probe() override
    {
        const LineExchange reply = co_await ask("ID");
        if (!answered(reply))
            co_return false;
        // The ID payload becomes the serial number, e.g. "MU-0042".
        m_parts.Record.Unit.SerialNumber = std::string(reply.frame->payload);
        co_return true;
    }
    void LinkOpened() override {}

    LineTask<> ReadMainValues() override
    {
        MeasurementRecord& record = m_parts.Record;
        // Cleared before the request; only the answered branch goes on to take a reading.
        record.ValuesValid = false;
        const LineExchange reply = co_await ask("VAL");
        if (answered(reply)) {
            std::map<std::string, std::string, std::less<>> fields;
            for (const QString& pair : QString::fromStdString(std::string(reply.frame->payload)).split(';')) {
                const auto parts = pair.split('=');
                // A piece without exactly one '=' is skipped.
                if (parts.size() == 2)
                    fields[parts[0].toStdString()] = parts[1].toStdString();
            }
            // Maps each field name of the reply to the record's member that receives it.
            const std::array<std::pair<const char*, ReportedValue MeasurementRecord::*>, 15> layout = {{
                {"AC", &MeasurementRecord::AcVoltage},
                {"HZ", &MeasurementRecord::AcFrequency},
                {"PVV", &MeasurementRecord::PvInputVoltage},
                {"PVA", &MeasurementRecord::PvInputCurrent},
                {"BATV", &MeasurementRecord::BatteryVoltage},
                {"CAP", &MeasurementRecord::BatteryCapacity},
                {"CHGA", &MeasurementRecord::ChargingCurrent},
                {"DISA", &MeasurementRecord::DischargeCurrent},
                {"OHZ", &MeasurementRecord::OutputFrequency},
                {"OV", &MeasurementRecord::OutputVoltage},
                {"VA", &MeasurementRecord::OutputApparentPower},
                {"W", &MeasurementRecord::OutputActivePower},
                {"LOAD", &MeasurementRecord::LoadPercent},
                {"TEMP", &MeasurementRecord::HeatSinkTemperature},
                {"BUS", &MeasurementRecord::BusVoltage},
            }};
            for (const auto& [key, member] : layout)
                record.*member = fields[key];
            // The family has one battery voltage, so BATV also fills the charge controller's
            // battery voltage.
            record.SccBatteryVoltage = fields["BATV"];
            // One time read serves both the poll timing and the accepted reading.
            const QDateTime now = m_parts.TimeSource.now();
            record.TakeLinePresenceFromReading();
            record.UpdatePollTiming(now);
            record.AcceptReading(now);
        }
        // Runs whether or not VAL was answered, with the absence threshold chosen by the link's
        // MeasTime index.
        record.UpdateLineTransition(MeasurementRecord::AbsenceThreshold(m_parts.Link.MeasTimeIndex));
    }
    LineTask<> ReadMode() override
    {
        // The previous mode is taken before asking; without an answer the mode is left as
        // BeginModeReading leaves it.
        const std::optional<InverterMode> previous = BeginModeReading(m_parts.Record);
        const LineExchange reply = co_await ask("MODE");
        if (!answered(reply))
            co_return;
        const std::string_view word = reply.frame->payload;
        // Any word other than BATT or GRID, e.g. "STBY", counts as Fault.
        const InverterMode mode = word == "BATT" ? InverterMode::Battery
                                  : word == "GRID" ? InverterMode::Line
                                                   : InverterMode::Fault;
        TakeMode(m_parts.Record, mode, previous);
    }
    LineTask<OptionalQueryResult<SecondPvReading>> ReadSecondPv() override
    {
        // Refused, as the family has no second PV input.
        co_return OptionalQueryResult<SecondPvReading>{.Result = QueryOutcome::Refused};
    }
    LineTask<OptionalQueryResult<WarningStatus>> ReadWarnings() override
    {
        co_return OptionalQueryResult<WarningStatus>{};
    }
    LineTask<> ReadRatedInfo() override { co_return; }
    LineTask<CurrentSteps> ReadCurrentSteps() override { co_return CurrentSteps{}; }
    // The family knows no parallel systems.
    LineTask<OptionalQueryResult<ParallelUnitReading>> ReadParallelUnit(int) override
    {
        co_return OptionalQueryResult<ParallelUnitReading>{.Result = QueryOutcome::Refused};
    }
    LineTask<UnitDescription> ReadDescription() override { co_return UnitDescription{}; }

    LineTask<> ApplyOutputPriority(OutputPriority priority) override
    {
        // The priority goes out as its integer value; SolarFirst is sent as "PRI1", which the
        // tests read back as "1".
        const LineExchange reply = co_await ask("PRI" + std::to_string(static_cast<int>(priority)));
        if (answered(reply))
            m_parts.Record.Flow.Priority = priority;
        // The sentence is set on every attempt, so a refused request shows "unknown".
        m_sentence = answered(reply) ? "Output source = " + std::to_string(static_cast<int>(priority))
                                     : "Output source = unknown";
    }
    LineTask<SettingReply> ApplySetting(ChargerSetting, double) override { co_return SettingReply::Refused; }
    [[nodiscard]] bool AddressesParallelUnits(ChargerSetting) const override { return false; }
    LineTask<SettingReply> ApplyUnitSetting(ChargerSetting, double, int) override { co_return SettingReply::Refused; }

    [[nodiscard]] const std::string& PrioritySentence() const override { return m_sentence; }

private:
    static const ReplyRule& rule()
    {
        // A reply is complete at a final CR and counts as begun once a '#' has arrived.
        static const ReplyRule made{
            .complete = [](std::span<const std::uint8_t> received) {
                return !received.empty() && received.back() == '\r';
            },
            .begun = [](std::span<const std::uint8_t> received) {
                return std::find(received.begin(), received.end(), '#') != received.end();
            }};
        return made;
    }
    static bool answered(const LineExchange& reply) { return reply.frame && reply.frame->payload != "?"; }
    AskLine ask(std::string command)
    {
        LineRequest request;
        request.command = std::move(command);
        // The purge flag is consumed by exactly the next request and then reset.
        request.purgeFirst = std::exchange(m_purgeNext, false);
        return Ask(std::move(request));
    }

    DriverParts m_parts;
    bool m_purgeNext = false;
    // Dots stand until the first priority request sets a sentence.
    std::string m_sentence = ".............";
};

} // namespace quorvane::testsupport
