/*
 * Checks the formatter with a table of calls and the exact text expected from each. The cases mix
 * kinds of value and conversion on purpose, since the value and not the format decides how it is
 * read.
 */
#include "platform/oslog/log_format.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>

namespace oslog {
namespace {

TEST(LogFormat, Conversions) {
    // Holds owned strings, because temporaries such as std::string("boom") are gone once the table
    // is built.
    struct Case {
        std::string actual;
        std::string expected;
    };
    // An unsigned type, so this argument takes the unsigned constructor, unlike the plain int
    // literals in the table.
    const std::size_t seven = 7;
    const Case cases[] = {
        {format("Keychain save failed for playlist %s: %s. Using backup store.", "Living Room", std::string("boom")),
         "Keychain save failed for playlist Living Room: boom. Using backup store."},
        {format("Bulk-saved %ld playlist configurations", 42), "Bulk-saved 42 playlist configurations"},
        {format("%ld|%d|%lld", -7L, std::int64_t{-9000000000}, 0), "-7|-9000000000|0"},
        {format("%s: %.3fs", "load", 1.23456), "load: 1.235s"},
        {format("%s %s %s", 2.5, 3.0, -0.125), "2.5 3.0 -0.125"},
        {format("%@ %s %d", true, false, true), "true false 1"},
        {format("100%% of %lu", seven), "100% of 7"},
        {format("%5s|%-5s|%.2s", "ab", "cd", "xyz"), "   ab|cd   |xy"},
        {format("%05.1f %x %X %o", 3.14159, 255, 255u, 8), "003.1 ff FF 10"},
        {format("%u", -1), "18446744073709551615"},
        {format("%d items", "many"), "many items"},
        {format("%s", 12345678901234ULL), "12345678901234"},
        {format("%f", 2), "2.000000"},
        {format("%c%c", 'o', 'k'), "ok"},
        // Missing values keep their conversions; extra values are ignored; unknown conversions stay.
        {format("%s and %s", "a"), "a and %s"},
        {format("%s", "a", "b"), "a"},
        {format("50%k %"), "50%k %"},
        {format("plain"), "plain"},
    };
    // EXPECT_EQ does not stop at a failure, so one run reports all the cases that differ.
    for (const auto& c : cases) EXPECT_EQ(c.actual, c.expected);
}

}  // namespace
}  // namespace oslog
