/*
 * Keeps the latest published state behind a mutex; a plain state is wrapped first, and a default
 * state is published at construction.
 */
#include "web/StatusBoard.h"

#include "face/StateJson.h"

namespace quorvane {

StatusBoard::StatusBoard()
{
    Publish(CoreState{});
}

void StatusBoard::Publish(const CoreState& state)
{
    Publish(MakeSharedState(state));
}

void StatusBoard::Publish(SharedState state)
{
    const std::lock_guard lock(m_mutex);
    m_latest = std::move(state);
}

std::shared_ptr<const StatusBoard::Published> StatusBoard::Latest() const
{
    const std::lock_guard lock(m_mutex);
    // The pointer is copied under the lock, so a reader keeps its snapshot even after a later
    // Publish replaces it.
    return m_latest;
}

} // namespace quorvane
