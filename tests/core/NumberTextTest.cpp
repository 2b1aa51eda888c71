/*
 * Checks number text. TextToDouble reads only a point as the decimal separator, whatever the
 * process locale. It gives 0 for any text that is not wholly a number, such as a leading space,
 * trailing letters, two points or a lone point. Leading zeros are allowed. TextToInt accepts
 * digits only, so "1.0" gives 0. FormatFixed rounds to the given decimals and never prints a minus
 * sign on a result that rounds to zero.
 */
#include "InstalledLocale.h"
#include "core/NumberText.h"

#include <gtest/gtest.h>

#include <clocale>

using namespace quorvane;

TEST(NumberText, PointIsTheDecimalSeparatorAndJunkIsZero)
{
    const struct {
        const char* text;
        double value;
    } cases[] = {
        {"230.0", 230.0}, {".0", 0.0}, {".5", 0.5}, {"57.50", 57.5}, {"0161", 161.0}, {"5.", 5.0},
        {"", 0.0}, {".", 0.0}, {"1.2.3", 0.0}, {"12a", 0.0}, {" 12", 0.0}, {"00110110000", 110110000.0},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(TextToDouble(c.text), c.value) << '"' << c.text << '"';
}

TEST(NumberText, IgnoresAProcessLocaleWithACommaSeparator)
{
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    // The previous LC_NUMERIC name is copied, because the next setlocale call may overwrite the
    // returned string. It is restored at the end.
    const std::string saved = previous ? previous : "C";
    ASSERT_TRUE(fakes::LocaleInstalled("de_DE.UTF-8"));
    ASSERT_NE(std::setlocale(LC_NUMERIC, "de_DE.UTF-8"), nullptr);
    EXPECT_DOUBLE_EQ(TextToDouble("57.5"), 57.5);
    // Under a comma locale, "57,5" is still junk and gives 0.
    EXPECT_DOUBLE_EQ(TextToDouble("57,5"), 0.0);
    std::setlocale(LC_NUMERIC, saved.c_str());
}

TEST(NumberText, StatusBitsAndCounts)
{
    const struct {
        const char* text;
        int value;
    } cases[] = {{"0", 0}, {"1", 1}, {".", 0}, {"", 0}, {"12", 12}, {"1.0", 0}};
    for (const auto& c : cases)
        EXPECT_EQ(TextToInt(c.text), c.value) << '"' << c.text << '"';
}

TEST(NumberText, FixedPointNeverShowsMinusZero)
{
    const struct {
        double value;
        int decimals;
        const char* text;
    } cases[] = {
        {202.04, 1, "202.0"}, {205.0, 0, "205"}, {-0.0001, 3, "0.000"}, {-0.04, 1, "0.0"},
        {-1.25, 1, "-1.2"},   {12.3456, 3, "12.346"}, {0.0, 0, "0"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatFixed(c.value, c.decimals), c.text) << c.value;
    EXPECT_EQ(FormatFixed3(-0.0004), "0.000");
}
