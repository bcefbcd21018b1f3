/*
 * Listens for two mail send notifications and, on either, calls showErrors unless sheetShown
 * answers true; an empty sheetShown counts as no sheet.
 */
#include "ui/shell/MailSendReports.h"

#include "platform/NotificationCenter.h"

#include <utility>

namespace varn::ui {

MailSendReports::MailSendReports(std::function<bool()> sheetShown, std::function<void()> showErrors)
    : fSheetShown(std::move(sheetShown)), fShowErrors(std::move(showErrors))
{
    for (const char* name : {"MailSendFailed", "MailSendDoneWithErrors"})
        fObservers.add(name, nullptr, [this](const platform::Notification&) { sendFailed(); });
}

// The handlers capture this, so they must not outlast the object.
MailSendReports::~MailSendReports() { fObservers.removeAll(); }

void MailSendReports::sendFailed()
{
    if (fSheetShown && fSheetShown())
        return;
    if (fShowErrors)
        fShowErrors();
}

}  // namespace varn::ui
