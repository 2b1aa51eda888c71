#pragma once

#include <cstdint>
#include <list>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace quorvane {

// Main-page requests on their way from the server's threads to the memo on the core thread.
// One entry per client address, holding how many requests it made and the time of the last,
// kept in the order of each address's last request: applying the entries in order leaves the
// memo exactly as applying every request one by one would. So a flood from one address is one
// entry, whatever its size, and the queue never holds more than kMaxAddresses entries (a few
// MB at most, and room for the addresses that can come while the core thread spends a second
// on the serial line); requests from further addresses while it is full are only counted.
//
// Thread-safe: Add from any thread, Take on the core thread.
class PendingPageRequests {
public:
    static constexpr size_t kMaxAddresses = 16384;

    struct Entry {
        std::string Address;
        std::int64_t LastMSecsSinceEpoch = 0; // of the client's last request
        std::int64_t Count = 0;
    };
    struct Batch {
        std::vector<Entry> Entries;
        std::int64_t Unlogged = 0; // requests that found the queue full
    };

    // True when the queue was empty, so the caller must have it taken. The time is kept as
    // a number and turned into text by the taker: formatting a local time on the server's
    // threads would cost every request a time-zone lookup.
    bool Add(const std::string& address, std::int64_t msecsSinceEpoch);
    Batch Take();
    [[nodiscard]] bool Empty() const;

private:
    mutable std::mutex m_mutex;
    std::list<Entry> m_order;                                             // guarded by m_mutex
    std::unordered_map<std::string, std::list<Entry>::iterator> m_byAddress; // guarded by m_mutex
    std::int64_t m_unlogged = 0;                                          // guarded by m_mutex
};

} // namespace quorvane
