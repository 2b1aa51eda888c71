// bench_cycle: one main-values query and one mode query per cycle, over a pseudo-terminal,
// against the simulator at the real pace of 2400 baud. Compares the median cycle with the
// floor of the wire: the bytes of both requests and replies on the line and the simulator's
// two answer delays. A reader that waited for 220 ms of silence after a reply instead of
// ending at its last byte would sit at the older floor, also printed. The processor time the
// poll spends per cycle shows what the reading costs; the whole process's (the simulator's
// line thread included) is printed beside it.
//
// Then the same for a parallel system of three units: each cycle reads every unit after the
// two queries, and the floor adds those three requests, replies and answer delays. Then a
// unit of the "^" family: its live values and mode, through its own driver. Last, the first
// cycle again through a real ser2net on loopback in front of the simulator's line, against
// the same floor: what the network bridge adds.
//
//   bench_cycle [CYCLES]
//
// Last lines: cycle_ratio R median_ms M floor_ms F
//             cycle_parallel units 3 ratio R median_ms M floor_ms F
//             cycle_pi18 ratio R median_ms M floor_ms F
//             cycle_tcp ratio R median_ms M floor_ms F
#include "InverterModel.h"
#include "PtyInverter.h"
#include "Ser2netBridge.h"
#include "inverter/MeasurementRecord.h"
#include "core/Clock.h"
#include "core/EventMemo.h"
#include "core/LocaleFormats.h"
#include "inverter/pi30/Frame.h"
#include "inverter/pi30/InverterQueries.h"
#include "inverter/PosixSerialPort.h"
#include "inverter/Wincom.h"
#include "inverter/DeviceOpener.h"
#include "inverter/pi18/CaretDriver.h"

#include <QCoreApplication>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace quorvane;
using SteadyClock = std::chrono::steady_clock;

namespace {

// User and system processor time so far, in milliseconds: of the whole process (RUSAGE_SELF)
// or of the calling thread alone (RUSAGE_THREAD: the poll, without the simulator's thread).
double processorMs(int who)
{
    rusage usage{};
    ::getrusage(who, &usage);
    const auto ms = [](const timeval& time) { return static_cast<double>(time.tv_sec) * 1e3 + static_cast<double>(time.tv_usec) / 1e3; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const int cycles = argc > 1 ? std::max(1, std::atoi(argv[1])) : 30;

    sim::InverterModel model;
    sim::PtyInverter inverter(model);
    PosixSerialOpener opener;
    TComm comm(opener);
    if (comm.Open(inverter.DevicePath()) != LinkStatus::Done) {
        std::fprintf(stderr, "cannot open %s\n", inverter.DevicePath().c_str());
        return 1;
    }
    SystemClock clock;
    LocaleFormats formats;
    EventMemo memo(clock, formats);
    MeasurementRecord record;
    LinkState link;
    link.LinkConnected = true;
    link.ShowAllErrors = true;
    InverterQueries queries(comm, record, memo, link, clock);

    // The median of `cycles` cycles, each the two queries and then `units` parallel units.
    const auto medianCycleMs = [&](int units, std::vector<double>& cycleMs) {
        for (int cycle = 0; cycle < cycles; ++cycle) {
            const auto start = SteadyClock::now();
            comm.Purge();
            queries.QueryMainValues();
            comm.Purge();
            queries.QueryMode();
            bool unitsRead = true;
            for (int id = 0; id < units; ++id) {
                comm.Purge();
                unitsRead = queries.QueryParallelUnit(id).Result == QueryOutcome::Answered && unitsRead;
            }
            cycleMs.push_back(std::chrono::duration<double, std::milli>(SteadyClock::now() - start).count());
            if (!record.ValuesValid || !record.ModeValid || !unitsRead) {
                std::fprintf(stderr, "cycle %d failed\n", cycle);
                std::exit(1);
            }
        }
        std::sort(cycleMs.begin(), cycleMs.end());
        return cycleMs[cycleMs.size() / 2];
    };

    std::vector<double> cycleMs;
    const double processorBefore = processorMs(RUSAGE_SELF);
    const double pollProcessorBefore = processorMs(RUSAGE_THREAD);
    const double median = medianCycleMs(0, cycleMs);
    const double processorPerCycle = (processorMs(RUSAGE_SELF) - processorBefore) / cycles;
    const double pollProcessorPerCycle = (processorMs(RUSAGE_THREAD) - pollProcessorBefore) / cycles;

    using std::chrono::duration;
    const double byteMs = duration<double, std::milli>(sim::InverterModel::kByteTime).count();
    const size_t bytesOnLine = FrameCommand("QPIGS").size() + model.MainValuesReply().size() + FrameCommand("QMOD").size()
                               + sim::InverterModel::FrameReply("L").size();
    const double wireMs = static_cast<double>(bytesOnLine) * byteMs;
    const double floorMs = wireMs + 2 * duration<double, std::milli>(sim::InverterModel::kDefaultAnswerDelay).count();
    const double quietFloorMs = floorMs + duration<double, std::milli>(TComm::kQuietGap).count();

    std::printf("cycles %d, fastest %.1f ms, median %.1f ms, slowest %.1f ms\n", cycles, cycleMs.front(), median,
                cycleMs.back());
    std::printf("processor time %.2f ms a cycle for the poll, %.2f ms with the simulator's thread\n",
                pollProcessorPerCycle, processorPerCycle);
    std::printf("floor with a quiet gap after the reply: %.1f ms (ratio %.3f)\n", quietFloorMs, median / quietFloorMs);
    std::printf("floor: %zu bytes at 2400 baud (%.1f ms) + 2 answer delays = %.1f ms\n", bytesOnLine, wireMs, floorMs);
    std::printf("cycle_ratio %.3f median_ms %.1f floor_ms %.1f\n", median / floorMs, median, floorMs);

    constexpr int kParallelUnits = 3;
    model.SetParallelSystem(kParallelUnits);
    std::size_t unitBytes = 0;
    for (int id = 0; id < kParallelUnits; ++id)
        unitBytes += FrameCommand("QPGS" + std::to_string(id)).size() + model.ParallelUnitReply(id).size();
    const double parallelFloorMs =
        floorMs + static_cast<double>(unitBytes) * byteMs
        + kParallelUnits * duration<double, std::milli>(sim::InverterModel::kDefaultAnswerDelay).count();
    std::vector<double> parallelCycleMs;
    const double parallelMedian = medianCycleMs(kParallelUnits, parallelCycleMs);
    std::printf("parallel system of %d units: fastest %.1f ms, median %.1f ms, slowest %.1f ms; floor %zu bytes more\n",
                kParallelUnits, parallelCycleMs.front(), parallelMedian, parallelCycleMs.back(), unitBytes);
    std::printf("cycle_parallel units %d ratio %.3f median_ms %.1f floor_ms %.1f\n", kParallelUnits,
                parallelMedian / parallelFloorMs, parallelMedian, parallelFloorMs);

    // A unit of the "^" family: its live values and mode through its driver, the floor from
    // the bytes a cycle puts on the line and the two answer delays.
    model.SetParallelSystem(1);
    model.SetFamily(sim::InverterModel::Family::Caret);
    CaretDriver caret(DriverParts{comm, record, memo, link, clock});
    std::size_t caretBytes = 0;
    const auto countingBytes = [&](const LineRequest& request) {
        LineExchange exchange = caret.Execute(request);
        caretBytes += exchange.write.bytes + exchange.bytes.size();
        return exchange;
    };
    std::vector<double> caretCycleMs;
    for (int cycle = 0; cycle <= cycles; ++cycle) {
        const auto start = SteadyClock::now();
        caret.PurgeBeforeNextRequest();
        RunHere(caret.ReadMainValues(), countingBytes);
        caret.PurgeBeforeNextRequest();
        RunHere(caret.ReadMode(), countingBytes);
        const double ms = std::chrono::duration<double, std::milli>(SteadyClock::now() - start).count();
        if (!record.ValuesValid || !record.ModeValid) {
            std::fprintf(stderr, "caret cycle %d failed\n", cycle);
            return 1;
        }
        if (cycle > 0) // the first one warms up: not timed
            caretCycleMs.push_back(ms);
    }
    const std::size_t caretBytesPerCycle = caretBytes / static_cast<std::size_t>(cycles + 1);
    const double caretFloorMs = static_cast<double>(caretBytesPerCycle) * byteMs
                                + 2 * duration<double, std::milli>(sim::InverterModel::kDefaultAnswerDelay).count();
    std::sort(caretCycleMs.begin(), caretCycleMs.end());
    const double caretMedian = caretCycleMs[caretCycleMs.size() / 2];
    std::printf("a \"^\" unit: fastest %.1f ms, median %.1f ms, slowest %.1f ms; %zu bytes a cycle\n", caretCycleMs.front(),
                caretMedian, caretCycleMs.back(), caretBytesPerCycle);
    std::printf("cycle_pi18 ratio %.3f median_ms %.1f floor_ms %.1f\n", caretMedian / caretFloorMs, caretMedian,
                caretFloorMs);

    // A "(" unit behind a serial-to-network bridge: ser2net on loopback in front of a line of
    // its own, the port opened by the bridge's address; the floor is the first cycle's.
    sim::InverterModel bridgedModel;
    sim::PtyInverter bridgedLine(bridgedModel);
    fakes::Ser2netBridge bridge(bridgedLine.DevicePath());
    if (!fakes::Ser2netBridge::Installed() || !bridge.Start()) {
        std::fprintf(stderr, "ser2net did not start (scripts/setup installs it)\n");
        return 1;
    }
    DeviceOpener bridgeOpener;
    TComm bridged(bridgeOpener, PortMap({{1, bridge.Address()}})); // COM1, as the settings map it
    if (bridged.Open("COM1") != LinkStatus::Done) {
        std::fprintf(stderr, "cannot connect to %s\n", bridge.Address().c_str());
        return 1;
    }
    MeasurementRecord bridgedRecord;
    InverterQueries bridgedQueries(bridged, bridgedRecord, memo, link, clock);
    std::vector<double> tcpCycleMs;
    for (int cycle = 0; cycle <= cycles; ++cycle) {
        const auto start = SteadyClock::now();
        bridged.Purge();
        bridgedQueries.QueryMainValues();
        bridged.Purge();
        bridgedQueries.QueryMode();
        const double ms = std::chrono::duration<double, std::milli>(SteadyClock::now() - start).count();
        if (!bridgedRecord.ValuesValid || !bridgedRecord.ModeValid) {
            std::fprintf(stderr, "cycle %d through the bridge failed\n", cycle);
            return 1;
        }
        if (cycle > 0) // the first one opens the bridge's line: not timed
            tcpCycleMs.push_back(ms);
    }
    std::sort(tcpCycleMs.begin(), tcpCycleMs.end());
    const double tcpMedian = tcpCycleMs[tcpCycleMs.size() / 2];
    std::printf("through ser2net on loopback: fastest %.1f ms, median %.1f ms, slowest %.1f ms\n", tcpCycleMs.front(),
                tcpMedian, tcpCycleMs.back());
    std::printf("cycle_tcp ratio %.3f median_ms %.1f floor_ms %.1f\n", tcpMedian / floorMs, tcpMedian, floorMs);
    return 0;
}
