// The SMTP and POP sheets of the mail account: the Test buttons' enabling,
// saving (passwords only in the secret store), the tests they run, the
// clear-text warnings and the status line.
#include "PrefsTestSupport.h"

#include "foundation/LocalizedStrings.h"
#include "ui/kit/Sheets.h"
#include "ui/prefs/MailAccountSheets.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialog>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPointer>
#include <QPushButton>
#include <QWidget>

namespace varn::ui::prefs::prefstest {
namespace {

// Fills in and ends the two mail sheets through their widget pointers and checks what reaches the
// defaults, the mail account, the secret store, the tester and the alerts. loadWindow() has to
// come before a field is touched, because the widgets belong to a sheet that is gone once it has
// ended. A click on Test goes to the tester, which counts the request. Progress and results come
// back as posted notifications, which the status line turns into text, buttons and a busy state.
class MailSheets : public PrefsFixture {
protected:
    ~MailSheets() override
    {
        // Both are cancelled whatever the test did, so cancel() has to accept a controller whose
        // sheet was not loaded or has already ended.
        smtp.cancel();
        pop.cancel();
    }
    // Dereferences the pointer at once, so the mail account must exist. It is looked up on each
    // call instead of being kept.
    CAccountObject& Mail() { return *CAccountObject::GetMailAccount(false); }
    // The SMTP sheet filled so that Test may run.
    void FillSMTP()
    {
        // A failed ASSERT leaves just this helper, not the calling test, and it requires the
        // helper to return void.
        ASSERT_TRUE(smtp.loadWindow());
        smtp.server->setText("smtp.example.org");
        smtp.port->setText("587");
        // With TLS on, the password login chosen below raises no clear-text warning, so tests that
        // start from here need no answer ready for one.
        smtp.tls->setChecked(true);
        smtp.authentication->setCurrentIndex(0);
        smtp.user->setText("me");
        smtp.password->setText("smtp-secret");
        smtp.to->setText("me@example.org");
        smtp.from->setText("varnholt@example.org");
    }

    SMTPPrefsController smtp{defaults, tester};
    POPPrefsController pop{defaults, tester};
};

TEST_F(MailSheets, SMTPTestIsEnabledOnlyWithAddressesServerPortAndALogin)
{
    ASSERT_TRUE(smtp.loadWindow());
    struct Case {
        const char* to;
        const char* from;
        const char* user;
        const char* password;
        // Indexes 0 and 1 need both a user and a password, index 2 needs neither: the fifth row is
        // enabled with both fields empty, while the last two rows lack one of them and are not.
        int auth;
        bool enabled;
    } cases[] = {
        {"a@x.org", "b@x.org", "u", "p", 0, true},
        {"", "b@x.org", "u", "p", 0, false},
        {"a@x.org", "", "", "", 2, false},
        {"", "b@x.org", "", "", 2, false},
        {"a@x.org", "b@x.org", "", "", 2, true},
        {"a@x.org", "b@x.org", "u", "", 0, false},
        {"a@x.org", "b@x.org", "", "p", 1, false},
    };
    smtp.server->setText("smtp.example.org");
    smtp.port->setText("25");
    // All rows run on the same open sheet, so the button must be worked out again from the fields
    // each time, in both directions.
    for (const Case& k : cases) {
        smtp.to->setText(k.to);
        smtp.from->setText(k.from);
        smtp.user->setText(k.user);
        smtp.password->setText(k.password);
        smtp.authentication->setCurrentIndex(k.auth);
        EXPECT_EQ(smtp.testButton()->isEnabled(), k.enabled)
            << k.to << "|" << k.from << "|" << k.user << "|" << k.password << "|" << k.auth;
    }
    // Not while a send runs.
    smtp.statusEvent(MailStatusLine::Event::kStart);
    EXPECT_FALSE(smtp.testButton()->isEnabled());
}

TEST_F(MailSheets, SMTPTestSavesFirstAndCancelKeepsWhatItSaved)
{
    FillSMTP();
    // The surrounding spaces are there to be trimmed: "Mail" is expected back.
    smtp.description->setText("  Mail ");
    // The click saves before it sends, so the cancel that follows has nothing left to undo.
    smtp.testButton()->click();
    EXPECT_EQ(tester.sends, 1);
    smtp.cancel();
    EXPECT_EQ(defaults.objectForKey(QStringLiteral("SMTPServer")).toString(), "smtp.example.org");
    // The port is kept as text in the defaults, but as the number 587 in the account.
    EXPECT_EQ(defaults.objectForKey(QStringLiteral("SMTPPort")).toString(), "587");
    EXPECT_EQ(defaults.objectForKey(QStringLiteral("SMTPSSL")).toBool(), true);
    EXPECT_EQ(defaults.objectForKey(QStringLiteral("SMTPAuthIndex")).toInt(), 0);
    EXPECT_EQ(defaults.objectForKey(QStringLiteral("MailServerDescription")).toString(), "Mail");
    EXPECT_EQ(defaults.objectForKey(QStringLiteral("SMTPToAddress")).toString(), "me@example.org");
    EXPECT_EQ(accountText(Mail(), kPropAccountSMTPHost), "smtp.example.org");
    EXPECT_EQ(accountShort(Mail(), kPropAccountSMTPPort), 587);
    // Comparing against an optional makes a missing password fail the check without dereferencing
    // an empty result.
    EXPECT_EQ(secrets.FindInternetPassword(Mail().SecretKey(AccountServer::kSMTP)),
              std::optional<std::string>("smtp-secret"));
    // Loaded again, the sheet shows what was saved.
    ASSERT_TRUE(smtp.loadWindow());
    EXPECT_EQ(smtp.server->text(), "smtp.example.org");
    EXPECT_EQ(smtp.password->text(), "smtp-secret");
    EXPECT_EQ(smtp.password->echoMode(), QLineEdit::Password);
    // TLS was on, so saving and sending the password login raised no warning.
    EXPECT_TRUE(alerts.shown().empty());
}

TEST_F(MailSheets, AStoredAuthIndexOtherThanOneOrTwoReadsBackAsPasswordLogin)
{
    for (int stored : {0, 1, 2, 3, -1, 7}) {
        defaults.setObjectForKey(QStringLiteral("SMTPAuthIndex"), stored);
        // The account is fetched with true after the default changes, so that the sheet does not
        // show the value from the pass before.
        CAccountObject::GetMailAccount(true);
        ASSERT_TRUE(smtp.loadWindow());
        // The condition covers both comparisons before the choice is made: 2 gives 2, while 3, -1
        // and 7 give 0.
        EXPECT_EQ(smtp.authentication->currentIndex(), stored == 1 || stored == 2 ? stored : 0) << stored;
    }
}

TEST_F(MailSheets, POPTestChecksWithTheSettingsLastSaved)
{
    ASSERT_TRUE(pop.loadWindow());
    pop.server->setText("pop.example.org");
    pop.user->setText("me");
    pop.password->setText("pop-secret");
    pop.port->setText("995");
    pop.tls->setChecked(true);
    ASSERT_TRUE(pop.testButton()->isEnabled());
    // Unlike the SMTP sheet, this one does not save on Test, so the check runs while the defaults
    // have no POP server yet.
    pop.testButton()->click();
    EXPECT_EQ(tester.checks, 1);
    // The typed values take part only after Save.
    EXPECT_FALSE(defaults.objectForKey(QStringLiteral("POPServer")).isValid());
    pop.save();
    EXPECT_EQ(defaults.objectForKey(QStringLiteral("POPServer")).toString(), "pop.example.org");
    EXPECT_EQ(defaults.objectForKey(QStringLiteral("POPPort")).toString(), "995");
    EXPECT_EQ(secrets.FindInternetPassword(Mail().SecretKey(AccountServer::kIncoming)),
              std::optional<std::string>("pop-secret"));
    // Emptying the password after the save must disable Test at once: the button goes by the typed
    // text, not by the stored secret.
    pop.password->setText("");
    EXPECT_FALSE(pop.testButton()->isEnabled());
}

TEST_F(MailSheets, StatusLinesFollowTheirFourNotifications)
{
    ASSERT_TRUE(smtp.loadWindow());
    // Both sheets are open together, so a line that followed the other kind's notifications would
    // show it.
    ASSERT_TRUE(pop.loadWindow());
    struct Case {
        const char* notification;
        // The base type lets one table drive both sheets.
        MailSheetController* sheet;
        const char* text;
        bool errors;
        bool busy;
    } cases[] = {
        {"MailSendStart", &smtp, "Sending mail...", false, true},
        {"MailSendFailed", &smtp, "Mail send failed", true, false},
        {"MailSendDoneWithErrors", &smtp, "Mail send failed", true, false},
        {"MailSendDoneNoErrors", &smtp, "Mail send complete", false, false},
        {"MailCheckStart", &pop, "Checking mail...", false, true},
        {"MailCheckFailed", &pop, "Mail check failed", true, false},
        {"MailCheckDoneWithErrors", &pop, "Mail check failed", true, false},
        {"MailCheckDoneNoErrors", &pop, "Mail check complete", false, false},
    };
    // The rows of one sheet run on the same status line, so each must also clear what the last one
    // left: a failure ends the busy state, and a good result hides the errors button again.
    for (const Case& k : cases) {
        platform::NotificationCenter::Default().Post(k.notification);
        MailStatusLine* line = k.sheet->statusLine();
        EXPECT_EQ(line->text()->text(), QString::fromStdString(LocalizedString(k.text))) << k.notification;
        // The sheets are loaded but not shown, so isVisible() would be false for every child;
        // isHidden() tells whether the widget itself was hidden.
        EXPECT_FALSE(line->text()->isHidden()) << k.notification;
        EXPECT_EQ(!line->errorsButton()->isHidden(), k.errors) << k.notification;
        EXPECT_EQ(!line->errorNote()->isHidden(), k.errors) << k.notification;
        EXPECT_EQ(line->busy(), k.busy) << k.notification;
        // The result image and the busy state exclude each other.
        EXPECT_EQ(!line->image()->isHidden(), !k.busy) << k.notification;
    }
    // A check the timer started shows in the open sheet; the send sheet
    // does not follow it.
    const QString sendText = smtp.statusLine()->text()->text();
    platform::NotificationCenter::Default().Post("MailCheckStart");
    EXPECT_EQ(pop.statusLine()->text()->text(), QString::fromStdString(LocalizedString("Checking mail...")));
    EXPECT_EQ(smtp.statusLine()->text()->text(), sendText);
    PrefsNotificationCount shown("ShowErrors");
    platform::NotificationCenter::Default().Post("MailSendFailed");
    smtp.statusLine()->errorsButton()->click();
    EXPECT_EQ(shown.count, 1);
}

TEST_F(MailSheets, NotificationsAfterASheetEndedReachOnlyTheSheetShownNow)
{
    // The casts give both pointers the base type, since a braced list needs one common element
    // type.
    for (MailSheetController* sheet : {static_cast<MailSheetController*>(&smtp), static_cast<MailSheetController*>(&pop)}) {
        ASSERT_TRUE(sheet->loadWindow());
        // The sheet ends: the sheet runner deletes it with its widgets.
        delete sheet->sheet();
        // The controller must notice that its widgets were deleted from outside and give null, not
        // a pointer to freed memory.
        EXPECT_EQ(sheet->statusLine(), nullptr);
        EXPECT_EQ(sheet->testButton(), nullptr);
    }
    // With no sheet open these eight notices have no widget to write to; the test passes this
    // point if nothing touches the deleted ones.
    for (const char* name : {"MailSendStart", "MailSendFailed", "MailSendDoneWithErrors", "MailSendDoneNoErrors",
                             "MailCheckStart", "MailCheckFailed", "MailCheckDoneWithErrors", "MailCheckDoneNoErrors"})
        platform::NotificationCenter::Default().Post(name);
    // The same holds for the enabling check, which normally reads the fields and sets the button.
    smtp.checkEnablement();
    pop.checkEnablement();

    // Opened again, the new sheet follows the next send, in the server's
    // own words.
    FillSMTP();
    // Set before the notice is posted, because the line takes up the failure text when the notice
    // arrives and puts it after a colon.
    tester.failure = "550 5.1.1 Mailbox unavailable";
    platform::NotificationCenter::Default().Post("MailSendFailed");
    EXPECT_EQ(smtp.statusLine()->text()->text(),
              QString::fromStdString(LocalizedString("Mail send failed") + ": 550 5.1.1 Mailbox unavailable"));
    // The POP sheet likewise tells what the check was told.
    ASSERT_TRUE(pop.loadWindow());
    // The check has its own failure text, apart from the one for sending, so the two sheets cannot
    // show each other's words.
    tester.checkFailure = "-ERR [AUTH] Authentication failed.";
    platform::NotificationCenter::Default().Post("MailCheckFailed");
    EXPECT_EQ(pop.statusLine()->text()->text(),
              QString::fromStdString(LocalizedString("Mail check failed") + ": -ERR [AUTH] Authentication failed."));
}

// The sheet runner deletes an ended sheet later: a sheet opened again
// before that is a new one, and stays until the user ends it (the old one
// shown again went when the deletion came, in the middle of a check).
TEST_F(MailSheets, ASheetOpenedAgainJustAfterItEndedIsANewOneThatStays)
{
    QWidget window;
    window.show();
    for (MailSheetController* sheet : {static_cast<MailSheetController*>(&smtp), static_cast<MailSheetController*>(&pop)}) {
        ASSERT_TRUE(sheet->loadWindow());
        // A QPointer becomes null when its dialog is destroyed, which lets the test see the
        // deletion without touching freed memory.
        QPointer<QDialog> first = sheet->sheet();
        kit::Sheets::begin(&window, first, nullptr);
        sheet->cancel();
        ASSERT_TRUE(sheet->loadWindow());
        QPointer<QDialog> again = sheet->sheet();
        // The ended dialog is still waiting for its deletion here, so the two addresses cannot be
        // equal through reuse of memory.
        EXPECT_NE(again, first);
        kit::Sheets::begin(&window, again, nullptr);
        // Delivers the pending deletions now, as no event loop is running that would do so. The
        // first dialog must go and the second must stay.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(first.isNull());
        ASSERT_FALSE(again.isNull());
        EXPECT_TRUE(again->isVisible());
        // The shown sheet's status line is the one that tells its kind's
        // results; no other program window need tell them.
        const MailStatusLine::Kind kind = sheet == &pop ? MailStatusLine::Kind::kCheck : MailStatusLine::Kind::kSend;
        // The opposite kind is checked too, so that an open check sheet does not count as a place
        // that tells the results of a send, or the reverse.
        const MailStatusLine::Kind other = sheet == &pop ? MailStatusLine::Kind::kSend : MailStatusLine::Kind::kCheck;
        EXPECT_TRUE(MailStatusLine::shownAnywhere(kind));
        EXPECT_FALSE(MailStatusLine::shownAnywhere(other));
        EXPECT_EQ(kit::Sheets::attachedSheet(&window), again.data());
        ASSERT_NE(sheet->statusLine(), nullptr);
        platform::NotificationCenter::Default().Post(sheet == &pop ? "MailCheckDoneNoErrors" : "MailSendDoneNoErrors");
        // Asks whether the text would show inside this dialog, apart from the state of the windows
        // around it.
        EXPECT_TRUE(sheet->statusLine()->text()->isVisibleTo(again));
        sheet->cancel();
        EXPECT_FALSE(MailStatusLine::shownAnywhere(kind));
        // Clears away the ended sheet before the next round uses the same window.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST_F(MailSheets, PasswordsSentInTheClearAreWarnedOnSaveAndTest)
{
    struct Case {
        int auth;
        bool tls;
        bool warned;
    } cases[] = {{0, false, true}, {0, true, false}, {1, false, false}, {2, false, false}};
    // Only index 0 without TLS is warned about: the same login with TLS passes, and indexes 1 and
    // 2 pass even without it.
    for (const Case& k : cases) {
        // Emptied for each case, so the count below belongs to this case alone.
        alerts.clear();
        FillSMTP();
        // Must follow FillSMTP(), which turns TLS on and selects index 0 again.
        smtp.tls->setChecked(k.tls);
        smtp.authentication->setCurrentIndex(k.auth);
        // An answer is queued just where an alert is expected, so none is left over for a later
        // case.
        if (k.warned)
            alerts.answer(kit::kAlertFirstButtonReturn);
        smtp.test();
        ASSERT_EQ(alerts.shown().size(), k.warned ? 1u : 0u) << k.auth << k.tls;
        if (k.warned) {
            EXPECT_EQ(alerts.last().request.message, LocalizedString("ALERTS_PasswordInClear", kAlertsStringTable));
        }
    }
    alerts.clear();
    ASSERT_TRUE(pop.loadWindow());
    pop.server->setText("pop.example.org");
    pop.user->setText("me");
    pop.password->setText("pw");
    pop.tls->setChecked(false);
    alerts.answer(kit::kAlertFirstButtonReturn);
    // The POP sheet warns on saving, where the SMTP cases above were warned on testing.
    pop.save();
    EXPECT_EQ(alerts.shown().size(), 1u);
}

TEST_F(MailSheets, UTF8IsSavedAndTooLongTextIsRefusedNamingTheField)
{
    FillSMTP();
    // The letters outside ASCII must come back byte for byte as UTF-8 from the secret store.
    smtp.password->setText(QStringLiteral("pässwörd"));
    smtp.save();
    EXPECT_EQ(secrets.FindInternetPassword(Mail().SecretKey(AccountServer::kSMTP)),
              std::optional<std::string>("pässwörd"));
    FillSMTP();
    // 300 letters and the 12 characters of the domain part make 312, more than the field may hold.
    smtp.from->setText(QString(300, QLatin1Char('a')) + QStringLiteral("@example.org"));
    alerts.answer(kit::kAlertFirstButtonReturn);
    smtp.save();
    ASSERT_EQ(alerts.shown().size(), 1u);
    // The explanation has to contain the field's label, so the user can tell which text was too
    // long.
    EXPECT_NE(alerts.last().request.informative.find(LocalizedString("Send program mail from")), std::string::npos);
    // The refused save must leave the address from the first save in place.
    EXPECT_EQ(defaults.objectForKey(QStringLiteral("SMTPFromAddress")).toString(), "varnholt@example.org");
}

TEST_F(MailSheets, NoPasswordReachesADataFile)
{
    FillSMTP();
    smtp.save();
    ASSERT_TRUE(pop.loadWindow());
    pop.server->setText("pop.example.org");
    pop.user->setText("me");
    pop.password->setText("pop-secret");
    // TLS is on in both sheets, so no clear-text warning interrupts the saving.
    pop.tls->setChecked(true);
    pop.save();
    // The defaults and the accounts are both written out first, since the search below reads files
    // and not what is held in memory.
    store.Synchronize();
    Accounts().CommitChanges(true);
    const std::string files = AllFilesText();
    // Finding the server name shows that the settings did reach the files; without that, the two
    // searches for passwords would pass on empty files as well.
    EXPECT_NE(files.find("pop.example.org"), std::string::npos);
    EXPECT_EQ(files.find("smtp-secret"), std::string::npos);
    EXPECT_EQ(files.find("pop-secret"), std::string::npos);
}

}  // namespace
}  // namespace varn::ui::prefs::prefstest
