/*
 * Builds the query object and runs each query task to its end on the calling thread. Each plain
 * method here passes its Ask task to runHere, which drives it with RunHere and hands every request
 * to m_line.Execute directly. ask builds each request and uses up the one-shot purge flag.
 * noteRefusal and addErrorLine write refusals and error lines to the memo only while ShowAllErrors
 * is set.
 */
#include "inverter/pi30/InverterQueries.h"

#include "core/EventMemo.h"

#include <thread>

namespace quorvane {

// Without a pause the line gets one that sleeps the calling thread for the given time. The seed
// fixes the random draws used for test-mode values.
InverterQueries::InverterQueries(TComm& comm, MeasurementRecord& record, EventMemo& memo, const LinkState& link,
                                 const Clock& clock, Pause pause, std::uint32_t testModeSeed)
    : m_line(comm, pause ? std::move(pause)
                         : Pause([](std::chrono::milliseconds duration) { std::this_thread::sleep_for(duration); }))
    , m_record(record)
    , m_memo(memo)
    , m_link(link)
    , m_clock(clock)
    , m_random(testModeSeed)
{
}

AskLine InverterQueries::ask(std::string command, std::optional<std::size_t> expectedLength)
{
    // std::exchange returns the flag and clears it, so one PurgeBeforeNextRequest call purges only
    // the next request asked.
    return Ask(ExchangeRequest(std::move(command), expectedLength, std::exchange(m_purgeNext, false)));
}

template <typename T>
T InverterQueries::runHere(LineTask<T> task)
{
    // Every request the task awaits runs synchronously on this object's line, so the task is
    // finished when RunHere returns.
    return RunHere(std::move(task), [this](const LineRequest& request) { return m_line.Execute(request); });
}

void InverterQueries::noteRefusal(std::string_view command, const LineExchange& reply)
{
    // Only a frame that arrived and was refused is noted; a missing frame says nothing here.
    if (reply.frame && reply.frame->Refused())
        addErrorLine("Inverter refused " + std::string(command) + " (NAK).");
}

void InverterQueries::addErrorLine(const std::string& line)
{
    // Lines about failed sends and rejected replies only while the user asked for them.
    if (m_link.ShowAllErrors)
        m_memo.AddEventLine(line);
}

void InverterQueries::QueryMainValues() { runHere(AskMainValues()); }
void InverterQueries::QueryMode() { runHere(AskMode()); }
bool InverterQueries::CheckInverter() { return runHere(AskPresence()); }
void InverterQueries::SetOutputPriority(OutputPriority priority) { runHere(AskOutputPriority(priority)); }
void InverterQueries::QueryRatedInfo() { runHere(AskRatedInfo()); }
OptionalQueryResult<WarningStatus> InverterQueries::QueryWarningStatus() { return runHere(AskWarningStatus()); }
OptionalQueryResult<SecondPvReading> InverterQueries::QuerySecondPv() { return runHere(AskSecondPv()); }
OptionalQueryResult<ParallelUnitReading> InverterQueries::QueryParallelUnit(int parallelId)
{
    return runHere(AskParallelUnit(parallelId));
}
OptionalQueryResult<std::vector<int>> InverterQueries::QueryCurrentSteps(std::string_view command)
{
    // The task takes its command by value, so the coroutine owns a copy rather than a view that
    // could outlive the caller's text.
    return runHere(AskCurrentSteps(std::string(command)));
}
OptionalQueryResult<std::string> InverterQueries::QueryModelName() { return runHere(AskModelName()); }
OptionalQueryResult<std::string> InverterQueries::QueryModelNumber() { return runHere(AskModelNumber()); }
OptionalQueryResult<std::string> InverterQueries::QueryFirmwareVersion() { return runHere(AskFirmwareVersion()); }
SettingReply InverterQueries::SendSettingCommand(const std::string& command)
{
    return runHere(AskSettingCommand(command));
}

} // namespace quorvane
