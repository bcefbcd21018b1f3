/*
 * Runs a table of typed texts through the address formatter and compares each result with the
 * exact text expected, so a change in how schemes and hosts are completed shows up as one named
 * row.
 */
#include "app/engine/SearchURLFormatter.h"

#include <gtest/gtest.h>

#include <string>

namespace varn {
namespace {

TEST(AddressCompletion, TypedTextsBecomeLoadableAddresses)
{
    const struct {
        const char* typed;
        const char* expected;
    } cases[] = {
        {"nzbindex", "http://www.nzbindex.com"},
        {"news.example.org", "http://news.example.org"},
        {"host:8080", "http://host:8080"},
        {"localhost", "http://localhost/"},
        {"mylocalhostbox", "http://mylocalhostbox"},
        {"localhost:8080", "http://localhost:8080"},
        {"https://example.org/search?q=x", "https://example.org/search?q=x"},
        {"ftp://files.example.org", "ftp://files.example.org"},
        {"javascript:void(0)", "javascript:void(0)"},
        {"about:blank", "about:blank"},
        {"about:config", "http://about:config"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SearchURLFormatter::formatAndReturnStringWithString(c.typed), c.expected) << '"' << c.typed << '"';
}

}  // namespace
}  // namespace varn
