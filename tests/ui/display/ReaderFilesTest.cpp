// The reader's work on the shown article's decoded files, its context
// menu and saving, without Chromium: menu rules and save mapping in
// tables, file actions on real stored articles with a recording
// workspace, scripted alerts and dialogs.
#include "ui/display/ArticleSaving.h"
#include "ui/display/ArticleViewCommands.h"
#include "ui/display/DisplayTestSupport.h"
#include "ui/display/ReaderContextMenu.h"
#include "ui/display/SaveAccessory.h"

#include "bodies/MCOMessageParser.h"
#include "bodies/StoredArticleServices.h"
#include "foundation/LocalizedStrings.h"
#include "ui/kit/Dialogs.h"
#include "ui/support/FakeWorkspace.h"
#include "ui/support/ScriptedAlerts.h"
#include "ui/support/ScriptedDialogs.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>

#include <fstream>
#include <sstream>

namespace varn::ui {
namespace {

namespace fs = std::filesystem;
using WA = QWebEnginePage;

// Its Subject is "Files" while the saved header and the proposed name below say "Subject", which
// shows that saving does not take the subject from this text.
const char* kReaderFilesArticle =
    "From: Poster <poster@example.com>\r\nSubject: Files\r\nDate: Tue, 15 Dec 2026 10:00:00 +0000\r\n\r\n"
    "The body line.\r\n";

// Opened in binary mode so line ends compare byte for byte. A file that cannot be opened gives an
// empty string and no error, so tests for absence use fs::exists.
std::string ReaderFilesRead(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// Records the downloads the stored article schedules.
class ReaderFilesServices final : public StoredArticleServices {
public:
    // Puts itself in place and keeps the services it replaced, which the destructor restores;
    // nested instances must therefore end in reverse order.
    ReaderFilesServices() : fPrevious(SetStoredArticleServices(this)) {}
    ~ReaderFilesServices() override { SetStoredArticleServices(fPrevious); }
    // Reports success without starting anything, so the caller goes on as if the download had been
    // accepted.
    bool ScheduleDownload(CMessageSet*, CArticleHeader* header, TNNTPThread*) override
    {
        scheduled.push_back(header);
        return true;
    }
    void WillAccessDownloadFolder() override {}
    std::vector<CArticleHeader*> scheduled;

private:
    StoredArticleServices* fPrevious;
};

class ReaderFilesTest : public DisplayReaderFixture {
protected:
    ReaderFilesTest() { reader.articleView()->setPageSink(&sink); }
    // The sink is destroyed before the inherited reader, so the reader lets go of the article and
    // the sink first.
    ~ReaderFilesTest() override
    {
        reader.setArticleObject(nullptr);
        reader.articleView()->setPageSink(nullptr);
    }

    // Writes a file for each name and attaches it in the given order, so a name's position is its
    // file index. The content is "bytes of " and the name, which lets a test tell whose bytes
    // ended up where.
    CArticleObject* articleWithFiles(const std::vector<std::string>& names, HeaderContentState content = kContentDecodedFile)
    {
        CArticleObject* article = storedArticle(kReaderFilesArticle, kStateRead, content);
        for (const std::string& name : names)
            EXPECT_TRUE(article->AddFileURL(writeFile(name, QByteArray("bytes of ") + name.c_str())));
        return article;
    }

    DisplayApplicationDouble application;
    DisplayRecordingSink sink;
    test::FakeWorkspace workspace;
};

// Tests the menu's plan as plain data, without a page or widgets. The expected numbers are
// positions in the standard list below, not action values.
TEST(ReaderContextMenuPlan, StandardItemsFitTheElementAndOursFollowASeparator)
{
    // Positions count from 0: copy link is 3, the entry without a web action 4, copy image 5, copy
    // 7 and select all 9.
    const ReaderStandardItems standard = {WA::Back, WA::OpenLinkInNewWindow, WA::DownloadLinkToDisk,
                                          WA::CopyLinkToClipboard, WA::NoWebAction, WA::CopyImageToClipboard,
                                          WA::DownloadImageToDisk, WA::Copy, WA::Reload, WA::SelectAll};
    ReaderElement text;
    text.hasSelection = true;
    ReaderElement icon;   // the attachment icon of a file block
    icon.onAttachment = true;
    icon.fileIndex = 1;
    ReaderElement image;
    image.onImage = true;
    image.fileIndex = 0;
    ReaderElement bare;   // plain text, nothing selected, no link
    // Selected text keeps 3, 4, 7 and 9; the icon loses 3 and 4; the image gains 5. Back, open in
    // new window, both downloads and reload (0, 1, 2, 6 and 8) appear in no row. A separator is
    // expected only where kept items and program items meet.
    const struct {
        const char* what;
        ReaderElement element;
        bool sent;
        std::vector<int> kept;
        ReaderProgramMenu menu;
        bool separator;
    } cases[] = {
        {"selected text", text, false, {3, 4, 7, 9}, ReaderProgramMenu::kArticle, true},
        {"attachment icon: no copy-link", icon, false, {7, 9}, ReaderProgramMenu::kAttachment, true},
        {"an image", image, false, {5, 7, 9}, ReaderProgramMenu::kAttachment, true},
        {"nothing to act on", bare, false, {}, ReaderProgramMenu::kArticle, false},
        {"sent box: standard only", text, true, {3, 4, 7, 9}, ReaderProgramMenu::kNone, false},
    };
    for (const auto& c : cases) {
        const std::optional<ReaderContextMenuPlan> plan = planReaderContextMenu(true, true, c.sent, c.element, standard, 3, 6);
        // The plan is dereferenced next, so a missing one has to stop the test.
        ASSERT_TRUE(plan.has_value()) << c.what;
        EXPECT_EQ(plan->standardKept, c.kept) << c.what;
        EXPECT_EQ(plan->programMenu, c.menu) << c.what;
        EXPECT_EQ(plan->separator, c.separator) << c.what;
    }
    EXPECT_FALSE(planReaderContextMenu(false, true, false, text, standard, 3, 6)) << "no article: no menu";
    // With an article but no application controller there is a plan, only an empty one; without an
    // article there is no plan at all. Callers can tell the two apart.
    const std::optional<ReaderContextMenuPlan> noController = planReaderContextMenu(true, false, false, text, standard, 3, 6);
    ASSERT_TRUE(noController);
    EXPECT_TRUE(noController->standardKept.empty());
    EXPECT_EQ(noController->programMenu, ReaderProgramMenu::kNone) << "no application controller: empty";

    // The page's hit test: the icon of an attachment block is no image.
    const ReaderElement hit = readerElementFromHitTest(
        QVariantMap{{"attachment", true}, {"image", true}, {"file", 2}, {"link", true}});
    // The map sets both attachment and image, and attachment wins, so the image items are not
    // offered on a file block's icon.
    EXPECT_TRUE(hit.onAttachment);
    EXPECT_FALSE(hit.onImage);
    EXPECT_EQ(hit.fileIndex, 2);
    // A missing index becomes -1 and not 0, since 0 would name the first file.
    EXPECT_EQ(readerElementFromHitTest(QVariantMap{{"attachment", true}}).fileIndex, -1)
        << "a block without our index names no file";
}

TEST_F(ReaderFilesTest, TheMenuHoldsKeptStandardItemsThenOursWithTheElementsFile)
{
    CArticleObject* article = articleWithFiles({"a.zip", "b.zip"});
    reader.setArticleObject(article);
    // These actions live on the stack and the menu is declared after them, so the menu goes first
    // and must not own them.
    QAction copyLink(QStringLiteral("Copy Link"));
    QAction copy(QStringLiteral("Copy"));
    QAction reload(QStringLiteral("Reload"));
    // Reload stands before Copy here, yet Copy must come first in the finished menu, since the
    // entries before it are left out.
    const std::vector<std::pair<QAction*, int>> standard = {
        {&copyLink, WA::CopyLinkToClipboard}, {&reload, WA::Reload}, {&copy, WA::Copy}};
    ReaderElement icon;
    icon.onAttachment = true;
    icon.hasLink = true;
    icon.fileIndex = 1;
    std::unique_ptr<QMenu> menu = reader.makeContextMenu(icon, standard);
    ASSERT_NE(menu, nullptr);
    const QList<QAction*> actions = menu->actions();
    // The checks below read the first three entries.
    ASSERT_GE(actions.size(), 3);
    EXPECT_EQ(actions[0], &copy) << "copy-link and reload are not offered";
    EXPECT_TRUE(actions[1]->isSeparator());
    EXPECT_EQ(actions[2]->text(), QStringLiteral("Open"));

    // Revealing from the menu acts on the block's file (index 1).
    for (QAction* action : actions)
        if (action->text() == QStringLiteral("Show in File Manager"))
            action->trigger();
    ASSERT_EQ(workspace.revealed.size(), 1);
    // The element's index 1 has to travel through the menu into the triggered action; without it
    // a.zip could be shown instead.
    EXPECT_EQ(workspace.revealed[0].toStdString(), (folder / "b.zip").string());

    // Without an application controller, or without the program's menus,
    // the menu is empty.
    ReaderApplication* registered = setReaderApplication(nullptr);
    menu = reader.makeContextMenu(icon, standard);
    // The result is an empty menu and not null, so there is still an object to ask for its
    // actions.
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(menu->actions().isEmpty()) << "no application controller";
    // Put back before the next step, so the empty menu there can only come from the missing
    // program menus.
    setReaderApplication(registered);
    reader.programMenus = {};
    menu = reader.makeContextMenu(icon, standard);
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(menu->actions().isEmpty());
}

// Separates the two ways to open a file: menu commands need an index from the element, while
// openAttachment() called directly falls back to the first file.
TEST_F(ReaderFilesTest, ElementActionsActOnlyOnOurBlocksIndexAndOpenNoLauncher)
{
    test::ScriptedAlerts alerts;
    // The indexes used below: pic.jpg is 0, run.sh is 1 and notes.txt is 2.
    CArticleObject* article = articleWithFiles({"pic.jpg", "run.sh", "notes.txt"});
    reader.setArticleObject(article);
    ArticleViewCommands& commands = *reader.commands();

    // A hostile block (class "attachment", a file: link) carries no index:
    // open, reveal and delete do nothing.
    for (std::string_view selector : {readersel::kOpenAttachment, readersel::kRevealInFinder, readersel::kDeleteAttachment})
        EXPECT_TRUE(commands.perform(std::string(selector), kit::Sender::menuItem(0)));
    EXPECT_TRUE(workspace.openedURLs.isEmpty());
    EXPECT_TRUE(workspace.revealed.isEmpty());
    // The three commands returned true above, so they were handled and still left the files alone.
    EXPECT_EQ(article->GetFileCount(), 3);

    // The image at position 0 opens only its own file.
    commands.perform(std::string(readersel::kOpenAttachment), kit::Sender::menuItem(0).setRepresentedObject(0));
    // Index 0 is a real file here and must not be taken for "no index", which is the case just
    // above.
    ASSERT_EQ(workspace.openedURLs.size(), 1);
    EXPECT_TRUE(workspace.openedURLs[0].endsWith(QStringLiteral("/pic.jpg")));

    // A script is never opened: the user is asked to show it instead.
    alerts.answer(kit::kAlertSecondButtonReturn);
    // The alert comes up while this call runs, so its answer had to be queued beforehand.
    reader.openAttachment(1);
    // Still 1 from pic.jpg: the script added no opened URL.
    EXPECT_EQ(workspace.openedURLs.size(), 1);
    ASSERT_EQ(alerts.shown().size(), 1u);

    // Outside the files, open means the first file.
    reader.openAttachment(7);
    // Index 7 is outside 0 to 2, so pic.jpg is opened a second time and the count goes from 1 to
    // 2.
    EXPECT_EQ(workspace.openedURLs.size(), 2);
    EXPECT_TRUE(workspace.openedURLs[1].endsWith(QStringLiteral("/pic.jpg")));
}

// Follows one deletion through the article's file list, the disk and the shown page, which must
// agree afterwards.
TEST_F(ReaderFilesTest, DeletingAFileGoesThroughTheStoredArticleAndShowsThePageAgain)
{
    CArticleObject* article = articleWithFiles({"one.zip", "two.zip"});
    reader.setArticleObject(article);
    const std::size_t pages = sink.pages.size();
    // Makes sure the name was on the page before, as its absence later would otherwise prove
    // nothing.
    ASSERT_TRUE(sink.lastPage().contains(QStringLiteral("two.zip")));
    reader.deleteAttachment(1);
    EXPECT_EQ(article->GetFileCount(), 1);
    EXPECT_FALSE(fs::exists(folder / "two.zip"));
    EXPECT_TRUE(fs::exists(folder / "one.zip"));
    // One new page and no more, although the reader still shows the same article object.
    EXPECT_EQ(sink.pages.size(), pages + 1) << "the page is shown again";
    EXPECT_FALSE(sink.lastPage().contains(QStringLiteral("two.zip")));
    // Deleting does not fall back to the first file as opening does; here that would remove
    // one.zip.
    reader.deleteAttachment(5);
    EXPECT_EQ(article->GetFileCount(), 1) << "an index outside the files deletes nothing";
}

// The link is handed to the application whole, and mailToFields() splits it in a separate step, so
// the two are checked apart.
TEST_F(ReaderFilesTest, MailToLinksGoToTheApplicationsComposerWithTheirFieldsOnly)
{
    const QUrl link(QStringLiteral("mailto:ann@example.org?subject=Hi"));
    reader.openLink(link);
    ASSERT_EQ(application.mailTo.size(), 1u);
    EXPECT_EQ(application.mailTo[0], link);

    // Field names match in either case, so BCC fills bcc. Percent codes are decoded: Re%3A%20hi
    // becomes "Re: hi" and %0D%0A a line break. A plus stays a plus, so 1+1 is not turned into "1
    // 1".
    const struct {
        const char* url;
        MailToFields fields;
    } cases[] = {
        {"mailto:ann@example.org", {"ann@example.org", "", "", "", ""}},
        {"mailto:a@x.org,b@y.org?cc=c@z.org&BCC=d@w.org&subject=Re%3A%20hi&body=one%0D%0Atwo",
         {"a@x.org,b@y.org", "c@z.org", "d@w.org", "Re: hi", "one\r\ntwo"}},
        {"mailto:?to=a@x.org&to=b@y.org&subject=1+1&x-evil=1&in-reply-to=%3Cm%40x%3E",
         {"a@x.org, b@y.org", "", "", "1+1", ""}},
        {"mailto:%22Ann%20E%22%20%3Cann@x.org%3E", {"\"Ann E\" <ann@x.org>", "", "", "", ""}},
        {"https://example.org/?to=a@x.org", {"", "", "", "", ""}},
    };
    for (const auto& c : cases) {
        // Repeated to fields are joined with a comma and a space, while commas already in the
        // address part stay as written. Names outside the five fields, such as in-reply-to, are
        // dropped, and a link that is not mailto gives five empty fields.
        const MailToFields fields = mailToFields(QUrl(QString::fromLatin1(c.url)));
        EXPECT_EQ(fields.to, c.fields.to) << c.url;
        EXPECT_EQ(fields.cc, c.fields.cc) << c.url;
        EXPECT_EQ(fields.bcc, c.fields.bcc) << c.url;
        EXPECT_EQ(fields.subject, c.fields.subject) << c.url;
        EXPECT_EQ(fields.body, c.fields.body) << c.url;
    }
}

TEST(ReaderSaving, ProposedNamesAndFormatRenames)
{
    // A leading dot becomes an underscore; slashes, colons and control characters become hyphens.
    // So "../../x/", a control character and "y" turn into "_.-..-x--y". An empty subject gives
    // "untitled". Format 0 adds .rtf, 1 and 2 add .txt.
    const struct {
        std::string subject;
        int format;
        std::string name;
    } names[] = {
        {"Holiday notes", 0, "Holiday notes.rtf"},
        {"Holiday notes", 1, "Holiday notes.txt"},
        {"../../x/\x01y", 2, "_.-..-x--y.txt"},
        {".hidden: a/b", 1, "_hidden- a-b.txt"},
        {"", 0, "untitled.rtf"},
    };
    for (const auto& n : names) {
        const std::string proposed = proposedArticleSaveName(n.subject, n.format);
        EXPECT_EQ(proposed, n.name) << n.subject;
        // filename() cuts at a path separator, so it equals the whole name only if none is left in
        // it.
        EXPECT_EQ(fs::path(proposed).filename().string(), proposed) << "one plain component";
    }
    // The 5,000 characters are cut to 1,023 at most, and the four more are the dot and the three
    // letters of the extension.
    EXPECT_LE(proposedArticleSaveName(std::string(5000, 'x'), 1).size(), 1023u + 4u);

    // Only .rtf and .txt are exchanged to fit the format. An extension the user chose, such as
    // .doc, stays as it is.
    const struct {
        const char* name;
        int format;
        const char* renamed;
    } renames[] = {
        {"notes.txt", 0, "notes.rtf"}, {"notes.rtf", 2, "notes.txt"}, {"notes.rtf", 1, "notes.txt"},
        {"notes.rtf", 0, "notes.rtf"}, {"notes.doc", 1, "notes.doc"},
    };
    for (const auto& r : renames)
        EXPECT_EQ(renamedForSaveFormat(QString::fromLatin1(r.name), r.format), QString::fromLatin1(r.renamed)) << r.name;
}


// RTF of the body: quote levels as indented paragraphs, RTF's own marks and
// non-ASCII escaped, HTML parts' bold kept and their scripts and images
// dropped, attachments left out.
TEST(ReaderSaving, RichTextKeepsQuoteLevelsAndEscapesEverything)
{
    // Braces and the backslash carry meaning in RTF, so the subject and the sender each contain
    // one of these kinds.
    const ArticleSaveHeader header{"Sub{ject}", "A \\ B", "15.12.26 10:00"};
    const std::string plain = "From: a@b\r\nSubject: x\r\n\r\n"
                              "> first {quoted}\r\n>> deeper\r\nanswer \\ \xC3\xA9 done\r\n";
    const std::string html =
        "From: a@b\r\nSubject: x\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"B\"\r\n\r\n"
        "--B\r\nContent-Type: text/html\r\n\r\n"
        "<p>Hello <b>bold</b> <script>alert(1)</script><img src=\"http://127.0.0.1:9/x.png\"></p>\r\n"
        "--B\r\nContent-Type: application/octet-stream; name=\"tool.bin\"\r\nContent-Transfer-Encoding: base64\r\n\r\n"
        "AAEC\r\n--B--\r\n";
    // Each quote level indents by 360, so two levels give \li720, and the quote marks themselves
    // disappear. The raw "{quoted}" is not found inside its escaped form, because there a
    // backslash stands before the closing brace.
    const struct {
        const char* what;
        const std::string& article;
        std::vector<std::string> present;
        std::vector<std::string> absent;
    } cases[] = {
        {"plain",
         plain,
         {"\\pard Subject: Sub\\{ject\\}\\par", "\\pard From: A \\\\ B\\par", "\\pard\\li360 first \\{quoted\\}\\par",
          "\\pard\\li720 deeper\\par", "\\pard answer \\\\ \\u233? done\\par"},
         {"> first", "{quoted}"}},
        {"html", html, {"Hello ", "{\\b bold}"}, {"alert", "127.0.0.1", "tool.bin"}},
    };
    for (const auto& c : cases) {
        const MCOMessageParser message(c.article);
        const std::optional<std::string> rtf = articleSaveContents(message, header, int(ArticleSaveFormat::kRTF));
        ASSERT_TRUE(rtf.has_value()) << c.what;
        // rfind() with position 0 looks only at the start, so this is a test for the prefix.
        EXPECT_EQ(rtf->rfind("{\\rtf1", 0), 0u) << c.what;
        EXPECT_EQ(rtf->back(), '}') << c.what;
        for (const std::string& text : c.present)
            EXPECT_NE(rtf->find(text), std::string::npos) << c.what << ": " << text << "\n" << *rtf;
        for (const std::string& text : c.absent)
            EXPECT_EQ(rtf->find(text), std::string::npos) << c.what << ": " << text << "\n" << *rtf;
    }
}
// Each choice in the accessory has two effects checked here: the name in the panel changes and the
// choice is stored in the defaults.
TEST_F(ReaderFilesTest, TheAccessoryRemembersItsChoicesAndRenamesThePanelsName)
{
    // Set before the controller is made, because it takes its starting choice from the stored
    // value.
    defaults.setObjectForKey(QStringLiteral("SaveFormat"), 1);
    SaveAccessoryController accessory(defaults);
    EXPECT_EQ(accessory.view()->formatPopupButton()->currentIndex(), 1);
    EXPECT_EQ(accessory.view()->formatPopupButton()->count(), 3);
    kit::SaveQuestion question;
    question.proposedName = "notes.txt";
    question.accessory = accessory.view();
    // The name field exists only inside the dialog, so the accessory is connected once
    // makeSaveDialog() has the dialog to hand over.
    question.onDialog = [&](QFileDialog& dialog) { accessory.setSavePanel(&dialog); };
    std::unique_ptr<QFileDialog> dialog = kit::makeSaveDialog(nullptr, question);
    ASSERT_NE(accessory.nameField(), nullptr);
    EXPECT_EQ(accessory.nameField()->text(), QStringLiteral("notes.txt"));

    accessory.view()->formatPopupButton()->setCurrentIndex(0);
    accessory.valuesChanged();
    // Format 0 turns notes.txt into notes.rtf in the open panel; format 2 below turns it back into
    // notes.txt.
    EXPECT_EQ(accessory.nameField()->text(), QStringLiteral("notes.rtf"));
    accessory.view()->formatPopupButton()->setCurrentIndex(2);
    accessory.view()->saveAttachmentButton()->setChecked(true);
    accessory.valuesChanged();
    EXPECT_EQ(accessory.nameField()->text(), QStringLiteral("notes.txt"));
    EXPECT_EQ(defaults.objectForKey(QStringLiteral("SaveFormat")).toInt(), 2);
    EXPECT_TRUE(defaults.objectForKey(QStringLiteral("SaveAttachments")).toBool());

    dialog->resize(700, 480);
    dialog->show();
    test::saveSmokeScreenshot(dialog.get(), "save-panel-accessory");
    dialog->hide();
}

// The saves share the target folder and the defaults, so the file count and the attachment copies
// further down depend on the steps before them.
TEST_F(ReaderFilesTest, SavingWritesEachFormatAndCopiesFilesWithoutReplacingAny)
{
    test::ScriptedDialogs dialogs;
    // A subfolder of the fixture's folder, so a copy that climbed out of it would show up one
    // level above.
    const fs::path target = folder / "out";
    fs::create_directories(target);
    CArticleObject* plain = storedArticle(kReaderFilesArticle, kStateRead);
    reader.setArticleObject(plain);

    // Format 2: the stored bytes; format 1: three header lines, a blank
    // line and the body, in UTF-8.
    defaults.setObjectForKey(QStringLiteral("SaveFormat"), 2);
    ASSERT_TRUE(reader.saveAsText(target / "raw.txt"));
    // Format 2 must match the message byte for byte, CRLF line ends included.
    EXPECT_EQ(ReaderFilesRead(target / "raw.txt"), reader.message()->data());
    defaults.setObjectForKey(QStringLiteral("SaveFormat"), 1);
    ASSERT_TRUE(reader.saveAsText(target / "text.txt"));
    const std::string text = ReaderFilesRead(target / "text.txt");
    // The header lines end in a plain line feed here, unlike the stored article with its CRLF.
    EXPECT_EQ(text.rfind("Subject: Subject\nFrom: Poster <poster@example.com>\nDate: ", 0), 0u) << text;
    EXPECT_NE(text.find("\n\nThe body line."), std::string::npos) << text;
    defaults.setObjectForKey(QStringLiteral("SaveFormat"), 0);
    ASSERT_TRUE(reader.saveAsText(target / "rich.rtf"));
    const std::string rich = ReaderFilesRead(target / "rich.rtf");
    EXPECT_EQ(rich.rfind("{\\rtf1", 0), 0u);
    EXPECT_NE(rich.find("The body line."), std::string::npos);
    // There are three formats, 0 to 2, so 7 has to be refused before a file is created.
    defaults.setObjectForKey(QStringLiteral("SaveFormat"), 7);
    EXPECT_FALSE(reader.saveAsText(target / "none.txt")) << "an unknown format writes nothing";
    EXPECT_FALSE(fs::exists(target / "none.txt"));

    // With "SaveAttachments" on and no files nothing is copied; the panel's
    // box was disabled.
    defaults.setObjectForKey(QStringLiteral("SaveFormat"), 1);
    defaults.setObjectForKey(QStringLiteral("SaveAttachments"), true);
    // Queued first, because saveDocumentAs() asks its question while it runs.
    dialogs.answerSave(kit::SaveAnswer{(target / "again.txt").string(), false});
    reader.saveDocumentAs();
    ASSERT_EQ(dialogs.saveQuestions().size(), 1u);
    // The header's subject with .txt added, as format 1 is the stored choice.
    EXPECT_EQ(dialogs.saveQuestions()[0].proposedName, "Subject.txt");
    ASSERT_NE(dialogs.saveQuestions()[0].accessory, nullptr);
    EXPECT_TRUE(fs::exists(target / "again.txt"));
    std::size_t entries = std::distance(fs::directory_iterator(target), fs::directory_iterator());
    // raw.txt, text.txt, rich.rtf and again.txt. The unknown format left no file, and no
    // attachment was copied.
    EXPECT_EQ(entries, 4u);

    // Files named like one already there, or like "../evil", stay inside
    // and replace nothing.
    std::ofstream(target / "taken.bin") << "mine";
    // The article's own taken.bin lies in the fixture's folder, so its name clashes with the one
    // in target only when it is copied.
    CArticleObject* withFiles = articleWithFiles({"taken.bin"});
    const fs::path odd = folder / "sub";
    fs::create_directories(odd);
    std::ofstream(odd / "evil") << "evil";
    // The path holds a ".." on the way but ends in "evil", and only this last part may become the
    // name of the copy.
    ASSERT_TRUE(withFiles->AddFileURL(odd / ".." / "sub" / "evil"));
    reader.setArticleObject(withFiles);
    // Format 1 and "SaveAttachments" are still set from above, so this call writes the text and
    // copies the files too.
    ASSERT_TRUE(reader.saveAsText(target / "files.txt"));
    EXPECT_EQ(ReaderFilesRead(target / "taken.bin"), "mine") << "nothing is replaced";
    // The copy gets a number before the extension, so the file keeps its type.
    EXPECT_EQ(ReaderFilesRead(target / "taken-1.bin"), "bytes of taken.bin");
    EXPECT_TRUE(fs::exists(target / "evil"));
    // Following the ".." from the target folder would end up at this path.
    EXPECT_FALSE(fs::exists(folder / "evil")) << "nothing lands outside the chosen folder";
}

// Runs three articles through the same command: one file missing, two missing and none missing.
TEST_F(ReaderFilesTest, KeepingCachedFilesAsksAboutMissingOnesAndDownloadsThem)
{
    ReaderFilesServices services;
    test::ScriptedAlerts alerts;
    // The wording depends on how many files are missing, so one missing file has its own alert
    // number and two have another; with all files present nothing is asked.
    const struct {
        int present;
        int missing;
        int alert;   // 0: none
    } cases[] = {{0, 1, 99}, {0, 2, 98}, {1, 0, 0}};
    for (const auto& c : cases) {
        CArticleObject* article = storedArticle(kReaderFilesArticle, kStateRead, kContentDecodedFile);
        // The names contain the alert number and the position, so files from different rows cannot
        // clash.
        for (int i = 0; i < c.present; ++i)
            ASSERT_TRUE(article->AddFileURL(writeFile("here" + std::to_string(c.alert) + "-" + std::to_string(i), "x")));
        // These paths are attached but never written, which is what makes the files missing.
        for (int i = 0; i < c.missing; ++i)
            ASSERT_TRUE(article->AddFileURL(folder / ("gone" + std::to_string(i))));
        // Together with the attached files this status makes hasCachedImage() true; the article at
        // the end of the test has neither and gives false.
        article->GetHeader()->SetCacheStatus(2);
        reader.setArticleObject(article);
        EXPECT_TRUE(reader.hasCachedImage());
        alerts.clear();
        // services is shared by the three rows, so without this a download from one row would
        // count in the next.
        services.scheduled.clear();
        if (c.alert != 0)
            alerts.answer(kit::kAlertFirstButtonReturn);   // "Download"
        reader.saveCachedAttachments();
        if (c.alert == 0) {
            EXPECT_TRUE(alerts.shown().empty());
            continue;
        }
        ASSERT_EQ(alerts.shown().size(), 1u) << c.alert;
        // Looked up from the message list and not written out, so a change to the wording does not
        // break the test; a missing entry is compared as empty text.
        const char* message = GetAlertCFString(kAlertMessageList, c.alert);
        EXPECT_EQ(alerts.last().request.message, message != nullptr ? message : "");
        EXPECT_EQ(alerts.last().request.buttons.size(), 2u);
        // One download for the article and not one per file: the row with two missing files also
        // expects 1.
        EXPECT_EQ(services.scheduled.size(), 1u) << "Download fetches the missing files again";
    }
    reader.setArticleObject(storedArticle(kReaderFilesArticle, kStateRead));
    EXPECT_FALSE(reader.hasCachedImage());
    // The menu entry follows the same state, so it is disabled once an article without cached
    // files is shown.
    EXPECT_FALSE(reader.commands()->validateMenuEntry(readersel::kSaveAttachment, 0).enabled);
}

}  // namespace
}  // namespace varn::ui
