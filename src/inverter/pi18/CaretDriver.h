#pragma once

#include "inverter/ProtocolDriver.h"
#include "inverter/pi18/CaretFrame.h"
#include "inverter/pi18/CaretReplies.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

namespace quorvane {

// The "^" family: queries "^P" + length + payload + CRC + CR, settings "^S...", replies "^D"
// + length + comma-separated fields + CRC + CR, "^1" (taken) and "^0" (refused). Its live
// values, ratings, mode and warnings land in the record as the "(" family's do
// (CaretReading.h), so every page, log and integration shows such a unit the same way.
//
// A request's command (LineRequest::command) is the frame's kind letter and its payload:
// "PGS", "SPCP0,2" ('O' for the older family's form). A unit that answers the protocol query only when it comes without a CRC
// is asked everything without one for the rest of the connection, and its replies are read
// without one.
//
// Thread ownership: as ProtocolDriver; Execute runs on the thread that drives the tasks,
// one request at a time.
class CaretDriver final : public ProtocolDriver {
public:
    explicit CaretDriver(const DriverParts& parts);

    LineExchange Execute(const LineRequest& request) override;
    void PurgeBeforeNextRequest() override { m_purgeNext = true; }

    LineTask<bool> Probe() override;
    LineTask<bool> Recognize() override;
    // Whether a unit of the older caret family (protocol 17) answers: it is asked "^P003PI"
    // without a CRC, as it expects. Such a unit is not spoken to further.
    LineTask<bool> RecognizeOlderFamily();
    void LinkOpened() override;

    LineTask<> ReadMainValues() override;
    LineTask<> ReadMode() override;
    LineTask<OptionalQueryResult<SecondPvReading>> ReadSecondPv() override;
    LineTask<OptionalQueryResult<WarningStatus>> ReadWarnings() override;
    LineTask<> ReadRatedInfo() override;
    LineTask<OptionalQueryResult<ParallelUnitReading>> ReadParallelUnit(int parallelId) override;
    LineTask<CurrentSteps> ReadCurrentSteps() override;
    LineTask<UnitDescription> ReadDescription() override;
    LineTask<InverterEnergy> ReadEnergyCounters(QDate today) override;

    LineTask<> ApplyOutputPriority(OutputPriority priority) override;
    LineTask<SettingReply> ApplySetting(ChargerSetting setting, double value) override;
    [[nodiscard]] bool AddressesParallelUnits(ChargerSetting setting) const override;
    LineTask<SettingReply> ApplyUnitSetting(ChargerSetting setting, double value, int parallelId) override;

    [[nodiscard]] const std::string& PrioritySentence() const override { return m_prioritySentence; }

private:
    AskLine ask(char kind, std::string payload);
    // The data reply's fields; none for a refusal or a reply that could not be read.
    [[nodiscard]] std::optional<CaretFields> dataOf(const LineExchange& reply) const;
    LineTask<SettingReply> sendSetting(std::string payload);
    void addErrorLine(const std::string& line);

    DriverParts m_parts;
    bool m_purgeNext = false;
    std::atomic<bool> m_withoutCrc{false}; // for this connection; read by Execute too
    std::string m_prioritySentence = ".............";
    // The second PV input as the latest live values gave it; none: one input.
    std::optional<SecondPvReading> m_secondPv;

    std::mutex m_lineMutex; // one request at a time
    std::array<std::uint8_t, 256> m_reply{}; // guarded by m_lineMutex
};

} // namespace quorvane
