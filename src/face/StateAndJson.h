#pragma once

#include "face/CoreState.h"
#include "face/StateJson.h"

#include <QMetaType>

#include <memory>
#include <string>

namespace quorvane {

// A state as the core published it, with its JSON made once: the web's answers and the MQTT
// publisher send the same text on, rather than each building it again.
// Thread ownership: immutable once made; shared between threads through SharedState.
struct StateAndJson {
    CoreState State;
    std::string Json; // StateJson(State)
};

using SharedState = std::shared_ptr<const StateAndJson>;

[[nodiscard]] inline SharedState MakeSharedState(CoreState state)
{
    std::string json = StateJson(state);
    return std::make_shared<const StateAndJson>(StateAndJson{std::move(state), std::move(json)});
}

} // namespace quorvane

Q_DECLARE_METATYPE(quorvane::SharedState)
