// The connect worker's two drives: jobs in order, their core pieces on the core thread, what a
// piece throws reported, and nothing left running when the worker goes.
#include "GatedPacer.h"
#include "acquisition/ConnectWorker.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>
#include <vector>

using namespace quorvane;
using quorvane::fakes::PumpUntil;

namespace {

struct Trace {
    std::vector<std::string> steps;
    std::vector<std::string> failures;
    bool piecesOnCore = true;
};

// Two jobs, each with a piece that runs and one that throws.
void postJobs(ConnectWorker& worker, Trace& trace)
{
    const std::thread::id core = std::this_thread::get_id();
    worker.SetFailureReport([&trace](const std::string& what) { trace.failures.push_back(what); });
    for (const std::string name : {"first", "second"}) {
        worker.Post([&trace, core, name](const StepHandOff& onCore) {
            onCore([&] {
                trace.piecesOnCore = trace.piecesOnCore && std::this_thread::get_id() == core;
                trace.steps.push_back(name);
            });
            onCore([&] { throw std::runtime_error(name + " failed"); });
            onCore([&] { trace.steps.push_back(name + " went on"); });
        });
    }
}

} // namespace

TEST(ConnectWorker, JobsRunInOrderTheirPiecesOnTheCoreThreadAndAThrowingPieceIsReported)
{
    for (const auto drive : {ConnectWorker::Drive::CallingThread, ConnectWorker::Drive::OwnThread}) {
        SCOPED_TRACE(drive == ConnectWorker::Drive::OwnThread ? "own thread" : "calling thread");
        Trace trace;
        ConnectWorker worker(drive);
        postJobs(worker, trace);
        ASSERT_TRUE(PumpUntil([&] { return !worker.Busy(); }));
        EXPECT_EQ(trace.steps, (std::vector<std::string>{"first", "first went on", "second", "second went on"}));
        EXPECT_EQ(trace.failures, (std::vector<std::string>{"first failed", "second failed"}));
        EXPECT_TRUE(trace.piecesOnCore);
    }
}

TEST(ConnectWorker, WaitForAndTheWorkersEndServeTheJobsStillQueued)
{
    Trace trace;
    {
        ConnectWorker worker(ConnectWorker::Drive::OwnThread);
        postJobs(worker, trace);
        EXPECT_TRUE(worker.Busy());
        worker.WaitFor();
        EXPECT_FALSE(worker.Busy());
        EXPECT_EQ(trace.steps.size(), 4u);
        postJobs(worker, trace);
    } // no event loop ran: the end served them
    EXPECT_EQ(trace.steps.size(), 8u);
    EXPECT_TRUE(trace.piecesOnCore);
}
