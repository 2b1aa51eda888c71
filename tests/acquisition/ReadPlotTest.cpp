// The acquisition thread with recording steps: the order of a cycle, suspension, wake-up and
// termination. The test's thread plays the core thread.
#include "GatedPacer.h"
#include "acquisition/DataRead.h"
#include "inverter/OutputRequests.h"

#include <gtest/gtest.h>

#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace quorvane;
using namespace std::chrono_literals;
using quorvane::fakes::PumpUntil;

namespace {

// Records which step ran, and checks it ran on the core thread.
class RecordingSteps final : public AcquisitionSteps {
public:
    // The main values wait for the line once, as a real query does; the rest do not.
    LineTask<> PurgeAndQueryMainValues() override
    {
        note("main");
        const LineExchange reply = co_await Ask(ExchangeRequest("QPIGS", std::nullopt, false));
        replies.push_back(reply.write);
        checkThread();
    }
    LineTask<> PurgeAndQueryMode() override
    {
        note("mode");
        if (modeThrows)
            throw std::runtime_error("mode step broke");
        co_return;
    }
    void ComputeValues() override { note("compute"); }
    void StampReading() override { note("stamp"); }
    LineTask<> PurgeAndQuerySecondPv() override { note("pv2"); co_return; }
    void LinkOpened() override { note("opened"); }
    LineTask<> ServeChargerSetting() override { note("setting"); co_return; }
    LineTask<> QueryParallelUnits() override { note("parallel"); co_return; }
    LineTask<> QueryEnergyCounters() override { note("energy counters"); co_return; }
    LineTask<> QueryWarnings() override { note("warnings"); co_return; }
    LineTask<> ServePriorityRequest() override
    {
        const auto priority = requests->TakePriorityRequest();
        note(!priority ? "none" : priority == OutputPriority::SBU ? "SBU" : priority == OutputPriority::UtilityFirst ? "UTI" : "SOL");
        co_return;
    }
    LineTask<> PurgeAndQueryRatedInfo() override { note("rated"); co_return; }
    LineExchange Exchange(const LineRequest& request) override
    {
        const std::lock_guard lock(exchangeMutex);
        if (exchangeThrows)
            throw std::runtime_error("port broke");
        exchanges.push_back(request.command);
        exchangesOnCoreThread = exchangesOnCoreThread || std::this_thread::get_id() == coreThread;
        LineExchange done;
        done.write = LinkResult::Of(8);
        return done;
    }

    OutputRequests* requests = nullptr;
    bool modeThrows = false;
    bool exchangeThrows = false; // guarded by exchangeMutex
    std::vector<std::string> steps;
    std::vector<LinkResult> replies; // what each main-values step was told of its write
    std::thread::id coreThread = std::this_thread::get_id();
    bool allOnCoreThread = true;
    std::mutex exchangeMutex;
    std::vector<std::string> exchanges; // guarded by exchangeMutex
    bool exchangesOnCoreThread = false; // guarded by exchangeMutex

private:
    void checkThread() { allOnCoreThread = allOnCoreThread && std::this_thread::get_id() == coreThread; }
    void note(const char* step)
    {
        checkThread();
        steps.emplace_back(step);
    }
};

const std::vector<std::string> kPlainCycle = {"main", "mode", "pv2", "compute", "stamp", "warnings", "parallel", "energy counters"};

std::vector<std::string> cycles(int count)
{
    std::vector<std::string> all;
    for (int i = 0; i < count; ++i)
        all.insert(all.end(), kPlainCycle.begin(), kPlainCycle.end());
    return all;
}

class ReadPlotTest : public ::testing::Test {
protected:
    ReadPlotTest()
    {
        control.HoldAcquisition = false;
        steps.requests = &requests;
    }

    // Runs the core thread's side until the worker sits in its pause.
    void untilPaused() { ASSERT_TRUE(PumpUntil([this] { return pacer->Waiting(); })); }

    RecordingSteps steps;
    OutputRequests requests;
    AcquisitionControl control;
    fakes::GatedPacer* pacer = new fakes::GatedPacer;
    ReadPlot thread{steps, requests, control, std::unique_ptr<CyclePacer>(pacer)};
};

} // namespace

TEST_F(ReadPlotTest, NothingRunsBeforeTheFirstResume)
{
    // That nothing happens can only be watched for a while; on a busy machine the test gets
    // weaker, never wrong.
    PumpUntil([] { return false; }, 100ms);
    EXPECT_TRUE(steps.steps.empty());
    EXPECT_TRUE(thread.Suspended());
    EXPECT_EQ(thread.LoopCount(), 0);
}

TEST_F(ReadPlotTest, ACycleRunsItsStepsThenThePriorityAskedForLastThenTheRatedInformationThenTheParallelUnitsAndCounters)
{
    requests.RequestPriority(OutputPriority::UtilityFirst, true);
    requests.RequestPriority(OutputPriority::SBU, true);
    requests.RequestPriority(OutputPriority::SolarFirst, true);
    requests.RequestStatus(); // Status
    thread.Resume();
    untilPaused();
    EXPECT_EQ(steps.steps, (std::vector<std::string>{"main", "mode", "pv2", "compute", "stamp", "warnings", "SOL", "rated", "parallel", "energy counters"}));
    EXPECT_TRUE(steps.allOnCoreThread);
    EXPECT_EQ(thread.LoopCount(), 1);
    EXPECT_FALSE(requests.SetSbuRequest || requests.SetUtiRequest || requests.SetSolRequest || requests.StatusRequest);

    pacer->Release();
    ASSERT_TRUE(PumpUntil([this] { return thread.LoopCount() == 2 && pacer->Waiting(); }));
    EXPECT_EQ(steps.steps.size(), 10u + 8u); // served requests are not served again
}

TEST_F(ReadPlotTest, TheLineWorkRunsOnTheAcquisitionThreadAndTheStepGoesOnWithItsOutcome)
{
    thread.Resume();
    untilPaused();
    EXPECT_TRUE(steps.allOnCoreThread);
    const std::lock_guard lock(steps.exchangeMutex);
    EXPECT_EQ(steps.exchanges, std::vector<std::string>{"QPIGS"});
    EXPECT_FALSE(steps.exchangesOnCoreThread);
    EXPECT_EQ(steps.replies, std::vector<LinkResult>{LinkResult::Of(8)});
}

TEST_F(ReadPlotTest, AStepOrAnExchangeThatThrowsIsReportedAndTheCycleGoesOn)
{
    std::mutex reportMutex;
    std::vector<std::string> reported;
    thread.SetFailureReport([&](const std::string& what) {
        const std::lock_guard lock(reportMutex);
        reported.push_back(what);
    });
    steps.modeThrows = true;
    {
        const std::lock_guard lock(steps.exchangeMutex);
        steps.exchangeThrows = true;
    }
    thread.Resume();
    untilPaused();
    // The main-values step was resumed as after a request that never went out.
    EXPECT_EQ(steps.replies, std::vector<LinkResult>{LinkResult::Failure(LinkStatus::Failed)});
    EXPECT_EQ(steps.steps, kPlainCycle);
    const std::lock_guard lock(reportMutex);
    EXPECT_EQ(reported, (std::vector<std::string>{"port broke", "mode step broke"}));
}

TEST_F(ReadPlotTest, HeldAcquisitionSuspendsAfterThePauseAndAWakeUpBeforeThatDoesNothing)
{
    thread.Resume();
    untilPaused();
    thread.Resume(); // not suspended: no effect
    control.HoldAcquisition = true;
    pacer->Release();
    ASSERT_TRUE(PumpUntil([this] { return thread.Suspended(); })); // parked until resumed
    EXPECT_EQ(thread.LoopCount(), 1);
    EXPECT_EQ(steps.steps, cycles(1));

    control.HoldAcquisition = false;
    thread.Resume();
    ASSERT_TRUE(PumpUntil([this] { return thread.LoopCount() == 2 && pacer->Waiting(); }));
    EXPECT_EQ(steps.steps, cycles(2));
}

TEST_F(ReadPlotTest, RequestedByWebRunsOneCyclePerWakeUp)
{
    control.ReqByWeb = true;
    thread.Resume();
    untilPaused();
    pacer->Release();
    ASSERT_TRUE(PumpUntil([this] { return thread.Suspended(); }));
    for (int wake = 2; wake <= 3; ++wake) {
        thread.Resume();
        pacer->Release();
        ASSERT_TRUE(PumpUntil([&] { return thread.LoopCount() == wake && thread.Suspended(); }));
    }
    EXPECT_EQ(steps.steps, cycles(3));
}

TEST_F(ReadPlotTest, TerminateEndsThePauseAtOnceThenOneMoreCycle)
{
    thread.Resume();
    untilPaused();
    thread.Terminate(); // no Release: the pause of up to an hour must not be sat out
    EXPECT_EQ(thread.WaitFor(), ReadPlot::kReturnValue);
    EXPECT_TRUE(thread.Finished());
    EXPECT_EQ(thread.LoopCount(), 2);
    EXPECT_EQ(steps.steps, cycles(2));
}

TEST_F(ReadPlotTest, WaitingForASuspendedThreadServesItsLastCycleWithoutAnEventLoop)
{
    control.HoldAcquisition = true;
    thread.Resume();
    untilPaused();
    pacer->Release();
    ASSERT_TRUE(PumpUntil([this] { return thread.Suspended(); }));

    // The exit sequence: woken, told to terminate, waited for. WaitFor itself serves the
    // hand-offs; no event loop runs here.
    control.HoldAcquisition = false;
    thread.Resume();
    thread.Terminate();
    EXPECT_EQ(thread.WaitFor(), ReadPlot::kReturnValue);
    EXPECT_EQ(steps.steps, cycles(2));
}

TEST_F(ReadPlotTest, TerminateAloneReleasesASuspendedThread)
{
    // A wake-up that came just before the thread suspended did nothing; the owner then only
    // terminates and waits. The thread must not stay suspended and leave the owner waiting.
    control.ReqByWeb = true;
    thread.Resume();
    untilPaused();
    pacer->Release();
    ASSERT_TRUE(PumpUntil([this] { return thread.Suspended(); }));
    thread.Terminate();
    EXPECT_EQ(thread.WaitFor(), ReadPlot::kReturnValue);
    EXPECT_EQ(steps.steps, cycles(2));
}

TEST(ReadPlotLifetime, AThreadNeverStartedEndsQuietly)
{
    RecordingSteps steps;
    OutputRequests requests;
    AcquisitionControl control;
    {
        ReadPlot thread{steps, requests, control, std::make_unique<RealTimePacer>()};
    }
    EXPECT_TRUE(steps.steps.empty());
}
