#pragma once

#include "acquisition/AcquisitionSteps.h"
#include "acquisition/CoreHandOff.h"
#include "acquisition/CyclePacer.h"

#include <QObject>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace quorvane {

struct OutputRequests;

// Runs a piece of a step where the steps must run (on the core thread) and returns when it is
// done; the acquisition thread uses its hand-off, a test that steps the cycle itself calls the
// piece directly.
using StepHandOff = std::function<void(const std::function<void()>&)>;

// Told what went wrong when a step or an exchange threw: the cycle goes on, and the failure
// must be said somewhere. Called on the core thread or the thread that drives the line.
using StepFailureReport = std::function<void(const std::string& what)>;
// Inside a catch block: tells `report` (if any) what was caught.
void ReportCurrentFailure(const StepFailureReport& report);

// Drives one task whose code runs through `handOff` while its requests are carried out on the
// calling thread with `execute`: `start` makes the task and runs it to its first request,
// `resume` goes on with an outcome; both return the next request, or null once the task is
// done (or could not be made). An exchange that throws is reported and counts as a request
// that never went out.
using TaskStart = std::function<const LineRequest*()>;
using TaskResume = std::function<const LineRequest*(LineExchange)>;
void DriveTask(const TaskStart& start, const TaskResume& resume, const StepHandOff& handOff,
               const LineExecutor& execute, const StepFailureReport& reportFailure = {});

// One acquisition cycle: main values, mode, the second PV input, energies, stamp and the
// warning status, then the pending requests in their fixed order (SBU,
// utility, solar, rated information). The steps' code runs through `handOff`; the line's
// work of the steps that talk to it (AcquisitionSteps::Exchange) runs on the calling thread,
// between hand-offs.
// An exchange that throws is reported and counts as a request that never went out.
void RunAcquisitionCycle(AcquisitionSteps& steps, OutputRequests& requests, const StepHandOff& handOff,
                         const StepFailureReport& reportFailure = {});

// ReadPlot paces all inverter traffic. Its worker thread does the line's work of a cycle (the
// writes and the reads) itself and hands the rest of each step to the core thread, waiting
// for it; it serves the pending
// priority and status requests in their fixed order, counts the cycle, pauses for the
// measuring interval, and waits when acquisition is held or left to web requests.
//
// Thread ownership: the object lives on the core thread, which calls every public function
// except LoopCount (any thread). The worker thread is owned by the object and joined by it.
// The steps' code runs on the core thread only, so the measurement record needs no lock; the
// worker touches the port only (through AcquisitionSteps::Exchange).
class ReadPlot final : public QObject {
    Q_OBJECT
public:
    // WaitFor's result; the owner frees the thread only when it is this value.
    static constexpr int kReturnValue = 1;

    // The thread is created suspended: nothing runs before the first Resume.
    ReadPlot(AcquisitionSteps& steps, OutputRequests& requests, AcquisitionControl& control,
             std::unique_ptr<CyclePacer> pacer, QObject* parent = nullptr);
    ~ReadPlot() override;

    // Wakes the thread when it is suspended; does nothing otherwise.
    void Resume();
    [[nodiscard]] bool Suspended() const;
    // Honoured only after the cycle that follows: the thread completes that cycle and ends.
    // A pause under way ends at once, and the thread no longer suspends.
    void Terminate();
    // Serves the thread's hand-offs until it has ended, then returns kReturnValue. Blocks
    // without spinning.
    int WaitFor();
    // From a thread other than the core thread: waits for the thread's end while the core
    // thread serves its hand-offs from its event loop.
    void WaitUntilFinished() { m_coreSide.WaitUntilIdle(); }
    [[nodiscard]] bool Finished() const;

    // Who is told of a step or an exchange that threw (a memo line); set before the first
    // Resume.
    void SetFailureReport(StepFailureReport report) { m_reportFailure = std::move(report); }

    // Completed cycles; 0 when the thread starts.
    [[nodiscard]] int LoopCount() const { return m_loopCount.load(); }

private:
    void execute();
    void cycle();
    // Worker side: runs `step` on the core thread and waits until it is done; a step that
    // throws is reported.
    void handOff(const std::function<void()>& step);
    // Worker side: waits until resumed (or told to terminate).
    void suspend();

    AcquisitionSteps& m_steps;
    OutputRequests& m_requests;
    AcquisitionControl& m_control;
    std::unique_ptr<CyclePacer> m_pacer;
    StepFailureReport m_reportFailure;
    std::atomic<int> m_loopCount{0};
    std::atomic<bool> m_terminated{false};
    std::atomic<bool> m_abandoned{false}; // set by the destructor: skip every remaining step

    CoreHandOff m_coreSide; // the thread's work lasts from construction to its end

    mutable std::mutex m_mutex;
    std::condition_variable m_resumed;
    bool m_suspended = true; // guarded by m_mutex

    std::thread m_thread;
};

} // namespace quorvane
