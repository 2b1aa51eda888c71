/*
 * Fans out server-sent-event messages to subscribers, each of which has its own queue. The feed
 * keeps only weak pointers, so a subscriber lives as long as its caller holds it and drops out
 * once released. The last "state" event is kept as a message maker and replayed to each new
 * subscriber. A queue that reaches kBacklog is cleared and flagged overflowed for good.
 */
#include "web/EventFeed.h"

#include <algorithm>

namespace quorvane {

// Returns the waiting messages concatenated in arrival order and empties the queue; the result is
// empty when nothing waited.
std::string EventFeed::Subscriber::Take()
{
    const std::lock_guard lock(m_mutex);
    std::string text;
    for (const std::string& message : m_waiting)
        text += message;
    m_waiting.clear();
    return text;
}

bool EventFeed::Subscriber::Overflowed() const
{
    const std::lock_guard lock(m_mutex);
    return m_overflowed;
}

void EventFeed::Subscriber::push(const std::string& message)
{
    bool wake = false; // the client has nothing waiting to be woken for, or must now be cut off
    {
        const std::lock_guard lock(m_mutex);
        if (m_overflowed)
            return;
        // The wake callback fires only when the queue goes from empty to non-empty, or when the
        // backlog is hit. The callback runs after the lock is released.
        wake = m_waiting.empty() || m_waiting.size() >= kBacklog;
        if (m_waiting.size() >= kBacklog) {
            // From here on every push returns at once, and Overflowed tells the caller to cut the
            // client off.
            m_overflowed = true;
            m_waiting.clear();
        } else {
            m_waiting.push_back(message);
        }
    }
    if (wake)
        m_wake();
}

std::shared_ptr<EventFeed::Subscriber> EventFeed::Subscribe(std::function<void()> wake, std::string address)
{
    auto subscriber = std::make_shared<Subscriber>(std::move(wake), std::move(address));
    const std::lock_guard lock(m_mutex);
    // The current state is queued before the subscriber is registered, so the client's first
    // message is the latest state. Later messages then follow it in order.
    if (m_latestState) {
        std::string message = m_latestState();
        const std::lock_guard queueLock(subscriber->m_mutex);
        subscriber->m_waiting.push_back(std::move(message));
    }
    // Expired entries are pruned only here, keeping the list from growing with dropped clients.
    std::erase_if(m_subscribers, [](const auto& weak) { return weak.expired(); });
    m_subscribers.push_back(subscriber);
    return subscriber;
}

void EventFeed::Publish(const std::string& event, const std::string& data)
{
    PublishMadeOnDemand(event, [data] { return data; });
}

void EventFeed::PublishMadeOnDemand(const std::string& event, std::function<std::string()> makeData)
{
    // The data is made only when the message is formatted. A stored "state" maker runs makeData
    // again for each later subscriber.
    auto makeMessage = [event, makeData = std::move(makeData)] { return Format(event, makeData()); };
    std::vector<std::shared_ptr<Subscriber>> live;
    {
        const std::lock_guard lock(m_mutex);
        if (event == "state")
            m_latestState = makeMessage;
        for (const auto& weak : m_subscribers)
            if (auto subscriber = weak.lock())
                live.push_back(std::move(subscriber));
    }
    if (live.empty())
        return;
    // Outside the feed's lock: a wake-up may post work that subscribes or publishes.
    const std::string message = makeMessage();
    for (const auto& subscriber : live)
        subscriber->push(message);
}

std::size_t EventFeed::SubscriberCount() const
{
    const std::lock_guard lock(m_mutex);
    return static_cast<std::size_t>(
        std::count_if(m_subscribers.begin(), m_subscribers.end(), [](const auto& weak) { return !weak.expired(); }));
}

std::size_t EventFeed::SubscriberCount(const std::string& address) const
{
    const std::lock_guard lock(m_mutex);
    return static_cast<std::size_t>(std::count_if(m_subscribers.begin(), m_subscribers.end(), [&](const auto& weak) {
        const auto subscriber = weak.lock();
        return subscriber && subscriber->m_address == address;
    }));
}

std::string EventFeed::Format(const std::string& event, const std::string& data)
{
    // Builds the SSE framing, for example "event: state\ndata: {...}\n\n", where the blank line
    // ends the event.
    return "event: " + event + "\ndata: " + data + "\n\n";
}

} // namespace quorvane
