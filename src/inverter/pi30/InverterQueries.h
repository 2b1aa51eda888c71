#pragma once

#include "inverter/InverterStates.h"
#include "inverter/LinkState.h"
#include "inverter/LineTask.h"
#include "inverter/OptionalQuery.h"
#include "inverter/pi30/Frame.h"
#include "inverter/pi30/MainValuesReply.h"
#include "inverter/pi30/QueryLine.h"
#include "inverter/pi30/FrameReader.h"
#include "inverter/ParallelUnit.h"
#include "inverter/SecondPv.h"
#include "inverter/UnitDescription.h"
#include "inverter/WarningStatus.h"

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane {

class Clock;
class EventMemo;
class TComm;
struct MeasurementRecord;

// The exchanges with the inverter: main values ("QPIGS"), mode ("QMOD"), presence ("QID"),
// rated information ("QPIRI"), warning status ("QPIWS"), the second PV input ("QPIGS2") and
// the output source priority ("POP00".."POP02"). Each one
// writes its results into the measurement record and its event lines into the memo. Every
// reply is found by the one frame reader (ReplyFrame.h); a "(NAK" is a refusal, which fails
// the query as a reply that never came would (the presence check excepted: whoever refuses
// is there).
//
// Thread ownership: the core thread, which owns everything referenced here, runs the queries'
// code; the line's work (QueryLine) runs where the driver of a task puts it: the acquisition
// thread carries out a cycle's requests itself and hands each outcome back.
class InverterQueries {
public:
    using Pause = QueryLine::Pause;

    // Between two attempts of a priority command, and before a test-mode attempt.
    static constexpr std::chrono::milliseconds kPriorityRetryPause{20};
    static constexpr int kPriorityRetries = 5;

    InverterQueries(TComm& comm, MeasurementRecord& record, EventMemo& memo, const LinkState& link,
                    const Clock& clock, Pause pause = {},
                    std::uint32_t testModeSeed = std::random_device{}());

    // Each query as a task (LineTask.h): it runs on the core thread and waits for the line
    // while the line's work is done elsewhere. The plain forms below run the same task to its
    // end on the calling thread.
    LineTask<> AskMainValues();
    LineTask<> AskMode();
    // Whether the presence check writes its outcome in the memo.
    enum class Outcome { Said, Unsaid };
    LineTask<bool> AskPresence(Outcome outcome = Outcome::Said);
    LineTask<> AskOutputPriority(OutputPriority priority);
    LineTask<> AskRatedInfo();
    LineTask<OptionalQueryResult<WarningStatus>> AskWarningStatus();
    LineTask<OptionalQueryResult<SecondPvReading>> AskSecondPv();
    // "QPGS<id>"; a refusal or a reply that could not be read is not said in the memo: the
    // caller says what it means (a single unit sees nothing).
    LineTask<OptionalQueryResult<ParallelUnitReading>> AskParallelUnit(int parallelId);
    LineTask<OptionalQueryResult<std::vector<int>>> AskCurrentSteps(std::string command);
    // One of the unit's energy counters ("QET", "QEY2026", "QED20260601", "QLT"): its number;
    // nothing in the memo of a unit that does not know the query.
    LineTask<OptionalQueryResult<std::int64_t>> AskEnergyCounter(std::string command);
    LineTask<OptionalQueryResult<std::string>> AskModelName();
    LineTask<OptionalQueryResult<std::string>> AskModelNumber();
    LineTask<OptionalQueryResult<std::string>> AskFirmwareVersion();

    // Sends one charger or battery setting command ("PBCV46.0") and reads its "(ACK"/"(NAK".
    LineTask<SettingReply> AskSettingCommand(std::string command);

    // The port's queues are discarded before the next request goes out.
    void PurgeBeforeNextRequest() { m_purgeNext = true; }
    // Carries out one request on this object's line (for a driver on another thread).
    LineExchange Execute(const LineRequest& request) { return m_line.Execute(request); }

    void QueryMainValues();
    void QueryMode();
    // True when an inverter answered the presence query on the open port.
    bool CheckInverter();
    void SetOutputPriority(OutputPriority priority);
    void QueryRatedInfo();
    // Queries not every unit knows; each asks nothing in test mode or without a link.
    // The warning and fault bits ("QPIWS").
    OptionalQueryResult<WarningStatus> QueryWarningStatus();
    // The second PV input ("QPIGS2").
    OptionalQueryResult<SecondPvReading> QuerySecondPv();
    OptionalQueryResult<ParallelUnitReading> QueryParallelUnit(int parallelId);
    // The charging currents the unit allows ("QMCHGCR", "QMUCHGCR").
    OptionalQueryResult<std::vector<int>> QueryCurrentSteps(std::string_view command);
    // What the unit tells of itself (UnitDescription.h): "QMN", "QGMN", "QVFW".
    OptionalQueryResult<std::string> QueryModelName();
    OptionalQueryResult<std::string> QueryModelNumber();
    OptionalQueryResult<std::string> QueryFirmwareVersion();
    SettingReply SendSettingCommand(const std::string& command);

    // Outcome of the latest priority command.
    [[nodiscard]] bool PopResult() const { return m_popResult; }
    // Field 17 of the latest accepted rated-information reply.
    [[nodiscard]] const std::string& PriorityCode() const { return m_priorityCode; }
    // The priority as the sentence in the "Basic Information from inverter" box.
    [[nodiscard]] const std::string& Label51() const { return m_label51; }
    // The fields of the latest accepted main-values or rated-information reply, each in the
    // slot of its number (slots a reply did not reach keep what was there before).
    [[nodiscard]] const ReplySlots& ReplyFields() const { return m_replySlots; }

private:
    // The request for `command`'s exchange: a reply of about `expectedLength` bytes, or of any
    // length when none is given.
    AskLine ask(std::string command, std::optional<std::size_t> expectedLength);
    // Runs `task` to its end here, on this object's line.
    template <typename T>
    T runHere(LineTask<T> task);
    // A refusal is said in the memo when all errors are shown.
    void noteRefusal(std::string_view command, const LineExchange& reply);
    // Asks `command` and reads its reply with `decode` (payload -> optional value). A refusal
    // and a reply that could not be read are said in the memo (while all errors are shown)
    // unless the query is a quiet one.
    enum class ReplyLines { Said, Quiet };
    template <typename Value, typename Decode>
    LineTask<OptionalQueryResult<Value>> askOptional(std::string command, Decode decode,
                                                     ReplyLines lines = ReplyLines::Said);
    void fillTestModeValues();
    void applyMainValuesReply(const MainValuesReply& values);
    LineTask<bool> priorityAttempt(OutputPriority priority);
    void addErrorLine(const std::string& line);

    QueryLine m_line;
    MeasurementRecord& m_record;
    EventMemo& m_memo;
    const LinkState& m_link;
    const Clock& m_clock;
    std::mt19937 m_random;
    bool m_purgeNext = false;
    ReplySlots m_replySlots = FreshReplySlots();

    bool m_popResult = false;
    std::string m_priorityCode;
    std::string m_label51 = ".............";
};

} // namespace quorvane
