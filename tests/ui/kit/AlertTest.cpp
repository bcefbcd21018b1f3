// The alert dialog and sheets, driven through Qt as a user would.
#include "ui/kit/Alert.h"
#include "ui/kit/Sheets.h"
#include "ui/kit/WindowController.h"
#include "ui/support/UiTestEnvironment.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <functional>

namespace varn::ui::kit {
namespace {

// Once the next modal dialog is up, runs act on it (checked every 10 ms
// for at most 5 s).
void WhenModal(std::function<void(Alert*)> act)
{
    // runModal blocks its caller, so this timer is started beforehand and fires inside the
    // dialog's own event loop. The act has to end the dialog, otherwise runModal does not return.
    auto* poll = new QTimer(qApp);
    // 500 ticks of 10 ms make the 5 s. The count is shared because the lambda outlives this
    // function and, not being mutable, could not change a copy of its own.
    auto left = std::make_shared<int>(500);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, left, act = std::move(act)] {
        // The cast gives null both when no modal widget is up and when it is some other kind of
        // dialog; either way the polling goes on.
        auto* alert = dynamic_cast<Alert*>(QApplication::activeModalWidget());
        if (alert != nullptr && alert->isVisible()) {
            // Stopped before act runs, because act may process events and another tick would call
            // it twice. The timer is deleted later, not at once, since its own signal is still
            // being delivered to this lambda.
            poll->deleteLater();
            poll->stop();
            act(alert);
        } else if (--*left == 0) {
            poll->deleteLater();
            poll->stop();
            ADD_FAILURE() << "no modal alert appeared";
        }
    });
    poll->start(10);
}

// The order fixes the answers the tests expect: "Save" is 1000, "Don't Save" 1001 and "Cancel"
// 1002.
AlertRequest ThreeButtons()
{
    AlertRequest request;
    request.message = "Save the changes to this server?";
    request.informative = "The server's settings have changed.";
    request.buttons = {"Save", "Don't Save", "Cancel"};
    return request;
}

TEST(AlertTest, ButtonsKeepTheirOrderAndAnswerFromAThousand)
{
    struct Case {
        const char* name;
        std::function<void(Alert*)> act;
        int expected;
    };
    // An answer is 1000 plus the button's index, so the third button gives 1000 + 2 = 1002. Escape
    // gives the same 1002 because it finds the Cancel button, wherever that stands in the list.
    const Case cases[] = {
        {"click the second", [](Alert* a) { QTest::mouseClick(a->buttons()[1], Qt::LeftButton); }, 1001},
        {"click the third", [](Alert* a) { QTest::mouseClick(a->buttons()[2], Qt::LeftButton); }, 1002},
        {"Return chooses the first", [](Alert* a) { QTest::keyClick(a, Qt::Key_Return); }, 1000},
        {"Escape chooses Cancel", [](Alert* a) { QTest::keyClick(a, Qt::Key_Escape); }, 1002},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Alert alert(ThreeButtons());
        // An ASSERT, since the lines below index the first three buttons.
        ASSERT_EQ(alert.buttons().size(), 3u);
        EXPECT_EQ(alert.buttons()[0]->text(), "Save");
        EXPECT_EQ(alert.buttons()[1]->text(), "Don't Save");
        EXPECT_EQ(alert.buttons()[2]->text(), "Cancel");
        // Starts as false, so the check after runModal also fails if the lambda never ran. The
        // positions are compared inside it because the buttons are laid out only once the dialog
        // is shown.
        bool ordered = false;
        WhenModal([&](Alert* shown) {
            // The first button is the rightmost, each next one to its left.
            ordered = shown->buttons()[0]->x() > shown->buttons()[1]->x() &&
                      shown->buttons()[1]->x() > shown->buttons()[2]->x();
            c.act(shown);
        });
        EXPECT_EQ(alert.runModal(), c.expected);
        EXPECT_TRUE(ordered);
    }
}

TEST(AlertTest, SuppressionBoxAndAccessoryFieldAreAnswered)
{
    AlertRequest request;
    request.message = "Enter the password for the account.";
    request.buttons = {"OK", "Cancel"};
    request.suppressionKey = "DontAskAgain";
    request.suppressionTitle = "Stop asking";
    request.accessory = AlertAccessory::kSecureTextField;
    // Differs from the text entered later, so the answer proves that the field is read at the end
    // and not the request.
    request.accessoryValue = "old";
    Alert alert(request);
    WhenModal([](Alert* shown) {
        ASSERT_NE(shown->accessoryField(), nullptr);
        EXPECT_EQ(shown->accessoryField()->echoMode(), QLineEdit::Password);
        EXPECT_TRUE(shown->suppressionButton()->isVisible());
        EXPECT_EQ(shown->suppressionButton()->text(), QStringLiteral("Stop asking"));
        test::saveSmokeScreenshot(shown, "alert-dialog");
        shown->accessoryField()->setText("secret");
        shown->suppressionButton()->setChecked(true);
        // Return is pressed in the field, not on a button, and still has to choose the first
        // button.
        QTest::keyClick(shown->accessoryField(), Qt::Key_Return);
    });
    EXPECT_EQ(alert.runModal(), kAlertFirstButtonReturn);
    const AlertAnswer answer = alert.answer();
    EXPECT_TRUE(answer.suppressed);
    EXPECT_EQ(answer.accessoryValue, "secret");
}

// A field the first button needs: that button is off while the field is
// empty and follows the typing.
TEST(AlertTest, TheFirstButtonWaitsForTextWhenItNeedsIt)
{
    AlertRequest request;
    request.message = "Add a bookmark";
    request.buttons = {"Add", "Cancel"};
    request.accessory = AlertAccessory::kTextField;
    request.firstButtonNeedsText = true;
    Alert alert(request);
    ASSERT_NE(alert.accessoryField(), nullptr);
    EXPECT_FALSE(alert.buttons()[0]->isEnabled());
    EXPECT_TRUE(alert.buttons()[1]->isEnabled());
    // Text set by the program counts like typing: the button follows each change in both
    // directions.
    alert.accessoryField()->setText("News");
    EXPECT_TRUE(alert.buttons()[0]->isEnabled());
    alert.accessoryField()->clear();
    EXPECT_FALSE(alert.buttons()[0]->isEnabled());

    // The request still has firstButtonNeedsText set, so this checks the starting state: a field
    // that is filled from the beginning leaves the button on.
    request.accessoryValue = "Start page";
    Alert filled(request);
    EXPECT_TRUE(filled.buttons()[0]->isEnabled());
}

TEST(AlertTest, OneSheetPerWindowAndLaterOnesWait)
{
    WindowController window;
    window.resize(640, 420);
    window.showWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    std::vector<int> ended;
    auto* first = new Alert(ThreeButtons());
    auto* second = new Alert(ThreeButtons());
    // The second sheet adds 10 to its code so that the shared list shows who answered: its first
    // button arrives as 1000 + 10 = 1010.
    first->beginSheetModalForWindow(&window, [&](int code) { ended.push_back(code); });
    second->beginSheetModalForWindow(&window, [&](int code) { ended.push_back(code + 10); });

    EXPECT_EQ(Sheets::attachedSheet(&window), first);
    // Counts only the sheets still in line; the attached one is not included.
    EXPECT_EQ(Sheets::waitingCount(&window), 1u);
    EXPECT_EQ(first->windowModality(), Qt::WindowModal);
    EXPECT_TRUE(first->isVisible());
    EXPECT_FALSE(second->isVisible());
    test::saveSmokeScreenshot(first, "alert-sheet");

    // Ending the first sheet brings up the second within the same click, as no events are
    // processed between here and the checks.
    QTest::mouseClick(first->buttons()[1], Qt::LeftButton);
    EXPECT_EQ(ended, std::vector<int>{1001});
    EXPECT_EQ(Sheets::attachedSheet(&window), second);
    EXPECT_TRUE(second->isVisible());
    QTest::mouseClick(second->buttons()[0], Qt::LeftButton);
    // The extra parentheses keep the macro from splitting its arguments at the comma inside the
    // braces.
    EXPECT_EQ(ended, (std::vector<int>{1001, 1010}));
    EXPECT_EQ(Sheets::attachedSheet(&window), nullptr);
}

TEST(AlertTest, AnAlertWithoutButtonsGetsOK)
{
    AlertRequest request;
    request.message = "Done.";
    request.style = AlertStyle::kInformational;
    Alert alert(request);
    ASSERT_EQ(alert.buttons().size(), 1u);
    EXPECT_EQ(alert.buttons()[0]->text(), "OK");
    EXPECT_EQ(alert.alertStyle(), AlertStyle::kInformational);
    // Without a Cancel button Escape does not end it.
    WhenModal([](Alert* shown) {
        QTest::keyClick(shown, Qt::Key_Escape);
        EXPECT_TRUE(shown->isVisible());
        // Return still works after the ignored Escape, and the OK that was added answers like any
        // first button.
        QTest::keyClick(shown, Qt::Key_Return);
    });
    EXPECT_EQ(alert.runModal(), kAlertFirstButtonReturn);
}

}  // namespace
}  // namespace varn::ui::kit
