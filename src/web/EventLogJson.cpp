/*
 * Turns memo lines into the dashboard's JSON: it drops every line containing "[ipstart]", splits a
 * leading "[stamp] " off the rest, and trims trailing spaces from the text.
 */
#include "web/EventLogJson.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <string_view>

namespace quorvane {

std::string EventLogJson(const std::vector<std::string>& memoLines)
{
    QJsonArray lines;
    for (const std::string& line : memoLines) {
        if (line.find("[ipstart]") != std::string::npos)
            continue;
        std::string_view text(line);
        std::string_view stamp;
        // For example, "[t1] Door open  " gives the stamp "t1" and the text "Door open". A line
        // without a leading '[' or without "] " keeps all its text.
        if (const auto close = text.find("] "); text.starts_with('[') && close != std::string_view::npos) {
            stamp = text.substr(1, close - 1);
            text.remove_prefix(close + 2);
        }
        while (text.ends_with(' '))
            text.remove_suffix(1);
        QJsonObject entry;
        entry["stamp"] = QString::fromUtf8(stamp.data(), static_cast<qsizetype>(stamp.size()));
        entry["text"] = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
        lines.append(entry);
    }
    QJsonObject json;
    json["lines"] = lines;
    return QJsonDocument(json).toJson(QJsonDocument::Compact).toStdString();
}

} // namespace quorvane
