#include "monitor/UnitDescriptionReader.h"

#include "inverter/InverterQueries.h"
#include "inverter/MeasurementRecord.h"

#include <array>
#include <utility>

namespace quorvane {

UnitDescriptionReader::UnitDescriptionReader(InverterQueries& queries, MeasurementRecord& record)
    : m_queries(queries), m_record(record)
{
}

LineTask<> UnitDescriptionReader::AskOnce()
{
    if (m_asked)
        co_return;
    m_asked = true;
    using Query = LineTask<OptionalQueryResult<std::string>> (InverterQueries::*)();
    UnitDescription description;
    const std::array asks = {std::pair<Query, std::string*>{&InverterQueries::AskModelName, &description.ModelName},
                             std::pair<Query, std::string*>{&InverterQueries::AskModelNumber, &description.ModelNumber},
                             std::pair<Query, std::string*>{&InverterQueries::AskFirmwareVersion,
                                                            &description.FirmwareVersion}};
    for (const auto& [query, field] : asks) {
        m_queries.PurgeBeforeNextRequest();
        auto result = co_await (m_queries.*query)();
        if (result.Result == QueryOutcome::Answered)
            *field = std::move(result.Reading);
    }
    m_record.Description = std::move(description);
}

} // namespace quorvane
