// The errors window: the newest 2,001 entries, the count label, empty
// captions, marking read when key, and Clear that asks first.
#include "ui/shell/EngineErrorLog.h"
#include "ui/shell/ErrorsWindowController.h"
#include "ui/base/Guarded.h"
#include "ui/support/ScriptedAlerts.h"
#include "foundation/ErrorMessages.h"
#include "foundation/LString.h"
#include "foundation/LocalizedStrings.h"
#include "foundation/UThreadUIUpdate.h"
#include "sets/SetsFixture.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <stdexcept>

namespace varn::ui {
namespace {

// Runs the errors window first over an in-memory log and then over the engine's own error set. A
// test sets the fake's public fields, builds an ErrorsWindowController on it and compares the
// text, label and button; a later change to the log shows only after updateText() or a
// notification addressed to that window. Entries are numbered from 1 and the window lists them
// from the highest down. The opener tests also follow the window's life: made on the first
// request, used again while open, and made anew after it closes.
class FakeErrorLog : public ErrorLogSource {
public:
    int count() override { return entries; }
    QString caption(int entry) override
    {
        // Stands for an entry that cannot be read; the window has to catch this and go on with the
        // entries below it.
        if (entry == failing)
            throw std::runtime_error("unreadable entry");
        // Every number gives a distinct caption, so a test can tell from the text which entries
        // were read. The default of -1 matches no entry.
        return entry == emptyCaption ? QString() : QStringLiteral("E%1").arg(entry);
    }
    std::optional<QByteArray> storedText(int entry) override
    {
        // The text ends in its own newline, so an entry with stored text shows one more line break
        // before its separator than an entry without.
        return entry == withStoredText ? std::optional<QByteArray>("<b>stored</b>\n") : std::nullopt;
    }
    // Goes up here and down in endReading(), so the value is zero again only if each begin was
    // matched by an end.
    void beginReading() override { ++reading; }
    void endReading() override { --reading; }
    void markAllReadAndRefreshBadge() override { ++markedRead; }
    // Dropping the count is enough to empty the log, because captions are computed from the entry
    // number and not stored.
    void removeAll() override { entries = 0; }

    int entries = 0;
    int emptyCaption = -1;
    int failing = -1;
    int withStoredText = -1;
    int markedRead = 0;
    int reading = 0;
};

// The ASSERT ends only this helper, not the test that called it; the caller goes on and its own
// checks then fail as well.
void activateErrorsWindow(QWidget& window)
{
    window.show();
    QApplication::setActiveWindow(&window);
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
}

// Builds, for example, "2500 errors" from the string table, so the expected label follows the
// table's wording.
QString label(int count, const char* key)
{
    return QStringLiteral("%1 %2").arg(count).arg(QString::fromStdString(LocalizedString(key)));
}

TEST(ErrorsWindowTest, ShowsTheLastEntryAndTheTwoThousandBeforeItAndCountsAll)
{
    FakeErrorLog log;
    // With 2500 entries the window shows 2500 down to 500, which is 2500 - 500 + 1 = 2001 entries;
    // the label still counts all 2500.
    log.entries = 2500;
    ErrorsWindowController window(log);
    const QString text = window.textView()->toPlainText();
    EXPECT_TRUE(text.startsWith(QStringLiteral("E2500\n--\n\nE2499\n--\n\n")));
    EXPECT_TRUE(text.endsWith(QStringLiteral("E500\n--\n\n")));
    // The leading E matters: "E2499" ends in the same digits but does not contain "E499".
    EXPECT_FALSE(text.contains(QStringLiteral("E499\n")));
    EXPECT_EQ(text.count(QStringLiteral("\n--\n\n")), 2001);
    EXPECT_EQ(window.countLabel()->text(), label(2500, "Errors_label"));
    // A QLabel left at its default format guesses whether its text is rich text; plain text rules
    // that out.
    EXPECT_EQ(window.countLabel()->textFormat(), Qt::PlainText);
    EXPECT_TRUE(window.clearButton()->isEnabled());
}

TEST(ErrorsWindowTest, EmptyCaptionsAndFailingEntriesContributeNothing)
{
    FakeErrorLog log;
    // Of the four entries, 4 is ordinary, 3 has an empty caption, 2 throws and 1 has stored text,
    // so only 4 and 1 may appear, without stray separators for the others.
    log.entries = 4;
    log.emptyCaption = 3;
    log.failing = 2;
    log.withStoredText = 1;
    ErrorsWindowController window(log);
    EXPECT_EQ(window.textView()->toPlainText(), QStringLiteral("E4\n--\n\nE1<b>stored</b>\n\n--\n\n"));

    log.entries = 1;
    log.withStoredText = -1;
    window.updateText();
    // A count of one takes the singular key; zero and larger counts take the plural one.
    EXPECT_EQ(window.countLabel()->text(), label(1, "Error_label"));

    log.entries = 0;
    window.updateText();
    EXPECT_FALSE(window.clearButton()->isEnabled());
}

TEST(ErrorsWindowTest, BecomingKeyMarksEveryEntryRead)
{
    FakeErrorLog log;
    log.entries = 3;
    ErrorsWindowController window(log);
    activateErrorsWindow(window);
    // At least one, because showing and activating the window may bring more than one activation.
    EXPECT_GE(log.markedRead, 1);
}

TEST(ErrorsWindowTest, TheLogIsHeldOnlyWhileTheTextIsRebuilt)
{
    FakeErrorLog log;
    log.entries = 3;
    // Entry 2 throws in the middle of the rebuild, so the count returns to zero only if reading is
    // also ended on the failure path.
    log.failing = 2;
    ErrorsWindowController window(log);
    EXPECT_EQ(log.reading, 0);
}

TEST(ErrorsWindowTest, RefreshNotificationsReachOnlyTheirWindow)
{
    FakeErrorLog log;
    log.entries = 1;
    ErrorsWindowController window(log);
    // Both windows read the same log, so only the object named in a notification decides which of
    // them rebuilds its text.
    ErrorsWindowController other(log);
    log.entries = 2;
    UThreadUIUpdate::DoPostNotification(3, &other);  // ErrorsUpdateNoSelect, for the other window
    // The log already holds two entries, but this window still has the text from its construction.
    EXPECT_FALSE(window.textView()->toPlainText().contains(QStringLiteral("E2")));
    EXPECT_FALSE(window.isVisible());
    UThreadUIUpdate::DoPostNotification(3, &window);
    EXPECT_TRUE(window.textView()->toPlainText().startsWith(QStringLiteral("E2")));
    EXPECT_FALSE(window.isVisible()) << "no select: the window stays where it is";
    log.entries = 3;
    UThreadUIUpdate::DoPostNotification(2, &window);  // ErrorsUpdateAndSelect
    EXPECT_TRUE(window.textView()->toPlainText().startsWith(QStringLiteral("E3")));
    EXPECT_TRUE(window.isVisible());
}

TEST(ErrorsWindowTest, OneWindowIsMadeOnDemandAndAGuardedFailureShowsIt)
{
    int made = 0;
    // Counts how often a log is asked for, which shows how many windows the opener has made.
    ErrorsWindowOpener opener([&made] {
        ++made;
        auto log = std::make_unique<FakeErrorLog>();
        log->entries = 1;
        return log;
    });
    EXPECT_FALSE(opener.IsLoadedAndVisible());
    EXPECT_EQ(opener.Controller(), nullptr);

    // The callback is held outside this test and refers to the local opener, so it has to be
    // cleared again before the opener goes out of scope.
    SetErrorsWindowOpener([&opener] { opener.show(false); });
    // guarded() catches the exception and returns false; the errors window comes up as part of
    // handling the failure.
    EXPECT_FALSE(guarded([] { throw std::runtime_error("a command failed"); }));
    SetErrorsWindowOpener({});
    ASSERT_NE(opener.window(), nullptr);
    EXPECT_TRUE(opener.IsLoadedAndVisible());
    EXPECT_EQ(opener.Controller(), opener.window());

    // The error log's "show" asks the same window; closing it lets it go
    // and the next request makes a new one.
    CErrorSet::ShowErrors(nullptr, true);
    // Still one: the request above reached the window that was already open.
    EXPECT_EQ(made, 1);
    QPointer<ErrorsWindowController> first = opener.window();
    first->close();
    // The closed window is deleted through a deferred-delete event. No event loop runs here, so
    // the event is delivered by hand; the QPointer turns null once the window is gone.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(first);
    EXPECT_FALSE(opener.IsLoadedAndVisible());
    opener.show(false);
    EXPECT_EQ(made, 2);
}

// The window over the real Errors box.
class EngineErrorsWindowTest : public varn::test::SetsTest {
protected:
    // Fixes the error area and the numeric arguments, so that calls differ only in code, summary
    // and details. Null details leave the entry to be explained by its code.
    static void Log(OSErr code, const char* summary, const char* details)
    {
        LStr255 text(summary);
        CErrorSet::LogError(0, kErrorAreaDataFiles, code, text.TextPtr(), 0, 0, 0, details);
    }
};

TEST_F(EngineErrorsWindowTest, ShowsTheLoggedErrorsNewestFirstAndKeyMarksThemRead)
{
    Open();
    Log(-36, "The first failure", "<img src=\"/dev/zero\"> first details");
    Log(-39, "The second failure", nullptr);
    ErrorsWindowOpener opener;
    opener.show(false);
    ErrorsWindowController* window = opener.window();
    ASSERT_NE(window, nullptr);
    const QString text = window->textView()->toPlainText();
    const qsizetype second = text.indexOf(QStringLiteral("The second failure"));
    const qsizetype first = text.indexOf(QStringLiteral("The first failure"));
    ASSERT_GE(second, 0) << text.toStdString();
    // indexOf() gives -1 for missing text. As second is at least 0 here, this check fails both for
    // a wrong order and for a missing first entry.
    EXPECT_GT(first, second);
    // The details are shown literally, on the line after the caption.
    EXPECT_TRUE(text.contains(QStringLiteral(")\n<img src=\"/dev/zero\"> first details"))) << text.toStdString();
    // The entry without details says what its code means, in words, on a
    // line of its own too.
    EXPECT_TRUE(text.contains(QStringLiteral(")\n") + QString::fromStdString(ErrorMessage(-39))))
        << text.toStdString();
    // label() uses the same lookup as the window, so if that lookup handed back the bare key, the
    // comparison of the two labels below would still pass. This check catches it.
    EXPECT_FALSE(window->countLabel()->text().contains(QStringLiteral("_label")));
    EXPECT_EQ(text.count(QStringLiteral("\n--\n\n")), 2);
    EXPECT_EQ(window->countLabel()->text(), label(2, "Errors_label"));

    // Confirms that the entries are unread before the window is activated; otherwise the check
    // after it would prove nothing.
    EXPECT_TRUE(CErrorSet::HasUnreadErrors());
    activateErrorsWindow(*window);
    EXPECT_FALSE(CErrorSet::HasUnreadErrors());

    // Clears without the question that the Clear button asks, so no scripted alert is needed.
    window->clearNoConfirm();
    EXPECT_TRUE(window->textView()->toPlainText().isEmpty());
    EXPECT_EQ(window->countLabel()->text(), label(0, "Errors_label"));
}

TEST(ErrorsWindowTest, CodesAreExplainedInWordsAndTheCountLabelIsText)
{
    EXPECT_EQ(LocalizedString("Errors_label"), "errors");
    EXPECT_EQ(LocalizedString("Error_label"), "error");
    struct Case {
        OSErr code;
        bool explained;
    } const kCases[] = {{'sslV', true}, {'nilP', true}, {-39, true}, {0, false}, {-43, false}};
    // Codes 0 and -43 must give no explanation at all. For the others the text is the message plus
    // a newline, which puts the separator on a line of its own.
    for (const Case& c : kCases) {
        const std::optional<QByteArray> text = codeExplanation(c.code);
        ASSERT_EQ(text.has_value(), c.explained) << c.code;
        if (text) {
            EXPECT_EQ(*text, QByteArray::fromStdString(ErrorMessage(c.code)) + "\n");
            EXPECT_FALSE(text->contains("kMiscellaneous")) << c.code;
        }
    }
}

TEST(ErrorsWindowTest, ClearAsksFirst)
{
    test::ScriptedAlerts alerts;
    FakeErrorLog log;
    log.entries = 3;
    ErrorsWindowController window(log);

    // The answer is set before the click because the alert is put up and answered within it. Codes
    // count from 1000 in button order: 1000 is the first button, 1001 the second.
    alerts.answer(1001);  // Cancel
    window.clearButton()->click();
    ASSERT_EQ(alerts.shown().size(), 1U);
    EXPECT_EQ(alerts.last().request.buttons.size(), 2U);
    EXPECT_EQ(alerts.last().request.buttons[0], LocalizedString("Clear", "Alerts"));
    EXPECT_TRUE(alerts.last().sheet);
    // After Cancel the log must be untouched, so removal may happen only once the answer is known.
    EXPECT_EQ(log.entries, 3);

    alerts.answer(1000);  // Clear
    window.clearButton()->click();
    EXPECT_EQ(log.entries, 0);
    EXPECT_TRUE(window.textView()->toPlainText().isEmpty());
}

}  // namespace
}  // namespace varn::ui
