#pragma once

#include "inverter/ProtocolDriver.h"
#include "inverter/pi30/InverterQueries.h"
#include "inverter/pi30/SettingCommands.h"

namespace quorvane {

// The "(" family: ASCII queries framed with a CRC and a CR, replies "(" payload CRC CR, "(ACK"
// and "(NAK" for commands. The exchanges themselves are InverterQueries'; this says which of
// them does what the core asks, and keeps what the family needs across them (the form of the
// charging-current command the unit took).
// Thread ownership: as ProtocolDriver.
class Pi30Driver final : public ProtocolDriver {
public:
    explicit Pi30Driver(const DriverParts& parts, InverterQueries::Pause pause = {},
                        std::uint32_t testModeSeed = std::random_device{}());

    LineExchange Execute(const LineRequest& request) override { return m_queries.Execute(request); }
    void PurgeBeforeNextRequest() override { m_queries.PurgeBeforeNextRequest(); }

    LineTask<bool> Probe() override { return m_queries.AskPresence(); }
    LineTask<bool> Recognize() override { return m_queries.AskPresence(InverterQueries::Outcome::Unsaid); }
    void LinkOpened() override { m_currentForm = CurrentCommandForm::Classic; }

    LineTask<> ReadMainValues() override { return m_queries.AskMainValues(); }
    LineTask<> ReadMode() override { return m_queries.AskMode(); }
    LineTask<OptionalQueryResult<SecondPvReading>> ReadSecondPv() override { return m_queries.AskSecondPv(); }
    LineTask<OptionalQueryResult<WarningStatus>> ReadWarnings() override { return m_queries.AskWarningStatus(); }
    LineTask<> ReadRatedInfo() override { return m_queries.AskRatedInfo(); }
    LineTask<OptionalQueryResult<ParallelUnitReading>> ReadParallelUnit(int parallelId) override
    {
        return m_queries.AskParallelUnit(parallelId);
    }
    LineTask<CurrentSteps> ReadCurrentSteps() override;
    LineTask<UnitDescription> ReadDescription() override;
    LineTask<InverterEnergy> ReadEnergyCounters(QDate today) override;

    LineTask<> ApplyOutputPriority(OutputPriority priority) override { return m_queries.AskOutputPriority(priority); }
    LineTask<SettingReply> ApplySetting(ChargerSetting setting, double value) override;
    [[nodiscard]] bool AddressesParallelUnits(ChargerSetting setting) const override;
    LineTask<SettingReply> ApplyUnitSetting(ChargerSetting setting, double value, int parallelId) override;

    [[nodiscard]] const std::string& PrioritySentence() const override { return m_queries.Label51(); }

private:
    InverterQueries m_queries;
    CurrentCommandForm m_currentForm = CurrentCommandForm::Classic;
};

} // namespace quorvane
