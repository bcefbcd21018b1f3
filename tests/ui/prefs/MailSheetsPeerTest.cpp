// The mail sheets' Test buttons against real servers on loopback: the SMTP
// sheet's settings send the test mail to aiosmtpd, and the POP sheet's
// saved settings check mail at Dovecot.  Skipped when a server cannot run.
#include "bodies/DraftTestSupport.h"
#include "network/NetworkManager.h"
#include "network/TMailThread.h"
#include "network/TSocket.h"
#include "platform/MainThreadQueue.h"
#include "store/CMailUIDLObject.h"
#include "support/DovecotServer.h"
#include "support/SmtpServer.h"
#include "ui/common/PlatformUserDefaults.h"
#include "ui/kit/Services.h"
#include "ui/prefs/MailAccountSheets.h"
#include "ui/prefs/PrefsSeams.h"
#include "ui/support/ScriptedAlerts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <chrono>
#include <functional>
#include <thread>

namespace varn {
namespace {

using namespace test;

// Waits until the condition holds; answers whether it did.  The cap is a
// safety net only: a mail check against the real servers can take many
// seconds on a loaded machine.
bool MailSheetWaitUntil(const std::function<bool()>& condition)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

class MailSheetPeers : public DraftsTest {
protected:
    MailSheetPeers()
    {
        CMailUIDLObjectList::Init(UserDataFileURL("Mail UIDL"));
        // As in the program, nothing holds the outbox open between sends.
        outbox->DecrementOpenCount();
        outbox = nullptr;
    }
    ~MailSheetPeers() override
    {
        // The mail thread leaves the program's network manager with its
        // sessions.  As when the program quits, a task still running (a
        // retried check, or one a failed test left) gets no main-thread
        // step while the thread is stopped: this thread waits for it and
        // runs no queue.
        auto& queue = platform::MainThreadQueue::Shared();
        queue.BeginQuitting();
        delete NetworkManager::sharedNetworkManager().getMailThread();
        queue.EndQuitting();
        CMailUIDLObjectList::Close();
    }
    QString StatusText(ui::prefs::MailSheetController& sheet) const { return sheet.statusLine()->text()->text(); }

    ui::PlatformUserDefaults uiDefaults{defaults};
    ui::prefs::MailTester tester;   // the program's mail handler
    ScriptedAlerts alerts;
};

TEST_F(MailSheetPeers, TheSMTPSheetsTestSendsWithWhatTheSheetShows)
{
    std::string why;
    SmtpServer* smtp = SmtpServer::Get(SmtpServer::Kind::kStandard, &why);
    if (smtp == nullptr)
        GTEST_SKIP() << why;
    defaults.SetObjectForKey(TSocket::kTrustedCertificatesKey, SmtpServer::TrustFile().string());
    ui::prefs::SMTPPrefsController sheet(uiDefaults, tester);
    ASSERT_TRUE(sheet.loadWindow());
    sheet.server->setText("127.0.0.1");
    sheet.port->setText(QString::number(smtp->tlsPort));
    sheet.tls->setChecked(true);
    sheet.authentication->setCurrentIndex(2);
    sheet.to->setText("me@example.com");
    sheet.from->setText("sheet@example.com");
    const std::size_t before = smtp->Messages().size();
    ASSERT_TRUE(sheet.testButton()->isEnabled());
    sheet.testButton()->click();
    EXPECT_EQ(StatusText(sheet), "Sending mail...");
    EXPECT_FALSE(sheet.testButton()->isEnabled());
    ASSERT_TRUE(MailSheetWaitUntil([&] {
        platform::MainThreadQueue::Shared().RunPending();
        return UpdatesWithCode(TMailThread::kSMTPDoneCode) + UpdatesWithCode(TMailThread::kSMTPDoneLoggedCode) > 0;
    }));
    EXPECT_EQ(UpdatesWithCode(TMailThread::kSMTPDoneCode), 1);
    const auto messages = smtp->WaitForMessages(before + 1);
    ASSERT_EQ(messages.size(), before + 1);
    EXPECT_NE(messages.back().envelope.find("\"mail_from\": \"sheet@example.com\""), std::string::npos);
    EXPECT_NE(messages.back().envelope.find("\"rcpt_tos\": [\"me@example.com\"]"), std::string::npos);
    EXPECT_NE(messages.back().data.find("Subject: Varnholt test email\r\n"), std::string::npos);
    EXPECT_TRUE(alerts.shown().empty());
}

TEST_F(MailSheetPeers, ThePOPSheetsCheckFetchesWithTheSavedSettings)
{
    std::string why;
    DovecotServer* dovecot = DovecotServer::Get(&why);
    if (dovecot == nullptr)
        GTEST_SKIP() << why;
    defaults.SetObjectForKey(TSocket::kTrustedCertificatesKey, dovecot->CertificateFile().string());
    defaults.SetObjectForKey(kEmailRemoveKey, true);
    const std::string user = dovecot->NewUser("pop-secret");
    ASSERT_TRUE(dovecot->Deliver(user, "From: someone@example.com\r\nTo: me@example.com\r\nSubject: hello\r\n"
                                       "Message-ID: <sheet-check@example.com>\r\n\r\nHello.\r\n"));
    ui::prefs::POPPrefsController sheet(uiDefaults, tester);
    ASSERT_TRUE(sheet.loadWindow());
    sheet.server->setText("127.0.0.1");
    sheet.port->setText(QString::number(dovecot->port));
    sheet.user->setText(QString::fromStdString(user));
    sheet.password->setText("pop-secret");
    alerts.answerEvery(ui::kit::kAlertFirstButtonReturn);   // the clear-text warning
    sheet.save();
    ASSERT_TRUE(sheet.loadWindow());
    sheet.server->setText("typed.invalid");   // unsaved: not used by the check
    sheet.testButton()->click();
    EXPECT_EQ(StatusText(sheet), "Checking mail...");
    ASSERT_TRUE(MailSheetWaitUntil([&] {
        platform::MainThreadQueue::Shared().RunPending();
        return UpdatesWithCode(TMailThread::kPOPDoneCode) + UpdatesWithCode(TMailThread::kPOPDoneLoggedCode) > 0;
    }));
    // The check ends without a logged error (a retried attempt may report
    // its own finish first).
    EXPECT_GE(UpdatesWithCode(TMailThread::kPOPDoneCode), 1);
    EXPECT_EQ(UpdatesWithCode(TMailThread::kPOPDoneLoggedCode), 0);
    // The mail was looked at: its unique ID is kept, so it is never
    // fetched again.
    ASSERT_NE(CMailUIDLObjectList::GetUIDLList(), nullptr);
    EXPECT_EQ(CMailUIDLObjectList::GetUIDLList()->GetCount(), 1);
}

}  // namespace
}  // namespace varn
