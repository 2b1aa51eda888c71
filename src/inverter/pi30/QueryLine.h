#pragma once

#include "inverter/LineTask.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>

namespace quorvane {

class TComm;

// Carries out the queries' requests on the port: purges, writes the framed command, reads the
// reply (ending at the first whole frame) and finds the frame in it; sleeps a pause.
// Thread ownership: any thread; one request at a time (the acquisition thread in a cycle, the
// connect worker for a presence check, a test driving queries itself).
class QueryLine {
public:
    using Pause = std::function<void(std::chrono::milliseconds)>;

    // Every reply gets this much room: the longest replies seen from real units are about 120
    // bytes, and bytes left over from earlier traffic may come before them.
    static constexpr int kReplyCapacity = 200;

    QueryLine(TComm& comm, Pause pause);

    LineExchange Execute(const LineRequest& request);

private:
    TComm& m_comm;
    Pause m_pause;
    std::mutex m_mutex; // one request at a time
    std::array<std::uint8_t, kReplyCapacity> m_reply{}; // guarded by m_mutex
    // How long each command's reply of varying length was the last time: a hint for the read.
    std::map<std::string, std::size_t, std::less<>> m_likelyLength; // guarded by m_mutex
};

} // namespace quorvane
