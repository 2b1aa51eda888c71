#pragma once

#include <string>
#include <vector>

namespace quorvane {

// The event memo's lines (the day's event log, with what it held on disk at the start) as
// JSON for the dashboard: {"lines":[{"stamp":"06/01/26 14:00:05","text":"Line fault"},...]},
// oldest first. The web request lines are left out: they are no events, and they name
// clients. A line without a "[stamp] " start (a moved web request line, an edited file) has
// an empty stamp.
[[nodiscard]] std::string EventLogJson(const std::vector<std::string>& memoLines);

} // namespace quorvane
