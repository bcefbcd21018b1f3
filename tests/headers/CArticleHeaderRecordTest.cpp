/*
 * Checks the one-line text record in which an article header is stored: where each field sits,
 * which values survive a write and a read, and which lines are refused or dropped. WrittenRecord
 * turns a header into its line and ReadLine turns a line back into a header, so many tests chain
 * the two and compare the results. Lines of older versions or with faults are built by hand or
 * with MakeRecord. Each test makes its own scratch folder and list fixture, so no state passes
 * from one test to the next.
 */
#include "headers/CArticleHeader.h"
#include "headers/CArticleHeaderList.h"
#include "headers/HeaderTypes.h"
#include "headers/THeaderFileStream.h"
#include "support/Thrown.h"

#include "headers/HeaderTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

using namespace varn;
using namespace varn::test;

namespace {

// Reads one record line into a new header of the list (file version of the
// list); answers the thrown code, kNoErr when it read.
OSErr ReadLine(CArticleHeaderList& list, std::string line, CArticleHeader*& header, int& kept)
{
    // The header is allocated through the list and handed out before the read, so the caller has
    // it even when the read throws. kept is assigned only when ReadFromBuffer returns; after an
    // error it still holds the caller's value.
    header = new (&list) CArticleHeader(&list);
    // ReadFromBuffer gets a pointer but no length, so the characters are copied into a writable
    // buffer and closed with a zero byte.
    std::vector<char> buffer(line.begin(), line.end());
    buffer.push_back(0);
    // The 100 is the record offset given to the header; tests find it again through
    // GetRecordOffset.
    return Thrown([&] { kept = header->ReadFromBuffer(buffer.data(), &list, 100); });
}

// Writes the header as the only record of a new file and returns the whole file text. Position 0
// of the result is therefore the first digit of the record, and its last character is the newline.
// The caller's references are passed to the write, whatever the header itself held.
std::string WrittenRecord(CArticleHeader* header, const char* references)
{
    ScratchFolder folder;
    THeaderFileStream file;
    EXPECT_EQ(file.Open(folder / "r.lst", "w+"), kNoErr);
    // The record goes to the start of an empty file. A header that came from ReadLine still
    // carries offset 100 at this point.
    header->SetRecordOffset(0);
    EXPECT_TRUE(header->WriteToFile(file, references));
    // The stream is still open when the text is read back by path, so the buffered bytes have to
    // reach the file first.
    file.Flush(false);
    return ReadText(folder / "r.lst");
}

}  // namespace

TEST(HeaderRecord, FieldsSitAtTheirOffsets)
{
    ScratchFolder folder;
    ListFixture f(folder, kSetTypeSubscription);
    // Date and article number need all their significant digits in the right order: 0x123456789A
    // must come out as 000000123456789A, padded to sixteen digits.
    CArticleHeader* header = f.NewHeader("Holiday pictures", "<id@example>", 0x12345678, 0x123456789ALL);
    header->SetID(0x2A);
    header->SetFileTreeEntryID(0x77);
    header->SetSortID(0x55);
    header->SetScore(-1);
    // Small values are written as one character counted up from '0': content 12 is '0' + 12, which
    // is '<'. Labels count from 'A' instead, so label 19 below becomes 'T'.
    header->SetContent(12);
    header->SetState(kStateRead);
    header->SetLabel(19);
    header->SetCacheStatus(2);
    header->SetWatchStatus(1);
    // Two colours set two bits of the mask, 0x21 together, written as '0' + 33, which is 'Q'. The
    // colour values 5 and 9 follow later in the record, behind the Message-ID.
    header->Colorize(kColorRowBackground, 5, false);
    header->Colorize(kColorAuthorText, 9, false);
    header->SetFileTreeStatus(3);
    header->CreateParts(2);

    const std::string record = WrittenRecord(header, "<r1@x> <r2@x>");
    struct Field {
        std::size_t offset;
        const char* text;
    };
    // Each text includes its closing TAB, so a field of the wrong width fails as well as one with
    // a wrong value. Offsets add up from the widths: eight digits and a TAB take 9, sixteen take
    // 17, four take 5 and a single character takes 2. The References length 000D is 13, the size
    // of "<r1@x> <r2@x>".
    const Field fields[] = {
        {0, "0000002A\t"},
        {9, "000000123456789A\t"},
        {26, "00000077\t"},
        {35, "0000000A\t"},   // lines
        {44, "000004D2\t"},   // bytes
        {53, "12345678\t"},   // date
        {62, "00000000\t"},   // stored article
        {71, "00000007\t"},   // set
        {80, "00000003\t"},   // group
        {89, "00000055\t"},   // sort
        {98, "FFFF\t"},       // score -1
        {103, "0002\t"},      // part count
        {108, "000D\t"},      // References length
        {113, "<\t"},         // content 12
        {115, "2\t"},         // state
        {117, "T\t"},         // label 19
        {119, "0\t"},         // type
        {121, "2\t"},         // cache
        {123, "1\t"},         // watch
        {125, "Q\t"},         // colour mask 0x21
        {127, "3\t"},         // file-tree status
        {129, "Poster <poster@example.com>\t"},
    };
    for (const Field& field : fields)
        EXPECT_EQ(record.substr(field.offset, std::strlen(field.text)), field.text) << "offset " << field.offset;
    // Behind the sender the positions depend on the text lengths, so these fields are searched for
    // instead of being read at a fixed offset.
    EXPECT_NE(record.find("\tnews.example.com alt.test:1\t<id@example>\t00000005\t00000009\t"), std::string::npos);
    // The last 14 characters are the 13 of the References and the newline that ends the record.
    EXPECT_EQ(record.substr(record.size() - 14), "<r1@x> <r2@x>\n");
    EXPECT_EQ(header->FormatRecordPrefix().size(), kRecordFixedLength);
}

TEST(HeaderRecord, RecordsSurviveAWriteAndARead)
{
    ScratchFolder folder;
    ListFixture f(folder, kSetTypeSubscription);
    struct Case {
        std::int64_t articleNumber;
        std::int16_t score;
        const char* xref;
        std::int32_t partBytes;
    };
    // The article numbers need more than 32 bits in two rows; 4294967296 has only zeros in its low
    // half, so a cut to 32 bits would give 0. The scores include both ends of the 16-bit range,
    // and two byte counts have the top bit set, which must come back as the same negative number.
    const Case cases[] = {
        {0x1FFFFFFFFLL, -1, nullptr, 0x7FFFFFFF},
        {4294967296LL, -32768, "host group:5", std::int32_t(0xA0000000u)},
        {12, 32767, "host a:1 b:2 c:3", std::int32_t(0xFFFFFFFFu)},
    };
    for (const Case& c : cases) {
        CArticleHeader* header = f.NewHeader("Data [1/2] - file.rar", "<x@y>", 500, c.articleNumber);
        header->SetXref(c.xref);
        header->SetScore(c.score);
        header->CreateParts(2);
        header->ClonePart(1, 0x1234, c.partBytes, "<p1@y>");
        // A part stored without a Message-ID must come back with a null pointer, not with an empty
        // text.
        header->ClonePart(2, 1, 77, nullptr);
        std::string record = WrittenRecord(header, "<ref@y>");

        CArticleHeader* read = nullptr;
        int kept = 0;
        ASSERT_EQ(ReadLine(*f.list, record, read, kept), kNoErr);
        EXPECT_EQ(kept, 1);
        EXPECT_EQ(read->GetArticleNumber(), c.articleNumber);
        EXPECT_EQ(read->GetScore(), c.score);
        // A header without an Xref writes a single blank between the two TABs. Reading must take
        // that blank as "no Xref", so GetXref answers false instead of returning a text of one
        // blank.
        if (c.xref) {
            EXPECT_EQ(read->XrefText(), c.xref);
        } else {
            std::string xref;
            EXPECT_FALSE(read->GetXref(xref));
            EXPECT_NE(record.find("\t \t<x@y>\t"), std::string::npos);
        }
        std::int32_t bytes = 0, status = 0;
        read->GetPartIDs(1, bytes, status);
        EXPECT_EQ(bytes, c.partBytes);
        EXPECT_EQ(status, 0x1234);
        EXPECT_STREQ(read->GetPartMessageIDs(1), "<p1@y>");
        EXPECT_EQ(read->GetPartMessageIDs(2), nullptr);
        read->GetPartIDs(2, bytes, status);
        EXPECT_EQ(status, 1);
        EXPECT_EQ(read->GetReferences(), "<ref@y>");
        EXPECT_EQ(read->GetRecordOffset(), 100);
    }
}

// A record lists every announced part, stored or not: the empty entries
// before and after the stored ones are written however many they are.
TEST(HeaderRecord, EveryPartEntryIsWrittenAsFormatted)
{
    ScratchFolder folder;
    ListFixture f(folder, kSetTypeSubscription);
    struct Case {
        std::int16_t partCount;
        std::vector<std::int16_t> stored;
    };
    // The rows place the stored parts at the start, in the middle, at the end or nowhere, with
    // empty runs of different lengths around them. The last row announces 33 parts and stores
    // none.
    const Case cases[] = {
        {1, {1}},
        {80, {40, 41}},
        {70, {70}},
        {200, {1, 2, 3}},
        {33, {}},
    };
    for (const Case& c : cases) {
        CArticleHeader* header = f.NewHeader("Data [1/2] - file.rar", "<x@y>");
        header->CreateParts(c.partCount);
        std::string expected;
        // The list runs from entry 0 to partCount inclusive, so a header of one part writes two
        // entries. An entry is bytes, TAB, status, TAB, Message-ID and a blank; a missing
        // Message-ID is written as one more TAB.
        for (int i = 0; i <= c.partCount; ++i) {
            char entry[64];
            if (std::find(c.stored.begin(), c.stored.end(), i) == c.stored.end()) {
                expected += "00000000\t00000000\t\t ";
                continue;
            }
            const std::string id = "<p" + std::to_string(i) + "@y>";
            // Bytes and status differ from part to part, so an entry written in the wrong place
            // shows. Part 40 gives F0000028 and 0ABCDEF0. Part 41 is stored without a Message-ID
            // and has to keep its numbers beside the TAB that stands for the missing text.
            const std::int32_t status = i % 2 ? 1 : 0x0ABCDEF0;
            const auto bytes = std::int32_t(0xF0000000u + std::uint32_t(i));
            header->ClonePart(std::int16_t(i), status, bytes, i == 41 ? nullptr : id.c_str());
            std::snprintf(entry, sizeof entry, "%08X\t%08X\t%s ", unsigned(bytes), unsigned(status),
                          i == 41 ? "\t" : id.c_str());
            expected += entry;
        }
        SCOPED_TRACE(c.partCount);
        const std::string record = WrittenRecord(header, "<ref@y>");
        // These headers have no colours, so the part list starts directly behind the Message-ID.
        // The 7 skips the search text itself: two TABs and the five characters of <x@y>.
        const std::size_t parts = record.find("\t<x@y>\t");
        ASSERT_NE(parts, std::string::npos);
        EXPECT_EQ(record.substr(parts + 7), expected + "<ref@y>\n");
        CArticleHeader* read = nullptr;
        int kept = 0;
        ASSERT_EQ(ReadLine(*f.list, record, read, kept), kNoErr);
        // Writing the header that was just read must give the same list again, which shows that
        // the empty entries were read as empty and not skipped.
        const std::string again = WrittenRecord(read, "<ref@y>");
        EXPECT_EQ(again.substr(again.find("\t<x@y>\t") + 7), expected + "<ref@y>\n");
    }
}

// Many Xrefs end with the header's own article number; however the header
// keeps them, the text, its crosspost count and its record stay the same,
// also after the article number changes.
TEST(HeaderRecord, XrefsEndingWithTheArticleNumberStayWhole)
{
    ScratchFolder folder;
    ListFixture f(folder, kSetTypeSubscription);
    struct Case {
        std::int64_t articleNumber;
        const char* xref;
        const char* kept;
        std::uint8_t crossposts;
    };
    // Several rows only look like the header's own number: 17 against 7, a leading zero in 07, or
    // a number too long for 64 bits that ends in 7. These must come back digit for digit. In each
    // row the crosspost count equals the number of colons in the text, so the one in "Xref:"
    // counts and "host7" gives 0.
    const Case cases[] = {
        {400000001, "Xref: news.example.com alt.binaries.example:400000001",
         "Xref: news.example.com alt.binaries.example:400000001", 2},
        {7, "host a:3 b:7", "host a:3 b:7", 2},
        {7, "host a:7 b:3", "host a:7 b:3", 2},
        {7, "host g:17", "host g:17", 1},
        {17, "host g:7", "host g:7", 1},
        {7, "host g:07", "host g:07", 1},
        {7, "host g:100000000000000000007", "host g:100000000000000000007", 1},
        {7, "host\tg:7", "host g:7", 1},
        {7, ":7", ":7", 1},
        {7, "host7", "host7", 0},
        {5, "host a:1 b:2 c:3 d:4 e:6 f:7 g:8 h:9 i:10 j:5", "host a:1 b:2 c:3 d:4 e:6 f:7 g:8 h:9 i:10 j:5", 10},
        {0, "host g:0", "host g:0", 1},
        {0x1FFFFFFFFLL, "host g:8589934591", "host g:8589934591", 1},
        // Article numbers around the groups of eight digits the record
        // writer converts at once.
        {10, "host g:10", "host g:10", 1},
        {12345678, "host g:12345678", "host g:12345678", 1},
        {99999999, "host g:99999999", "host g:99999999", 1},
        {100000000, "host g:100000000", "host g:100000000", 1},
        {1000000000000001LL, "host g:1000000000000001", "host g:1000000000000001", 1},
        {9999999999999999LL, "host g:9999999999999999", "host g:9999999999999999", 1},
        {10000000000000000LL, "host g:10000000000000000", "host g:10000000000000000", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.xref);
        // The Xref can arrive through the constructor or through SetXref; both ways must give the
        // same text, count and record.
        CArticleHeader* made = new (f.list.get()) CArticleHeader(f.list.get(), "Poster <p@x>", "Subject", "<x@y>", 3,
                                                                 f.set.id, c.articleNumber, 10, 1234, 1000, c.xref);
        CArticleHeader* set = f.NewHeader("Subject", "<x@y>", 1000, c.articleNumber);
        set->SetXref(c.xref);
        for (CArticleHeader* header : {made, set}) {
            // The string is filled beforehand to show that GetXref replaces its content and does
            // not append to it.
            std::string xref = "left from before";
            EXPECT_TRUE(header->GetXref(xref));
            EXPECT_EQ(xref, c.kept);
            EXPECT_EQ(header->GetCrosspostCount(), c.crossposts);
            const std::string record = WrittenRecord(header, "");
            EXPECT_NE(record.find(std::string("\t") + c.kept + "\t<x@y>\t"), std::string::npos) << record;
            CArticleHeader* read = nullptr;
            int kept = 0;
            ASSERT_EQ(ReadLine(*f.list, record, read, kept), kNoErr);
            EXPECT_EQ(read->XrefText(), c.kept);
            EXPECT_EQ(WrittenRecord(read, ""), record);
            // Setting the same text again changes nothing.
            header->ClearDirty();
            // The kept form is set here, not the original: "host\tg:7" is held as "host g:7", and
            // setting that again must not mark the header for another write.
            header->SetXref(c.kept);
            EXPECT_FALSE(header->IsDirty());
            // Were the end of the text taken from the current article number, "host a:3 b:7" would
            // now read b:8. Changing the number has to leave the Xref as it was.
            header->SetArticleNumber(c.articleNumber + 1);
            EXPECT_EQ(header->XrefText(), c.kept);
            EXPECT_EQ(header->GetCrosspostCount(), c.crossposts);
        }
    }
    // A text read stays as it was however many are read after it (each
    // is the caller's own).
    std::vector<CArticleHeader*> headers;
    for (int i = 0; i < 6; ++i) {
        headers.push_back(f.NewHeader("Many", "<m@y>", 1000, 20 + i));
        headers.back()->SetXref(("host g:" + std::to_string(20 + i)).c_str());
    }
    const std::string first = headers[0]->XrefText();
    std::string later;
    for (CArticleHeader* header : headers)
        header->GetXref(later);
    EXPECT_EQ(first, "host g:20");
    EXPECT_EQ(later, "host g:25");
}

TEST(HeaderRecord, OlderVersionsReadTheirFields)
{
    ScratchFolder folder;
    ListFixture f(folder, kSetTypeSubscription, 42);
    // A current record has eight single-character fields here; this one lacks the last, the
    // file-tree status.
    std::string v8 = MakeRecord(5, "2\t1\tA\t0\t0\t0\t0\t");   // seven state characters
    // Version 8 gives the eight-digit field no meaning and has no file-tree status.
    v8.replace(26, 8, "00000099");
    test::WriteText(f.Path(), FileHeaderLines(8, 1, 5, 0) + v8);
    // Version 1: ID, number, lines, date, stored article, group, part count,
    // References length, content, state, label; parts hold statuses only.
    const std::string v1 = "00000006\t00000010\t0000000A\t00001388\t00000000\t00000004\t0002\t0000\t2\t0\tA\t"
                           "From\tSubject\t \t<v1@x>\t00000001 00000002 00000000 \n";
    {
        // Opening the list reads the file. The block closes the list again before its file is
        // replaced by a version 1 text further down.
        SHeadersListOpen open(f.list.get());
        ASSERT_EQ(f.list->GetCount(), 1);
        CArticleHeader* header = f.list->GetArticle(1);
        EXPECT_EQ(header->GetFileTreeEntryID(), 0);
        EXPECT_EQ(header->GetFileTreeStatus(), 0);
        EXPECT_EQ(header->GetState(), kStateMarked);
        EXPECT_EQ(f.list->GetFileVersion(), 9);
    }
    std::string text = test::ReadText(f.Path());
    EXPECT_EQ(text.substr(0, 2), "9\n");
    // Eight characters with their TABs make 16 positions. The last "0\t" is the file-tree status
    // that the version 8 line did not have.
    EXPECT_EQ(RecordLine(text, 5).substr(113, 16), "2\t1\tA\t0\t0\t0\t0\t0\t");

    test::WriteText(f.Path(), FileHeaderLines(1, 1, 6, 0) + v1);
    SHeadersListOpen open(f.list.get());
    ASSERT_EQ(f.list->GetCount(), 1);
    CArticleHeader* header = f.list->GetArticle(1);
    EXPECT_EQ(header->GetType(), kHeaderTypeNews);
    // The version 1 line holds neither a set nor a type: the header takes 42 from the list's set
    // and comes out as a news header. Its number field 00000010 serves both as article number and
    // as file-tree entry ID.
    EXPECT_EQ(header->GetSetID(), 42);
    EXPECT_EQ(header->GetArticleNumber(), 0x10);
    EXPECT_EQ(header->GetFileTreeEntryID(), 0x10);
    // Three statuses for two parts, since entry 0 is listed too. The line gives no byte counts,
    // yet each entry reports 4 bytes.
    for (std::int16_t i = 0; i <= 2; ++i) {
        std::int32_t bytes = 0, status = 0;
        header->GetPartIDs(i, bytes, status);
        EXPECT_EQ(bytes, 4) << i;
        EXPECT_EQ(status, i == 2 ? 0 : i + 1) << i;
    }
    // The list is still open here, so the file has already been rewritten as version 9 without
    // waiting for the close.
    EXPECT_EQ(test::ReadText(f.Path()).substr(0, 2), "9\n");
}

TEST(HeaderRecord, MalformedRecordsAreCorrupt)
{
    ScratchFolder folder;
    ListFixture f(folder, kSetTypeSubscription);
    std::string good = MakeRecord(1);
    std::string missingTab = good;
    // Only the TAB in front of the Message-ID goes, so that the Xref and the Message-ID run into
    // one field.
    missingTab.erase(missingTab.find("\t<a@b>"), 1);
    std::string nonHex = good;
    nonHex[3] = 'G';
    struct Case {
        const char* name;
        std::string line;
        OSErr expected;
    };
    // The single characters lie just past a digit range: ':' is '0' + 10, '@' is '0' + 16 and 'U'
    // is 'A' + 20, while 'T' for label 19 still reads. The short part list announces two parts,
    // which needs three entries, but holds one.
    const Case cases[] = {
        {"good", good, kNoErr},
        {"type 7", MakeRecord(1, "2\t0\tA\t7\t0\t0\t0\t0\t"), kCorruptErr},
        {"state 10", MakeRecord(1, "2\t:\tA\t0\t0\t0\t0\t0\t"), kCorruptErr},
        {"content 16", MakeRecord(1, "@\t0\tA\t0\t0\t0\t0\t0\t"), kCorruptErr},
        {"label 20", MakeRecord(1, "2\t0\tU\t0\t0\t0\t0\t0\t"), kCorruptErr},
        {"label 19", MakeRecord(1, "2\t0\tT\t0\t0\t0\t0\t0\t"), kNoErr},
        {"Message-ID of blanks", MakeRecord(1, "2\t0\tA\t0\t0\t0\t0\t0\t", "   "), kCorruptErr},
        {"missing tab", missingTab, kCorruptErr},
        {"non-hex digit", nonHex, kCorruptErr},
        {"short part list without body", MakeRecord(1, "2\t0\tA\t0\t0\t0\t0\t0\t", "<a@b>", "S", 2,
                                                    "00000001\t00000000\t<p@b> "),
         kCorruptErr},
    };
    for (const Case& c : cases) {
        CArticleHeader* header = nullptr;
        int kept = 0;
        EXPECT_EQ(ReadLine(*f.list, c.line, header, kept), c.expected) << c.name;
    }
    // With a body present the header stays, unlinked from the trees.
    CArticleHeader* header = nullptr;
    int kept = 0;
    ASSERT_EQ(ReadLine(*f.list,
                       MakeRecord(1, "3\t0\tA\t0\t0\t0\t0\t0\t", "<a@b>", "S", 2, "00000001\t00000000\t<p@b> ",
                                  "<r@b>"),
                       header, kept),
              kNoErr);
    // The same short part list was corrupt with content 2; with content 3 the header is kept and
    // gets its offset like any other. Its References <r@b> are given up.
    EXPECT_EQ(kept, 1);
    EXPECT_EQ(header->GetRecordOffset(), 100);
    EXPECT_EQ(header->GetReferencesText(), nullptr);
}

TEST(HeaderRecord, DeletedRecordsAreDropped)
{
    ScratchFolder folder;
    ListFixture f(folder, kSetTypeSubscription);
    CArticleHeader* header = nullptr;
    // Starting at -1 shows that the 0 really came from the read. State 5 is no error: the line is
    // well formed, and the header is just not kept.
    int kept = -1;
    ASSERT_EQ(ReadLine(*f.list, MakeRecord(1, "2\t5\tA\t0\t0\t0\t0\t0\t"), header, kept), kNoErr);
    EXPECT_EQ(kept, 0);
}

TEST(HeaderRecord, ReadNewsHeadersTellTheirSubscription)
{
    ScratchFolder folder;
    ListFixture f(folder, kSetTypeSubscription, 7);
    TestServices services;
    // No call here is handed the services object, so it must exist, with set 7 entered, before the
    // first record is read.
    services.sets[7] = &f.set;
    CArticleHeader* header = nullptr;
    int kept = 0;
    ASSERT_EQ(ReadLine(*f.list, MakeRecord(1, "2\t2\tA\t0\t0\t0\t0\t0\t"), header, kept), kNoErr);
    ASSERT_EQ(ReadLine(*f.list, MakeRecord(2, "2\t0\tA\t0\t0\t0\t0\t0\t"), header, kept), kNoErr);
    // Both records are read without error, but only the one in state 2 is reported to the set; the
    // one in state 0 leaves no entry.
    ASSERT_EQ(f.set.readNumbers.size(), 1u);
    EXPECT_EQ(f.set.readNumbers[0], std::make_pair(std::int64_t(0x11), std::int32_t(3)));
}

TEST(HeaderRecord, APartLeftDownloadingCountsOnlyWithItsCompletePartFile)
{
    ScratchFolder folder;
    ListFixture f(folder, kSetTypeSubscription, 7);
    TestServices services;
    services.partialFolder = folder / "parts";
    std::filesystem::create_directories(services.partialFolder);
    // Entry 0 is empty; parts 1 and 2 both have status 3, the state that reading must settle one
    // way or the other.
    const std::string parts = "00000001\t00000000\t\t 00000010\t00000003\t<p1@b> 00000010\t00000003\t<p2@b> ";
    // The part file of part 1 exists under its final name; part 2 has none.
    CArticleHeader* probe = nullptr;
    int kept = 0;
    // This first header only serves to learn the name of the part file, which is built from the
    // subject, set 7, record ID 9 and part 1 of 2. The file has to exist before the reads that are
    // checked below.
    ASSERT_EQ(ReadLine(*f.list, MakeRecord(9, "0\t0\tA\t0\t0\t0\t0\t0\t", "<a@b>", "file.rar", 2, parts), probe,
                       kept),
              kNoErr);
    EXPECT_EQ(probe->GetPartFilename(1), "file.rar 7_9 [1:2]");
    test::WriteText(services.partialFolder / probe->GetPartFilename(1), "data");

    struct Case {
        const char* content;
        std::int32_t part1;
        std::int32_t part2;
    };
    // With content 0 the part file decides: part 1 has one and counts as retrieved, part 2 has
    // none and does not. With content 4 both count as retrieved, although part 2 still has no
    // file.
    const Case cases[] = {{"0", kPartRetrieved, kPartNotRetrieved}, {"4", kPartRetrieved, kPartRetrieved}};
    for (const Case& c : cases) {
        CArticleHeader* header = nullptr;
        const std::string state = std::string(c.content) + "\t0\tA\t0\t0\t0\t0\t0\t";
        ASSERT_EQ(ReadLine(*f.list, MakeRecord(9, state, "<a@b>", "file.rar", 2, parts), header, kept), kNoErr);
        std::int32_t bytes = 0, status = 0;
        header->GetPartIDs(1, bytes, status);
        EXPECT_EQ(status, c.part1) << c.content;
        header->GetPartIDs(2, bytes, status);
        EXPECT_EQ(status, c.part2) << c.content;
        // The settled statuses differ from the line on disk, so the header must be marked as
        // changed and the list as needing compaction.
        EXPECT_TRUE(header->IsDirty());
        EXPECT_TRUE(f.list->IsCompactionNeeded());
    }
}

TEST(HeaderRecord, TextsNeverBreakTheRecord)
{
    ScratchFolder folder;
    ListFixture f(folder, kSetTypeSubscription);
    // TAB separates fields and a newline ends the record, so neither may stay inside a text. Each
    // control character becomes one blank: "\r\n" gives two, and \x01 with the blank behind it
    // gives two as well.
    CArticleHeader* header = f.NewHeader("Sub\tject\r\nwith\x01 breaks", "<ok@x>");
    header->SetFrom("Name\twith\ttabs\n<a@b>");
    header->SetXref("host\tgroup:1\r");
    EXPECT_STREQ(header->GetSubject(), "Sub ject  with  breaks");
    EXPECT_STREQ(header->GetFrom(), "Name with tabs <a@b>");
    EXPECT_EQ(header->XrefText(), "host group:1 ");

    struct IDCase {
        const char* text;
        const char* stored;
    };
    // Blanks and line ends around a Message-ID are trimmed, but a blank or TAB inside it, or
    // missing angle brackets, make it invalid. An invalid text also removes the ID set by the row
    // before, so the header is left with none.
    const IDCase ids[] = {
        {"  <spaced@x>\r\n", "<spaced@x>"}, {"<with blank@x>", nullptr}, {"no-brackets@x", nullptr},
        {"<tab\t@x>", nullptr},             {"<ok@x>", "<ok@x>"},
    };
    for (const IDCase& c : ids) {
        header->SetMessageID(c.text);
        if (c.stored)
            EXPECT_STREQ(header->GetMessageID(), c.stored) << c.text;
        else
            EXPECT_EQ(header->GetMessageID(), nullptr) << c.text;
    }
    // The limit is 250 characters including the brackets: 249 letters make 251 and are refused,
    // 248 make 250 and are accepted.
    std::string tooLong = "<" + std::string(249, 'a') + ">";
    EXPECT_FALSE(header->SetMessageID(tooLong.c_str()));
    EXPECT_TRUE(header->SetMessageID(("<" + std::string(248, 'a') + ">").c_str()));

    // References beyond the 16-bit length lose their oldest Message-IDs.
    std::string references;
    // Four hex digits can express a length of at most 65535, so 70000 bytes cannot be written
    // whole.
    for (int i = 0; references.size() < 70000; ++i)
        references += "<ancestor" + std::to_string(i) + "@example.com> ";
    references += "<parent@example.com>";
    std::string record = WrittenRecord(header, references.c_str());
    // The length field at offset 108 tells how many characters before the final newline belong to
    // the References.
    std::uint64_t length = std::stoull(record.substr(108, 4), nullptr, 16);
    std::string written = record.substr(record.size() - 1 - length, length);
    EXPECT_LE(written.size(), kMaxReferencesLength);
    // The cut must fall between two Message-IDs, so the text still starts with '<'. The end, with
    // the direct parent, has to survive.
    EXPECT_EQ(written.front(), '<');
    EXPECT_EQ(written.substr(written.size() - 20), "<parent@example.com>");
    EXPECT_EQ(std::count(record.begin(), record.end(), '\n'), 1);
}

TEST(HeaderRecord, EveryHexDigitAndReferencesTextIsWrittenAsFormatted)
{
    ScratchFolder folder;
    ListFixture f(folder, kSetTypeSubscription);
    struct NumberCase {
        std::uint32_t id;
        std::int64_t articleNumber;
        std::uint32_t date;
        std::int16_t score;
    };
    // The first two rows together put low and high digits in changing places; the others are all
    // zeros and the largest values. Score -0x1235 is written as its 16-bit pattern EDCB.
    const NumberCase numbers[] = {
        {0x01234567, 0x0123456789ABCDEFLL, 0x89ABCDEF, 0x7ABC},
        {0xFEDCBA98, 0x7EDCBA9876543210LL, 0x76543210, -0x1235},
        {0, 0, 0, 0},
        {0xFFFFFFFF, 0x7FFFFFFFFFFFFFFFLL, 0xFFFFFFFF, -1},
    };
    for (const NumberCase& c : numbers) {
        CArticleHeader* header = f.NewHeader("Hex", "<hex@x>", c.date, c.articleNumber);
        header->SetID(std::int32_t(c.id));
        header->SetScore(c.score);
        char expected[64];
        std::snprintf(expected, sizeof expected, "%08X\t%016llX\t", unsigned(c.id),
                      static_cast<unsigned long long>(c.articleNumber));
        const std::string record = WrittenRecord(header, "");
        EXPECT_EQ(record.substr(0, 26), expected) << std::hex << c.id;
        std::snprintf(expected, sizeof expected, "%08X\t", unsigned(c.date));
        EXPECT_EQ(record.substr(53, 9), expected) << std::hex << c.date;
        // Without the step through uint16_t a score of -1 would be formatted as FFFFFFFF instead
        // of FFFF.
        std::snprintf(expected, sizeof expected, "%04X\t", unsigned(std::uint16_t(c.score)));
        EXPECT_EQ(record.substr(98, 5), expected) << c.score;
    }

    // The References go out behind the last TAB with their length in the
    // fixed fields; control bytes become blanks.
    struct ReferencesCase {
        const char* text;
        const char* written;
    };
    // Besides the low control bytes, 0x7F becomes a blank, while bytes from 0x80 up pass
    // unchanged. The control bytes stand at different places, index 2 in one row and 15 in
    // another, because the position must not matter.
    const ReferencesCase references[] = {
        {"", ""},
        {"<a@x>", "<a@x>"},
        {"<a@x> <b@x>", "<a@x> <b@x>"},
        {"<a@x>\t<b@x>\x7F", "<a@x> <b@x> "},
        {"<a\x7F@x> <b@x>", "<a @x> <b@x>"},
        {"<abcdefghijk@x>\x1F<b@x>", "<abcdefghijk@x> <b@x>"},
        {"<abcdefghijklmno@x> <b@x>", "<abcdefghijklmno@x> <b@x>"},
        {"<\x80\xFF\xA0@x> <b@x>", "<\x80\xFF\xA0@x> <b@x>"},
    };
    for (const ReferencesCase& c : references) {
        CArticleHeader* header = f.NewHeader("Refs", "<refs@x>");
        const std::string record = WrittenRecord(header, c.text);
        const std::string written = c.written;
        // Guards the subtraction below: with a record that is too short the unsigned start
        // position would wrap around.
        ASSERT_GE(record.size(), written.size() + 1);
        EXPECT_EQ(record.substr(record.size() - written.size() - 1), written + "\n") << c.text;
        // The tail alone would not show extra characters in front of the References, so the length
        // field is checked too. Replacing a byte by a blank keeps the length, and the header must
        // report the same number after the write.
        EXPECT_EQ(std::stoull(record.substr(108, 4), nullptr, 16), written.size()) << c.text;
        EXPECT_EQ(header->GetRefsLength(), std::int32_t(written.size())) << c.text;
    }
}
