/*
 * Checks how an NZB document becomes a message set: name and password rules, Message-IDs and
 * dates, part tables, auto-queue choices, and which documents are refused. Most fixture tests
 * build a document with MakeNZB, store it with WriteNZB, pass the path to OpenNZB, and open the
 * returned set with SMessageSetOpen before they look at its headers. Tests that need the parser
 * itself drive it in a fixed order: constructor, options, ReadNZB, ParseNZB, GetSet. Sets land in
 * the shared gMessageSets and refusals in the list that NZBErrors returns, so counts taken there
 * build up within a test.
 */
#include "sets/NZBTestSupport.h"

#include "sets/NZBNames.h"
#include "sets/SetListDoubles.h"
#include "platform/SecretStore.h"

#include <chrono>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <sys/stat.h>

using namespace varn;
using namespace varn::test;

namespace {

class NZBReader : public NZBSetsTest {
protected:
    std::string PasswordOf(CNZBSet* set)
    {
        char buffer[256] = {};
        if (!set->GetUnRarPassword(buffer, sizeof buffer))
            return "<none>";
        // The return value is a std::string built up to the first zero byte, so the text outlives
        // the local buffer.
        return buffer;
    }
};

TEST(NZBNames, SetNameComesFromTheTitleOnlyWhenItIsLongerThanThreeBytes)
{
    // Three bytes lose to the file name and four bytes win, which pins the limit from both sides.
    // The file name loses just its last extension: My.Show.nzb keeps its inner dot and gives
    // My.Show.
    EXPECT_EQ(NZBSetName("My.Show.nzb", std::string("abc")), "My.Show");
    EXPECT_EQ(NZBSetName("My.Show.nzb", std::string("abcd")), "abcd");
    EXPECT_EQ(NZBSetName("NoDot", std::nullopt), "NoDot");
    // Control bytes never reach the record.
    EXPECT_EQ(NZBSetName("x.nzb", std::string("Tab\there\nLF\x01")), "Tab here LF");
}

TEST(NZBNames, PasswordNeedsDoubleBracesInOrder)
{
    struct Case {
        const char* name;
        std::optional<std::string> password;
    };
    // The opening braces must come first and the first complete pair wins, so a{{one}}b{{two}}
    // gives "one". An unclosed or reversed pair gives no password at all, not an empty one.
    for (const Case& c : {Case{"movie{{secret}}.nzb", "secret"}, Case{"movie{{secret.nzb", std::nullopt},
                          Case{"movie}}secret{{.nzb", std::nullopt}, Case{"plain.nzb", std::nullopt},
                          Case{"a{{one}}b{{two}}", "one"}})
        EXPECT_EQ(PasswordFromName(c.name), c.password) << c.name;
}

TEST(NZBNames, SegmentMessageIDsMustBeFitForNNTPCommands)
{
    // Outer blanks and the line feed are trimmed before the ID is checked, and the function adds
    // the angle brackets itself.
    EXPECT_EQ(CNZBParser::SegmentMessageID("  abc$1@news.example.com\n"), "<abc$1@news.example.com>");
    // Entities are decoded before the check. That is why a&gt;b@x in the list below is refused
    // just like a>b@x.
    EXPECT_EQ(CNZBParser::SegmentMessageID("a&amp;b@x"), "<a&b@x>");
    EXPECT_EQ(CNZBParser::SegmentMessageID("part1of9.AbC$!~@news.example.com"), "<part1of9.AbC$!~@news.example.com>");
    // A refused ID comes back as an empty string. Inside an ID, a blank, a control byte, a closing
    // bracket or a byte beyond ASCII is enough to refuse it. The NUL case passes its length, 6,
    // because the constructor without a length would stop at the zero byte.
    for (const std::string& bad : {std::string("with blank@x"), std::string("a>b@x"), std::string("tab\t@x"),
                                   std::string("a&gt;b@x"), std::string("del\x7f@x"), std::string("nul\0@x", 6),
                                   std::string(249, 'a'), std::string("caf\xc3\xa9@x"), std::string("")})
        EXPECT_EQ(CNZBParser::SegmentMessageID(bad), "") << bad;
    // The limit is 250 bytes with the brackets: 248 + 2 = 250 still passes, while the 249 letters
    // in the list above would make 251.
    EXPECT_EQ(CNZBParser::SegmentMessageID(std::string(248, 'a')).size(), 250u);
}

TEST(NZBNames, DatesBefore2001OrUnreadableGiveProgramDateZero)
{
    // Program dates count seconds from the start of 2001 in UTC, which is 978307200 in Unix time:
    // 1000000000 - 978307200 = 21692800. The next input, 900000000, lies before that point and
    // gives 0 instead of wrapping round to a huge unsigned value.
    EXPECT_EQ(CNZBParser::ProgramDateOfNZBDate("1000000000"), 21692800u);
    EXPECT_EQ(CNZBParser::ProgramDateOfNZBDate("900000000"), 0u);
    EXPECT_EQ(CNZBParser::ProgramDateOfNZBDate("soon"), 0u);
    EXPECT_EQ(CNZBParser::ProgramDateOfNZBDate("-5"), 0u);
    EXPECT_EQ(CNZBParser::ProgramDateOfNZBDate("99999999999999"), 0u);
}

TEST_F(NZBReader, NamingAndPasswordFromTitleNameAndMeta)
{
    struct Case {
        std::string file;
        std::vector<std::pair<std::string, std::string>> metas;
        std::string name;
        std::string password;
    };
    // A password in the file name stays visible in the set name, braces included, because the name
    // is taken over whole. The last row has both sources, and there the password meta wins over
    // the one in the name.
    const std::vector<Case> cases = {
        {"Show.S01.nzb", {{"title", "abc"}}, "Show.S01", "<none>"},
        {"Show.S01.nzb", {{"title", "abcd"}}, "abcd", "<none>"},
        {"Film{{secret}}.nzb", {}, "Film{{secret}}", "secret"},
        {"Film{{open.nzb", {}, "Film{{open", "<none>"},
        {"Film}}x{{.nzb", {}, "Film}}x{{", "<none>"},
        {"Film{{secret}}.nzb", {{"password", "fromMeta"}}, "Film{{secret}}", "fromMeta"},
    };
    for (const Case& c : cases) {
        CNZBSet* set = OpenNZB(WriteNZB(c.file, MakeNZB({OneSegmentFile("\"a.bin\" yEnc (1/1)")}, c.metas)));
        ASSERT_NE(set, nullptr) << c.file;
        EXPECT_STREQ(set->GetSetName().c_str(), c.name.c_str()) << c.file;
        EXPECT_EQ(PasswordOf(set), c.password) << c.file;
        // The password is never in the set list file.
        if (c.password != "<none>") {
            // The set list has to be written out first, as the search below looks at the text of
            // the file and not at the sets in memory.
            gMessageSets->CommitChanges(true);
            // The word "secret" is also part of the set name Film{{secret}}, so that row searches
            // for it as a whole field between tabs. "fromMeta" occurs in no name and can be
            // searched for as it stands.
            EXPECT_EQ(FileText().find(c.password == "secret" ? "\tsecret\t" : c.password), std::string::npos);
        }
    }
}

TEST_F(NZBReader, AutoQueueFollowsThePar2Preferences)
{
    const std::string index10k = "\"set.par2\" yEnc (1/1)";
    const std::string vol10k = "\"set.vol01+02.par2\" yEnc (1/1)";
    // This file is named like an index but has 600 KB. The table below expects it to follow the
    // recovery volumes: it drops out with excludeRecovery and stays with excludeChecksum. The name
    // alone therefore does not decide.
    const std::string index600k = "\"big.par2\" yEnc (1/1)";
    const std::string plain = "\"set.part01.rar\" yEnc (1/1)";
    const std::string nzb = MakeNZB({OneSegmentFile(index10k, "10240"), OneSegmentFile(vol10k, "10240"),
                                     OneSegmentFile(index600k, "614400"), OneSegmentFile(plain, "10240")});
    struct Case {
        bool excludeRecovery;
        bool excludeChecksum;
        std::vector<bool> queued;  // in file order
    };
    // With excludeChecksum alone just the small index is left out. With excludeRecovery alone the
    // volume and the large index are left out. The plain archive is queued in every row, since
    // neither option concerns it.
    for (const Case& c : {Case{false, true, {false, true, true, true}}, Case{true, false, {true, false, false, true}},
                          Case{true, true, {false, false, false, true}},
                          Case{false, false, {true, true, true, true}}}) {
        NZBReaderOptions options;
        options.autoQueue = true;
        options.excludeRecovery = c.excludeRecovery;
        options.excludeChecksum = c.excludeChecksum;
        CNZBSet* set = OpenNZB(WriteNZB("queue.nzb", nzb), options);
        ASSERT_NE(set, nullptr);
        SMessageSetOpen open(set);
        // A wrong count ends the test here, before the loop asks for headers that may not exist.
        ASSERT_EQ(set->GetHeaderList()->GetCount(), 4);
        // Headers are counted from 1 and the vector from 0, hence the i - 1 below.
        for (ArrayIndexT i = 1; i <= 4; ++i)
            EXPECT_EQ(HeaderAt(set, i)->GetState() == kStateMarked, c.queued[i - 1])
                << HeaderAt(set, i)->GetSubject() << " recovery " << c.excludeRecovery << " index "
                << c.excludeChecksum;
    }
    // Without AutoQueueFiles nothing is queued.
    CNZBSet* set = OpenNZB(WriteNZB("queue.nzb", nzb));
    SMessageSetOpen open(set);
    // The document is the same as in the loop, so the zero comes from the default options alone.
    EXPECT_EQ(set->GetMarked(), 0);
}

TEST_F(NZBReader, SegmentsBuildThePartTable)
{
    NZBFileSpec split;
    split.subject = "\"split.bin\" yEnc (1/5)";
    // Each entry is byte count, number and Message-ID. Numbers 3 and 4 are left out on purpose, so
    // three segments must still give a table of five places with a gap in it.
    split.segments = {{"100", "1", "a&lt;b@x"}, {"200", "2", "c&quot;d@x"}, {"500", "5", "e@x"}};
    NZBFileSpec negative;
    negative.subject = "\"neg.bin\" yEnc (1/3)";
    negative.date = "1000000000";
    negative.segments = {{"100", "1", "n1@x"}, {"100", "-1", "n2@x"}, {"100", "3", "n3@x"}};
    NZBFileSpec hostileNumbers;
    hostileNumbers.subject = "\"odd.bin\" yEnc (1/2)";
    hostileNumbers.segments = {{"-7", "1", "o1@x"}, {"100", "2000000000", "o2@x"}, {"100", "0", "o3@x"}};
    CNZBSet* set = OpenNZB(WriteNZB("parts.nzb", MakeNZB({split, negative, hostileNumbers})));
    ASSERT_NE(set, nullptr);
    SMessageSetOpen open(set);

    CArticleHeader* header = HeaderAt(set, 1);
    EXPECT_EQ(header->GetPartCount(), 5);
    // An opening bracket inside an ID is kept. The closing bracket, which would end the ID early,
    // is the one SegmentMessageID refuses.
    EXPECT_STREQ(header->GetPartMessageIDs(1), "<a<b@x>");
    EXPECT_STREQ(header->GetPartMessageIDs(2), "<c\"d@x>");
    EXPECT_EQ(header->GetPartMessageIDs(3), nullptr);
    EXPECT_EQ(header->GetPartMessageIDs(4), nullptr);
    EXPECT_STREQ(header->GetPartMessageIDs(5), "<e@x>");
    // The header's own Message-ID is that of part 1.
    EXPECT_STREQ(header->GetMessageID(), "<a<b@x>");
    // The size is the sum of the segments present, 100 + 200 + 500 = 800. The two missing parts
    // add nothing.
    EXPECT_EQ(header->GetNZBFileSize(), 800);

    header = HeaderAt(set, 2);
    EXPECT_EQ(header->GetDate(), 21692800u);
    EXPECT_STREQ(header->GetPartMessageIDs(1), "<n1@x>");
    EXPECT_EQ(header->GetPartMessageIDs(3), nullptr);  // after the negative number nothing is read

    header = HeaderAt(set, 3);
    // The count of 3 equals the number of segments listed, and it is more than the 2 parts the
    // subject claims.
    EXPECT_EQ(header->GetPartCount(), 3);  // 2,000,000,000 does not size the table
    // Starts at -1 so that a call which left the value untouched could not pass for the expected
    // 0.
    std::int32_t bytes = -1;
    std::int32_t status = 0;
    header->GetPartIDs(1, bytes, status);
    EXPECT_EQ(bytes, 0);  // negative byte counts count as 0
    EXPECT_EQ(header->GetPartMessageIDs(2), nullptr);
}

TEST_F(NZBReader, PartTablesAreTheSameInMemoryAndReadBack)
{
    // Files whose table is made whole at once (in order, out of order, two
    // numbers of which one has no usable Message-ID) and files whose table
    // grows part by part (one number repeated, one segment).
    struct Case {
        std::vector<NZBSegmentSpec> segments;
        // A number that is absent here must read as a null Message-ID and 0 bytes, so the map
        // describes the gaps as well as the parts.
        std::map<int, std::pair<std::string, std::int32_t>> parts;  // number: Message-ID, bytes
        int count;
    };
    // In the third row the ID with a blank is refused and its 20 bytes go with it, yet the count
    // is still 2. In the fourth row three segments share number 2: the last one, d3@x with 30
    // bytes, replaces the others, and the count is 3 although one place is filled.
    const std::vector<Case> cases = {
        {{{"10", "1", "a1@x"}, {"20", "2", "a2@x"}, {"30", "3", "a3@x"}},
         {{1, {"<a1@x>", 10}}, {2, {"<a2@x>", 20}}, {3, {"<a3@x>", 30}}}, 3},
        {{{"30", "3", "b3@x"}, {"10", "1", "b1@x"}, {"40", "4", "b4@x"}, {"20", "2", "b2@x"}},
         {{1, {"<b1@x>", 10}}, {2, {"<b2@x>", 20}}, {3, {"<b3@x>", 30}}, {4, {"<b4@x>", 40}}}, 4},
        {{{"10", "1", "c1@x"}, {"20", "2", "with blank@x"}}, {{1, {"<c1@x>", 10}}}, 2},
        {{{"10", "2", "d1@x"}, {"20", "2", "d2@x"}, {"30", "2", "d3@x"}}, {{2, {"<d3@x>", 30}}}, 3},
        {{{"10", "1", "e1@x"}}, {{1, {"<e1@x>", 10}}}, 1},
    };
    std::vector<NZBFileSpec> files;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        NZBFileSpec file;
        // The subject claims the same total as the expected count, so the two never contradict
        // each other in these files.
        file.subject = "\"f" + std::to_string(i) + ".bin\" yEnc (1/" + std::to_string(cases[i].count) + ")";
        file.segments = cases[i].segments;
        files.push_back(file);
    }
    const std::filesystem::path path = WriteNZB("tables.nzb", MakeNZB(files));
    // The content state each header had as made, which it keeps read back.
    std::vector<HeaderContentState> contents(cases.size());
    // Compares every header with its row in cases. The call with asMade set must come first,
    // because it stores the content states that the later call compares with. A failed ASSERT_NE
    // leaves this lambda but not the test around it.
    auto expectTables = [&](CNZBSet* set, const char* when, bool asMade) {
        for (std::size_t i = 0; i < cases.size(); ++i) {
            CArticleHeader* header = HeaderAt(set, ArrayIndexT(i + 1));
            ASSERT_NE(header, nullptr) << when;
            EXPECT_EQ(header->GetPartCount(), cases[i].count) << when << " file " << i;
            if (asMade)
                contents[i] = header->GetContent();
            else
                EXPECT_EQ(header->GetContent(), contents[i]) << when << " file " << i;
            // Runs from 0 to one past the count, so both sides of the valid range are asked for
            // too. Those places must answer like a gap and not read outside the table.
            for (int part = 0; part <= cases[i].count + 1; ++part) {
                const auto found = cases[i].parts.find(part);
                const char* id = header->GetPartMessageIDs(std::int16_t(part));
                std::int32_t bytes = -1, status = -1;
                header->GetPartIDs(std::int16_t(part), bytes, status);
                if (found == cases[i].parts.end()) {
                    EXPECT_EQ(id, nullptr) << when << " file " << i << " part " << part;
                    EXPECT_EQ(bytes, 0) << when << " file " << i << " part " << part;
                } else {
                    EXPECT_STREQ(id, found->second.first.c_str()) << when << " file " << i << " part " << part;
                    EXPECT_EQ(bytes, found->second.second) << when << " file " << i << " part " << part;
                }
                EXPECT_EQ(status, 0) << when << " file " << i << " part " << part;
            }
        }
    };
    // Declared outside the block because the set is used again after the parser has been
    // destroyed.
    CNZBSet* set = nullptr;
    {
        // The reader keeps the new set open: its headers are the ones it made.
        CNZBParser parser(path);
        parser.SetOptions({});
        parser.ReadNZB();
        ASSERT_TRUE(parser.ParseNZB());
        set = parser.GetSet();
        ASSERT_NE(set, nullptr);
        expectTables(set, "as made", true);
    }
    // Opened again, the set reads its headers from its file.
    SMessageSetOpen open(set);
    expectTables(set, "read back", false);
}

TEST_F(NZBReader, PreSortingOrdersTheFilesByName)
{
    NZBReaderOptions options;
    options.preSortByFilename = true;
    // The document lists zeta first, so keeping the document's order would fail the comparison at
    // the end.
    CNZBSet* set = OpenNZB(WriteNZB("sorted.nzb", MakeNZB({OneSegmentFile("\"zeta.bin\" yEnc (1/1)"),
                                                           OneSegmentFile("\"alpha.bin\" yEnc (1/1)")})),
                           options);
    ASSERT_NE(set, nullptr);
    SMessageSetOpen open(set);
    CArticleHeader* alpha = nullptr;
    CArticleHeader* zeta = nullptr;
    // The headers are found by subject and not by position, so the test does not depend on where
    // sorting puts them in the list. A subject without "alpha" counts as zeta, which is enough for
    // two files.
    for (ArrayIndexT i = 1; i <= set->GetHeaderList()->GetCount(); ++i) {
        CArticleHeader* header = HeaderAt(set, i);
        (std::string(header->GetSubject()).find("alpha") != std::string::npos ? alpha : zeta) = header;
    }
    ASSERT_NE(alpha, nullptr);
    ASSERT_NE(zeta, nullptr);
    EXPECT_LT(alpha->GetSortID(), zeta->GetSortID());
}

TEST_F(NZBReader, ANewSetShowsTheBrowserAndIsRevealedUnlessTheOpenerSaysNot)
{
    PaneRecorder pane;
    BadgeRecorder application;
    gMessageSets->SetSetPane(&pane);
    gMessageSets->SetApplication(&application);
    for (bool reveal : {true, false}) {
        // Both recorders are emptied for each pass, so the second pass cannot see the calls of the
        // first.
        pane.calls.clear();
        application.calls.clear();
        const std::string name = reveal ? "Shown" : "Quiet";
        CNZBParser parser(WriteNZB(name + ".nzb", MakeNZB({OneSegmentFile("\"a.bin\" yEnc (1/1)")})));
        parser.SetAddToList(true);
        parser.SetReveal(reveal);
        parser.ReadNZB();
        ASSERT_TRUE(parser.ParseNZB());
        // The browser is loaded once in both passes. Only exposing and selecting the set depend on
        // SetReveal.
        EXPECT_EQ(std::count(application.calls.begin(), application.calls.end(), "loadBrowser"), 1) << name;
        const auto expose = std::find(pane.calls.begin(), pane.calls.end(), "expose " + name);
        const auto select = std::find(pane.calls.begin(), pane.calls.end(), "select " + name);
        // Both calls must be found before their positions are compared. The comparison then
        // demands that the set is exposed first and selected afterwards.
        if (reveal) {
            EXPECT_TRUE(expose != pane.calls.end() && select != pane.calls.end() && expose < select);
        } else {
            EXPECT_TRUE(expose == pane.calls.end() && select == pane.calls.end());
        }
    }
    // The recorders are locals of this test, so the shared list must let go of them before they
    // are destroyed.
    gMessageSets->SetSetPane(nullptr);
    gMessageSets->SetApplication(nullptr);
}

TEST_F(NZBReader, AFileWithOnlyAHeadLeavesNoSet)
{
    // Starts as true so that the false expected below has to come from OpenNZB. The document is
    // well formed, and the result is a null set without an exception, unlike the malformed
    // documents in the next test.
    bool parsed = true;
    EXPECT_EQ(OpenNZB(WriteNZB("head.nzb", MakeNZB({}, {{"title", "Only a head"}})), {}, &parsed), nullptr);
    EXPECT_FALSE(parsed);
    EXPECT_EQ(NZBSetCount(), 0);
    EXPECT_EQ(gMessageSets->GetCount(), 0);
}

TEST_F(NZBReader, HostileDocumentsAreRefusedWithOneEntryAndNoSet)
{
    // Each entity holds ten of the one before: a has 10 characters, b 100, and so on up to
    // 10,000,000 in g. The document uses g twice, so full expansion would produce 20 million
    // characters from less than a kilobyte of text.
    const std::string billionLaughs =
        "<?xml version=\"1.0\"?>\n<!DOCTYPE nzb [\n<!ENTITY a \"aaaaaaaaaa\">\n"
        "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">\n<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">\n"
        "<!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">\n<!ENTITY e \"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\">\n"
        "<!ENTITY f \"&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;\">\n<!ENTITY g \"&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;\">\n]>\n"
        "<nzb><file poster=\"p\" date=\"1300000000\" subject=\"&g;\"><segments>"
        "<segment bytes=\"1\" number=\"1\">&g;</segment></segments></file></nzb>\n";
    // The entity points to a file that really exists, so the refusal cannot be put down to a
    // missing file.
    const std::string secretFile = (home.Path() / "secret.txt").string();
    WriteText(secretFile, "do not read");
    const std::string externalEntity = "<?xml version=\"1.0\"?>\n<!DOCTYPE nzb [<!ENTITY x SYSTEM \"file://" +
                                       secretFile + "\">]>\n<nzb><file poster=\"p\" date=\"1\" subject=\"s\">"
                                                    "<segments><segment bytes=\"1\" number=\"1\">&x;</segment>"
                                                    "</segments></file></nzb>\n";
    struct Case {
        std::string name;
        std::string text;
        std::int32_t line;  // 0: not checked
    };
    const std::vector<Case> cases = {
        {"broken.nzb", "<?xml version=\"1.0\"?>\n<nzb>\n<file poster=\"p\">\n</nzb>\n", 4},
        {"laughs.nzb", billionLaughs, 0},
        {"entity.nzb", externalEntity, 0},
        {"empty.nzb", "", 0},
    };
    for (const Case& c : cases) {
        // Entries from earlier rows stay in the list, so each row compares with the count taken
        // just before it.
        const auto before = NZBErrors().size();
        OSErr thrown = 0;
        try {
            OpenNZB(WriteNZB(c.name, c.text));
        } catch (OSErr err) {
            thrown = err;
        }
        // The caller sees the same code for all four documents. The starting value 0 makes a row
        // fail if nothing was thrown.
        EXPECT_EQ(thrown, OSErr(kNilPointerErr)) << c.name;
        const auto errors = NZBErrors();
        ASSERT_EQ(errors.size(), before + 1) << c.name;
        EXPECT_EQ(errors.back().subject, "Invalid NZB file") << c.name;
        if (c.line != 0) {
            EXPECT_EQ(errors.back().line, c.line) << c.name;
            EXPECT_GT(errors.back().position, 0) << c.name;
        }
        EXPECT_EQ(NZBSetCount(), 0) << c.name;
    }
}

TEST_F(NZBReader, ARemoteDTDIsNeverFetched)
{
    // The usual DOCTYPE names a remote DTD; with the network off and no DTD
    // loading the file reads at once (a fetch would fail or hang).
    const std::string text = MakeNZB({OneSegmentFile("\"a.bin\" yEnc (1/1)")});
    // Makes sure the document really names the DTD. Without it the test would pass and prove
    // nothing.
    ASSERT_NE(text.find("http://www.newzbin.com/DTD"), std::string::npos);
    CNZBSet* set = OpenNZB(WriteNZB("remote.nzb", text));
    EXPECT_NE(set, nullptr);
}

TEST_F(NZBReader, ATitleWithControlCharactersKeepsTheSetListIntact)
{
    CNZBSet* set =
        OpenNZB(WriteNZB("tabs.nzb", MakeNZB({OneSegmentFile("\"a.bin\" yEnc (1/1)")}, {{"title", "A&#9;B&#10;C"}})));
    ASSERT_NE(set, nullptr);
    EXPECT_STREQ(set->GetSetName().c_str(), "A B C");
    // The ID is copied before Reopen. Afterwards the set is looked up afresh and the old pointer
    // is not used again.
    const std::int32_t id = set->GetID();
    gMessageSets->CommitChanges(true);
    Reopen();
    // A line feed left in the name could break one record into two, so exactly one set must come
    // back.
    ASSERT_EQ(gMessageSets->GetCount(), 1);
    auto* read = dynamic_cast<CNZBSet*>((*gMessageSets)[1]);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->GetID(), id);
    EXPECT_STREQ(read->GetSetName().c_str(), "A B C");
}

TEST_F(NZBReader, FilesPastTheCapsAreRefusedWholeWithOneEntry)
{
    // One file with more segments than a part table holds.
    std::string many = "<?xml version=\"1.0\"?>\n<nzb><file poster=\"p\" date=\"1300000000\" subject=\"s\"><segments>";
    // 33,000 lies above 32,767, the largest std::int16_t, which is the type the tests above use
    // for part numbers.
    for (int i = 1; i <= 33000; ++i)
        many += "<segment bytes=\"1\" number=\"" + std::to_string(i) + "\">i" + std::to_string(i) + "@x</segment>";
    many += "</segments></file></nzb>\n";
    EXPECT_THROW(OpenNZB(WriteNZB("many.nzb", many)), OSErr);
    EXPECT_EQ(NZBErrors().size(), 1u);
    EXPECT_EQ(NZBSetCount(), 0);

    // A file past the size cap is refused before it is read.
    const std::filesystem::path huge = home.Path() / "nzb" / "huge.nzb";
    {
        std::ofstream out(huge, std::ios::binary);
        // Seeking past the cap and writing a single byte gives a file of kNZBMaxFileBytes + 11
        // bytes without writing its contents. The stream is closed at the end of the block, so the
        // full size is in place before OpenNZB looks at the file.
        out.seekp(kNZBMaxFileBytes + 10);
        out.put('\n');
    }
    EXPECT_THROW(OpenNZB(huge), OSErr);
    // The count is 2 because the entry for the file with too many segments is still in the list.
    EXPECT_EQ(NZBErrors().size(), 2u);
}

TEST(NZBDocumentRead, ManyFilesStayCompact)
{
    std::string text = "<?xml version=\"1.0\"?>\n<nzb>";
    for (int i = 0; i < 100000; ++i)
        text += "<file poster=\"p\" date=\"1300000000\" subject=\"f" + std::to_string(i) +
                "\"><segments><segment bytes=\"10\" number=\"1\">m" + std::to_string(i) +
                "@x</segment></segments></file>";
    text += "</nzb>";
    NZBDocument document;
    NZBReadError error;
    ASSERT_TRUE(document.ReadBytes(text, error)) << error.message;
    EXPECT_EQ(document.Files().size(), 100000u);
    EXPECT_EQ(document.Segments().size(), 100000u);
    // The last segment is the one to ask for, because a mistake in how text positions are kept
    // would have grown largest there. The numbers start at 0, so it is m99999.
    EXPECT_EQ(document.SegmentText(document.Segments().back()), "m99999@x");
}

// Only a regular file is read: a FIFO or a folder put in an NZB file's
// place is refused at once (a FIFO would otherwise wait for a writer), and
// a plain file still reads.
TEST(NZBDocumentRead, OnlyARegularFileIsRead)
{
    ScratchFolder folder;
    const std::filesystem::path fifo = folder.Path() / "job.nzb";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::filesystem::path plain = folder.Path() / "plain.nzb";
    // The temporary stream is destroyed at the end of this statement, which closes the file before
    // it is read below.
    std::ofstream(plain) << "<?xml version=\"1.0\"?>\n<nzb><file poster=\"p\" date=\"1\" subject=\"s\">"
                            "<segments><segment bytes=\"1\" number=\"1\">a@b</segment></segments></file></nzb>";
    for (const std::filesystem::path& refused : {fifo, folder.Path()}) {
        NZBDocument document;
        NZBReadError error;
        EXPECT_FALSE(document.Read(refused, error)) << refused;
        EXPECT_EQ(error.message, "The NZB file is not a regular file.") << refused;
    }
    NZBDocument document;
    NZBReadError error;
    ASSERT_TRUE(document.Read(plain, error)) << error.message;
    EXPECT_EQ(document.Files().size(), 1u);
}

// The public NZB samples and what they must give.
TEST_F(NZBReader, PublicSamplesGiveTheExpectedFilesAndPasswords)
{
#ifndef VARNHOLT_FIXTURES_DIR
    GTEST_SKIP() << "no fixtures";
#else
    const std::filesystem::path folder = std::filesystem::path(VARNHOLT_FIXTURES_DIR) / "nzb" / "nzbfile";
    if (!std::filesystem::is_directory(folder))
        GTEST_SKIP() << "no NZB fixtures";
    struct Case {
        std::string file;
        int files;
        std::string firstName;
        std::string password;
        std::string category;
    };
    // The third sample takes its password from the document and the fourth from the braces in its
    // file name. An empty category in a row stands for a document that gives none.
    for (const Case& c : {Case{"plain.nzb", 3, "ubuntu-12.04-desktop-i386.nfo", "<none>", "TV > 4K"},
                          Case{"dotless.nzb", 2, "20155f68b0df03cc9bca2c58d426163ff", "<none>", "Movies"},
                          Case{"passwdMeta.nzb", 3, "ubuntu-12.04-desktop-i386.nfo", "hqd6qHGoREhJddfuDjSgsF", ""},
                          Case{"passwd{{thisisthepassword}}.nzb", 3, "ubuntu-12.04-desktop-i386.nfo",
                               "thisisthepassword", ""}}) {
        const std::filesystem::path file = folder / c.file;
        // A sample that is not there is passed over, so an incomplete fixtures folder still checks
        // the others.
        if (!std::filesystem::exists(file))
            continue;
        // Read in place: the fixtures are never copied into the project.
        CNZBParser parser(file);
        // The parser is driven directly here because the category is asked of the parser and not
        // of the set.
        parser.SetOptions({});
        parser.ReadNZB();
        ASSERT_TRUE(parser.ParseNZB()) << c.file;
        CNZBSet* set = parser.GetSet();
        ASSERT_NE(set, nullptr);
        SMessageSetOpen open(set);
        ASSERT_EQ(set->GetHeaderList()->GetCount(), c.files) << c.file;
        // Names come from the subject through the program's subject rules;
        // a quoted name without any dot keeps more of the subject there, so
        // only containment is asked.
        const char* name = HeaderAt(set, 1)->GetFilename();
        // GetFilename may give null, and a std::string must not be built from a null pointer, so
        // an empty text takes its place and the search fails cleanly.
        EXPECT_NE(std::string(name ? name : "").find(c.firstName), std::string::npos) << c.file;
        EXPECT_EQ(PasswordOf(set), c.password) << c.file;
        EXPECT_EQ(parser.GetCategory().value_or(""), c.category) << c.file;
    }
#endif
}

}  // namespace
