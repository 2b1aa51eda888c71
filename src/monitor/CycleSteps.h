#pragma once

#include "acquisition/AcquisitionSteps.h"
#include "inverter/ProtocolDriver.h"
#include "inverter/OptionalQuery.h"

#include <functional>
#include <string>

namespace quorvane {

class Clock;
class LocaleFormats;
class WarningWatch;
class ChargerSettingService;
class ParallelWatch;
class UnitDescriptionReader;
class EnergyCounterReader;
struct ComputedValues;
struct LinkState;
struct MeasurementRecord;
struct OutputRequests;

// The acquisition steps as the core performs them: the port purges, the protocol driver's
// readings, the energy integration and the reading stamp.
// Thread ownership: the core thread; Exchange runs on the acquisition thread, which carries
// out the queries' requests on the port.
class CycleSteps final : public AcquisitionSteps {
public:
    CycleSteps(ProtocolDriver& driver, ComputedValues& computed, MeasurementRecord& record,
               OutputRequests& requests, const LinkState& link, const Clock& clock, const LocaleFormats& formats);

    LineTask<> PurgeAndQueryMainValues() override;
    LineTask<> PurgeAndQueryMode() override;
    LineTask<> PurgeAndQuerySecondPv() override;
    void ComputeValues() override;
    void StampReading() override;
    LineTask<> QueryWarnings() override;
    LineTask<> ServePriorityRequest() override;
    LineTask<> PurgeAndQueryRatedInfo() override;
    void LinkOpened() override;
    LineTask<> ServeChargerSetting() override;
    LineTask<> QueryParallelUnits() override;
    LineTask<> QueryEnergyCounters() override;
    LineExchange Exchange(const LineRequest& request) override;

    // The web refresh note that ends every reading stamp, for example " (Refresh = 2 sec.)".
    std::string RefreshNote;
    // Runs at the end of every reading's stamp step, so that what the reading brought is
    // published at once rather than at the next publishing tick.
    std::function<void()> ReadingDone;
    // Who keeps the warning status; null: it is not asked.
    void SetWarningWatch(WarningWatch* watch) { m_warnings = watch; }
    // Who serves the charger settings; null: none are asked or sent.
    void SetChargerSettings(ChargerSettingService* service) { m_chargerSettings = service; }
    // Who reads the units of a parallel system; null: they are not looked for.
    void SetParallelWatch(ParallelWatch* watch) { m_parallel = watch; }
    // Who asks the unit's model and firmware; null: they are not asked.
    void SetDescriptionReader(UnitDescriptionReader* reader) { m_description = reader; }
    // Who reads the unit's own energy counters; null: they are not asked.
    void SetEnergyCounterReader(EnergyCounterReader* reader) { m_energyCounters = reader; }

private:
    ProtocolDriver& m_driver;
    ComputedValues& m_computed;
    MeasurementRecord& m_record;
    OutputRequests& m_requests;
    const LinkState& m_link;
    const Clock& m_clock;
    const LocaleFormats& m_formats;
    WarningWatch* m_warnings = nullptr;
    ChargerSettingService* m_chargerSettings = nullptr;
    UnitDescriptionReader* m_description = nullptr;
    EnergyCounterReader* m_energyCounters = nullptr;
    ParallelWatch* m_parallel = nullptr;
    RefusalMemory m_secondPvRefusal;
};

} // namespace quorvane
