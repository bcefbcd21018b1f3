/*
 * Checks how CWordWrapFilter turns line breaks inside a paragraph into spaces, and how
 * CTextFilterChain runs a filter over a buffer in place. The wrap tests go through Wrap, which
 * gives the filter a separate output buffer and returns what it wrote. Signature state lives in
 * the filter object, so the table test builds a new filter for each case while the signature test
 * reuses one on purpose.
 */
#include "bodies/TextFilters.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace varn {
namespace {

struct WrapCase {
    const char* name;
    std::string input;
    std::string expected;
    bool crlf = false;
    bool qp = false;
    bool skipHeader = false;
};

std::string Wrap(CWordWrapFilter& filter, const std::string& input, std::size_t room = 0)
{
    std::vector<char> out(room ? room : input.size() * 2 + 1);
    std::size_t size = out.size();
    // size goes in as the room available and comes back as the length written, so the returned
    // string holds just the output.
    filter.ProcessText(input.data(), input.size(), out.data(), size);
    return std::string(out.data(), size);
}

TEST(WordWrapFilterTest, JoinsParagraphLinesAndKeepsEverythingElse)
{
    const std::vector<WrapCase> cases = {
        {"paragraph", "one\ntwo\n\nthree", "one two\n\nthree"},
        {"quote line never joined", "> quoted\nnext line", "> quoted\nnext line"},
        {"line into a quote", "text\n> quoted\n> more", "text\n> quoted\n> more"},
        {"after signature", "body\n-- \nName\nTitle", "body\n-- \nName\nTitle"},
        {"crlf output keeps breaks as CR LF", "one\r\ntwo\r\n\r\nthree", "one two\r\n\r\nthree", true},
        {"qp soft break vanishes", "long wor=\r\nd here\r\n", "long word here\r\n", true, true},
        {"blank before the line end", "one \ntwo", "one two"},
        {"punctuation line keeps its break", "----\nnext", "----\nnext"},
        {"list marks", "items:\n- one\n- two", "items:\n- one\n- two"},
        {"leading blank lines copied", "\n\none\ntwo", "\n\none two"},
        {"header block copied unchanged", "Subject: x\nFrom: y\n\none\ntwo", "Subject: x\nFrom: y\n\none two", false,
         false, true},
    };
    for (const WrapCase& c : cases) {
        CWordWrapFilter filter;
        filter.fCRLFOutput = c.crlf;
        filter.fQuotedPrintable = c.qp;
        filter.fSkipHeader = c.skipHeader;
        EXPECT_EQ(Wrap(filter, c.input), c.expected) << c.name;
    }
}

TEST(WordWrapFilterTest, SignatureStaysReachedInLaterCalls)
{
    CWordWrapFilter filter;
    EXPECT_EQ(Wrap(filter, "body\n-- \nName"), "body\n-- \nName");
    EXPECT_TRUE(filter.fSignatureReached);
    // A fresh filter would join these two lines. They stay apart because fSignatureReached is
    // still set from the first call.
    EXPECT_EQ(Wrap(filter, "Line one\nline two"), "Line one\nline two");
}

TEST(WordWrapFilterTest, OutputStopsWhenFull)
{
    CWordWrapFilter filter;
    // Six letters meet four bytes of room, so the text is cut inside the word.
    EXPECT_EQ(Wrap(filter, "abcdef\nghi", 4), "abcd");
}

TEST(TextFilterChainTest, RunsFiltersInPlaceAndRefusesEmptyResults)
{
    CTextFilterChain chain;
    chain.AddFilter(new CWordWrapFilter);
    std::string text = "one\ntwo";
    // The chain gets 32 bytes of capacity, of which only the first 7 hold input.
    text.resize(32);
    std::size_t length = 7;
    chain.ProcessText(text.data(), length, text.size());
    EXPECT_EQ(text.substr(0, length), "one two");

    std::size_t empty = 0;
    EXPECT_THROW(chain.ProcessText(text.data(), empty, text.size()), OSErr);
    EXPECT_EQ(empty, 0u);
}

}  // namespace
}  // namespace varn
