// The errors window: the newest 2,001 entries, the count label, empty
// captions, marking read when key, and Clear that asks first.
#include "ui/shell/ErrorsWindowController.h"
#include "ui/support/ScriptedAlerts.h"
#include "foundation/LocalizedStrings.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <stdexcept>

namespace varn::ui {
namespace {

class FakeErrorLog : public ErrorLogSource {
public:
    int count() override { return entries; }
    QString caption(int entry) override
    {
        if (entry == failing)
            throw std::runtime_error("unreadable entry");
        return entry == emptyCaption ? QString() : QStringLiteral("E%1").arg(entry);
    }
    std::optional<QByteArray> storedText(int entry) override
    {
        return entry == withStoredText ? std::optional<QByteArray>("<b>stored</b>\n") : std::nullopt;
    }
    void markAllReadAndRefreshBadge() override { ++markedRead; }
    void removeAll() override { entries = 0; }

    int entries = 0;
    int emptyCaption = -1;
    int failing = -1;
    int withStoredText = -1;
    int markedRead = 0;
};

QString label(int count, const char* key)
{
    return QStringLiteral("%1 %2").arg(count).arg(QString::fromStdString(LocalizedString(key)));
}

TEST(ErrorsWindowTest, ShowsTheLastEntryAndTheTwoThousandBeforeItAndCountsAll)
{
    FakeErrorLog log;
    log.entries = 2500;
    ErrorsWindowController window(log);
    const QString text = window.textView()->toPlainText();
    EXPECT_TRUE(text.startsWith(QStringLiteral("E2500\n--\n\nE2499\n--\n\n")));
    EXPECT_TRUE(text.endsWith(QStringLiteral("E500\n--\n\n")));
    EXPECT_FALSE(text.contains(QStringLiteral("E499\n")));
    EXPECT_EQ(text.count(QStringLiteral("\n--\n\n")), 2001);
    EXPECT_EQ(window.countLabel()->text(), label(2500, "Errors_label"));
    EXPECT_EQ(window.countLabel()->textFormat(), Qt::PlainText);
    EXPECT_TRUE(window.clearButton()->isEnabled());
}

TEST(ErrorsWindowTest, EmptyCaptionsAndFailingEntriesContributeNothing)
{
    FakeErrorLog log;
    log.entries = 4;
    log.emptyCaption = 3;
    log.failing = 2;
    log.withStoredText = 1;
    ErrorsWindowController window(log);
    EXPECT_EQ(window.textView()->toPlainText(), QStringLiteral("E4\n--\n\nE1<b>stored</b>\n\n--\n\n"));

    log.entries = 1;
    log.withStoredText = -1;
    window.updateText();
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
    window.show();
    QApplication::setActiveWindow(&window);
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    EXPECT_GE(log.markedRead, 1);
}

TEST(ErrorsWindowTest, ClearAsksFirst)
{
    test::ScriptedAlerts alerts;
    FakeErrorLog log;
    log.entries = 3;
    ErrorsWindowController window(log);

    alerts.answer(1001);  // Cancel
    window.clearButton()->click();
    ASSERT_EQ(alerts.shown().size(), 1U);
    EXPECT_EQ(alerts.last().request.buttons.size(), 2U);
    EXPECT_EQ(alerts.last().request.buttons[0], LocalizedString("Clear", "Alerts"));
    EXPECT_TRUE(alerts.last().sheet);
    EXPECT_EQ(log.entries, 3);

    alerts.answer(1000);  // Clear
    window.clearButton()->click();
    EXPECT_EQ(log.entries, 0);
    EXPECT_TRUE(window.textView()->toPlainText().isEmpty());
}

}  // namespace
}  // namespace varn::ui
