#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quorvane {

// Which protocol family the program speaks to the unit: the one it finds (the "(" family
// first, then the "^" family), or one named in the settings.
enum class ProtocolChoice { Auto, Paren, Caret };

// The settings' word for each: "auto", "PI30" ("(" family), "PI18" ("^" family); the case of
// the letters does not matter, surrounding blanks neither. None for anything else.
[[nodiscard]] std::optional<ProtocolChoice> ProtocolChoiceOf(std::string_view word);

// The family's name as the memo says it: "PI30", "PI18".
[[nodiscard]] std::string ProtocolName(ProtocolChoice family);

} // namespace quorvane
