#pragma once

#include "face/CoreState.h"
#include "face/StateJson.h"

#include <QMetaType>

#include <memory>
#include <mutex>
#include <string>

namespace quorvane {

// A state as the core published it, with its JSON made at most once and only when someone asks:
// the web's answers, its event stream and the MQTT publisher send the same text on, and a state
// nobody reads (the core publishes one per step of a cycle) costs no JSON at all.
// Thread ownership: immutable once made (the JSON is made under a once-flag by whichever thread
// asks first); shared between threads through SharedState.
class StateAndJson {
public:
    explicit StateAndJson(CoreState state) : State(std::move(state)) {}

    const CoreState State;

    // StateJson(State)
    [[nodiscard]] const std::string& Json() const
    {
        std::call_once(m_jsonMade, [this] { m_json = StateJson(State); });
        return m_json;
    }

private:
    mutable std::once_flag m_jsonMade;
    mutable std::string m_json;
};

using SharedState = std::shared_ptr<const StateAndJson>;

[[nodiscard]] inline SharedState MakeSharedState(CoreState state)
{
    return std::make_shared<const StateAndJson>(std::move(state));
}

} // namespace quorvane

Q_DECLARE_METATYPE(quorvane::SharedState)
