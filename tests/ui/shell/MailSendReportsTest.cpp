// A failed mail send that no SMTP sheet tells brings up the errors window;
// one the sheet's status line tells, and a send that went, bring up nothing.
#include "platform/NotificationCenter.h"
#include "ui/shell/MailSendReports.h"

#include <gtest/gtest.h>

namespace varn::ui {
namespace {

TEST(MailSendReports, AFailedSendNoSheetTellsBringsUpTheErrorsWindow)
{
    bool sheetShown = false;
    int shown = 0;
    MailSendReports reports([&] { return sheetShown; }, [&] { ++shown; });
    struct Case {
        const char* notification;
        bool sheet;
        int shown;
    } cases[] = {
        {"MailSendFailed", false, 1},
        {"MailSendDoneWithErrors", false, 1},
        {"MailSendDoneNoErrors", false, 0},
        {"MailSendStart", false, 0},
        {"MailCheckDoneWithErrors", false, 0},   // a check is told by the POP sheet or the Errors badge
        {"MailSendFailed", true, 0},
        {"MailSendDoneWithErrors", true, 0},
    };
    for (const Case& c : cases) {
        shown = 0;
        sheetShown = c.sheet;
        platform::NotificationCenter::Default().Post(c.notification);
        EXPECT_EQ(shown, c.shown) << c.notification << " sheet " << c.sheet;
    }
}

TEST(MailSendReports, NothingIsShownOnceTheReportsAreGone)
{
    int shown = 0;
    {
        MailSendReports reports([] { return false; }, [&] { ++shown; });
    }
    platform::NotificationCenter::Default().Post("MailSendDoneWithErrors");
    EXPECT_EQ(shown, 0);
}

}  // namespace
}  // namespace varn::ui
