// The search field sends its action while typing or only on Return, never
// for programmatic text, and its leading action opens the search menu.
#include "ui/kit/SearchField.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QTest>

namespace varn::ui::kit {
namespace {

// Types into a search field with simulated keys and compares the strings its action sends, in
// order, with the expected list. The probe's constructor installs an action that appends to sent;
// it captures the probe's address, so the probe has to stay where it was built. The menu test uses
// a bare field instead and counts how often the menu is about to show.
struct SearchFieldProbe {
    SearchField field;
    QStringList sent;
    SearchFieldProbe()
    {
        field.setAction([this](const QString& text) { sent.append(text); });
    }
};

TEST(SearchFieldTest, SendsPerModeForTypingReturnAndNeverForSetText)
{
    struct Case {
        SearchField::SendMode mode;
        QStringList afterTyping;
        QStringList afterReturn;
    };
    const Case cases[] = {
        {SearchField::SendMode::WhileTyping, {"a", "ab"}, {"a", "ab", "ab"}},
        {SearchField::SendMode::OnReturn, {}, {"ab"}},
    };
    for (const Case& c : cases) {
        SearchFieldProbe probe;
        probe.field.setSendMode(c.mode);
        // Leaves the field empty again, so the typed text below is exactly "ab".
        probe.field.setText("programmatic");
        probe.field.clear();
        EXPECT_TRUE(probe.sent.isEmpty());
        QTest::keyClicks(&probe.field, "ab");
        EXPECT_EQ(probe.sent, c.afterTyping);
        QTest::keyClick(&probe.field, Qt::Key_Return);
        // Return sends even when the text was already sent, hence the second "ab" while typing.
        EXPECT_EQ(probe.sent, c.afterReturn);
    }
}

TEST(SearchFieldTest, EnterKeyAndSendActionSendTheCurrentText)
{
    SearchFieldProbe probe;
    probe.field.setSendsWholeSearchString(true);
    EXPECT_TRUE(probe.field.sendsWholeSearchString());
    probe.field.setText("x");
    QTest::keyClick(&probe.field, Qt::Key_Enter);
    probe.field.sendAction();
    // One "x" comes from Enter and one from sendAction(); setText() added none.
    EXPECT_EQ(probe.sent, (QStringList{"x", "x"}));
}

TEST(SearchFieldTest, DeletingAndClearingAreEditsThatSendWhileTyping)
{
    SearchFieldProbe probe;
    QTest::keyClicks(&probe.field, "abc");
    // Drops the three sends made while typing "abc".
    probe.sent.clear();
    QTest::keyClick(&probe.field, Qt::Key_Backspace);
    // Selecting everything is no edit and sends nothing; the Delete that follows removes "ab" in
    // one step and sends the empty text once.
    QTest::keyClick(&probe.field, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(&probe.field, Qt::Key_Delete);
    EXPECT_EQ(probe.sent, (QStringList{"ab", ""}));
}

TEST(SearchFieldTest, LeadingActionOpensTheSearchMenu)
{
    SearchField field;
    QMenu menu;
    menu.addAction("Subject");
    int shown = 0;
    QObject::connect(&menu, &QMenu::aboutToShow, [&] { ++shown; });
    field.menuAction()->trigger();   // no menu: harmless
    field.setSearchMenu(&menu);
    EXPECT_EQ(field.searchMenu(), &menu);
    field.menuAction()->trigger();
    // The counter was connected before the first trigger, so one also proves that the trigger
    // without a menu showed nothing.
    EXPECT_EQ(shown, 1);
    menu.hide();
}

}  // namespace
}  // namespace varn::ui::kit
