/*
 * Checks what an article header stores, answers and reports, from the texts it is given to the
 * list that holds it. Apart from the Message-ID test, which calls a free function, each test makes
 * a scratch folder and then a list fixture on it, so the list goes away before its folder. Headers
 * come from the list's own storage, through the fixture or through new with the list as argument,
 * and are then changed and read back through their accessors. Two of the tests also need steps in
 * order: a commit before a change on disk is judged, and a run of the main-thread queue before a
 * worker's update is seen.
 */
#include "headers/CArticleHeader.h"
#include "headers/CArticleHeaderList.h"
#include "headers/HeaderTypes.h"
#include "foundation/UThreadUIUpdate.h"
#include "platform/MainThreadQueue.h"
#include "platform/NotificationCenter.h"

#include "headers/HeaderTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

using namespace varn;
using namespace varn::test;

// A Message-ID is stored when it is in angle brackets, at most
// kMaxMessageIDLength bytes long, and every byte lies from 0x21 to 0x7E:
// every byte value at every place of IDs of many lengths (the check reads
// eight bytes at a time), against that rule byte by byte.
TEST(ArticleHeader, StorableMessageIDsHoldOnlyVisibleBytes)
{
    // The length is tested first, because front() and back() on an empty string are undefined. An
    // ID of just "<>" passes: two bytes, both visible.
    auto rule = [](std::string_view id) {
        if (id.size() < 2 || id.size() > kMaxMessageIDLength || id.front() != '<' || id.back() != '>')
            return false;
        for (unsigned char c : id)
            if (c < 0x21 || c > 0x7E)
                return false;
        return true;
    };
    // The short lengths lie on and around multiples of eight, so IDs that fill whole words and IDs
    // that leave a tail are both met. The last three straddle the limit; at one byte over it, the
    // rule refuses every variant.
    for (std::size_t length : {std::size_t(2), std::size_t(3), std::size_t(8), std::size_t(9), std::size_t(16),
                               std::size_t(17), std::size_t(23), kMaxMessageIDLength - 1, kMaxMessageIDLength,
                               kMaxMessageIDLength + 1}) {
        std::string id(length, 'x');
        id.front() = '<';
        id.back() = '>';
        EXPECT_EQ(IsStorableMessageID(id), rule(id)) << length;
        // Long IDs are sampled every seventh place to keep the run short. Since 7 and 8 share no
        // factor, the places still shift within an eight-byte word: 0, 7, then 14 (offset 6), 21
        // (offset 5) and so on.
        for (std::size_t at = 0; at < length; at += (length > 40 ? 7 : 1))
            for (int byte = 0; byte < 256; ++byte) {
                std::string changed = id;
                // The brackets are overwritten too: at place 0 only '<' leaves the ID storable.
                // Byte 0 is tested like the others, since a std::string carries its length.
                changed[at] = char(byte);
                ASSERT_EQ(IsStorableMessageID(changed), rule(changed)) << "length " << length << ", byte " << byte
                                                                       << " at " << at;
            }
    }
}

// The crosspost count is the number of colons of the Xref, at most 255:
// colons at every place of texts of many lengths (the count reads sixteen
// bytes at a time), for a header made with its Xref and one given it later.
TEST(ArticleHeader, CrosspostCountIsTheColonsOfTheXref)
{
    ScratchFolder folder;
    ListFixture f(folder, kSetTypeSubscription);
    auto check = [&](const std::string& xref) {
        // The cap comes before the narrowing to eight bits. 4100 colons would otherwise wrap to 4
        // and 256 to 0, where 255 is expected.
        const auto colons = std::uint8_t(std::min<std::ptrdiff_t>(std::count(xref.begin(), xref.end(), ':'), 255));
        CArticleHeader* made = new (f.list.get())
            CArticleHeader(f.list.get(), "Poster <p@x>", "Subject", "<x@y>", 3, f.set.id, 0, 10, 1234, 1000, xref.c_str());
        EXPECT_EQ(made->GetCrosspostCount(), colons) << xref.size();
        // This header starts from the fixture's defaults and gets the text through SetXref, so the
        // constructor and the setter are held to the same count.
        CArticleHeader* set = f.NewHeader("Subject", "<x@y>", 1000, 0);
        set->SetXref(xref.c_str());
        EXPECT_EQ(set->GetCrosspostCount(), colons) << xref.size();
    };
    for (std::size_t length : {std::size_t(1), std::size_t(15), std::size_t(16), std::size_t(17), std::size_t(31),
                               std::size_t(32), std::size_t(33), std::size_t(47), std::size_t(70)})
        for (std::size_t at = 0; at < length; ++at) {
            std::string xref(length, 'g');
            xref[at] = ':';
            // The second colon mirrors the first, so both ends of the text are covered at once.
            // When both land on the same byte, as for length 17 at place 8, the expected count is
            // 1 instead of 2; check counts the text itself, so that needs no special case.
            xref[length - 1 - at] = ':';
            check(xref);
        }
    // Every byte a colon: more than 255 of them, and more than 254 blocks.
    for (std::size_t length : {std::size_t(254), std::size_t(256), std::size_t(4100)})
        check(std::string(length, ':'));
    // The first 100 bytes end in " g16", before its colon, so they hold the 16 colons of g0 to
    // g15. The whole text holds 300 and is expected to answer 255.
    std::string groups = "host";
    for (int i = 0; i < 300; ++i)
        groups += " g" + std::to_string(i) + ":" + std::to_string(i);
    check(groups.substr(0, 100));
    check(groups);
}

TEST(ArticleHeader, ColorizeSetsAndClearsColourKinds)
{
    ScratchFolder folder;
    ListFixture f(folder, kSetTypeSubscription);
    CArticleHeader* header = f.NewHeader("Subject", "<a@b>");
    struct Step {
        std::uint8_t kind;
        std::int32_t id;
        bool exclusive;
        std::uint8_t mask;
    };
    // The steps build on one another, so their order matters. The first four add 0x08, 0x20, 0x04
    // and 0x10, giving 0x3C. Exclusive row text takes away 0x28 and adds 0x02, giving 0x16;
    // exclusive row background takes away 0x14 and adds 0x01, giving 0x03. Clearing row text
    // leaves 0x01.
    const Step steps[] = {
        {kColorSubjectText, 4, false, 0x08},
        {kColorAuthorText, 5, false, 0x28},
        {kColorSubjectBackground, 6, false, 0x2C},
        {kColorAuthorBackground, 7, false, 0x3C},
        // Row text, exclusive: subject and author text go, backgrounds stay.
        {kColorRowText, 8, true, 0x16},
        // Row background, exclusive: subject and author backgrounds go.
        {kColorRowBackground, 9, true, 0x03},
        // ID 15 clears the kind.
        {kColorRowText, kColorIDClear, false, 0x01},
    };
    for (const Step& step : steps) {
        header->Colorize(step.kind, step.id, step.exclusive);
        EXPECT_EQ(header->GetColorMask(), step.mask) << int(step.kind) << " " << step.id;
    }
    // Row background is the one kind left, still with the ID 9 it was given; a cleared kind
    // answers 0.
    EXPECT_EQ(header->GetColorIDForMask(kColorRowBackground), 9);
    EXPECT_EQ(header->GetColorIDForMask(kColorRowText), 0);
    EXPECT_EQ(header->NumColorFields(), 1);
    header->Colorize(kColorAuthorText, 3, false);
    // With author text added the mask is 0x21, so bits 0 and 5 are set. Index 1 means the second
    // set bit and answers 5; index 2 is past the last one and answers -1.
    EXPECT_EQ(header->GetColorIDArrayIndexForIndex(1), 5);
    EXPECT_EQ(header->GetColorIDArrayIndexForIndex(2), -1);
}

TEST(ArticleHeader, ChangedTextsOfARecordOnDiskMakeTheNextCommitCompact)
{
    ScratchFolder folder;
    ListFixture f(folder, kSetTypeSubscription);
    SHeadersListOpen open(f.list.get());
    f.AddHeaders(3);
    ASSERT_FALSE(f.list->IsCompactionNeeded());
    // This header is made from the list but not added to it, so it has no record on disk that a
    // longer or shorter text could outgrow.
    CArticleHeader* newHeader = f.NewHeader("Not on disk", "<new@x>");
    newHeader->SetFrom("Someone else");
    EXPECT_FALSE(f.list->IsCompactionNeeded());

    using Change = void (*)(CArticleHeader*);
    const Change changes[] = {
        [](CArticleHeader* h) { h->SetFrom("Other <o@x>"); },
        [](CArticleHeader* h) { h->SetMessageID("<changed@x>"); },
        [](CArticleHeader* h) { h->SetXref("host group:9"); },
        [](CArticleHeader* h) { h->SetFilename("file.bin"); },
        [](CArticleHeader* h) { h->SetSubject("New subject", false); },
        [](CArticleHeader* h) { h->Colorize(kColorRowText, 3, false); },
    };
    for (Change change : changes) {
        // Committing first clears the need left by the round before. Without it, the first change
        // would make all later ones appear to ask for compaction.
        f.list->CommitChanges(true, true, false);
        ASSERT_FALSE(f.list->IsCompactionNeeded());
        change(f.list->GetArticle(2));
        EXPECT_TRUE(f.list->IsCompactionNeeded());
        EXPECT_TRUE(f.list->GetArticle(2)->IsDirty());
    }
    // A read-state change is written in place.
    f.list->CommitChanges(true, true, false);
    f.list->GetArticle(1)->SetState(kStateRead);
    EXPECT_FALSE(f.list->IsCompactionNeeded());
}

TEST(ArticleHeader, SubjectsLoseTheirPartIndicator)
{
    ScratchFolder folder;
    ListFixture f(folder, kSetTypeSubscription);
    struct Case {
        const char* subject;
        std::int32_t lines;
        const char* stored;
        const char* stripped;  // null: no stripped subject
    };
    // An accepted indicator is cut with what follows it, but the blank before it stays. "(1/1)"
    // remains in the stored subject and is missing from the stripped one alone. The 10 in "meeting
    // at 10" is no indicator.
    const Case cases[] = {
        {"Holiday pictures - beach.jpg (03/12)", 3000, "Holiday pictures - beach.jpg ", "Holiday pictures - beach.jpg "},
        {"Just talking about things", 10, "Just talking about things", nullptr},
        {"Re: meeting at 10", 10, "Re: meeting at 10", nullptr},
        {"Single file.zip (1/1)", 100, "Single file.zip (1/1)", "Single file.zip "},
    };
    for (const Case& c : cases) {
        CArticleHeader* header = new (f.list.get()) CArticleHeader(f.list.get(), "a@b", c.subject, "<x@y>", 1, 7, 1,
                                                                   c.lines, 100, 1000, nullptr);
        EXPECT_STREQ(header->GetSubject(), c.stored) << c.subject;
        std::string stripped;
        EXPECT_EQ(header->GetStrippedSubject(stripped), c.stripped != nullptr) << c.subject;
        if (c.stripped)
            EXPECT_EQ(stripped, c.stripped) << c.subject;
        else
            EXPECT_EQ(header->GetStrippedSubjectHash(), 0);
    }
    // The marker at the front shows which end is cut: 300 - 255 = 45 bytes go from the start, and
    // START with them. Keeping the head instead would fail the comparison.
    std::string longSubject(300, 'x');
    longSubject.replace(0, 5, "START");
    CArticleHeader* header = f.NewHeader(longSubject, "<l@x>");
    EXPECT_EQ(std::strlen(header->GetSubject()), 255u);
    EXPECT_EQ(std::string(header->GetSubject()), longSubject.substr(45));
}

TEST(ArticleHeader, PropertiesAnswerTheirTypesOnly)
{
    ScratchFolder folder;
    ListFixture f(folder, kSetTypeSubscription);
    CapturedDebug debug;
    // The article number needs more than 32 bits; cut to 32 it would read back as 1.
    CArticleHeader* header = f.NewHeader("Subject", "<a@b>", 777, 0x100000001LL);
    std::int32_t number = 0;
    std::int64_t article = 0;
    std::int8_t byte = 0;
    const char* text = nullptr;
    char buffer[kCStringValueSize];
    EXPECT_TRUE(header->getValue(kKeyLines, kTypeLong, &number));
    EXPECT_EQ(number, 10);
    EXPECT_TRUE(header->getValue(kKeyArticleNumber, kTypeComp, &article));
    EXPECT_EQ(article, 0x100000001LL);
    EXPECT_TRUE(header->getValue(kKeyContent, kTypeText, &byte));
    EXPECT_EQ(byte, kContentComplete);
    EXPECT_TRUE(header->getValue(kKeyMessageID, kTypeStringPtr, &text));
    // Both sides are char pointers, so this compares addresses: the property hands out the
    // header's own text, not a copy.
    EXPECT_EQ(text, header->GetMessageID());
    EXPECT_TRUE(header->getValue(kKeyFrom, kTypeCString, buffer));
    EXPECT_STREQ(buffer, "Poster <poster@example.com>");
    // No file name was set, so the property falls back to the subject.
    EXPECT_TRUE(header->getValue(kKeyFileName, kTypeCString, buffer));
    EXPECT_STREQ(buffer, "Subject");
    EXPECT_TRUE(header->getValue(kKeyPath, kTypeCString, buffer));
    EXPECT_STREQ(buffer, "");

    EXPECT_FALSE(header->getValue(kKeyLines, kTypeShort, &number));
    EXPECT_FALSE(header->getValue(8821, kTypeLong, &number));
    std::int16_t state = kStateMarked;
    EXPECT_TRUE(header->setValue(kKeyState, kTypeShort, &state));
    EXPECT_EQ(header->GetState(), kStateMarked);
    EXPECT_TRUE(header->IsDirty());
    EXPECT_FALSE(header->setValue(kKeyState, kTypeLong, &number));
    // Lines can be read as a long, as above, but cannot be set through this call even with the
    // right type.
    EXPECT_FALSE(header->setValue(kKeyLines, kTypeLong, &number));
    // One message for each of the four refused calls, in call order. Comparing the whole vector
    // also shows that the accepted calls reported nothing.
    const std::vector<std::string> expected = {
        "CArticleHeader::getValue: Wrong tag", "CArticleHeader::getValue: Unsupported tag",
        "CArticleHeader::setValue: Wrong type", "CArticleHeader::setValue: Unsupported tag"};
    EXPECT_EQ(debug.messages, expected);
}

TEST(ArticleHeader, StateChangesFromWorkersReachTheInterface)
{
    ScratchFolder folder;
    ListFixture f(folder, kSetTypeSubscription, 12);
    CArticleHeader* header = f.NewHeader("Subject", "<a@b>");
    header->SetID(31);
    // Makes the test's own thread the main one, so the queue can be run by hand below.
    platform::MainThreadQueue::SetMainThread();
    std::vector<UIUpdate> updates;
    auto token = platform::NotificationCenter::Default().AddObserver(
        kDoUIUpdateNotification, nullptr, [&](const platform::Notification& note) {
            UIUpdate update;
            if (UThreadUIUpdate::GetUIUpdate(note, update))
                updates.push_back(update);
        });
    // The join ensures that the worker has finished before the queue is run; otherwise RunPending
    // could find it empty and no update would arrive.
    std::thread([&] { header->ts_SetState(kStateRead); }).join();
    platform::MainThreadQueue::Shared().RunPending();
    // The observer holds a reference to the local updates vector, so it is removed before the test
    // returns.
    platform::NotificationCenter::Default().RemoveObserver(token);
    EXPECT_EQ(header->GetState(), kStateRead);
    ASSERT_EQ(updates.size(), 1u);
    EXPECT_EQ(updates[0].codes[0], 62);
    EXPECT_EQ(updates[0].setID, 12);
    EXPECT_EQ(updates[0].headerID, 31);
}

TEST(ArticleHeader, CloneForArchiveCopiesIntoTheTargetList)
{
    ScratchFolder folder;
    ListFixture source(folder, kSetTypeSubscription, 1, "a.lst");
    ListFixture target(folder, kSetTypeArchive, 2, "b.lst");
    CArticleHeader* header = source.NewHeader("Pictures [2/3] - a.jpg", "<c@x>", 900, 55);
    header->SetID(4);
    header->SetStoredArticleID(8);
    header->Colorize(kColorSubjectText, 6, false);
    // The parts are created before part 2 is filled, so that the copy has part data to carry over.
    header->CreateParts(3);
    header->ClonePart(2, kPartRetrieved, 1000, "<p2@x>");
    // Neither a null target nor the header's own set, which is a subscription, yields a copy.
    EXPECT_EQ(header->CloneForArchive(nullptr), nullptr);
    EXPECT_EQ(header->CloneForArchive(&source.set), nullptr);
    CArticleHeader* copy = header->CloneForArchive(&target.set);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetOwningList(), target.list.get());
    // The header ID and stored article ID, 4 and 8 in the source, start again at 0 in the copy,
    // while the article number, texts, colour and part data come along.
    EXPECT_EQ(copy->GetID(), 0);
    EXPECT_EQ(copy->GetStoredArticleID(), 0);
    EXPECT_EQ(copy->GetArticleNumber(), 55);
    EXPECT_STREQ(copy->GetMessageID(), "<c@x>");
    EXPECT_STREQ(copy->GetSubject(), header->GetSubject());
    EXPECT_EQ(copy->GetColorIDForMask(kColorSubjectText), 6);
    std::int32_t bytes = 0, status = 0;
    copy->GetPartIDs(2, bytes, status);
    EXPECT_EQ(bytes, 1000);
    EXPECT_EQ(status, kPartRetrieved);
    EXPECT_STREQ(copy->GetPartMessageIDs(2), "<p2@x>");
}
