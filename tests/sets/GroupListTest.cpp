// Server group lists: reply lines, the list file, matching, removal,
// subscribing from the lists, and the lists' life with their accounts.
#include "sets/CGroupList.h"

#include "foundation/AlertManager.h"
#include "sets/NewsSetDoubles.h"
#include "store/UserDataFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

using namespace varn;
using namespace varn::test;

namespace {

// Takes over the alerts for as long as it lives and puts the earlier presenter back afterwards, so
// no test waits for a user. Alerts are recorded by number in the order they come.
class AlertRecorder : public AlertPresenter {
public:
    AlertRecorder() { fPrevious = AlertManager::sharedAlertManager().SetPresenter(this); }
    ~AlertRecorder() override { AlertManager::sharedAlertManager().SetPresenter(fPrevious); }
    bool DisplayAlertWithCancel(std::int16_t alert, std::int16_t) override
    {
        alerts.push_back(alert);
        // Stands for the user agreeing, so AskToRetrieve answers true.
        return true;
    }
    std::vector<std::int16_t> alerts;

private:
    AlertPresenter* fPrevious = nullptr;
};

// Used in two roles: as the controller handed to ClearNewGroups through Retrieve, and as the app
// controller that hears about deleted accounts. Separate vectors keep the kinds of call apart.
class ObserverDouble : public GroupListObserver {
public:
    void allGroupsWillClearForAccount(CAccountObject* account) override { willClear.push_back(account); }
    void allGroupsClearedForAccount(CAccountObject* account) override { cleared.push_back(account); }
    void newGroupsCleared(CGroupList* list) override { newCleared.push_back(list); }
    std::vector<CAccountObject*> willClear, cleared;
    std::vector<CGroupList*> newCleared;
};

// Plays the group list task's part: the lines one by one, then the end of
// the retrieval in the task's order.
void Retrieve(CGroupList& list, const std::vector<std::string>& lines, bool fullList, ProgramDate date,
              void* controller = nullptr)
{
    list.SetRetrieving(true);
    // A full reply replaces the list, so the old lines are dropped first without being written. A
    // reply with new groups adds to what the list has.
    if (fullList)
        list.DisposeQuietly();
    for (const std::string& line : lines)
        list.CreateEntry(line.c_str(), fullList);
    list.SetRetrieving(false);
    // For a full list this empties the new groups of the same account and tells the controller. A
    // list of new groups keeps its lines through the same call.
    list.ClearNewGroups(controller);
    // Makes the file be written even when the reply had no lines. A reply without groups and with
    // date 600 leaves "GLVERSION: 1" and "600" in the file.
    if (!fullList)
        list.MarkChanged();
    // Writes the file with the given date. The lines are then dropped from memory, so a caller
    // that wants to look at them has to have them read again.
    list.ProcessList(date);
    list.DisposeQuietly();
}

std::vector<std::string> ListLines(const CGroupList& list)
{
    std::vector<std::string> lines;
    // A list that is not loaded may have no array and then gives no lines; nothing is read from
    // the file here. Positions run from 1 up to and including the count. The lines keep their
    // closing CR.
    if (const CGroupArray* array = list.GetArray())
        for (ArrayIndexT i = 1; i <= array->GetCount(); ++i)
            lines.emplace_back(array->Line(i));
    return lines;
}

std::vector<std::string> Names(CGroupList& list)
{
    std::vector<std::string> names;
    // Follows the current order of the list, so the result changes with SortBy.
    for (ArrayIndexT i = 1; i <= list.GetGroupCount(); ++i)
        names.push_back(list.GetGroupName(i));
    return names;
}

// Gives each test three news accounts with names, and so files, of their own. The lists are made
// after the renaming because their file names come from the account names.
class GroupLists : public NewsSetTest {
protected:
    GroupLists()
    {
        // Accounts of one name would share their files.
        for (std::int32_t id : {1, 2, 3})
            Rename(id, "Server" + std::to_string(id));
        CGroupList::InitGroupLists();
    }
    ~GroupLists() override
    {
        // An observer in a test body is already gone at this point, so the pointer to it is
        // cleared before the lists are disposed.
        CGroupList::SetAppController(nullptr);
        CGroupList::DisposeAllLists();
    }
    static std::filesystem::path Folder() { return DataSubfolder(kGroupsFolderName); }
    static void Rename(std::int32_t accountID, const std::string& name)
    {
        // Changes the name alone. The files follow with UpdateFileNameForAccount, or when the
        // lists are made anew.
        Account(accountID)->setValue(kPropName, 'cstr', name.c_str());
    }
    // A full list file for the account holding the groups.
    static void GiveFullList(std::int32_t accountID, const std::vector<std::string>& groups)
    {
        CGroupList* list = CGroupList::GetGroupList(Account(accountID));
        std::vector<std::string> lines;
        // 20 down to 11 are ten articles, so each group is stored with an estimate of 10. The
        // subscribing test relies on that number.
        for (const std::string& group : groups)
            lines.push_back(group + " 20 11 y");
        // The list is left unloaded, with its lines in the file.
        Retrieve(*list, lines, true, 1000);
    }
    // A standalone list over a file of the given text.
    std::unique_ptr<CGroupList> ListOverFile(const std::string& text, std::int16_t kind = CGroupList::kFullList)
    {
        // The counter gives each list a file of its own within one test.
        const std::filesystem::path file = Folder() / ("test" + std::to_string(++fFiles) + "_GL");
        WriteText(file, text);
        // Has no account and is not one of the lists kept for accounts, so the caller owns it.
        auto list = std::make_unique<CGroupList>(kind, nullptr);
        list->Init(file);
        return list;
    }

private:
    int fFiles = 0;
};

// ---------------------------------------------------------------------------
// Reply lines

TEST(GroupListLines, ReplyLinesBecomeGroupLinesAndBadOnesAreRefused)
{
    // Two outcomes store nothing: a line that cannot be read throws this code, while a name that
    // is too long is passed over without an error.
    constexpr OSErr kRefused = GroupListTarget::kUnreadableLineErr;
    struct Case {
        const char* what;
        std::string line;
        std::string stored;  // empty: nothing stored
        OSErr thrown = kNoErr;
    };
    // The longest name that is stored, and below it the first that is not.
    const std::string name255(255, 'n');
    const std::string name256(256, 'n');
    // The estimate is highest - lowest + 1, so 10 and 1 give 10, but equal numbers give 0. Where
    // that sum would overflow it stays at 9223372036854775807. Items are checked before the length
    // of the name, so 5,000 bytes without numbers are refused and not just skipped. The length 16
    // in the NUL case keeps the bytes behind the NUL in the string.
    const std::vector<Case> cases = {
        {"no articles", "alt.test 0 0 y", "alt.test 0 y\r"},
        {"equal numbers", "alt.test 10 10 y", "alt.test 0 y\r"},
        {"ten articles", "alt.test 10 1 y", "alt.test 10 y\r"},
        {"INN's padded numbers", "alt.test 0000000010 0000000001 m", "alt.test 10 m\r"},
        {"tabs and a trailing word", "\talt.test\t5\t1\t= alt.other", "alt.test 5 =\r"},
        {"three items", "alt.test 10 1", "", kRefused},
        {"one item", "alt.test", "", kRefused},
        {"empty", "", "", kRefused},
        {"255-byte name", name255 + " 3 1 y", name255 + " 3 y\r"},
        {"256-byte name", name256 + " 3 1 y", ""},
        {"300-byte name", std::string(300, 'x') + " 3 1 y", ""},
        {"5,000-byte name", std::string(5000, 'x') + " 3 1 y", ""},
        {"5,000-byte name without numbers", std::string(5000, 'x'), "", kRefused},
        {"letters for a number", "alt.test ten 1 y", "", kRefused},
        {"number run into letters", "alt.test 10x 1 y", "", kRefused},
        {"too big a number", "alt.test 99999999999999999999 1 y", "", kRefused},
        {"lowest at the bottom", "alt.test 9223372036854775807 -9223372036854775808 y",
         "alt.test 9223372036854775807 y\r"},
        {"CR inside the name", "alt.te\rst 10 1 y", "", kRefused},
        {"control byte in the name", "alt.te\x01st 10 1 y", "", kRefused},
        {"control byte as flag", "alt.test 10 1 \x01", "", kRefused},
        {"NUL inside the name", std::string("alt.test\0 10 1 y", 16), "", kRefused},
        {"UTF-8 name", "de.alt.bücher 4 2 y", "de.alt.bücher 3 y\r"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new list for each case, so a stored line can come from that case alone.
        CGroupList list(CGroupList::kFullList, nullptr);
        OSErr thrown = kNoErr;
        try {
            // c_str() ends at the first NUL, so the case with a NUL arrives as "alt.test", a
            // single item.
            list.CreateEntry(c.line.c_str(), true);
        } catch (OSErr code) {
            thrown = code;
        }
        EXPECT_EQ(thrown, c.thrown);
        const std::vector<std::string> lines = ListLines(list);
        if (c.stored.empty()) {
            EXPECT_TRUE(lines.empty());
        } else {
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_EQ(lines[0], c.stored);
        }
    }
}

TEST_F(GroupLists, ANewGroupsReplyRepeatingAKnownGroupAddsNothing)
{
    CGroupList* fresh = CGroupList::GetNewGroupsList(Account(1));
    Retrieve(*fresh, {"alt.new 5 1 y", "alt.new 5 1 y", "alt.another 2 1 n", "alt.new 7 1 y"}, false, 0);
    fresh->ReadGroupsFromFileIfNecessary();
    EXPECT_EQ(Names(*fresh), (std::vector<std::string>{"alt.another", "alt.new"}));
    // The first line for a name wins: 5 - 1 + 1 = 5 is kept, and the later line with 7 is ignored.
    // Position 2 is alt.new, because the names are in order after reading.
    EXPECT_EQ(fresh->GetGroupEstimate(2), 5);
    EXPECT_EQ(fresh->GetGroupStatus(1), "n");
    // Retrieve passed the date 0, yet the stored date is not 0.
    EXPECT_GT(fresh->GetLastCheckedDate(), 0u);
}

// ---------------------------------------------------------------------------
// The file

TEST_F(GroupLists, FilesLoadByTheirVersionAndDateLines)
{
    // Lives through all the blocks below, so the check at the end sees the alerts of the whole
    // test in order.
    AlertRecorder alerts;
    {
        SCOPED_TRACE("version and date only");
        // The smallest complete file: a version line and a date line, each ended by CR. It counts
        // as data although it holds no group.
        auto list = ListOverFile("GLVERSION: 1\r12345\r");
        EXPECT_TRUE(list->HasData());
        list->ReadGroupsFromFile();
        ASSERT_TRUE(list->IsLoaded());
        EXPECT_EQ(list->GetGroupCount(), 0);
        EXPECT_TRUE(list->GetArray()->IsSorted());
        EXPECT_EQ(list->GetLastCheckedDate(), 12345u);
        EXPECT_FALSE(list->IsConverted());
        EXPECT_TRUE(list->AskToRetrieve(1));
    }
    {
        SCOPED_TRACE("no version line");
        // The first line is not a version, so it is taken as the date. The groups of such a file
        // are not taken over: the list comes out empty and marked as converted, and the question
        // to the user is a different one.
        auto list = ListOverFile("777\ralt.old y\rx\r");
        list->ReadGroupsFromFile();
        EXPECT_EQ(list->GetLastCheckedDate(), 777u);
        EXPECT_EQ(list->GetGroupCount(), 0);
        EXPECT_TRUE(list->IsConverted());
        EXPECT_EQ(list->GetFileVersion(), 0);
        EXPECT_TRUE(list->AskToRetrieve(1));
    }
    {
        SCOPED_TRACE("bad date line");
        auto list = ListOverFile("GLVERSION: 1\rsoon\ralt.test 1 y\r");
        OSErr thrown = kNoErr;
        try {
            list->ReadGroupsFromFile();
        } catch (OSErr code) {
            thrown = code;
        }
        // A date that is not a number stops the reading with an error and leaves the list
        // unloaded, with no groups taken from the file.
        EXPECT_EQ(thrown, kCorruptErr);
        EXPECT_FALSE(list->IsLoaded());
        EXPECT_EQ(list->GetGroupCount(), 0);
    }
    {
        SCOPED_TRACE("empty file, lines and a torn end");
        auto empty = ListOverFile("");
        EXPECT_FALSE(empty->HasData());
        EXPECT_EQ(empty->GetLastCheckedDate(), 0u);
        // An empty file leaves nothing to read, so the list counts as loaded without a call to
        // ReadGroupsFromFile.
        EXPECT_TRUE(empty->IsLoaded());
        // The last line has no CR, as after a write that broke off, and is dropped. The whole
        // lines before it are kept.
        auto list = ListOverFile("GLVERSION: 1\r9\ra.b 1 y\rc.d 22 n\re.f 3");
        list->ReadGroupsFromFile();
        EXPECT_EQ(Names(*list), (std::vector<std::string>{"a.b", "c.d"}));
        EXPECT_EQ(list->GetGroupEstimate(2), 22);
        EXPECT_EQ(list->GetGroupData(2), "c.d 22 n\r");
        // The size includes the CR: "c.d 22 n" has 8 characters, which makes 9.
        EXPECT_EQ(list->GetItemSize(2), 9u);
        EXPECT_TRUE(list->GroupExists("c.d"));
        // "c" is the beginning of "c.d" but not a group; names have to match as a whole.
        EXPECT_FALSE(list->GroupExists("c"));
    }
    // The first alert comes from the list with no groups, the second from the list that was
    // converted.
    EXPECT_EQ(alerts.alerts, (std::vector<std::int16_t>{kRetrieveGroupListAskAlert, kRetrieveGroupListConvertAlert}));
}

TEST_F(GroupLists, AFullRetrievalWritesTheSortedListAndEmptiesTheNewGroups)
{
    CGroupList* full = CGroupList::GetGroupList(Account(1));
    CGroupList* fresh = CGroupList::GetNewGroupsList(Account(1));
    // Gives the account a new group in its file first, so that the full retrieval has something to
    // clear.
    Retrieve(*fresh, {"alt.fresh 2 1 y"}, false, 500);
    ASSERT_NE(ReadText(fresh->GetFile()).find("alt.fresh"), std::string::npos);

    // Enough lines for several writes, given in reverse order.
    std::vector<std::string> reply;
    // Adding 100000 gives all names the same length, so their alphabetical order is the order of
    // the numbers. With 1 as the lowest article the estimate is i itself, except for i = 1, where
    // both numbers are equal and the estimate is 0.
    for (int i = 4000; i > 0; --i)
        reply.push_back("alt.group." + std::to_string(100000 + i) + " " + std::to_string(i) + " 1 y");
    ObserverDouble observer;
    Retrieve(*full, reply, true, 4242, &observer);

    EXPECT_EQ(observer.newCleared, std::vector<CGroupList*>{fresh});
    const std::string text = ReadText(full->GetFile());
    EXPECT_EQ(text.find('\n'), std::string::npos);
    ASSERT_EQ(text.rfind("GLVERSION: 1\r4242\ralt.group.100001 0 y\ralt.group.100002 2 y\r", 0), 0u);
    // 4000 groups and the two header lines, each ended by one CR.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\r'), 4002);
    EXPECT_FALSE(full->IsLoaded());

    // The new groups are gone; the next write holds the two header lines.
    EXPECT_EQ(ReadText(fresh->GetFile()), "");
    EXPECT_EQ(fresh->GetLastCheckedDate(), 0u);
    EXPECT_EQ(fresh->GetGroupCount(), 0);
    // A reply without lines still writes the file, now with the new date.
    Retrieve(*fresh, {}, false, 600);
    EXPECT_EQ(ReadText(fresh->GetFile()), "GLVERSION: 1\r600\r");

    // A restart reads the list back, in order, and finds its groups.
    CGroupList::InitGroupLists();
    // The lists were made anew above, so the pointer has to be fetched again.
    full = CGroupList::GetGroupList(Account(1));
    EXPECT_TRUE(CGroupList::GroupNameExists("alt.group.102500", Account(1)));
    // The beginning of the stored names, but not one of them.
    EXPECT_FALSE(CGroupList::GroupNameExists("alt.group.1", Account(1)));
    EXPECT_EQ(full->GetGroupCount(), 4000);
    // The names start at 100001 and positions at 1, so 100010 is the tenth.
    EXPECT_EQ(full->GetGroupIndex("alt.group.100010"), 10);
    EXPECT_EQ(full->GetLastCheckedDate(), 4242u);
}

TEST_F(GroupLists, AFailedRetrievalKeepsTheOldFile)
{
    CGroupList* full = CGroupList::GetGroupList(Account(1));
    Retrieve(*full, {"alt.kept 3 1 y"}, true, 10);
    const std::string before = ReadText(full->GetFile());
    // Plays a retrieval that breaks off: the old lines are dropped and one new line arrives, but
    // ProcessList is not reached.
    full->SetRetrieving(true);
    full->DisposeQuietly();
    full->CreateEntry("alt.partial 3 1 y", true);
    full->SetRetrieving(false);
    // Throws the partial lines away without writing them. The lookups below then find the group of
    // the old file again.
    full->CleanUpFromError();
    EXPECT_EQ(ReadText(full->GetFile()), before);
    EXPECT_TRUE(full->GroupExists("alt.kept"));
    EXPECT_FALSE(full->GroupExists("alt.partial"));
}

TEST_F(GroupLists, ViewSortsReorderLinesAndLookupsStillFindThem)
{
    auto list = ListOverFile("GLVERSION: 1\r1\ra 5 y\rb 1 y\rc 9 n\rd 3 y\r");
    list->ReadGroupsFromFile();
    list->SortBy(CGroupList::kFieldCount, false);
    EXPECT_EQ(Names(*list), (std::vector<std::string>{"b", "d", "a", "c"}));
    // The lines are now ordered by count, so a search that relied on name order could miss "a".
    EXPECT_EQ(list->GetGroupIndex("a"), 3);
    list->SortBy(CGroupList::kFieldStatus, true);
    EXPECT_EQ(Names(*list), (std::vector<std::string>{"c", "a", "d", "b"}));
    list->SortBy(CGroupList::kFieldName, true);
    EXPECT_EQ(Names(*list), (std::vector<std::string>{"d", "c", "b", "a"}));
    EXPECT_EQ(list->GetGroupIndex("b"), 3);
    // A changed list written in view order reads back unsorted and is
    // still searched correctly.
    list->RemoveIndex(1);
    // Dispose writes the changed list, here without "d" and in the order of the view.
    // DisposeQuietly would have dropped the change.
    list->Dispose();
    list->ReadGroupsFromFile();
    EXPECT_EQ(Names(*list), (std::vector<std::string>{"c", "b", "a"}));
    // The order of the lines is checked on reading: c, b, a is noticed as unsorted, and the next
    // lookup still finds "a" at 3.
    EXPECT_FALSE(list->GetArray()->IsSorted());
    EXPECT_EQ(list->GetGroupIndex("a"), 3);
    list->SortBy(CGroupList::kFieldName, false);
    EXPECT_EQ(Names(*list), (std::vector<std::string>{"a", "b", "c"}));
    // Given without a CR. The list has been sorted by name again, so the line goes between "a" and
    // "b" and not to the end.
    list->AddGroup("ab 0 y");
    EXPECT_EQ(Names(*list), (std::vector<std::string>{"a", "ab", "b", "c"}));
}

// ---------------------------------------------------------------------------
// Matching

TEST_F(GroupLists, MatchKindsTakeTheLinesWhoseNamesMatch)
{
    // The names differ in case and repeat "binaries" inside and at the end, so that the kinds of
    // match give different results.
    auto list = ListOverFile(
        "GLVERSION: 1\r1\rAlt.Binaries.Pictures 1 y\ralt.binaries.test 2 y\ralt.binaries.test.binaries 3 y\r"
        "comp.lang.c 4 y\rcomp.lang.c++ 5 y\rde.test 6 y\rde.text 7 y\r");
    list->ReadGroupsFromFile();
    struct Case {
        std::int16_t kind;
        const char* text;
        bool caseSensitive;
        std::vector<std::string> names;
    };
    // A ? or % in the text stands for one character, so "de.te%t" finds test and text. Ends-with
    // has to try the end of the name: in alt.binaries.test.binaries the first "binaries" is in the
    // middle. An expression that cannot be compiled and an unknown kind, 9, match nothing and
    // raise no error.
    const std::vector<Case> cases = {
        {CGroupList::kEndsWith, "binaries", false, {"alt.binaries.test.binaries"}},
        {CGroupList::kContains, "BINARIES", false,
         {"Alt.Binaries.Pictures", "alt.binaries.test", "alt.binaries.test.binaries"}},
        {CGroupList::kContains, "Binaries", true, {"Alt.Binaries.Pictures"}},
        {CGroupList::kDoesNotContain, "binaries", false, {"comp.lang.c", "comp.lang.c++", "de.test", "de.text"}},
        {CGroupList::kBeginsWith, "alt", true, {"alt.binaries.test", "alt.binaries.test.binaries"}},
        {CGroupList::kBeginsWith, "comp.lang.?", false, {"comp.lang.c", "comp.lang.c++"}},
        {CGroupList::kIs, "de.te%t", false, {"de.test", "de.text"}},
        {CGroupList::kIs, "de.tes?", false, {"de.test"}},
        {CGroupList::kIs, "DE.TEST", true, {}},
        {CGroupList::kIsNot, "de.te?t", false,
         {"Alt.Binaries.Pictures", "alt.binaries.test", "alt.binaries.test.binaries", "comp.lang.c", "comp.lang.c++"}},
        {CGroupList::kDoesNotBeginWith, "alt", false, {"comp.lang.c", "comp.lang.c++", "de.test", "de.text"}},
        {CGroupList::kDoesNotEndWith, "t", false,
         {"Alt.Binaries.Pictures", "alt.binaries.test.binaries", "comp.lang.c", "comp.lang.c++"}},
        {CGroupList::kRegularExpression, "^comp\\.lang\\.c\\+\\+$", false, {"comp.lang.c++"}},
        {CGroupList::kRegularExpression, "^ALT\\.", false,
         {"Alt.Binaries.Pictures", "alt.binaries.test", "alt.binaries.test.binaries"}},
        {CGroupList::kRegularExpression, "^ALT\\.", true, {}},
        {CGroupList::kRegularExpression, "[unclosed", false, {}},
        {9, "alt", false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.kind) + " " + c.text);
        // The result is a list of its own that the caller owns; the list searched keeps its lines.
        std::unique_ptr<CGroupList> found = list->MatchGroups(c.kind, c.text, c.caseSensitive);
        EXPECT_EQ(found->GetKind(), CGroupList::kMatchResult);
        EXPECT_EQ(Names(*found), c.names);
        if (!c.names.empty()) {
            // Lines are taken over whole, with their CR.
            EXPECT_EQ(found->GetGroupData(1).back(), '\r');
        }
    }
    // An unloaded list answers an empty match.
    list->DisposeQuietly();
    EXPECT_EQ(list->MatchGroups(CGroupList::kContains, "", false)->GetGroupCount(), 0);
}

TEST_F(GroupLists, ARunawayExpressionStopsAtTheStepLimit)
{
    // Forty times "a" and then "!" can be split by (a+)+ in about 2^39 ways before a backtracking
    // matcher gives up, so without a limit on its steps the search would not end in useful time.
    // The second name, "ab", does not end in "a" and does not match either.
    auto trap = ListOverFile("GLVERSION: 1\r1\r" + std::string(40, 'a') + "! 1 y\rab 2 y\r");
    trap->ReadGroupsFromFile();
    EXPECT_EQ(Names(*trap->MatchGroups(CGroupList::kRegularExpression, "(a+)+$", false)), std::vector<std::string>{});

    std::string text = "GLVERSION: 1\r1\r";
    // Each thousandth name ends in "a", which makes 100 matches in 100000 names. The limit must
    // not run out over a long list of names that are cheap to check.
    for (int i = 0; i < 100000; ++i)
        text += "alt.group" + std::to_string(i) + (i % 1000 == 0 ? "a" : "") + " 1 y\r";
    auto many = ListOverFile(text);
    many->ReadGroupsFromFile();
    EXPECT_EQ(many->MatchGroups(CGroupList::kRegularExpression, "(a+)+$", false)->GetGroupCount(), 100);
}

// ---------------------------------------------------------------------------
// Removal

TEST(GroupArrays, OnlySingleLinesOfAnUnlockedArrayAreRemoved)
{
    CGroupArray array(true);
    for (const char* line : {"c 1 y\r", "a 1 y\r", "b 1 y\r"})
        array.AddItem(line, std::uint32_t(std::strlen(line)));
    ASSERT_EQ(array.Line(1), "a 1 y\r");
    // The count comes first, then the position. A count of 2 or of 0 is ignored as a whole, so
    // nothing is removed.
    array.RemoveItemsAt(2, 1);
    array.RemoveItemsAt(0, 1);
    EXPECT_EQ(array.GetCount(), 3);
    array.Lock();
    // A locked array ignores the removal without an error; after Unlock removals work again.
    array.RemoveItemsAt(1, 1);
    EXPECT_EQ(array.GetCount(), 3);
    array.Unlock();
    array.RemoveItemsAt(1, 2);
    EXPECT_EQ(array.GetCount(), 2);
    EXPECT_EQ(array.Line(2), "c 1 y\r");
    ArrayIndexT first = 0, last = 0;
    array.AddItem("c 2 n\r", 6);
    array.GetIndexRangeOfKey("c ", first, last);
    EXPECT_EQ(first, 2);
    EXPECT_EQ(last, 3);

    // A line made with its NUL goes whole.
    CGroupList list(CGroupList::kMatchResult, nullptr);
    list.AppendGroup("x 1 y\r", 7);
    list.AppendGroup("w 1 y\r", 7);
    list.RemoveIndex(1);
    EXPECT_EQ(ListLines(list), std::vector<std::string>{"w 1 y\r"});
    // Removing a line from a match result does not mark it as changed.
    EXPECT_FALSE(list.IsChanged());
}

// ---------------------------------------------------------------------------
// Subscribing

TEST_F(GroupLists, SubscribingToAllAccountsTakesEachAccountThatHoldsTheGroupOnce)
{
    // Two different badge types show which default a new subscription takes: 3 for the binary
    // group and 1 for the text group.
    defaults.SetObjectForKey("BinarySetBadgeType", platform::PropertyValue(std::int64_t(3)));
    defaults.SetObjectForKey("TextSetBadgeType", platform::PropertyValue(std::int64_t(1)));
    GiveFullList(1, {"alt.binaries.test", "comp.lang.c"});
    GiveFullList(2, {"alt.binaries.test"});
    GiveFullList(3, {"comp.lang.c"});
    // Account 2 already has this group, so a subscription for all accounts has to pass it over.
    MakeSubscription("Existing", {{"alt.binaries.test", 2}});

    CGroupList* full1 = CGroupList::GetGroupList(Account(1));
    CNewsSet* set = full1->Subscribe("alt.binaries.test", true, true);
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->GetCountDisplayType(), 3);
    EXPECT_NE(gMessageSets->GetObjectIndex(set), 0);
    // Accounts 1 and 2 both hold the group. Account 2 is subscribed already, which leaves account
    // 1.
    ASSERT_EQ(set->GetNewsGroupCount(), 1);
    EXPECT_EQ(set->GetFirstGroup()->GetAccountID(), 1);
    // The search had to look into this list, but does not leave it loaded.
    EXPECT_FALSE(full1->IsLoaded());

    CNewsSet* text = CGroupList::GetGroupList(Account(3))->Subscribe("comp.lang.c", true, true);
    EXPECT_EQ(text->GetCountDisplayType(), 1);
    std::vector<std::int32_t> accounts;
    for (ArrayIndexT i = 1; i <= text->GetNewsGroupCount(); ++i)
        accounts.push_back(text->GetNewsgroupList()->GetGroup(i)->GetAccountID());
    // The call came from account 3, yet account 1 is included because its list has the group as
    // well.
    EXPECT_EQ(accounts, (std::vector<std::int32_t>{1, 3}));

    // One account only, for a group its full list does not know.
    CNewsSet* single = CGroupList::GetGroupList(Account(3))->Subscribe("alt.unknown", false, true);
    ASSERT_EQ(single->GetNewsGroupCount(), 1);
    EXPECT_EQ(single->GetFirstGroup()->GetAccountID(), 3);

    // The subscribed list copies the lines of a loaded full list only.
    CGroupList* subscribed3 = CGroupList::GetSubscribedGroupsList(Account(3));
    subscribed3->ReadGroupsFromFileIfNecessary();
    // The estimates are 0 because the full list of account 3 is not loaded at this point.
    EXPECT_EQ(ListLines(*subscribed3), (std::vector<std::string>{"comp.lang.c 0 y\r", "alt.unknown 0 y\r"}));
    CGroupList::GetGroupList(Account(3))->ReadGroupsFromFileIfNecessary();
    CGroupList::UpdateSubscribedList(nullptr);
    // With the full list loaded, comp.lang.c gets its 10, from 20 - 11 + 1. alt.unknown is not in
    // that list and stays at 0.
    EXPECT_EQ(ListLines(*subscribed3), (std::vector<std::string>{"comp.lang.c 10 y\r", "alt.unknown 0 y\r"}));
    CGroupList* subscribed1 = CGroupList::GetSubscribedGroupsList(Account(1));
    subscribed1->ReadGroupsFromFileIfNecessary();
    EXPECT_EQ(Names(*subscribed1), (std::vector<std::string>{"alt.binaries.test", "comp.lang.c"}));
    EXPECT_FALSE(full1->VerifyNotSubscribed("comp.lang.c"));
    // alt.unknown is subscribed on account 3, but the question is put to the list of account 1.
    EXPECT_TRUE(full1->VerifyNotSubscribed("alt.unknown"));

    // A group added to an existing subscription at a sort place.
    CNewsgroupObject* added = CGroupList::GetGroupList(Account(2))->Subscribe(single, "alt.second", 1, true);
    EXPECT_EQ(added->GetSortID(), 1);
    EXPECT_EQ(single->GetGroupByNameAndAccount("alt.unknown", 3)->GetSortID(), 2);
}

// ---------------------------------------------------------------------------
// Accounts

TEST(GroupListNames, FileNamesFollowTheFileNameRule)
{
    EXPECT_EQ(CGroupList::FileNameFor("news.example.com", CGroupList::kFullList), "news.example.com_GL");
    // A leading dot becomes an underscore. The ending tells the kinds of list apart: _GL for the
    // full list and _NG for new groups.
    EXPECT_EQ(CGroupList::FileNameFor(".hidden", CGroupList::kNewGroups), "_hidden_NG");
    EXPECT_EQ(CGroupList::FileNameFor("a/b:c\\d;e", CGroupList::kFullList), "a-b-c-d;e_GL");
    // The first dot is replaced as a leading dot and the slash as a separator, so the name cannot
    // lead out of the folder.
    EXPECT_EQ(CGroupList::FileNameFor("../..", CGroupList::kFullList), "_.-.._GL");
    // The limit holds for the whole name, with the ending counted in.
    EXPECT_LE(CGroupList::FileNameFor(std::string(400, 'x'), CGroupList::kFullList).size(), 255u);
}

TEST_F(GroupLists, RenamingMovesTheFilesOrTakesExistingOnes)
{
    Rename(1, "First");
    Rename(2, "Second");
    // Makes the lists again so that their files carry the names First and Second.
    CGroupList::InitGroupLists();
    CGroupList* full = CGroupList::GetGroupList(Account(1));
    Retrieve(*full, {"alt.one 2 1 y"}, true, 11);
    const std::string contents = ReadText(Folder() / "First_GL");

    {
        SCOPED_TRACE("plain move");
        // The slash becomes a dash in the file name, so no subfolder is involved.
        Rename(1, "First/Renamed");
        CGroupList::UpdateFileNameForAccount(Account(1));
        EXPECT_EQ(full->GetFileName(), "First-Renamed_GL");
        EXPECT_FALSE(std::filesystem::exists(Folder() / "First_GL"));
        EXPECT_EQ(ReadText(Folder() / "First-Renamed_GL"), contents);
        // The file for new groups moves together with the full list.
        EXPECT_TRUE(std::filesystem::exists(Folder() / "First-Renamed_NG"));
        EXPECT_TRUE(full->GroupExists("alt.one"));
    }
    {
        SCOPED_TRACE("a file of the new name is there");
        // A list file already stands under the new name. It is neither overwritten nor merged: the
        // list takes it over with its date 7 and its group.
        WriteText(Folder() / "Taken_GL", "GLVERSION: 1\r7\ralt.taken 1 y\r");
        Rename(1, "Taken");
        CGroupList::UpdateFileNameForAccount(Account(1));
        EXPECT_EQ(full->GetFileName(), "Taken_GL");
        EXPECT_EQ(full->GetLastCheckedDate(), 7u);
        EXPECT_TRUE(full->GroupExists("alt.taken"));
        // The former file stays where it was, unchanged.
        EXPECT_EQ(ReadText(Folder() / "First-Renamed_GL"), contents);
    }
    {
        SCOPED_TRACE("the new name appears during the move");
        CGroupList* second = CGroupList::GetGroupList(Account(2));
        Retrieve(*second, {"alt.two 2 1 y"}, true, 12);
        const std::string mine = ReadText(second->GetFile());
        std::vector<std::pair<std::string, std::string>> moves;
        second->SetMoveHookForTesting([&](const std::filesystem::path& from, const std::filesystem::path& to) {
            // Writes the competing file once, on the first step reported. Later calls find moves
            // filled and just record.
            if (moves.empty())
                WriteText(Folder() / "Raced_GL", "GLVERSION: 1\r8\ralt.raced 1 y\r");
            moves.emplace_back(from.filename().string(), to.filename().string());
        });
        Rename(2, "Raced");
        CGroupList::UpdateFileNameForAccount(Account(2));
        ASSERT_GE(moves.size(), 2u);
        EXPECT_EQ(moves[1].first, "Second_GL");
        // The file is headed for a temporary name next to the new one.
        EXPECT_EQ(moves[1].second.rfind("Raced_GL_temp_rename_", 0), 0u);
        // Nothing is lost: the list takes the file that appeared, its own
        // stays where it was, and no temporary file is left.
        EXPECT_EQ(second->GetFileName(), "Raced_GL");
        EXPECT_TRUE(second->GroupExists("alt.raced"));
        EXPECT_EQ(ReadText(Folder() / "Second_GL"), mine);
        // Looks through the whole folder, so a leftover of either kind of list would be found.
        for (const auto& entry : std::filesystem::directory_iterator(Folder()))
            EXPECT_EQ(entry.path().filename().string().find("_temp_rename_"), std::string::npos);
    }
}

TEST_F(GroupLists, DeletingAnAccountDeletesItsFilesAndTellsTheController)
{
    ObserverDouble observer;
    CGroupList::SetAppController(&observer);
    CGroupList* full = CGroupList::GetGroupList(Account(2));
    Retrieve(*full, {"alt.gone 2 1 y"}, true, 11);
    // The paths are copied now, because after the deletion the account has no list to ask.
    const std::filesystem::path fullFile = full->GetFile();
    const std::filesystem::path newFile = CGroupList::GetNewGroupsList(Account(2))->GetFile();
    ASSERT_TRUE(std::filesystem::exists(fullFile));
    ASSERT_TRUE(std::filesystem::exists(newFile));
    const std::size_t before = CGroupList::GetNumGroupLists();

    // Goes before the deletion. Together the two calls give exactly one notice that the lists will
    // be cleared and one that they were.
    CGroupList::AccountGoingAway(Account(2));
    CGroupList::DeleteListForAccount(Account(2));
    EXPECT_EQ(observer.willClear, std::vector<CAccountObject*>{Account(2)});
    EXPECT_EQ(observer.cleared, std::vector<CAccountObject*>{Account(2)});
    EXPECT_FALSE(std::filesystem::exists(fullFile));
    EXPECT_FALSE(std::filesystem::exists(newFile));
    EXPECT_EQ(CGroupList::GetGroupList(Account(2)), nullptr);
    EXPECT_EQ(CGroupList::GetNumGroupLists(), before - 1);
    // Positions in the list of lists start at 0, and the gap is closed: account 3 has moved up to
    // 1. The size_t picks the form that takes a position and not an account.
    EXPECT_EQ(CGroupList::GetGroupList(std::size_t(1))->GetAccount(), Account(3));
    // An account without a list is an error here, not a plain "no".
    EXPECT_THROW(CGroupList::GroupNameExists("alt.gone", Account(2)), OSErr);
}

TEST_F(GroupLists, NewsAccountsGetTheirListsFromTheStore)
{
    EXPECT_EQ(CGroupList::GetNumGroupLists(), 3u);
    for (std::int32_t id : {1, 2, 3}) {
        ASSERT_NE(CGroupList::GetGroupList(Account(id)), nullptr);
        EXPECT_EQ(CGroupList::GetNewGroupsList(Account(id))->GetKind(), CGroupList::kNewGroups);
        // The list of subscribed groups has no file.
        EXPECT_EQ(CGroupList::GetSubscribedGroupsList(Account(id))->GetFile(), std::filesystem::path());
    }
    // More than twenty news accounts each get their lists.
    for (int i = 0; i < 22; ++i) {
        auto* account = static_cast<CAccountObject*>(CAccountObject::GetAccountList()->NewObject());
        CAccountObject::GetAccountList()->AddObject(account);
        CGroupList::NewListForAccount(account);
        // The second call for the same account adds nothing: 3 + 22 = 25 lists, not 47.
        CGroupList::NewListForAccount(account);
    }
    EXPECT_EQ(CGroupList::GetNumGroupLists(), 25u);
    EXPECT_NE(CGroupList::GetGroupList(std::size_t(24)), nullptr);
    // With 25 lists the last position is 24; one past it gives null and does not throw.
    EXPECT_EQ(CGroupList::GetGroupList(std::size_t(25)), nullptr);

    // A store opened anew with the lists' maker makes the lists of the
    // default news account it makes.
    CGroupList::DisposeAllLists();
    CAccountObject::Close();
    // Without an open account store the lists cannot be made, and the call throws.
    EXPECT_THROW(CGroupList::InitGroupLists(), OSErr);
    // Passed as a function, NewListForAccount is called for the account that the new store makes,
    // so the list is there without InitGroupLists.
    CAccountObject::Init(home / "Accounts2", &CGroupList::NewListForAccount);
    CAccountObject* made = CAccountObject::GetAccountList()->GetFirstNewsAccount();
    ASSERT_NE(made, nullptr);
    EXPECT_NE(CGroupList::GetGroupList(made), nullptr);
    EXPECT_EQ(CGroupList::GetNumGroupLists(), 1u);
}

}  // namespace
