#pragma once

// Reading Home Assistant discovery configs in tests.
#include <QJsonArray>
#include <QJsonObject>

#include <string>

namespace quorvane::fakes {

// The program's availability topic of an entity's config: its `availability_topic`, or the
// first of its `availability` list (entities that also follow the readings' availability).
inline std::string ProgramAvailabilityTopic(const QJsonObject& config)
{
    if (config.contains("availability_topic"))
        return config["availability_topic"].toString().toStdString();
    return config["availability"].toArray().first().toObject()["topic"].toString().toStdString();
}

} // namespace quorvane::fakes
