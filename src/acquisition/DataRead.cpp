#include "acquisition/DataRead.h"

#include "inverter/OutputRequests.h"

#include <array>
#include <exception>
#include <optional>
#include <utility>

namespace quorvane {

void ReportCurrentFailure(const StepFailureReport& report)
{
    if (!report)
        return;
    try {
        throw;
    } catch (const std::exception& error) {
        report(error.what());
    } catch (...) {
        report("unknown error");
    }
}

ReadPlot::ReadPlot(AcquisitionSteps& steps, OutputRequests& requests, AcquisitionControl& control,
                   std::unique_ptr<CyclePacer> pacer, QObject* parent)
    : QObject(parent)
    , m_steps(steps)
    , m_requests(requests)
    , m_control(control)
    , m_pacer(std::move(pacer))
{
    m_coreSide.Begin();
    m_thread = std::thread([this] { execute(); });
}

ReadPlot::~ReadPlot()
{
    // An owner that did not wait for the thread: end it without running any more steps, since
    // what they work on may be going away too.
    m_abandoned = true;
    Terminate();
    WaitFor();
    m_thread.join();
}

void ReadPlot::Resume()
{
    {
        const std::lock_guard lock(m_mutex);
        if (!m_suspended)
            return;
        m_suspended = false;
    }
    m_resumed.notify_all();
}

bool ReadPlot::Suspended() const
{
    const std::lock_guard lock(m_mutex);
    return m_suspended;
}

void ReadPlot::Terminate()
{
    {
        // Under the lock, so a thread just about to suspend sees it and does not.
        const std::lock_guard lock(m_mutex);
        m_terminated = true;
    }
    m_resumed.notify_all();
    m_pacer->Interrupt();
}

bool ReadPlot::Finished() const
{
    return m_coreSide.Idle();
}

int ReadPlot::WaitFor()
{
    m_coreSide.WaitFor();
    return kReturnValue;
}

void ReadPlot::handOff(const std::function<void()>& step)
{
    m_coreSide.HandOff([this, &step] {
        if (m_abandoned)
            return;
        try {
            step();
        } catch (...) {
            // A step that fails ends; the cycle goes on, as after any failed exchange.
            ReportCurrentFailure(m_reportFailure);
        }
    });
}

void ReadPlot::suspend()
{
    std::unique_lock lock(m_mutex);
    if (m_terminated)
        return;
    m_suspended = true;
    // A termination releases the thread too: a wake-up that came just before the thread
    // suspended does nothing, and the owner, waiting for the end, would wait forever.
    m_resumed.wait(lock, [this] { return !m_suspended || m_terminated; });
    m_suspended = false;
}

void ReadPlot::execute()
{
    {
        std::unique_lock lock(m_mutex);
        m_resumed.wait(lock, [this] { return !m_suspended || m_terminated; });
        m_suspended = false;
    }
    m_loopCount = 0;
    while (!m_abandoned) {
        cycle();
        m_loopCount.fetch_add(1);
        if (m_terminated)
            break;
        m_pacer->Wait(std::chrono::milliseconds(m_control.IntervalMs.load()));
        // Once told to terminate the thread never waits again: nobody would wake it, and the
        // owner is waiting for it to end.
        if (m_control.ReqByWeb)
            suspend();
        if (m_control.HoldAcquisition)
            suspend();
    }
    m_coreSide.End();
}

namespace {

// The whole cycle as one task on the core thread: the steps in their order, each awaited, so
// the acquisition thread hands over once an exchange rather than twice a step. A step that
// throws ends; the failure is reported and the cycle goes on with the next step.
LineTask<> cycleTask(AcquisitionSteps& steps, OutputRequests& requests, const StepFailureReport& report)
{
    const auto guarded = [&](const std::function<void()>& step) {
        try {
            step();
        } catch (...) {
            ReportCurrentFailure(report);
        }
    };
    const std::array lineSteps = {&AcquisitionSteps::PurgeAndQueryMainValues, &AcquisitionSteps::PurgeAndQueryMode,
                                  &AcquisitionSteps::PurgeAndQuerySecondPv};
    for (const auto step : lineSteps) {
        try {
            co_await (steps.*step)();
        } catch (...) {
            ReportCurrentFailure(report);
        }
    }
    guarded([&] { steps.ComputeValues(); });
    guarded([&] { steps.StampReading(); });
    try {
        co_await steps.QueryWarnings();
    } catch (...) {
        ReportCurrentFailure(report);
    }
    // The priority asked for last (the step takes it where requests are made), then the rated
    // information.
    try {
        if (requests.PriorityRequested())
            co_await steps.ServePriorityRequest();
    } catch (...) {
        ReportCurrentFailure(report);
    }
    if (requests.StatusRequest) {
        try {
            co_await steps.PurgeAndQueryRatedInfo();
        } catch (...) {
            ReportCurrentFailure(report);
        }
        requests.StatusRequest = false;
    }
    // One setting a cycle; the step clears the request once none is left.
    try {
        if (requests.ChargerSettingRequest)
            co_await steps.ServeChargerSetting();
    } catch (...) {
        ReportCurrentFailure(report);
    }
    // The units of a parallel system come last, so a single unit's exchanges keep their times.
    try {
        co_await steps.QueryParallelUnits();
    } catch (...) {
        ReportCurrentFailure(report);
    }
    try {
        co_await steps.QueryEnergyCounters();
    } catch (...) {
        ReportCurrentFailure(report);
    }
}

} // namespace

void DriveTask(const TaskStart& start, const TaskResume& resume, const StepHandOff& handOff,
               const LineExecutor& execute, const StepFailureReport& reportFailure)
{
    std::optional<LineRequest> request;
    const auto follow = [&](const LineRequest* next) {
        if (next != nullptr)
            request = *next;
    };
    handOff([&] { follow(start()); });
    while (request) {
        LineExchange outcome;
        try {
            outcome = execute(*request);
        } catch (...) {
            // An exchange that throws counts as a request that never went out.
            ReportCurrentFailure(reportFailure);
            outcome = LineExchange();
            outcome.write = LinkResult::Failure(LinkStatus::Failed);
        }
        request.reset();
        handOff([&] { follow(resume(std::move(outcome))); });
    }
}

void RunAcquisitionCycle(AcquisitionSteps& steps, OutputRequests& requests, const StepHandOff& handOff,
                         const StepFailureReport& reportFailure)
{
    // The task's code runs through the hand-off; its requests are carried out here.
    LineTask<> task;
    DriveTask(
        [&] {
            task = cycleTask(steps, requests, reportFailure);
            return task.Start();
        },
        [&](LineExchange outcome) { return task.Resume(std::move(outcome)); }, handOff,
        [&steps](const LineRequest& request) { return steps.Exchange(request); }, reportFailure);
}

void ReadPlot::cycle()
{
    RunAcquisitionCycle(m_steps, m_requests, [this](const std::function<void()>& step) { handOff(step); },
                        m_reportFailure);
}

} // namespace quorvane
