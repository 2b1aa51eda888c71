#include "monitor/UnitDescriptionReader.h"

#include "inverter/InverterQueries.h"
#include "inverter/MeasurementRecord.h"
#include "inverter/Wincom.h"

namespace quorvane {

UnitDescriptionReader::UnitDescriptionReader(InverterQueries& queries, TComm& comm, MeasurementRecord& record)
    : m_queries(queries), m_comm(comm), m_record(record)
{
}

void UnitDescriptionReader::AskOnce()
{
    if (m_asked)
        return;
    m_asked = true;
    using Query = OptionalQueryResult<std::string> (InverterQueries::*)();
    UnitDescription description;
    for (const auto& [query, field] : {std::pair<Query, std::string*>{&InverterQueries::QueryModelName, &description.ModelName},
                                       std::pair<Query, std::string*>{&InverterQueries::QueryModelNumber, &description.ModelNumber},
                                       std::pair<Query, std::string*>{&InverterQueries::QueryFirmwareVersion,
                                                                      &description.FirmwareVersion}}) {
        m_comm.Purge();
        auto result = (m_queries.*query)();
        if (result.Result == QueryOutcome::Answered)
            *field = std::move(result.Reading);
    }
    m_record.Description = std::move(description);
}

} // namespace quorvane
