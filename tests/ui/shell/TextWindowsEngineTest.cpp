// The log window of a real set and the source window of a real stored
// article: what they read from the engine, and how they follow it.
#include "bodies/CArticleObject.h"
#include "headers/CArticleHeader.h"
#include "headers/CArticleHeaderList.h"
#include "sets/CMessageSet.h"
#include "sets/SetsFixture.h"
#include "ui/shell/EngineTextWindows.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPlainTextEdit>

#include <string>

namespace varn::ui {
namespace {

// Opens the engine with two sets: an archive that holds articles, and an NZB set that keeps a log.
// What the constructor installs or opens is undone in the destructor in the order the windows and
// the engine need.
class TextWindowsEngineTest : public varn::test::SetsTest {
protected:
    TextWindowsEngineTest()
    {
        Open();
        // The services are global to the program. The previous ones are kept so that the
        // destructor can put them back for the next test.
        fPrevious = SetStoredArticleServices(&services);
        set = new (gMessageSets) CMessageSet(gMessageSets);
        set->SetType(kSetTypeArchive);
        set->setValue(kPropSetName, 'cstr', "Files");
        gMessageSets->AddObject(set);
        // Paired with DecrementOpenCount() in the destructor.
        set->IncrementOpenCount();
        // A kind of set that keeps a log.
        logSet = new (gMessageSets) CMessageSet(gMessageSets);
        logSet->SetType(kSetTypeNZB);
        logSet->setValue(kPropSetName, 'cstr', "Keep\xC3\xA9");
        gMessageSets->AddObject(logSet);
        logSet->InitDataFiles();
    }
    ~TextWindowsEngineTest() override
    {
        for (QWidget* window : QApplication::topLevelWidgets())
            if (dynamic_cast<TextWindow*>(window) != nullptr)
                delete window;
        set->DecrementOpenCount();
        // Work queued for the main thread runs while this fixture's services are still installed;
        // only then are the previous ones restored.
        platform::MainThreadQueue::Shared().RunPending();
        SetStoredArticleServices(fPrevious);
    }

    // Puts a header into the archive set and saves the text as its article. The header has to be
    // added between BeginAddingHeaders() and EndAddingHeaders(). Returns null if no article could
    // be made, so callers check before using it.
    CArticleObject* storedArticle(const char* subject, const std::string& text)
    {
        CArticleHeaderList* list = set->GetHeaderList();
        list->BeginAddingHeaders();
        auto* header = new (list) CArticleHeader(list, "Poster <poster@example.com>", subject, "<a@example.com>", 3,
                                                 set->GetID(), list->GetCount() + 1, 10, 1234, 1000,
                                                 "news.example.com alt.test:1");
        list->AddHeader(header, "");
        list->EndAddingHeaders();
        auto* article = dynamic_cast<CArticleObject*>(header->FindOrCreateArticle());
        // An ASSERT is only allowed in functions returning void, so the failure is recorded here
        // and the null is handled below.
        EXPECT_NE(article, nullptr);
        if (article != nullptr) {
            EXPECT_TRUE(article->SaveTextFile(text.data(), text.size(), true));
        }
        return article;
    }

    // Only visible windows count, since a closed one may still be waiting for its deletion.
    static std::vector<SourceWindowController*> sourceWindows()
    {
        std::vector<SourceWindowController*> windows;
        for (QWidget* window : QApplication::topLevelWidgets())
            if (auto* source = dynamic_cast<SourceWindowController*>(window); source != nullptr && source->isVisible())
                windows.push_back(source);
        return windows;
    }

    ShellArticleServices services;
    CMessageSet* set = nullptr;
    CMessageSet* logSet = nullptr;

private:
    StoredArticleServices* fPrevious = nullptr;
};

TEST_F(TextWindowsEngineTest, ASetsLogWindowShowsItsLogAndFollowsWhatTheSetReports)
{
    // The markup in the log must appear as plain characters and not be interpreted as an image.
    const std::string first = "Downloading 3 files\n<img src=\"/dev/zero\">\n";
    logSet->AppendLogFile(first.data(), first.size());
    LogWindowController* window = ShowSetLogWindow(*logSet);
    ASSERT_NE(window, nullptr);
    // The set's name was stored as UTF-8; the bytes C3 A9 have to arrive in the title as one
    // letter.
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Keep\u00E9 Log"));
    EXPECT_EQ(window->textView()->toPlainText(), QString::fromStdString(first));
    EXPECT_EQ(ShowSetLogWindow(*logSet), window) << "one window per set";

    const std::string second = "Done\n";
    logSet->AppendLogFile(second.data(), second.size());
    logSet->LogFileAppended();  // the set's report (update code 29)
    // The new text follows the old one, and nothing is repeated or lost.
    EXPECT_EQ(window->textView()->toPlainText(), QString::fromStdString(first + second));
}

TEST_F(TextWindowsEngineTest, AnArticlesSourceWindowReadsItsTextEachTimeItIsShown)
{
    CArticleObject* article = storedArticle("Weekly report", "Subject: one\r\n\r\nbody <b>one</b>\r\n");
    ASSERT_NE(article, nullptr);
    article->ShowRawSource();
    std::vector<SourceWindowController*> windows = sourceWindows();
    ASSERT_EQ(windows.size(), 1U);
    EXPECT_EQ(windows[0]->windowTitle(), QStringLiteral("Source for Weekly report"));
    EXPECT_TRUE(windows[0]->textView()->toPlainText().contains(QStringLiteral("body <b>one</b>")));

    const std::string changed = "Subject: two\r\n\r\nbody two\r\n";
    ASSERT_TRUE(article->SaveTextFile(changed.data(), changed.size(), true));
    // The text on disk was replaced in between, so showing the source again has to read it afresh
    // into the same window.
    article->ShowRawSource();
    windows = sourceWindows();
    ASSERT_EQ(windows.size(), 1U) << "the article keeps one window";
    EXPECT_TRUE(windows[0]->textView()->toPlainText().contains(QStringLiteral("body two")));

    // Closed, the window goes; showing the source again makes a new one.
    windows[0]->close();
    // Carries out the deletion that closing posted. The pointers in windows are invalid from here
    // on, so the list is fetched again.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(sourceWindows().empty());
    article->ShowRawSource();
    EXPECT_EQ(sourceWindows().size(), 1U);
}

}  // namespace
}  // namespace varn::ui
