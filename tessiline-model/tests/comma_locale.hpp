#pragma once
// The comma-decimal locale the locale-independence tests switch to.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <string_view>

namespace tessiline::model::testing {

inline constexpr const char* COMMA_LOCALE = "de_DE.UTF-8";

// CI sets POLYMOBBET_REQUIRE_LOCALES so that a missing locale fails the run instead of leaving
// the check out.
inline bool locales_required() {
    const char* v = std::getenv("POLYMOBBET_REQUIRE_LOCALES");
    return v != nullptr && *v != '\0' && std::string_view(v) != "0";
}

}  // namespace tessiline::model::testing

// Switches the process to the comma locale, or ends the test: skipped, or failed when CI requires
// the locale.
#define SWITCH_TO_COMMA_LOCALE_OR_SKIP()                                                  \
    if (!std::setlocale(LC_ALL, ::tessiline::model::testing::COMMA_LOCALE)) {             \
        if (::tessiline::model::testing::locales_required())                              \
            FAIL() << ::tessiline::model::testing::COMMA_LOCALE                           \
                   << " is not installed and POLYMOBBET_REQUIRE_LOCALES is set";          \
        GTEST_SKIP() << ::tessiline::model::testing::COMMA_LOCALE << " is not installed"; \
    }
