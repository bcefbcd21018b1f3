// The stored articles of real message sets: text files in the set's
// ".articles" folder, properties, readers, and the stored-article calls the
// header and rule code make through the set.
#include "bodies/CArticleObjectList.h"
#include "bodies/CMIMEHeaders.h"
#include "headers/CArticleHeader.h"
#include "headers/CArticleHeaderList.h"
#include "rules/CVarnSelect.h"
#include "sets/CMessageSet.h"
#include "sets/SetsFixture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

using namespace varn;
using namespace varn::test;

namespace {

namespace fs = std::filesystem;

// Binary mode keeps the bytes as they lie on disk, and a file that cannot be opened reads as an
// empty string.
std::string ReadAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// The constructor opens the set list, MakeOpenSet puts live sets into it, and AddHeader, ArticleOf
// and Save then build a header, its article record and its text file.
class StoredArticles : public SetsTest {
protected:
    StoredArticles() { Open(); }

    // Each set holds one open count, which the destructor gives back through fOpen. The name is
    // numbered from fOpen too: "Stored 1", then "Stored 2".
    CMessageSet* MakeOpenSet(std::int16_t type = kSetTypeArchive)
    {
        auto* set = new (gMessageSets) CMessageSet(gMessageSets);
        set->SetType(type);
        const std::string name = "Stored " + std::to_string(fOpen.size() + 1);
        set->setValue(kPropSetName, 'cstr', name.c_str());
        gMessageSets->AddObject(set);
        set->IncrementOpenCount();
        fOpen.push_back(set);
        return set;
    }
    // Runs before ~SetsTest closes the list, so the sets still exist here. A test that closes a
    // set itself has to open it again, or one count too many is dropped.
    ~StoredArticles() override
    {
        for (CMessageSet* set : fOpen)
            set->DecrementOpenCount();
    }
    static CArticleObjectList* ListOf(CMessageSet* set)
    {
        return dynamic_cast<CArticleObjectList*>(set->GetArticleStore());
    }
    static fs::path TextFolder(CMessageSet* set) { return set->GetArticleFolder()->FilePath(); }
    // The article number is the count plus one and also goes into the Message-ID: an empty list
    // gives 1 and "<m1@x>", even if an earlier header had them before.
    static CArticleHeader* AddHeader(CMessageSet* set)
    {
        CArticleHeaderList* list = set->GetHeaderList();
        list->BeginAddingHeaders();
        const std::int32_t n = list->GetCount() + 1;
        const std::string id = "<m" + std::to_string(n) + "@x>";
        auto* header = new (list) CArticleHeader(list, "Poster <poster@example.com>", "Subject", id.c_str(), 3,
                                                 set->GetID(), n, 10, 1234, 1000, "news.example.com alt.test:1");
        list->AddHeader(header, "");
        list->EndAddingHeaders();
        return header;
    }
    static CArticleObject* ArticleOf(CArticleHeader* header)
    {
        return dynamic_cast<CArticleObject*>(header->FindOrCreateArticle());
    }
    // A failed ASSERT leaves just this helper; the test that called it is marked failed but goes
    // on.
    static void Save(CArticleObject* article, const std::string& text, bool replace = true)
    {
        ASSERT_TRUE(article->SaveTextFile(text.data(), text.size(), replace));
        article->SyncTextFile();
    }

    std::vector<CMessageSet*> fOpen;
};

TEST_F(StoredArticles, TextFilesTakeTheFirstFreeNumberAppendAndReplace)
{
    CMessageSet* set = MakeOpenSet();
    CArticleObjectList* list = ListOf(set);
    ASSERT_NE(list, nullptr);
    // With 11 noted as an ID already read, the next article gets 12.
    list->ArticlesIDRead(11);
    CArticleObject* article = list->CreateArticleObject(nullptr);
    ASSERT_EQ(article->GetID(), 12);
    const fs::path folder = TextFolder(set);
    std::ofstream(folder / "12.txt") << "old 12";
    std::ofstream(folder / "13.txt") << "old 13";

    // Files 12 and 13 exist already and are not this article's, so the search goes up to 14, and
    // the list's last ID follows.
    ASSERT_TRUE(article->SaveTextFile("first ", 6, false));
    EXPECT_EQ(article->GetTextFileNumber(), 14);
    EXPECT_EQ(list->GetLastID(), 14);
    ASSERT_TRUE(article->SaveTextFile("second", 6, false));
    EXPECT_TRUE(article->SyncTextFile());
    EXPECT_EQ(ReadAll(folder / "14.txt"), "first second");

    // A replacement that cannot be written keeps the number it had.
    fs::remove(folder / "12.txt");
    // A folder with something in it stands where 12.txt would go; a file can neither be written
    // there nor take its place, so the save has to fail.
    fs::create_directories(folder / "12.txt" / "inside");
    EXPECT_FALSE(article->SaveTextFile("new", 3, true));
    EXPECT_EQ(article->GetTextFileNumber(), 14);
    fs::remove_all(folder / "12.txt");

    // Replacing goes back to the article's own ID: with 12 free again, the number drops from 14 to
    // 12.
    ASSERT_TRUE(article->SaveTextFile("new", 3, true));
    EXPECT_EQ(article->GetTextFileNumber(), 12);
    EXPECT_EQ(ReadAll(folder / "12.txt"), "new");
    // Overwriting changes bytes in place from the start: "N" over "new" gives "New", while six
    // bytes do not fit into the three of the file and are refused.
    EXPECT_TRUE(article->OverWriteTextFile("N", 1));
    EXPECT_EQ(ReadAll(folder / "12.txt"), "New");
    EXPECT_FALSE(article->OverWriteTextFile("longer", 6));
    char start[3];
    EXPECT_EQ(article->GetTextData(start, sizeof start), 2u);
    EXPECT_STREQ(start, "Ne");
}

TEST_F(StoredArticles, PropertiesFollowTheirTypeCodes)
{
    CMessageSet* set = MakeOpenSet();
    CArticleObject* article = ListOf(set)->CreateArticleObject(nullptr);
    bool complete = true;
    EXPECT_TRUE(article->getValue(kArticleKeyComplete, 'bool', &complete));
    EXPECT_FALSE(complete);
    // Of 0x0103 just the low byte, 3, comes back as content, and the same write turns the complete
    // property from false to true.
    const std::int16_t content = 0x0103;
    EXPECT_TRUE(article->setValue(kArticleKeyContent, 'shor', &content));
    EXPECT_EQ(article->GetContent(), 3);
    EXPECT_TRUE(article->getValue(kArticleKeyComplete, 'bool', &complete));
    EXPECT_TRUE(complete);
    std::int32_t id = 0;
    EXPECT_TRUE(article->getValue(kArticleKeyID, 'long', &id));
    EXPECT_EQ(id, article->GetID());
    // A wrong type code, an unknown key, an attempt to set the ID and a null destination are each
    // answered with false.
    EXPECT_FALSE(article->getValue(kArticleKeyID, 'shor', &id));
    EXPECT_FALSE(article->getValue(9710, 'long', &id));
    EXPECT_FALSE(article->setValue(kArticleKeyID, 'long', &id));
    EXPECT_FALSE(article->getValue(kArticleKeyID, 'long', nullptr));
}

TEST_F(StoredArticles, HeaderBlockValuesDependOnTheSetAndTheAddresses)
{
    struct Case {
        const char* name;
        std::int16_t setType;
        const char* text;
        const char* messageID;
        const char* reply;
    } cases[] = {
        {"archive keeps the Message-ID", kSetTypeArchive,
         "From: A <a@example.com>\nMessage-ID: <x@y>\nSubject: s\n\nbody", "<x@y>", "a@example.com"},
        {"subscription keeps none", kSetTypeSubscription,
         "From: A <a@example.com>\nMessage-ID: <x@y>\nSubject: s\n\nbody", "", "a@example.com"},
        {"invalid Reply-To", kSetTypeArchive, "From: A <a@example.com>\nReply-To: not an address\n\nbody", "",
         ""},
    };
    // Each case needs a set of its own because the set's type decides whether the Message-ID is
    // kept. An article without a value still answers true and yields an empty string. Without a
    // Reply-To the From address is the reply address; an invalid Reply-To gives none and does not
    // fall back to From.
    for (const Case& c : cases) {
        CMessageSet* set = MakeOpenSet(c.setType);
        CArticleObject* article = ListOf(set)->CreateArticleObject(nullptr);
        CMIMEHeaders headers(c.text, std::strlen(c.text));
        headers.Parse();
        article->setMIMEHeaders(headers, false);
        char value[256] = "";
        EXPECT_TRUE(article->getValue(kArticleKeyMessageID, 'cstr', value)) << c.name;
        EXPECT_STREQ(value, c.messageID) << c.name;
        EXPECT_TRUE(article->getValue(kArticleKeyReplyAddress, 'cstr', value)) << c.name;
        EXPECT_STREQ(value, c.reply) << c.name;
    }
}

TEST_F(StoredArticles, HeaderReadersStopAtTheBody)
{
    CMessageSet* set = MakeOpenSet();
    CArticleObject* article = ListOf(set)->CreateArticleObject(nullptr);
    Save(article, "Subject: {{name}} <b>\nX-Face: abc\n def\n\nbody\n");
    char buffer[kArticleHeaderReadSize];
    // With true as the third argument, < and > become entities and the second brace of {{ becomes
    // a parenthesis. Both forms end with the blank line after the headers and leave folded lines
    // folded, whereas GetXFaceHeader joins them.
    ASSERT_TRUE(article->GetFullHeaders(buffer, sizeof buffer, true));
    EXPECT_STREQ(buffer, "Subject: {(name}} &lt;b&gt;\nX-Face: abc\n def\n\n");
    ASSERT_TRUE(article->GetFullHeaders(buffer, sizeof buffer));
    EXPECT_STREQ(buffer, "Subject: {{name}} <b>\nX-Face: abc\n def\n\n");
    ASSERT_TRUE(article->GetXFaceHeader(buffer, sizeof buffer));
    EXPECT_STREQ(buffer, "abc def");

    // X-Face counts just at the start of a header line, so neither the words inside a subject nor
    // a line in the body may be found.
    const std::vector<std::string> without = {
        "Subject: mid X-Face: abc\n\nbody\n",
        "Subject: s\n\nX-Face: in the body\n",
    };
    for (const std::string& text : without) {
        Save(article, text);
        EXPECT_FALSE(article->GetXFaceHeader(buffer, sizeof buffer)) << text;
    }
}

TEST_F(StoredArticles, SearchesTheRenderedTextAndTheRawText)
{
    CMessageSet* set = MakeOpenSet();
    CArticleObject* article = ListOf(set)->CreateArticleObject(nullptr);
    // In quoted-printable =C3=A9 stands for the two UTF-8 bytes of é, and the = at the line end is
    // a soft break, so the rendered text holds "long line" in one piece and the raw text does not.
    Save(article, "Subject: s\nContent-Transfer-Encoding: quoted-printable\n\nA caf=C3=A9 and a very long li=\nne\n");
    // The second argument asks for a case-sensitive match, the third for the rendered text instead
    // of the raw one. The rendered text has no headers, so "Subject" is not found there.
    EXPECT_TRUE(article->ArticleContains("CAF\xC3\xA9", false, true));
    EXPECT_TRUE(article->ArticleContains("long line", true, true));
    EXPECT_FALSE(article->ArticleContains("Subject", true, true));
    EXPECT_TRUE(article->ArticleContains("caf=C3", true, false));
    EXPECT_FALSE(article->ArticleContains("CAF=C3", true, false));

    std::unique_ptr<MCOMessageParser> wrapped = article->GetWrappedMessageParser();
    ASSERT_NE(wrapped, nullptr);
    EXPECT_NE(wrapped->data().find("very long line"), std::string::npos);
}

TEST_F(StoredArticles, DeletingAHeaderRemovesItsRecordAndTextFile)
{
    CMessageSet* set = MakeOpenSet();
    CArticleHeader* header = AddHeader(set);
    CArticleObject* article = ArticleOf(header);
    ASSERT_NE(article, nullptr);
    Save(article, "Subject: s\n\nbody\n");
    const fs::path text = *article->GetTextPath();
    set->CommitArticles(true, false);
    ASSERT_TRUE(fs::exists(text));
    ASSERT_EQ(ListOf(set)->GetCount(), 1);

    // The notice names the article by address and serial number: an
    // article made later (perhaps in the same place) has another number.
    const std::uint64_t serial = article->GetSerial();
    platform::UserInfo gone;
    const platform::ObserverToken token = platform::NotificationCenter::Default().AddObserver(
        kArticleGoingAwayNotification, nullptr, [&gone](const platform::Notification& note) { gone = note.userInfo; });
    set->GetHeaderList()->DeleteArticle(1, true, true, true);
    EXPECT_EQ(ListOf(set)->GetCount(), 0);
    EXPECT_FALSE(fs::exists(text));
    // The queue is run before the observer is removed, so a notice still waiting there arrives.
    // From here on article serves just as an address to compare.
    platform::MainThreadQueue::Shared().RunPending();
    platform::NotificationCenter::Default().RemoveObserver(token);
    EXPECT_TRUE(NamesGoneArticle(gone, article, serial));
    EXPECT_FALSE(NamesGoneArticle(gone, article, serial + 1));
    EXPECT_GT(ArticleOf(AddHeader(set))->GetSerial(), serial);
    set->GetHeaderList()->DeleteArticle(1, true, true, true);
    platform::MainThreadQueue::Shared().RunPending();
    // The set was opened once, so this closes it and opens it afresh: the deleted record must not
    // come back from disk. The count ends as the destructor expects it.
    set->DecrementOpenCount();
    set->IncrementOpenCount();
    EXPECT_EQ(ListOf(set)->GetCount(), 0);
}

TEST_F(StoredArticles, BodyRulesMatchTheStoredText)
{
    CMessageSet* set = MakeOpenSet();
    CArticleHeader* header = AddHeader(set);
    Save(ArticleOf(header), "Subject: s\n\nthe needle42 is here\n");
    CVarnRegexpSelect matching(kSelectKeyArticleBody, "needle[0-9]+");
    CVarnRegexpSelect other(kSelectKeyArticleBody, "haystack");
    std::int16_t code = 0;
    EXPECT_NE(matching.compare(*header, 0, &code), 0);
    EXPECT_EQ(other.compare(*header, 0, &code), 0);
}

TEST_F(StoredArticles, FileListChangesStayWithinTheList)
{
    CMessageSet* set = MakeOpenSet();
    CArticleHeader* header = AddHeader(set);
    CArticleObject* article = ArticleOf(header);
    // The header claims a decoded image, but the article lists no file. Asking for the image
    // yields an empty path and sets the header back to kContentBody.
    header->SetContent(kContentDecodedImage);
    EXPECT_EQ(article->GetImagePath(0), "");
    EXPECT_EQ(header->GetContent(), kContentBody);

    const fs::path root = home / "files";
    fs::create_directories(root / "new");
    std::ofstream(root / "new" / "a.jpg") << "a";
    ASSERT_TRUE(article->AddFileURL(root / "old" / "a.jpg"));
    ASSERT_TRUE(article->AddFileURL(root / "other" / "b.jpg"));
    ASSERT_TRUE(article->AddFileURL(root / "old" / "c.txt"));
    EXPECT_FALSE(article->AddFileURL(root / "tab\there"));
    EXPECT_EQ(article->GetNumImages(), 2);
    EXPECT_EQ(article->GetImagePath(1), (root / "other" / "b.jpg").string());

    // File indexes start at 0, so the count itself is one past the last entry and removing it
    // changes nothing.
    article->RemoveFileURL(article->GetFileCount());
    EXPECT_EQ(article->GetFileCount(), 3);
    EXPECT_FALSE(article->UpdateFileURLForPathChange("/old/", "/new/"));
    EXPECT_EQ(std::string(article->GetFilePath(0)), (root / "new" / "a.jpg").string());
    EXPECT_EQ(std::string(article->GetFilePath(2)), (root / "old" / "c.txt").string());
    EXPECT_EQ(article->GetFilename(2), "c.txt");
    EXPECT_EQ(article->GetSuffix(2), "txt");
    std::filesystem::path found;
    EXPECT_TRUE(article->GetFileRef(found, 0));
    EXPECT_FALSE(article->GetFileRef(found, 1));

    // Removing entry 1 moves c.txt from index 2 to 1, and closing and reopening the set shows that
    // this order was saved.
    article->RemoveFileURL(1);
    EXPECT_EQ(article->GetFileCount(), 2);
    EXPECT_EQ(std::string(article->GetFilePath(1)), (root / "old" / "c.txt").string());
    set->CommitArticles(true, false);
    set->DecrementOpenCount();
    set->IncrementOpenCount();
    CArticleObject* reread = ListOf(set)->GetArticle(1);
    ASSERT_EQ(reread->GetFileCount(), 2);
    EXPECT_EQ(std::string(reread->GetFilePath(1)), (root / "old" / "c.txt").string());
}

}  // namespace
