#pragma once

#include <cctype>
#include <string_view>

namespace quorvane {

// `text` without the white space (blanks, tabs, line ends) at either end.
[[nodiscard]] inline std::string_view Trimmed(std::string_view text)
{
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
        text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.remove_suffix(1);
    return text;
}

} // namespace quorvane
