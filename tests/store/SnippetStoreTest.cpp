/*
 * Exercises the snippet list along with the text files it keeps, one numbered .txt file for each
 * snippet. Creating a snippet adds a record to the list file and writes its text file, GetRawData
 * gives the text back, and DeleteSnippet takes away both. The list is shared, so every test opens
 * it first. Work put on the main-thread queue is run by hand through RunPending before its effects
 * are counted.
 */
#include "platform/MainThreadQueue.h"
#include "platform/NotificationCenter.h"
#include "store/CSnippetObject.h"
#include "store/StoreKindsFixture.h"

using namespace varn;
using namespace varn::test;
namespace fs = std::filesystem;

namespace {

// Fails only the step that puts a newly written file in place of the old one. Writes into the
// existing file still work, which leaves a deletion half done for the test.
class FailingSnippetList : public CSnippetObjectList {
public:
    FailingSnippetList() : CSnippetObjectList(nullptr) {}

protected:
    OSErr ReplaceFile(const fs::path&, const fs::path&) override { return kIOErr; }
};

class SnippetStore : public StoreKindsTest {
protected:
    // Closes first and then drains the queue, so that nothing queued on this shared object is left
    // for the next test.
    ~SnippetStore() override
    {
        CSnippetObjectList::Close();
        platform::MainThreadQueue::Shared().RunPending();
    }
    void Open() { CSnippetObjectList::Init(file); }
    // File names use the decimal number, so 10 gives "10.txt", while the records hold the same
    // number as eight hex digits.
    fs::path TextFile(std::int32_t number) { return home / "data" / "Varnholt" / "SnippetFiles" / (std::to_string(number) + ".txt"); }
    fs::path file = File("Snippets");
};

}  // namespace

TEST_F(SnippetStore, ASnippetFromAnEmptyClipboardKeepsItsTextFileAcrossARestart)
{
    int posted = 0;
    auto& center = platform::NotificationCenter::Default();
    // The lambda holds a reference to the local counter, so the observer has to be removed before
    // the test returns.
    const platform::ObserverToken token =
        center.AddObserver(kSnippetsChangedNotification, nullptr, [&](const platform::Notification&) { ++posted; });
    Open();
    EXPECT_TRUE(fs::is_directory(home / "data" / "Varnholt" / "SnippetFiles"));
    CSnippetObject* snippet = CSnippetObjectList::SnippetWithClipboard("");
    ASSERT_NE(snippet, nullptr);
    // Must come before RemoveObserver, or a notification still in the queue would not be counted.
    platform::MainThreadQueue::Shared().RunPending();
    center.RemoveObserver(token);
    EXPECT_EQ(posted, 1);
    EXPECT_EQ(snippet->GetName(), "New Snippet");
    EXPECT_FALSE(snippet->IsSaving());
    const std::int32_t id = snippet->GetID();
    EXPECT_EQ(snippet->GetFileNumber(), id);
    EXPECT_TRUE(fs::exists(TextFile(id)));
    EXPECT_EQ(fs::file_size(TextFile(id)), 0u);

    char expected[96];
    // The record starts with the ID and the file number. RecordLines cuts off the line break, so
    // the expected text ends with the last TAB.
    std::snprintf(expected, sizeof expected, "%08X\t%08X\t0\tNew Snippet\t0\t00000000\t0\t00000000\t", unsigned(id),
                  unsigned(id));
    EXPECT_EQ(RecordLines(file), std::vector<std::string>{expected});
    CSnippetObjectList::Close();

    Open();
    auto* again = static_cast<CSnippetObject*>(CSnippetObjectList::GetSnippetList()->GetObjectByID(id));
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->GetFileNumber(), id);
    // Compares with a filled optional: the empty file was read, which differs from having no data.
    EXPECT_EQ(again->GetRawData(), std::optional<std::string>(""));
}

TEST_F(SnippetStore, LongTextsAreWrittenWholeAndReplacedWhole)
{
    Open();
    std::string text;
    for (int i = 0; text.size() < 30000; ++i)
        text += "line " + std::to_string(i) + " \xc3\xa9\n";
    // The loop overshoots, so this cuts the text to exactly 30000 bytes, wherever in a line that
    // falls. The comparison is by bytes.
    text.resize(30000);
    CSnippetObject* snippet = CSnippetObjectList::SnippetWithString(text);
    EXPECT_EQ(snippet->GetRawData(), text);
    // Saving a shorter text would show any remains of the long one in the file size, which must be
    // 5.
    snippet->SaveToDisk("short");
    EXPECT_EQ(snippet->GetRawData(), std::optional<std::string>("short"));
    EXPECT_EQ(fs::file_size(TextFile(snippet->GetFileNumber())), 5u);
}

TEST_F(SnippetStore, ALeftOverTextFileIsNotOverwritten)
{
    Open();
    fs::create_directories(TextFile(1).parent_path());
    // Takes the file name that the first snippet, with ID 1, would otherwise use.
    WriteText(TextFile(1), "left over");
    CSnippetObject* snippet = CSnippetObjectList::SnippetWithString("new");
    EXPECT_EQ(snippet->GetID(), 1);
    EXPECT_EQ(snippet->GetFileNumber(), 2);
    EXPECT_EQ(ReadText(TextFile(1)), "left over");
    // File number 2 is in use by the first snippet, so the next ID skips to 3 and IDs and file
    // numbers do not collide.
    EXPECT_EQ(CSnippetObjectList::SnippetWithString("next")->GetID(), 3);
}

TEST_F(SnippetStore, DeletingASnippetDeletesItsTextFile)
{
    Open();
    CSnippetObject* keep = CSnippetObjectList::SnippetWithString("keep");
    CSnippetObject* drop = CSnippetObjectList::SnippetWithString("drop");
    // Read before the deletion, as the object must not be used after it.
    const std::int32_t dropNumber = drop->GetFileNumber();
    CSnippetObjectList::DeleteSnippet(drop);
    EXPECT_FALSE(fs::exists(TextFile(dropNumber)));
    EXPECT_TRUE(fs::exists(TextFile(keep->GetFileNumber())));
    EXPECT_EQ(RecordLines(file).size(), 1u);
}

TEST_F(SnippetStore, ADeletionWhoseRewriteFailedReadsBackAsDeleted)
{
    Open();
    const std::int32_t number = CSnippetObjectList::SnippetWithString("x")->GetFileNumber();
    CSnippetObjectList::Close();
    const std::vector<std::string> before = Fields(RecordLines(file).at(0));

    // The editor deletes with a mark in place and a rewrite, which fails.
    CSnippetObjectList::InitWithList(new FailingSnippetList, file);
    CSnippetObjectList::DeleteSnippet(static_cast<CSnippetObject*>(CSnippetObjectList::GetSnippetList()->GetObject(1)));
    std::vector<std::string> after = Fields(RecordLines(file).at(0));
    // Eight hex digits and the closing NUL.
    char numberField[9];
    std::snprintf(numberField, sizeof numberField, "%08X", unsigned(number));
    EXPECT_EQ(after.at(1), numberField);
    EXPECT_EQ(after.at(2), "1");
    // Puts the old state back, so the comparison below shows that the state was the only field
    // changed.
    after[2] = before.at(2);
    EXPECT_EQ(after, before);
    CSnippetObjectList::Close();

    Open();
    EXPECT_EQ(CSnippetObjectList::GetSnippetList()->GetCount(), 0);
}

TEST_F(SnippetStore, AFailedOpenIsLogged)
{
    WriteText(file, "x\n");
    Open();
    EXPECT_TRUE(Logged(521, "Problem reading Snippets file"));
    EXPECT_TRUE(fs::is_directory(home / "data" / "Varnholt" / "SnippetFiles"));
    CSnippetObjectList::Close();
    // With the list closed, creating a snippet throws instead of returning null.
    EXPECT_THROW(CSnippetObjectList::SnippetWithString("no list"), OSErr);
}
