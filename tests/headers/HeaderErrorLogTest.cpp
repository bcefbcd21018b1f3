// The errors set keeps its entries in a header list; a compaction failure
// of that very list, logged through the error-log sink, adds an entry to it.
// The entry arrives once the list's locks are released, so the list is not
// re-entered mid-compaction and nothing waits for itself.
#include "foundation/LockRank.h"
#include "headers/CErrorHeader.h"
#include "headers/HeaderTestSupport.h"

#include <gtest/gtest.h>

using namespace varn;
using namespace varn::test;

namespace {

class ListWithoutRoom : public CArticleHeaderList {
public:
    using CArticleHeaderList::CArticleHeaderList;

protected:
    OSErr CreateCompactionFile(std::filesystem::path&) override { return kDiskFullErr; }
};

// Writes every entry into the list, as the errors window's store does.
class ErrorsListSink : public ErrorLogSink {
public:
    explicit ErrorsListSink(CArticleHeaderList& list) : fList(list), fPrevious(SetErrorLogSink(this)) {}
    ~ErrorsListSink() override { SetErrorLogSink(fPrevious); }
    void LogError(std::int16_t, std::int16_t area, OSErr code, ConstStringPtr message, std::int32_t setID,
                  std::int32_t accountID, std::int32_t groupID, const char*) override
    {
        locksHeld.push_back(LocksHeldByThisThread());
        auto* entry = new (&fList) CErrorHeader(&fList);
        entry->SetSubjectFields(std::string(reinterpret_cast<const char*>(message + 1), message[0]).c_str());
        entry->SetErrorCode(code);
        entry->SetErrorArea(area);
        entry->SetErrorSetID(setID);
        entry->SetAccountID(accountID);
        entry->SetErrorGroupID(groupID);
        fList.BeginAddingHeaders();
        fList.AddHeader(entry, "");
        fList.EndAddingHeaders();
    }
    std::vector<int> locksHeld;

private:
    CArticleHeaderList& fList;
    ErrorLogSink* fPrevious;
};

}  // namespace

TEST(HeaderErrorLog, TheErrorsListLogsItsOwnFailedCompactionIntoItself)
{
    ScratchFolder folder;
    TestServices services;
    TestMessageSet set(5, kSetTypeErrors, folder / "Errors.lst");
    ListWithoutRoom list(&set, nullptr);
    set.list = &list;
    {
        SHeadersListOpen open(&list);
        ErrorsListSink sink(list);
        list.BeginAddingHeaders();
        for (int i = 0; i < 3; ++i) {
            auto* entry = new (&list) CErrorHeader(&list);
            entry->SetSubjectFields(("Earlier failure " + std::to_string(i)).c_str());
            entry->SetErrorCode(kIOErr);
            list.AddHeader(entry, "");
        }
        list.EndAddingHeaders();
        // The file is due for compaction, which fails for want of room.
        list.SetCompactionNeeded();
        list.CompactFile(true);

        ASSERT_FALSE(sink.locksHeld.empty());
        for (int held : sink.locksHeld)
            EXPECT_EQ(held, 0);
        EXPECT_EQ(list.GetCount(), 3 + std::int32_t(sink.locksHeld.size()));
        EXPECT_STREQ(list.GetArticle(4)->GetSubject(), "Compacting header file failed");
        EXPECT_TRUE(list.IsCompactionNeeded());
        list.StopCommitTimer();
    }
}
