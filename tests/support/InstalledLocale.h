#pragma once

// Tests that pin a locale need it generated on the machine (scripts/setup does). Without it they
// fail and name it: a silent fallback to "C" would pass them while testing nothing.
#include <locale.h>

#include <gtest/gtest.h>

namespace quorvane::fakes {

inline ::testing::AssertionResult LocaleInstalled(const char* name)
{
    locale_t handle = newlocale(LC_ALL_MASK, name, nullptr);
    if (handle == nullptr)
        return ::testing::AssertionFailure() << "the locale " << name
                                             << " is not installed (scripts/setup generates it)";
    freelocale(handle);
    return ::testing::AssertionSuccess();
}

} // namespace quorvane::fakes
