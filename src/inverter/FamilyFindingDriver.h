#pragma once

#include "inverter/ProtocolDriver.h"
#include "inverter/modbus/ModbusUnitFinder.h"

#include <atomic>
#include <memory>

namespace quorvane {

class CaretDriver;

// The driver of whichever protocol family the unit speaks: its presence check asks the
// families the settings allow (LinkState::Protocol) in turn, the "(" family first with the
// presence query it always had, then the "^" family, and keeps the one that answered for the
// connection; everything else goes to that family's driver. With the family found automatically
// and neither answering, it asks whether an older caret unit or a Modbus unit is there, and
// names such a unit in the memo and the record (it is not spoken to). The line is emptied
// between the questions, so a late reply is never taken for the next one's.
//
// A "(" unit is asked exactly what it always was, and the memo says what it always said; a
// unit of another family gets one more line, "Inverter protocol: PI18.".
//
// Thread ownership: as ProtocolDriver.
class FamilyFindingDriver final : public ProtocolDriver {
public:
    FamilyFindingDriver(const DriverParts& parts, std::unique_ptr<ProtocolDriver> paren,
                        std::unique_ptr<CaretDriver> caret);
    ~FamilyFindingDriver() override;

    LineExchange Execute(const LineRequest& request) override;
    void PurgeBeforeNextRequest() override;

    LineTask<bool> Probe() override;
    LineTask<bool> Recognize() override;
    void LinkOpened() override { chosen().LinkOpened(); }

    LineTask<> ReadMainValues() override { return chosen().ReadMainValues(); }
    LineTask<> ReadMode() override { return chosen().ReadMode(); }
    LineTask<OptionalQueryResult<SecondPvReading>> ReadSecondPv() override { return chosen().ReadSecondPv(); }
    LineTask<OptionalQueryResult<WarningStatus>> ReadWarnings() override { return chosen().ReadWarnings(); }
    LineTask<> ReadRatedInfo() override { return chosen().ReadRatedInfo(); }
    LineTask<OptionalQueryResult<ParallelUnitReading>> ReadParallelUnit(int parallelId) override
    {
        return chosen().ReadParallelUnit(parallelId);
    }
    LineTask<CurrentSteps> ReadCurrentSteps() override { return chosen().ReadCurrentSteps(); }
    LineTask<UnitDescription> ReadDescription() override { return chosen().ReadDescription(); }
    LineTask<InverterEnergy> ReadEnergyCounters(QDate today) override { return chosen().ReadEnergyCounters(today); }

    LineTask<> ApplyOutputPriority(OutputPriority priority) override { return chosen().ApplyOutputPriority(priority); }
    LineTask<SettingReply> ApplySetting(ChargerSetting setting, double value) override
    {
        return chosen().ApplySetting(setting, value);
    }
    [[nodiscard]] bool AddressesParallelUnits(ChargerSetting setting) const override
    {
        return chosen().AddressesParallelUnits(setting);
    }
    LineTask<SettingReply> ApplyUnitSetting(ChargerSetting setting, double value, int parallelId) override
    {
        return chosen().ApplyUnitSetting(setting, value, parallelId);
    }

    [[nodiscard]] const std::string& PrioritySentence() const override { return chosen().PrioritySentence(); }

private:
    // Who carries out the line's requests now.
    enum class Speaker { Paren, Caret, Modbus };

    [[nodiscard]] ProtocolDriver& chosen() const;
    // Asks the families the settings allow; the record names the one that answered.
    LineTask<bool> findFamily();
    // Asks whether a unit the program cannot speak to is there; its sentence, or empty.
    LineTask<std::string> findUnsupportedUnit();

    DriverParts m_parts;
    std::unique_ptr<ProtocolDriver> m_paren;
    std::unique_ptr<CaretDriver> m_caret;
    ModbusUnitFinder m_modbus;
    // Set on the core thread between requests, read by Execute on the driving thread.
    std::atomic<Speaker> m_speaker{Speaker::Paren};
    // The family kept for the connection; the "(" family until another answered.
    std::atomic<Speaker> m_family{Speaker::Paren};
};

} // namespace quorvane
