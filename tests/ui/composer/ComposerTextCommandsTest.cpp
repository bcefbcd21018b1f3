// The composer's commands on the body's selection over real drafts and
// snippets in a temporary data folder: paste as quotation, re-wrap,
// snippets inserted and made from the selection, and the menus' enabling.
#include "ui/composer/MessageWindowController.h"

#include "network/OutgoingTestSupport.h"
#include "headers/CArticleHeader.h"
#include "headers/CArticleHeaderList.h"
#include "headers/HeaderMessageSet.h"
#include "platform/MainThreadQueue.h"
#include "sets/StandardBoxes.h"
#include "store/CSignatureObject.h"
#include "store/CSnippetObject.h"
#include "ui/common/UserDefaultsExtensions.h"
#include "ui/composer/ComposerBody.h"
#include "ui/composer/ComposerWindows.h"
#include "ui/kit/Observers.h"
#include "ui/base/ActionRouter.h"
#include "ui/base/DynamicMenus.h"
#include "ui/shell/MainMenu.h"
#include "ui/support/ScriptedAlerts.h"

#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace varn::test {
namespace {

using ui::ComposerWindows;
using ui::MessageWindowController;

// Runs the composer's text commands by selector on a chosen selection and reads the body, the
// stored snippets or the menu state afterwards. Open puts a draft into a composer, Select places
// the selection, Enabled asks whether a command is offered and perform carries it out. The snippet
// and signature lists are opened by the constructor and closed after the composers are gone. Work
// queued for the main thread runs when a test calls RunPending, so checks that depend on it come
// after that call.
class ComposerTextCommandsTest : public OutgoingTest {
protected:
    ComposerTextCommandsTest()
    {
        CSnippetObjectList::Init(UserDataFileURL("Snippets"));
        CSignatureObjectList::Init(UserDataFileURL("Signatures"));
        // Stands in for the preferences window and records which snippet it was asked to open.
        windows.editSnippet = [this](std::int32_t id) { edited.push_back(id); };
    }
    ~ComposerTextCommandsTest() override
    {
        // Composers go first, while both lists are still open.
        for (MessageWindowController* composer : windows.composers())
            delete composer;
        CSignatureObjectList::Close();
        CSnippetObjectList::Close();
    }
    // The wrap column is stored as a 16-bit value and passed by address, hence the parameter's
    // type. It is in the draft before the composer receives it.
    MessageWindowController* Open(const char* body, std::int16_t wrap = 78)
    {
        CDraftObject* draft = Draft(body, {}, "S");
        draft->setValue(kDraftKeyWrapWidth, 'shor', &wrap);
        MessageWindowController* composer = windows.makeComposer();
        composer->SetDraftObject(draft);
        return composer;
    }
    // Selects from one position to the other. A negative end means the end of the document, and
    // equal positions give a bare caret.
    static void Select(MessageWindowController* composer, int from, int to)
    {
        QTextEdit* view = composer->messageViewController().view();
        QTextCursor cursor(view->document());
        cursor.setPosition(from);
        // characterCount includes the final paragraph end, so the last valid position is one less.
        // "Dear all,\n" counts 11 characters, and its last position is 10.
        cursor.setPosition(to < 0 ? view->document()->characterCount() - 1 : to, QTextCursor::KeepAnchor);
        view->setTextCursor(cursor);
    }
    static std::string Body(MessageWindowController* composer)
    {
        return composer->messageViewController().plainText().toStdString();
    }
    // Asks the composer what a menu would ask before showing an item, so no menu has to be built.
    static bool Enabled(MessageWindowController* composer, const char* selector, int tag = 1)
    {
        return composer->validateMenuItem(selector, ui::kit::Sender::menuItem(tag));
    }

    ScriptedAlerts alerts;
    ui::MemoryUserDefaults uiDefaults;
    ComposerWindows windows{uiDefaults};
    std::vector<std::int32_t> edited;
};

TEST_F(ComposerTextCommandsTest, PastingHTMLAsAQuotationInsertsItsTextQuoted)
{
    MessageWindowController* composer = Open("Answer\n");
    // An empty selection at the start makes the quotation go in before "Answer" without replacing
    // it.
    Select(composer, 0, 0);
    auto data = std::make_unique<QMimeData>();
    data->setHtml(QStringLiteral("<p>Hello <b>world</b></p><script>steal()</script><img src=\"http://x.test/a.png\">"));
    // The command works from the clipboard, so the clipboard is filled before the command is
    // validated.
    QApplication::clipboard()->setMimeData(data.release());
    EXPECT_TRUE(Enabled(composer, "pasteAsQuotation:"));
    composer->perform("pasteAsQuotation:", ui::kit::Sender::none());
    const std::string body = Body(composer);
    // A match at position 0 means the body starts with the quotation. The bold tags are gone and
    // the words stand on one quoted line.
    EXPECT_EQ(body.rfind("> Hello world\n", 0), 0u) << body;
    EXPECT_EQ(body.find("steal"), std::string::npos);
    EXPECT_EQ(body.find('<'), std::string::npos);
    EXPECT_NE(body.find("Answer"), std::string::npos);
}

// The column of 30 comes from the draft and covers the quote mark too. Lines outside the selection
// must come out unchanged.
TEST_F(ComposerTextCommandsTest, RewrapBreaksTheSelectionAtTheDraftsColumn)
{
    MessageWindowController* composer =
        Open("Before\n> one two three four five six seven eight nine ten eleven twelve\nAfter", 30);
    QTextEdit* view = composer->messageViewController().view();
    // Block 1 is the second line, since blocks count from 0. The selection ends where "After"
    // begins, so it takes in the quoted line's end but nothing of "After".
    const int start = view->document()->findBlockByNumber(1).position();
    Select(composer, start, view->document()->findBlockByNumber(2).position());
    ASSERT_TRUE(Enabled(composer, "RewrapText:"));
    composer->perform("RewrapText:", ui::kit::Sender::none());
    const std::vector<ui::QuotedLine> lines = ui::ComposerBody::lines(*view->document());
    // The quoted text has 62 characters and a line has room for 28 beside its mark. It needs
    // several lines, which with "Before" and "After" makes at least four.
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines.front().text, QStringLiteral("Before"));
    EXPECT_EQ(lines.back().text, QStringLiteral("After"));
    QStringList words;
    // Skips the first and the last line, which were checked above.
    for (std::size_t i = 1; i + 1 < lines.size(); ++i) {
        if (lines[i].text.isEmpty())
            continue;
        EXPECT_EQ(lines[i].level, 1) << lines[i].text.toStdString();
        // The line's text comes without its quote mark, so 2 is added for "> ".
        EXPECT_LE(lines[i].text.size() + 2, 30) << lines[i].text.toStdString();
        words += lines[i].text.split(u' ', Qt::SkipEmptyParts);
    }
    // Joined again, the words show that none was lost, doubled or moved by the wrapping.
    EXPECT_EQ(words.join(u' '), QStringLiteral("one two three four five six seven eight nine ten eleven twelve"));
}

TEST_F(ComposerTextCommandsTest, SnippetsGoInAtTheCaretAndComeFromTheSelection)
{
    MessageWindowController* composer = Open("Dear all,\n");
    EXPECT_FALSE(Enabled(composer, "insertSnippet:")) << "no snippet yet";
    EXPECT_FALSE(Enabled(composer, "insertSignature:")) << "no signature yet";

    // Snippet from the selection: stored, "SnippetsChanged", and opened in
    // the preferences.
    int changes = 0;
    ui::kit::Observers observers;
    // The observer counts into changes, which is declared earlier and so outlives it.
    observers.add(kSnippetsChangedNotification, nullptr, [&changes](const platform::Notification&) { ++changes; });
    // Positions 0 to 4 cover "Dear", which becomes the snippet's text.
    Select(composer, 0, 4);
    composer->perform("snippetFromSelection:", ui::kit::Sender::none());
    // Delivers what the command queued. The counts below are compared after it.
    platform::MainThreadQueue::Shared().RunPending();
    ASSERT_EQ(edited.size(), 1u);
    EXPECT_EQ(changes, 1);
    // The recorded ID must lead back to a stored snippet. The cast gives null if the list has no
    // such object or one of another type.
    auto* snippet = dynamic_cast<CSnippetObject*>(CSnippetObjectList::GetSnippetList()->GetObjectByID(edited[0]));
    ASSERT_NE(snippet, nullptr);
    EXPECT_EQ(snippet->GetRawData().value_or(""), "Dear");
    EXPECT_TRUE(Enabled(composer, "insertSnippet:"));

    // At an empty selection at the end: there, with the caret after it.
    QTextEdit* view = composer->messageViewController().view();
    // A fresh cursor has no selection, so setting it also drops the one on "Dear".
    QTextCursor end(view->document());
    end.movePosition(QTextCursor::End);
    view->setTextCursor(end);
    // The menu item's tag carries the ID of the snippet to insert.
    composer->perform("insertSnippet:", ui::kit::Sender::menuItem(edited[0]));
    EXPECT_EQ(Body(composer), "Dear all,\nDear");
    EXPECT_EQ(view->textCursor().position(), view->document()->characterCount() - 1);
    EXPECT_FALSE(view->textCursor().hasSelection());
}

TEST_F(ComposerTextCommandsTest, ASentComposerOffersNoEditingCommands)
{
    MessageWindowController* composer = Open("> quoted\ntext\n");
    Select(composer, 0, -1);
    // Shows that the commands are offered for an unsent message with the same text, so the
    // refusals below come from its being sent.
    EXPECT_TRUE(Enabled(composer, "adjustQuoteLevel:", 0));
    EXPECT_TRUE(Enabled(composer, "RewrapText:"));
    CDraftObject* draft = Draft("> quoted\ntext\n", {}, "Sent item");
    // The text is written to disk before archiving, because the sent item is later read back from
    // its file.
    ASSERT_TRUE(draft->SaveDraftToDisk(std::string("> quoted\ntext\n")));
    // Declared here so that it lasts to the end of the test, covering the archiving as well as the
    // reading back.
    SMessageSetOpen openSent(CSentSet::sSentBox);
    ASSERT_EQ(draft->Archive(CSentSet::sSentBox, true, false), 0);
    // Takes the item from the Sent box instead of using the draft again, so the composer gets what
    // was really archived.
    auto* sent = dynamic_cast<CDraftObject*>(CSentSet::sSentBox->GetHeaderList()->GetArticle(1)->FindOrCreateArticle());
    ASSERT_NE(sent, nullptr);
    // Reads the item's content before the composer gets it.
    sent->ParseDraftFile();
    MessageWindowController* reader = windows.makeComposer();
    reader->SetDraftObject(sent);
    Select(reader, 0, -1);
    // Without this the refusals below would prove nothing about sent messages.
    ASSERT_TRUE(reader->isSentMessage());
    for (const char* selector : {"adjustQuoteLevel:", "ROT13:", "RewrapText:", "pasteAsQuotation:"})
        EXPECT_FALSE(Enabled(reader, selector, 0)) << selector;
    // Making a snippet only reads the body, so it stays available.
    EXPECT_TRUE(Enabled(reader, "snippetFromSelection:"));
}

TEST_F(ComposerTextCommandsTest, TheComposersMenuBarListsSignaturesAndSnippets)
{
    // The router takes the address of this responder, so it is declared first and outlives the
    // router.
    ui::kit::Responder last;
    ui::ActionRouter router(&last);
    ui::EngineDynamicMenuSource source;
    // Set before Open, so that the hook is in place when the composer is made. It captures the
    // local router and source by reference.
    windows.buildMenuBar = [&](QMenuBar* bar) {
        ui::BuildMainMenuBar(bar, router);
        new ui::DynamicMenus(bar, source, router);
    };
    MessageWindowController* composer = Open("Dear all,\n");
    composer->show();
    QApplication::setActiveWindow(composer);
    composer->activateWindow();
    // The window has to be active before its menus are used, and activation arrives later through
    // the event loop.
    ASSERT_TRUE(QTest::qWaitForWindowActive(composer));
    QMenu* signatures = composer->menuBar()->findChild<QMenu*>(QStringLiteral("insertSignatureMenu"));
    QMenu* snippets = composer->menuBar()->findChild<QMenu*>(QStringLiteral("insertSnippetMenu"));
    ASSERT_NE(signatures, nullptr);
    ASSERT_NE(snippets, nullptr);

    // With no signature or snippet there is nothing to insert.
    emit signatures->aboutToShow();
    // Emitting aboutToShow fills the menus without opening them on the screen.
    emit snippets->aboutToShow();
    EXPECT_TRUE(signatures->actions().isEmpty());
    EXPECT_TRUE(snippets->actions().isEmpty());

    auto* signature = static_cast<CSignatureObject*>(CSignatureObjectList::GetSignatureList()->NewObject());
    signature->setValue(kPropName, 'cstr', "Work");
    // 11 is the length of "Ann at work" without the terminating zero.
    signature->setSignature("Ann at work", 11);
    CSignatureObjectList::GetSignatureList()->AddObject(signature);
    CSnippetObject* snippet = CSnippetObjectList::SnippetWithString("Kind regards");
    ASSERT_NE(snippet, nullptr);
    // Lets queued notifications of the two additions run before the menus are filled again.
    platform::MainThreadQueue::Shared().RunPending();

    // Filled as they show, each item enabled through the composer.
    emit signatures->aboutToShow();
    ASSERT_EQ(signatures->actions().size(), 1);
    QAction* work = signatures->actions().front();
    EXPECT_EQ(work->text(), QStringLiteral("Work"));
    // The tag holds the signature's ID, which is how a chosen item says what to insert.
    EXPECT_EQ(ui::ActionRouter::tagOf(work), signature->GetID());
    EXPECT_TRUE(work->isEnabled());
    emit snippets->aboutToShow();
    ASSERT_EQ(snippets->actions().size(), 1);
    QAction* regards = snippets->actions().front();
    EXPECT_EQ(ui::ActionRouter::tagOf(regards), snippet->GetID());
    EXPECT_TRUE(regards->isEnabled());

    // Chosen, the snippet goes into this composer's body.
    QTextEdit* view = composer->messageViewController().view();
    QTextCursor end(view->document());
    end.movePosition(QTextCursor::End);
    view->setTextCursor(end);
    // The composer is passed along with the action, so the command lands in this window's body.
    // The item's tag names the snippet.
    EXPECT_TRUE(router.perform(regards, composer));
    EXPECT_EQ(Body(composer), "Dear all,\nKind regards");
}

}  // namespace
}  // namespace varn::test
