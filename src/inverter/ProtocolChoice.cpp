/*
 * Turns a settings word into a protocol choice and a choice back into its name; each name it gives
 * parses back to the same choice.
 */
#include "inverter/ProtocolChoice.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

namespace quorvane {

namespace {

constexpr std::array kWords = {std::pair{"auto", ProtocolChoice::Auto}, std::pair{"pi30", ProtocolChoice::Paren},
                               std::pair{"pi18", ProtocolChoice::Caret}};

} // namespace

std::optional<ProtocolChoice> ProtocolChoiceOf(std::string_view word)
{
    // Blanks are trimmed and letters lowered before matching, so "  PI18 " becomes "pi18" and
    // gives Caret; an empty or blank word gives none.
    while (!word.empty() && std::isspace(static_cast<unsigned char>(word.front())) != 0)
        word.remove_prefix(1);
    while (!word.empty() && std::isspace(static_cast<unsigned char>(word.back())) != 0)
        word.remove_suffix(1);
    std::string lower(word);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (const auto& [name, choice] : kWords) {
        if (lower == name)
            return choice;
    }
    return std::nullopt;
}

std::string ProtocolName(ProtocolChoice family)
{
    switch (family) {
    case ProtocolChoice::Paren: return "PI30";
    case ProtocolChoice::Caret: return "PI18";
    // Auto, and any value outside the enumerators, ends as "auto".
    case ProtocolChoice::Auto: break;
    }
    return "auto";
}

} // namespace quorvane
