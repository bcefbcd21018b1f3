// The log window of a set and the source window of an article: decoding,
// following the end, hostile text shown literally, the text inset.
#include "ui/shell/LogWindowController.h"
#include "ShellTestSupport.h"

#include <gtest/gtest.h>

#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTest>

namespace varn::ui {
namespace {

// Feeds the log and source windows with prepared bytes and checks the text and scroll position
// they show. The fake log hands out its pending bytes once, so each updateText() appends only what
// a test has put there since, and it records the length the window says it already shows. The
// decoding functions are also called directly, with bytes that are and are not valid UTF-8.
class FakeLog : public LogSource {
public:
    QString setName() override { return QStringLiteral("alt.binaries.test"); }
    QByteArray logTextSince(qsizetype shownLength) override
    {
        lastShownLength = shownLength;
        // Empties pending while returning it, so a second update without new bytes appends
        // nothing.
        return std::exchange(pending, QByteArray());
    }
    QByteArray pending;
    // Starts at -1, so that 0 proves the window has asked for the log from its beginning.
    qsizetype lastShownLength = -1;
};

QByteArray manyLines(int count)
{
    QByteArray lines;
    for (int i = 0; i < count; ++i)
        lines += "line " + QByteArray::number(i) + "\n";
    return lines;
}

TEST(LogWindowTest, AppendedTextFollowsTheEndOnlyWhenTheViewWasAtTheBottom)
{
    FakeLog log;
    // 200 lines are more than the view can show, which gives the scroll bar a range to test; the
    // ASSERT on its maximum confirms it.
    log.pending = manyLines(200);
    LogWindowController window(log);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_EQ(log.lastShownLength, 0);
    QScrollBar* scroller = window.textView()->verticalScrollBar();
    ASSERT_GT(scroller->maximum(), 0);
    EXPECT_EQ(scroller->value(), scroller->maximum()) << "a new window shows the end";

    // Any position above the maximum's end would do; the reader has scrolled up, so appended text
    // must not move the view.
    scroller->setValue(10);
    log.pending = manyLines(50);
    window.updateText();
    EXPECT_EQ(scroller->value(), 10) << "scrolled up: stays";

    // Scrolling back to the end turns following on again, without any other switch.
    scroller->setValue(scroller->maximum());
    log.pending = manyLines(50);
    window.updateText();
    EXPECT_EQ(scroller->value(), scroller->maximum()) << "at the bottom: follows";
    // Later updates pass the length already shown, so the log can return just the rest.
    EXPECT_GT(log.lastShownLength, 0);
}

TEST(LogWindowTest, LogBytesDecodeAsUtf8ThenIso88592)
{
    EXPECT_EQ(DecodeLogText(QByteArray("gr\xc3\xbc\xc3\x9f")), QString::fromUtf8("gr\u00fc\u00df"));
    // 0xB1 is a-ogonek in ISO 8859-2 (plus-minus in Latin-1), invalid UTF-8.
    EXPECT_EQ(DecodeLogText(QByteArray("\xb1")), QString(QChar(0x0105)));
}

TEST(LogWindowTest, SourceTextIsUtf8ElseDetectedElseLatin1)
{
    EXPECT_EQ(DecodeSourceText(QByteArray("caf\xc3\xa9")), QString::fromUtf8("caf\u00e9"));
    // Not UTF-8: whatever the guess, nothing is lost and the text is not empty.
    const QString guessed = DecodeSourceText(QByteArray("Gr\xfc\xdf" "e aus K\xf6ln, sch\xf6ne Gr\xfc\xdf" "e"));
    EXPECT_TRUE(guessed.startsWith(QStringLiteral("Gr")));
    EXPECT_FALSE(guessed.contains(QChar::ReplacementCharacter));
}

TEST(LogWindowTest, HostileTextShowsLiterallyAndTheTextIsInset)
{
    // Holds markup, control characters and bytes that are never valid in UTF-8. The markup must
    // appear as typed, and the text after the bad bytes must survive.
    const QByteArray hostile("<img src=\"/dev/zero\"><b>bold</b>\x01\x02\xff\xfe tail");
    FakeLog log;
    log.pending = hostile;
    LogWindowController logWindow(log);
    SourceWindowController source(QStringLiteral("<i>Subject</i>"), hostile);
    for (TextWindow* window : {static_cast<TextWindow*>(&logWindow), static_cast<TextWindow*>(&source)}) {
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        const QString text = window->textView()->toPlainText();
        EXPECT_TRUE(text.startsWith(QStringLiteral("<img src=\"/dev/zero\"><b>bold</b>"))) << text.toStdString();
        EXPECT_TRUE(text.endsWith(QStringLiteral(" tail")));
        QWidget* viewport = window->textView()->viewport();
        const int frame = window->textView()->frameWidth();
        // The inset is measured from inside the frame: 2 pixels from the left and 4 from the top.
        EXPECT_EQ(viewport->geometry().topLeft(), QPoint(frame + 2, frame + 4));
        shelltest::saveSmoke(window->grab().toImage(), "TextWindow");
    }
    EXPECT_TRUE(source.windowTitle().contains(QStringLiteral("<i>Subject</i>")));

    // Unreadable source: the view stays empty.
    SourceWindowController missing(QString(), std::nullopt);
    // A missing source arrives as nullopt, and the window is still made.
    EXPECT_TRUE(missing.textView()->toPlainText().isEmpty());
}

}  // namespace
}  // namespace varn::ui
