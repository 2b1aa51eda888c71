#pragma once

#include "core/NumberText.h"

#include <string>
#include <utility>

namespace quorvane {

// One value a unit reports: its number, and the text it came as. The window, the pages and the
// logs show the text, which keeps the unit's own widths and decimals ("230.1", ".0"); whatever
// computes or publishes uses the number. Empty text: not reported (yet), and the number is 0.
class ReportedValue {
public:
    ReportedValue() = default;
    // The value as the unit reported it; its number is read with "." whatever the locale.
    ReportedValue(std::string text) : m_text(std::move(text)), m_value(TextToDouble(m_text)) {}
    ReportedValue(const char* text) : ReportedValue(std::string(text)) {}
    ReportedValue(const ReportedValue&) = default;
    ReportedValue& operator=(const ReportedValue&) = default;
    // A value moved from is none: its text and its number go together.
    ReportedValue(ReportedValue&& other) noexcept
        : m_text(std::exchange(other.m_text, {})), m_value(std::exchange(other.m_value, 0.0))
    {
    }
    ReportedValue& operator=(ReportedValue&& other) noexcept
    {
        m_text = std::exchange(other.m_text, {});
        m_value = std::exchange(other.m_value, 0.0);
        return *this;
    }
    ~ReportedValue() = default;

    [[nodiscard]] const std::string& Text() const { return m_text; }
    [[nodiscard]] double Value() const { return m_value; }
    [[nodiscard]] bool Reported() const { return !m_text.empty(); }

    bool operator==(const ReportedValue& other) const { return m_text == other.m_text; }

private:
    std::string m_text;
    double m_value = 0.0;
};

} // namespace quorvane
