// The body editor's paste and keys, and the composer's clipboard reader,
// without a draft: a recording host stands in for the window.
#include "ui/composer/ComposerBody.h"
#include "ui/composer/ComposerClipboard.h"
#include "ui/composer/MessageViewController.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QMenu>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QUrl>

#include <gtest/gtest.h>

#include <memory>

namespace varn::ui {
namespace {

// Feeds MIME data, clipboard contents and keys to a body editor whose window is replaced by a host
// that records attachments. A paste ends in one of three ways: text in the view, file paths handed
// to the host, or false to leave it to the editor. The host also says whether the message is sent,
// and updateEditable has to run after that answer changes. Data given to the clipboard is released
// first, because QClipboard takes ownership of it.
class ComposerPasteHost : public ComposerBodyHost {
public:
    // Paths pile up over several calls, so a test that counts them clears the list first. An empty
    // list is reported as nothing added.
    bool addAttachmentFiles(const QStringList& files) override
    {
        attached += files;
        return !files.isEmpty();
    }
    bool isSentMessage() const override { return sent; }
    // One made-up signature, which the context menu test expects as the first entry of its
    // submenu.
    std::vector<std::pair<QString, std::int32_t>> signatureItems() const override { return {{"Work", 4}}; }
    void insertSignature(std::int32_t) override {}
    void insertSnippet(std::int32_t) override {}
    void saveDocument() override {}

    QStringList attached;
    bool sent = false;
};

class ComposerPasteTest : public ::testing::Test {
protected:
    ComposerPasteTest()
    {
        // The host is set first so that updateEditable can already use its answer.
        body.setWindowController(&host);
        body.updateEditable();
    }
    // Calls the editor's paste directly, without the clipboard. The data stays owned here and is
    // freed when the helper returns.
    QString Paste(std::unique_ptr<QMimeData> data, bool* handled = nullptr)
    {
        const bool taken = body.paste(data.get());
        if (handled != nullptr)
            *handled = taken;
        return body.plainText();
    }

    // Declared before the body, so it is destroyed after it and the body's pointer to it stays
    // valid.
    ComposerPasteHost host;
    MessageViewController body;
};

TEST_F(ComposerPasteTest, PastesGiveTextOrAttachments)
{
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("notes.txt"));
    // Creates an empty file. The temporary QFile closes it at the end of the statement, and the
    // file remains on disk for the local file case.
    QFile(file).open(QIODevice::WriteOnly);

    struct Case {
        const char* name;
        // A function rather than the data itself, because QMimeData can't be copied and each run
        // needs its own object.
        std::function<std::unique_ptr<QMimeData>()> data;
        bool handled;
        QString text;
        int attachments;
    };
    const Case cases[] = {
        {"HTML gives its text only",
         [] {
             auto data = std::make_unique<QMimeData>();
             // The tags, the script with its content and the image all go. The blank between the
             // elements stays, which gives "bold tail".
             data->setHtml(QStringLiteral("<b>bold</b> <script>run()</script><img src=\"http://x.test/a.png\">tail"));
             return data;
         },
         true, QStringLiteral("bold tail"), 0},
        {"RTF alone is left to the editor",
         [] {
             auto data = std::make_unique<QMimeData>();
             // There is no plain text or HTML beside the RTF, so paste must return false and leave
             // the body empty.
             data->setData(QStringLiteral("text/rtf"), "{\\rtf1 hi}");
             return data;
         },
         false, QString(), 0},
        {"quoted plain text",
         [] {
             auto data = std::make_unique<QMimeData>();
             data->setText(QStringLiteral("> one\n> > two\nthree"));
             return data;
         },
         true, QStringLiteral("> one\n> > two\nthree"), 0},
        {"a local file",
         [file] {
             auto data = std::make_unique<QMimeData>();
             data->setUrls({QUrl::fromLocalFile(file)});
             return data;
         },
         true, QString(), 1},
        {"a remote address and a folder add nothing",
         [&folder] {
             auto data = std::make_unique<QMimeData>();
             // The folder exists but is not a file, and the other address is not local. The paste
             // still counts as handled, so the addresses don't end up in the body as text.
             data->setUrls({QUrl(QStringLiteral("https://x.test/file.zip")), QUrl::fromLocalFile(folder.path())});
             return data;
         },
         true, QString(), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Body and host are shared by the cases, so both are emptied or the previous case would
        // show in the next one's result.
        body.view()->clear();
        host.attached.clear();
        bool handled = false;
        const QString text = Paste(c.data(), &handled);
        EXPECT_EQ(handled, c.handled);
        EXPECT_EQ(text, c.text);
        EXPECT_EQ(host.attached.size(), c.attachments);
        // Nothing pasted carries a style.
        for (QTextBlock block = body.view()->document()->begin(); block.isValid(); block = block.next())
            for (auto it = block.begin(); !it.atEnd(); ++it)
                EXPECT_EQ(it.fragment().charFormat().fontWeight(), QFont::Normal);
    }
}

TEST_F(ComposerPasteTest, PastedImagesBecomeNumberedPNGAttachments)
{
    QImage image(8, 8, QImage::Format_ARGB32);
    // A new QImage has undefined pixels until it is filled.
    image.fill(Qt::red);
    for (int i = 0; i < 2; ++i) {
        auto data = std::make_unique<QMimeData>();
        data->setImageData(image);
        bool handled = false;
        // An image leaves the body empty and reaches the host as a file.
        EXPECT_EQ(Paste(std::move(data), &handled), QString());
        EXPECT_TRUE(handled);
    }
    ASSERT_EQ(host.attached.size(), 2);
    EXPECT_EQ(QFileInfo(host.attached[0]).fileName(), QStringLiteral("image.png"));
    // Two pastes in a row need two paths, otherwise the second image would overwrite the first
    // attachment.
    EXPECT_NE(host.attached[1], host.attached[0]);
    EXPECT_TRUE(QFileInfo(host.attached[1]).fileName().endsWith(QStringLiteral(".png")));
    // Loading the image again shows that real image data was written and that the file outlives
    // the paste.
    EXPECT_FALSE(QImage(host.attached[1]).isNull());
}

TEST_F(ComposerPasteTest, ClipboardReaderFlattensHTMLWithQuotes)
{
    auto htmlOnly = std::make_unique<QMimeData>();
    htmlOnly->setHtml(QStringLiteral("<p>Hi</p><blockquote>quoted<script>x()</script></blockquote>"));
    const QString text = ComposerClipboard::text(htmlOnly.get());
    EXPECT_TRUE(text.contains(QStringLiteral("Hi")));
    // The quotation becomes a line with a quote mark, while the script inside it is dropped.
    EXPECT_TRUE(text.contains(QStringLiteral("> quoted")));
    EXPECT_FALSE(text.contains(QStringLiteral("x()")));

    auto both = std::make_unique<QMimeData>();
    both->setHtml(QStringLiteral("<b>rich</b>"));
    both->setText(QStringLiteral("plain"));
    // Plain text wins when the data offers both forms.
    EXPECT_EQ(ComposerClipboard::text(both.get()), QStringLiteral("plain"));

    // htmlOnly is empty after release, so the check below reads through the clipboard instead.
    QApplication::clipboard()->setMimeData(htmlOnly.release());
    EXPECT_TRUE(ComposerClipboard::text().contains(QStringLiteral("> quoted")));
}

TEST_F(ComposerPasteTest, KeysGiveNoStylesAndReturnSplitsQuotes)
{
    ComposerBody::setText(*body.view()->document(), QStringLiteral("> abcdef"));
    body.view()->show();
    QTextCursor cursor = body.view()->textCursor();
    // Positions count the text without its quote mark, which belongs to the line. 3 is therefore
    // between "abc" and "def".
    cursor.setPosition(3);
    body.view()->setTextCursor(cursor);
    QTest::keyClick(body.view(), Qt::Key_B, Qt::ControlModifier);
    QTest::keyClick(body.view(), Qt::Key_I, Qt::ControlModifier);
    QTest::keyClick(body.view(), Qt::Key_Return);
    QTest::keyClicks(body.view(), "answer");
    // Return opened an unquoted line between the two halves, and both halves kept their quote
    // mark.
    EXPECT_EQ(body.plainText(), QStringLiteral("> abc\nanswer\n> def"));
    const QTextCharFormat format = body.view()->textCursor().charFormat();
    EXPECT_EQ(format.fontWeight(), QFont::Normal);
    EXPECT_FALSE(format.fontItalic());

    // Alt+Return inside the quote: a line inside it.
    cursor.setPosition(2);
    // The cursor is a copy, so its new position takes effect once it is set on the view. 2 lies
    // between "ab" and "c".
    body.view()->setTextCursor(cursor);
    QTest::keyClick(body.view(), Qt::Key_Return, Qt::AltModifier);
    EXPECT_EQ(body.plainText(), QStringLiteral("> ab\n> c\nanswer\n> def"));
}

TEST_F(ComposerPasteTest, ContextMenuHasSignaturesAndSnippetsAfterPaste)
{
    std::unique_ptr<QMenu> standard(body.view()->createStandardContextMenu());
    // The caller owns both menus. The standard one is declared first and so is destroyed last.
    std::unique_ptr<QMenu> menu = body.contextMenu(standard.get());
    const QList<QAction*> actions = menu->actions();
    int paste = -1;
    // Looks for Qt's object name of the action, which unlike its text doesn't change with the
    // language.
    for (int i = 0; i < actions.size(); ++i)
        if (actions[i]->objectName() == QLatin1String("edit-paste"))
            paste = i;
    ASSERT_GE(paste, 0);
    // Makes sure that the two entries after Paste exist before they are indexed.
    ASSERT_GT(actions.size(), paste + 2);
    EXPECT_EQ(actions[paste + 1]->data().toInt(), MessageViewController::kSignatureMenuTag);
    EXPECT_EQ(actions[paste + 1]->menu()->actions().front()->text(), QStringLiteral("Work"));
    QMenu* snippets = actions[paste + 2]->menu();
    EXPECT_EQ(actions[paste + 2]->data().toInt(), MessageViewController::kSnippetMenuTag);
    // Without a snippet list the submenu keeps its own item.
    ASSERT_EQ(snippets->actions().size(), 1);
    EXPECT_FALSE(snippets->actions().front()->isEnabled());
}

TEST_F(ComposerPasteTest, ASentMessageTakesNoPasteOrDrop)
{
    host.sent = true;
    // Changing the host's flag alone doesn't reach the view, so updateEditable applies it.
    body.updateEditable();
    EXPECT_TRUE(body.view()->isReadOnly());
    EXPECT_FALSE(body.view()->acceptDrops());
    auto data = std::make_unique<QMimeData>();
    data->setText(QStringLiteral("x"));
    QApplication::clipboard()->setMimeData(data.release());
    // Uses the view's own paste with text on the clipboard, the way a user's paste arrives,
    // instead of the helper.
    body.view()->paste();
    EXPECT_EQ(body.plainText(), QString());
}

}  // namespace
}  // namespace varn::ui
