// Where the end of a failed mail send is told when no SMTP sheet shows it:
// a send that failed (the test mail, a composed mail, the outbox, a
// confirmation) while no SMTP sheet's status line is shown brings up the
// errors window, whose entry holds the server's own words.  With the sheet
// shown, its status line tells it and nothing else comes up.
#pragma once

#include "ui/kit/Observers.h"

#include <functional>

namespace varn::ui {

class MailSendReports {
public:
    // sheetShown: whether an SMTP sheet's status line is shown now;
    // showErrors: brings up the errors window.
    MailSendReports(std::function<bool()> sheetShown, std::function<void()> showErrors);
    ~MailSendReports();
    MailSendReports(const MailSendReports&) = delete;
    MailSendReports& operator=(const MailSendReports&) = delete;

private:
    void sendFailed();

    std::function<bool()> fSheetShown;
    std::function<void()> fShowErrors;
    kit::Observers fObservers;
};

}  // namespace varn::ui
