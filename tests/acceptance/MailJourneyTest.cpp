// The mail journey, as a person walks it through the preferences window:
// the SMTP sheet is filled in and its Test mail reaches the server (over
// implicit TLS, logged in); the POP sheet is filled in (plain POP3 with
// USER/PASS, the warning about the password answered); the mail pane's
// command switches, allowed sender, keyword and confirmation addresses are
// set, and its commands sheet tells them back.  A check of a mailbox
// holding an ordinary mail, an NZB mail, a command mail, an NZB whose name
// tries to leave the folder and a mail with a command word but no keyword,
// in a fresh home with no download folder, keeps the NZB mails on the
// server and asks for a folder; the next check handles each as the
// settings say, removes the handled ones from the
// server and confirms them to the confirmation address; a second check
// fetches nothing again.  A wrong POP password, a refused recipient (550)
// and a temporary failure (451) are shown in the sheets in the servers' own
// words, the program running on and the failed mails kept.  A mail written
// in the composer (the identity set up when it asks) reaches the server from
// the identity's address, and a second one, its composer opened while the
// first leaves the outbox, does too; a
// test mail refused after its sheet closed brings up the errors window with
// the server's words.  After a restart Send Queued Articles is
// still enabled for the mails kept.  The servers are Dovecot and aiosmtpd
// on loopback.
#include "acceptance/support/ProgramDriver.h"
#include "support/DovecotServer.h"
#include "support/SmtpServer.h"

#include "foundation/LocalizedStrings.h"
#include "headers/CArticleHeaderList.h"
#include "headers/HeaderMessageSet.h"
#include "network/TSocket.h"
#include "platform/MainThreadQueue.h"
#include "platform/UserDefaultsStore.h"
#include "sets/StandardBoxes.h"
#include "ui/composer/MessageWindowController.h"
#include "ui/kit/TokenField.h"
#include "ui/shell/ErrorsWindowController.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace varn::acceptance {
namespace {

namespace fs = std::filesystem;

constexpr const char* kKeyword = "magicword";
constexpr const char* kFriend = "friend@example.com";
constexpr const char* kConfirmTo = "confirm@example.com";
constexpr const char* kConfirmFrom = "robot@example.com";

std::string Base64(const std::string& data)
{
    static const char kTable[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < data.size(); i += 3) {
        const std::uint32_t n = (std::uint8_t(data[i]) << 16) |
                                (i + 1 < data.size() ? std::uint8_t(data[i + 1]) << 8 : 0) |
                                (i + 2 < data.size() ? std::uint8_t(data[i + 2]) : 0);
        out += kTable[(n >> 18) & 63];
        out += kTable[(n >> 12) & 63];
        out += i + 1 < data.size() ? kTable[(n >> 6) & 63] : '=';
        out += i + 2 < data.size() ? kTable[n & 63] : '=';
    }
    return out;
}

std::string PlainMail(const std::string& from, const std::string& subject, const std::string& id)
{
    return "From: " + from + "\r\nTo: me@example.com\r\nSubject: " + subject + "\r\nMessage-ID: <" + id +
           "@example.com>\r\n\r\nHello.\r\n";
}

std::string NZBMail(const std::string& from, const std::string& subject, const std::string& id,
                    const std::string& name)
{
    const std::string nzb =
        "<?xml version=\"1.0\"?>\n<nzb xmlns=\"http://www.newzbin.com/DTD/2003/nzb\">\n"
        "<file poster=\"p@example.com\" date=\"1700000000\" subject=\"journey [1/1] - &quot;a.bin&quot; yEnc (1/1)\">\n"
        "<groups><group>alt.binaries.test</group></groups>\n"
        "<segments><segment bytes=\"100\" number=\"1\">journey-part@example.com</segment></segments>\n"
        "</file>\n</nzb>\n";
    return "From: " + from + "\r\nTo: me@example.com\r\nSubject: " + subject + "\r\nMessage-ID: <" + id +
           "@example.com>\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"B1\"\r\n\r\n"
           "--B1\r\nContent-Type: text/plain\r\n\r\nHere.\r\n"
           "--B1\r\nContent-Type: application/x-nzb; name=\"" + name +
           "\"\r\nContent-Transfer-Encoding: base64\r\nContent-Disposition: attachment; filename=\"" + name +
           "\"\r\n\r\n" + Base64(nzb) + "\r\n--B1--\r\n";
}

QString text(const char* key) { return QString::fromStdString(LocalizedString(key)); }

// A click on a check box's box (its middle may lie past its title).
void clickBox(QCheckBox* box)
{
    ASSERT_NE(box, nullptr);
    QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, QPoint(8, box->height() / 2));
}

// The files of that name under folder.
std::vector<fs::path> filesNamed(const fs::path& folder, const std::string& name)
{
    std::vector<fs::path> found;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, fs::directory_options::skip_permission_denied, ec);
         it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (ec)
            break;
        if (it->path().filename() == name)
            found.push_back(it->path());
    }
    return found;
}

// Answers the program's folder chooser with the folder given (each time it
// asks), as a person choosing it does.
class FolderAnswerer {
public:
    explicit FolderAnswerer(const fs::path& folder) : fFolder(QString::fromStdString(folder.string()))
    {
        QObject::connect(&fTimer, &QTimer::timeout, [this] {
            for (QWidget* window : shownWindows())
                if (auto* dialog = qobject_cast<QFileDialog*>(window);
                    dialog != nullptr && dialog->fileMode() == QFileDialog::Directory) {
                    dialog->selectFile(fFolder);
                    QMetaObject::invokeMethod(dialog, "accept");
                    ++fChosen;
                    return;
                }
        });
        fTimer.start(50);
    }
    int chosen() const { return fChosen; }

private:
    QTimer fTimer;
    QString fFolder;
    int fChosen = 0;
};

// The shown composer window, null without one.
ui::MessageWindowController* shownComposer()
{
    for (QWidget* window : shownWindows())
        if (auto* composer = dynamic_cast<ui::MessageWindowController*>(window))
            return composer;
    return nullptr;
}

// The text the shown errors window shows, empty without one.
QString errorsShown()
{
    for (QWidget* window : shownWindows())
        if (auto* errors = dynamic_cast<ui::ErrorsWindowController*>(window))
            return errors->textView()->toPlainText();
    return {};
}

// The line of a header in a mail's header block (its name in any case),
// empty without one.
std::string headerLine(const std::string& data, std::string name)
{
    const auto lower = [](std::string text) {
        for (char& c : text)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        return text;
    };
    const std::string head = data.substr(0, data.find("\r\n\r\n"));
    const std::string folded = lower(head);
    name = lower(name);
    std::size_t at = folded.rfind(name + ": ", 0) == 0 ? 0 : folded.find("\r\n" + name + ": ");
    if (at == std::string::npos)
        return {};
    if (at != 0)
        at += 2;
    return head.substr(at, head.find("\r\n", at) - at);
}

// Mails waiting in the outbox (queued, not sent).
int outboxCount()
{
    COutgoingSet* outbox = COutgoingSet::sOutbox;
    if (outbox == nullptr)
        return -1;
    SMessageSetOpen open(outbox);
    CArticleHeaderList* list = outbox->GetHeaderList();
    return list != nullptr ? int(list->GetCount()) : -1;
}

class MailJourney : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string why;
        fDovecot = test::DovecotServer::Get(&why);
        if (fDovecot == nullptr)
            GTEST_SKIP() << why;
        fSmtp = test::SmtpServer::Get(test::SmtpServer::Kind::kStandard, &why);
        if (fSmtp == nullptr)
            GTEST_SKIP() << why;
        fUser = fDovecot->NewUser("secret");
        // A fresh home: no downloads folder (nor a desktop) to save in yet.
        // One trust file for both servers' self-signed certificates.
        fTrust = fProfile.root() / "trust.pem";
        std::ofstream out(fTrust, std::ios::binary);
        for (const fs::path& part : {fDovecot->CertificateFile(), test::SmtpServer::TrustFile()})
            out << std::ifstream(part, std::ios::binary).rdbuf() << "\n";
    }

    // The preferences window, opened from the menu when it is not shown.
    QWidget* preferences(ProgramRun& run)
    {
        QWidget* window = shownWindow(QStringLiteral("Preferences"));
        if (window == nullptr) {
            run.chooseMenuItem(QStringLiteral("Edit"), QStringLiteral("Preferences..."));
            EXPECT_TRUE(waitUntil([&] { return (window = shownWindow(QStringLiteral("Preferences"))) != nullptr; }))
                << describeScreen();
        }
        return window;
    }

    // Shows the pane of that toolbar label.
    void showPane(QWidget* window, const QString& label)
    {
        ASSERT_NE(window, nullptr);
        for (QToolBar* bar : window->findChildren<QToolBar*>())
            for (QAction* action : bar->actions())
                if (action->text() == label) {
                    action->trigger();
                    return;
                }
        FAIL() << "no pane " << label.toStdString() << "\n" << describeScreen();
    }

    // Opens the SMTP or POP sheet from the Posting pane.
    QWidget* openSheet(ProgramRun& run, const char* button, const char* sheetName)
    {
        QWidget* window = preferences(run);
        showPane(window, text("Posting"));
        QWidget* sheet = nullptr;
        click(shownChild<QPushButton>(QString::fromLatin1(button), window));
        EXPECT_TRUE(waitUntil([&] { return (sheet = shownWindow(QString::fromLatin1(sheetName))) != nullptr; }))
            << describeScreen();
        return sheet;
    }

    QString statusText(QWidget* sheet)
    {
        QLabel* label = sheet != nullptr ? sheet->findChild<QLabel*>(QStringLiteral("MailStatusText")) : nullptr;
        return label != nullptr ? label->text() : QString();
    }

    // Presses the sheet's Test (or Check Mail) button and waits until its
    // status line tells the end.
    QString testAndWait(QWidget* sheet, const char* done, const char* failed)
    {
        QPushButton* button = shownChild<QPushButton>(QStringLiteral("MailTestButton"), sheet);
        EXPECT_NE(button, nullptr) << describeScreen();
        if (button == nullptr)
            return {};
        EXPECT_TRUE(button->isEnabled()) << describeScreen();
        click(button);
        QString shown;
        EXPECT_TRUE(waitUntil([&] {
            shown = statusText(sheet);
            return shown == text(done) || shown.startsWith(text(failed));
        })) << shown.toStdString();
        return shown;
    }

    // Saves the sheet; it ends and goes (answering the warning about a
    // password that goes without TLS).
    void save(QWidget* shown)
    {
        QPointer<QWidget> sheet(shown);
        click(buttonTitled(sheet, text("Save")));
        EXPECT_TRUE(waitUntil([&] {
            answerAlert(QStringLiteral("OK"));
            return sheet.isNull() || !sheet->isVisible();
        })) << describeScreen();
    }

    void cancel(QWidget* shown)
    {
        QPointer<QWidget> sheet(shown);
        click(buttonTitled(sheet, text("Cancel")));
        EXPECT_TRUE(waitUntil([&] { return sheet.isNull() || !sheet->isVisible(); })) << describeScreen();
    }

    void fillSMTP(QWidget* sheet, const std::string& to)
    {
        typeInto(shownChild<QLineEdit>(QStringLiteral("SMTPDescription"), sheet), QStringLiteral("Loopback mail"));
        typeInto(shownChild<QLineEdit>(QStringLiteral("SMTPServer"), sheet), QStringLiteral("127.0.0.1"));
        typeInto(shownChild<QLineEdit>(QStringLiteral("SMTPUserName"), sheet), QStringLiteral("tester"));
        typeInto(shownChild<QLineEdit>(QStringLiteral("SMTPPassword"), sheet), QStringLiteral("secret"));
        typeInto(shownChild<QLineEdit>(QStringLiteral("SMTPPort"), sheet), QString::number(fSmtp->tlsPort));
        QCheckBox* tls = shownChild<QCheckBox>(QStringLiteral("SMTPSSL"), sheet);
        ASSERT_NE(tls, nullptr);
        if (!tls->isChecked())
            clickBox(tls);
        QComboBox* authentication = shownChild<QComboBox>(QStringLiteral("SMTPAuthentication"), sheet);
        ASSERT_NE(authentication, nullptr);
        authentication->setCurrentIndex(0);   // password login
        typeInto(shownChild<QLineEdit>(QStringLiteral("SMTPToAddress"), sheet), QString::fromStdString(to));
        typeInto(shownChild<QLineEdit>(QStringLiteral("SMTPFromAddress"), sheet),
                 QStringLiteral("varnholt@example.com"));
    }

    void fillPOP(QWidget* sheet, const QString& password)
    {
        typeInto(shownChild<QLineEdit>(QStringLiteral("POPServer"), sheet), QStringLiteral("127.0.0.1"));
        typeInto(shownChild<QLineEdit>(QStringLiteral("POPUserName"), sheet), QString::fromStdString(fUser));
        typeInto(shownChild<QLineEdit>(QStringLiteral("POPPassword"), sheet), password);
        typeInto(shownChild<QLineEdit>(QStringLiteral("POPPort"), sheet), QString::number(fDovecot->port));
        QCheckBox* tls = shownChild<QCheckBox>(QStringLiteral("POPSSL"), sheet);
        ASSERT_NE(tls, nullptr);
        if (tls->isChecked())
            clickBox(tls);
    }

    // Types into a field of the pane and ends the editing, as Return does.
    void typeSetting(QWidget* pane, const char* name, const QString& value)
    {
        QLineEdit* field = shownChild<QLineEdit>(QString::fromLatin1(name), pane);
        ASSERT_NE(field, nullptr) << name << "\n" << describeScreen();
        typeInto(field, value);
        QTest::keyClick(field, Qt::Key_Return);
    }

    void tick(QWidget* pane, const char* name)
    {
        QCheckBox* box = shownChild<QCheckBox>(QString::fromLatin1(name), pane);
        ASSERT_NE(box, nullptr) << name << "\n" << describeScreen();
        if (!box->isChecked())
            clickBox(box);
        EXPECT_TRUE(box->isChecked()) << name;
    }

    // Makes the window the active one and waits until it is.
    static void waitUntilActive(QWidget* window)
    {
        if (QApplication::activeWindow() == window)
            return;
        window->activateWindow();
        EXPECT_TRUE(waitUntil([&] { return QApplication::activeWindow() == window; })) << describeScreen();
    }

    // A new mail written in the composer window (File > New Post, with the
    // Recipients row shown from its Fields menu); the composer, not sent.
    ui::MessageWindowController* compose(ProgramRun& run, const std::string& to, const QString& subject,
                                         const QString& body)
    {
        run.chooseMenuItem(QStringLiteral("File"), QStringLiteral("New Post"));
        ui::MessageWindowController* composer = nullptr;
        EXPECT_TRUE(waitUntil([&] { return (composer = shownComposer()) != nullptr; })) << describeScreen();
        if (composer == nullptr)
            return nullptr;
        // Typed keys go to the new window only once it is the active one
        // (before that a Delete could reach a menu item instead).
        waitUntilActive(composer);
        if (!composer->recipientField()->isVisible())
            for (QAction* item : composer->fieldsPopup()->menu()->actions())
                if (item->text() == QStringLiteral("Recipients"))
                    item->trigger();
        EXPECT_TRUE(composer->recipientField()->isVisible()) << describeScreen();
        typeInto(composer->recipientField()->editor(), QString::fromStdString(to));
        typeInto(shownChild<QLineEdit>(QStringLiteral("subjectField"), composer), subject);
        auto* text = shownChild<QTextEdit>(QStringLiteral("content"), composer);
        EXPECT_NE(text, nullptr) << describeScreen();
        if (text != nullptr) {
            text->setFocus(Qt::OtherFocusReason);
            QTest::keyClicks(text, body);
        }
        return composer;
    }

    // Presses the composer's Send once its window is the active one (its
    // toolbar button is looked up after the window has settled).
    void pressSend(ui::MessageWindowController* composer)
    {
        ASSERT_NE(composer, nullptr);
        waitUntilActive(composer);
        QWidget* send = shownChild<QWidget>(QStringLiteral("Toolbar Send"), composer);
        ASSERT_NE(send, nullptr) << describeScreen();
        click(send);
    }

    // The messages the SMTP server received for that recipient.
    std::vector<test::SmtpServer::Message> mailsTo(const std::string& recipient) const
    {
        std::vector<test::SmtpServer::Message> found;
        for (const test::SmtpServer::Message& message : fSmtp->Messages())
            if (message.envelope.find("\"rcpt_tos\": [\"" + recipient + "\"]") != std::string::npos)
                found.push_back(message);
        return found;
    }

    Profile fProfile;
    test::DovecotServer* fDovecot = nullptr;
    test::SmtpServer* fSmtp = nullptr;
    std::string fUser;
    fs::path fTrust;
};

TEST_F(MailJourney, SetUpSendCheckConfirmAndFailInTheServersOwnWords)
{
    const std::string testTo = "me-" + fUser + "@example.com";
    {
        ProgramRun run(fProfile);
        ASSERT_EVENTUALLY(shownWindow(QStringLiteral("Preferences")) != nullptr);
        // The one setting without a window: the servers' certificates.
        platform::UserDefaultsStore::Standard().SetObjectForKey(TSocket::kTrustedCertificatesKey, fTrust.string());

        // 1. The SMTP sheet: filled in, tested (the sheet stays open), saved.
        QWidget* smtp = openSheet(run, "SMTPButton", "SMTP");
        ASSERT_NE(smtp, nullptr);
        fillSMTP(smtp, testTo);
        EXPECT_EQ(testAndWait(smtp, "Mail send complete", "Mail send failed"), text("Mail send complete"));
        ASSERT_EVENTUALLY(!mailsTo(testTo).empty());
        {
            const test::SmtpServer::Message sent = mailsTo(testTo).front();
            EXPECT_NE(sent.envelope.find("\"mail_from\": \"varnholt@example.com\""), std::string::npos)
                << sent.envelope;
            EXPECT_NE(sent.envelope.find("\"tls\": true"), std::string::npos) << sent.envelope;
            EXPECT_NE(sent.envelope.find("\"auth\": \"tester\""), std::string::npos) << sent.envelope;
            EXPECT_NE(sent.data.find("Subject: Varnholt test email\r\n"), std::string::npos) << sent.data;
            EXPECT_NE(sent.data.find("From: Varnholt <varnholt@example.com>\r\n"), std::string::npos) << sent.data;
            EXPECT_NE(sent.data.find("To: " + testTo + "\r\n"), std::string::npos) << sent.data;
            EXPECT_NE(sent.data.find("Varnholt status:"), std::string::npos) << sent.data;
        }
        save(smtp);

        // 2. The POP sheet: a wrong password first, told in the server's
        //    words; then the right one.
        QWidget* pop = openSheet(run, "POPButton", "POP");
        ASSERT_NE(pop, nullptr);
        fillPOP(pop, QStringLiteral("wrong"));
        save(pop);
        pop = openSheet(run, "POPButton", "POP");
        ASSERT_NE(pop, nullptr);
        const QString refused = testAndWait(pop, "Mail check complete", "Mail check failed");
        EXPECT_TRUE(refused.startsWith(text("Mail check failed") + QStringLiteral(": ")) &&
                    refused.contains(QStringLiteral("Authentication failed")))
            << refused.toStdString();
        fillPOP(pop, QStringLiteral("secret"));
        save(pop);

        // 3. The mail pane: commands and confirmations on, handled mail
        //    removed, one allowed sender, the keyword, the confirmation
        //    addresses; the commands sheet tells them back.
        QWidget* window = preferences(run);
        showPane(window, text("General"));
        tick(window, "EmailCommands");
        tick(window, "EmailConfirmations");
        tick(window, "EmailRemove");
        typeSetting(window, "MailCommandSenders", QString::fromLatin1(kFriend));
        typeSetting(window, "MailCommandKeyword", QString::fromLatin1(kKeyword));
        typeSetting(window, "ConfirmToAddress", QString::fromLatin1(kConfirmTo));
        typeSetting(window, "ConfirmFromAddress", QString::fromLatin1(kConfirmFrom));
        click(buttonTitled(window, QStringLiteral("E-mail Commands...")));
        QWidget* commands = nullptr;
        ASSERT_EVENTUALLY((commands = shownWindow(QStringLiteral("EmailCommands"))) != nullptr);
        QString told;
        for (QLabel* label : commands->findChildren<QLabel*>())
            told += label->text();
        EXPECT_TRUE(told.contains(QString::fromLatin1(kFriend)) && told.contains(QString::fromLatin1(kKeyword)))
            << told.toStdString();
        {
            QPointer<QWidget> shown(commands);
            click(buttonTitled(commands, QStringLiteral("OK")));
            ASSERT_EVENTUALLY(shown.isNull() || !shown->isVisible());
        }

        // 4. A check of a mailbox with five mails, started from the POP sheet.
        const std::string kw = kKeyword;
        ASSERT_TRUE(fDovecot->Deliver(fUser, PlainMail("Someone <someone@example.com>", "Hello there", "plain")));
        ASSERT_TRUE(fDovecot->Deliver(fUser, NZBMail("Friend <friend@example.com>", "A show", "nzb", "good.nzb")));
        ASSERT_TRUE(fDovecot->Deliver(fUser, PlainMail("Friend <friend@example.com>", kw + " varnholt pause", "cmd")));
        ASSERT_TRUE(fDovecot->Deliver(fUser, NZBMail("Friend <friend@example.com>", "Escape", "esc", "../../x.nzb")));
        ASSERT_TRUE(fDovecot->Deliver(fUser, PlainMail("Friend <friend@example.com>", "varnholt start", "nokw")));
        ASSERT_EQ(fDovecot->MessageCount(fUser), 5u);
        pop = openSheet(run, "POPButton", "POP");
        ASSERT_NE(pop, nullptr);
        {
            // No download folder yet: the NZB mails stay on the server, and
            // the program asks for a folder; the person makes one and
            // chooses it.  The sheet stays and tells the check's end.
            QPointer<QWidget> sheet(pop);
            const fs::path folder = fProfile.home() / "Mail downloads";
            fs::create_directories(folder);
            FolderAnswerer answerer(folder);
            click(shownChild<QPushButton>(QStringLiteral("MailTestButton"), pop));
            EXPECT_EVENTUALLY(answerer.chosen() == 1) << describeScreen();
            EXPECT_TRUE(filesNamed(fProfile.root(), "good.nzb").empty());
            EXPECT_EVENTUALLY(!sheet.isNull() && statusText(sheet) == text("Mail check complete"))
                << describeScreen();
            ASSERT_FALSE(sheet.isNull());
            EXPECT_EQ(shownWindow(QStringLiteral("POP")), sheet.data());
        }
        // The next check opens them.
        cancel(pop);
        pop = openSheet(run, "POPButton", "POP");
        ASSERT_NE(pop, nullptr);
        EXPECT_EQ(testAndWait(pop, "Mail check complete", "Mail check failed"), text("Mail check complete"));
        // The NZB mails and the command are handled and removed; the
        // ordinary mail and the one without the keyword stay.
        EXPECT_EVENTUALLY(fDovecot->MessageCount(fUser) == 2u);
        EXPECT_FALSE(filesNamed(fProfile.home() / "Mail downloads", "good.nzb").empty());
        // The three confirmations reach the confirmation address, from the
        // confirmation sender (they wait a moment to report the downloads
        // their command started).
        ASSERT_EVENTUALLY(mailsTo(kConfirmTo).size() == 3u) << "mails waiting in the outbox: " << outboxCount();
        std::string confirmations;
        for (const test::SmtpServer::Message& message : mailsTo(kConfirmTo)) {
            EXPECT_NE(message.envelope.find(std::string("\"mail_from\": \"") + kConfirmFrom + "\""),
                      std::string::npos)
                << message.envelope;
            confirmations += message.data;
        }
        EXPECT_NE(confirmations.find("Subject: Re: A show\r\n"), std::string::npos) << confirmations;
        EXPECT_NE(confirmations.find("NZB file received (good.nzb)"), std::string::npos) << confirmations;
        EXPECT_NE(confirmations.find("Subject: Re: " + kw + " varnholt pause\r\n"), std::string::npos)
            << confirmations;
        EXPECT_NE(confirmations.find("Varnholt command received"), std::string::npos) << confirmations;
        EXPECT_NE(confirmations.find("NZB file received (x.nzb)"), std::string::npos) << confirmations;
        // Each carries the program's status as it was when it was written.
        std::size_t statuses = 0;
        for (std::size_t at = confirmations.find("Varnholt status:"); at != std::string::npos;
             at = confirmations.find("Varnholt status:", at + 1))
            ++statuses;
        EXPECT_EQ(statuses, 3u) << confirmations;
        // The escaping name was written inside the profile's folders, and
        // nowhere above them.
        EXPECT_FALSE(filesNamed(fProfile.root(), "x.nzb").empty());
        EXPECT_FALSE(fs::exists(fProfile.root().parent_path() / "x.nzb"));
        EXPECT_FALSE(fs::exists(fProfile.home().parent_path() / "x.nzb"));

        // 5. A second check fetches nothing again: no new confirmation,
        //    nothing more removed.
        EXPECT_EQ(testAndWait(pop, "Mail check complete", "Mail check failed"), text("Mail check complete"));
        EXPECT_EQ(fDovecot->MessageCount(fUser), 2u);
        EXPECT_EQ(mailsTo(kConfirmTo).size(), 3u);
        cancel(pop);

        // 6. A refused recipient and a passing failure, shown in the SMTP
        //    sheet in the server's words; the program runs on and keeps
        //    both mails.
        smtp = openSheet(run, "SMTPButton", "SMTP");
        ASSERT_NE(smtp, nullptr);
        const int before = outboxCount();
        typeInto(shownChild<QLineEdit>(QStringLiteral("SMTPToAddress"), smtp), QStringLiteral("reject@example.com"));
        const QString rejected = testAndWait(smtp, "Mail send complete", "Mail send failed");
        EXPECT_TRUE(rejected.contains(QStringLiteral("550 5.1.1 Mailbox unavailable"))) << rejected.toStdString();
        typeInto(shownChild<QLineEdit>(QStringLiteral("SMTPToAddress"), smtp), QStringLiteral("tempfail@example.com"));
        const QString passing = testAndWait(smtp, "Mail send complete", "Mail send failed");
        EXPECT_TRUE(passing.contains(QStringLiteral("451 4.3.0 Try again later"))) << passing.toStdString();
        EXPECT_EQ(outboxCount(), before + 2);
        // The open sheet told both: nothing else came up for them.
        EXPECT_EQ(shownWindow(QStringLiteral("Errors")), nullptr) << describeScreen();
        // A test whose sheet is closed before the server answers: its end
        // reaches no sheet that is gone, and the failure comes up in the
        // errors window, in the server's words.
        click(shownChild<QPushButton>(QStringLiteral("MailTestButton"), smtp));
        cancel(smtp);
        EXPECT_EVENTUALLY(errorsShown().count(QStringLiteral("451 4.3.0 Try again later")) == 2)
            << describeScreen() << errorsShown().toStdString();
        EXPECT_EQ(outboxCount(), before + 3);
        if (QWidget* errors = shownWindow(QStringLiteral("Errors")))
            errors->close();
        smtp = openSheet(run, "SMTPButton", "SMTP");
        ASSERT_NE(smtp, nullptr);
        EXPECT_EQ(statusText(smtp), QString());
        cancel(smtp);
        preferences(run)->close();
        EXPECT_TRUE(run.menuItemEnabled(QStringLiteral("File"), QStringLiteral("Send Queued Articles")));

        // 7. A mail written in the composer.  No identity yet: the composer
        //    says the sender address is missing and opens the identities.
        //    Sent again, the mail reaches the server over TLS, logged in,
        //    from the identity's address, with its headers and body (the
        //    From line: the identity's name at the program's mail address),
        //    and it leaves the outbox.
        const int queued = outboxCount();
        const std::string composedTo = "reader-" + fUser + "@example.com";
        ui::MessageWindowController* composer =
            compose(run, composedTo, QStringLiteral("Journey mail"), QStringLiteral("Written in the journey."));
        ASSERT_NE(composer, nullptr);
        pressSend(composer);
        ASSERT_EVENTUALLY(!shownAlerts().empty()) << describeScreen();
        EXPECT_EQ(shownAlerts().front().message, QStringLiteral("The message has no sender address."));
        ASSERT_TRUE(answerAlert(QStringLiteral("Set Up Identity"))) << describeScreen();
        QWidget* identities = nullptr;
        ASSERT_EVENTUALLY((identities = shownChild<QWidget>(QStringLiteral("IdentitiesPane"))) != nullptr)
            << describeScreen();
        typeInto(shownChild<QLineEdit>(QStringLiteral("IdentityFullName"), identities), QStringLiteral("Journey Tester"));
        typeInto(shownChild<QLineEdit>(QStringLiteral("IdentityEmail"), identities),
                 QStringLiteral("journey@example.com"));
        {
            QPointer<QWidget> window(identities->window());
            run.answerAlertsWith(QStringLiteral("Save"));
            window->close();
            ASSERT_EVENTUALLY(window.isNull() || !window->isVisible());
        }
        {
            QPointer<ui::MessageWindowController> sending(composer);
            pressSend(composer);
            ASSERT_EVENTUALLY(shownComposer() == nullptr) << describeScreen();
            EXPECT_EVENTUALLY((QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete), sending.isNull()));
        }
        ASSERT_EVENTUALLY(!mailsTo(composedTo).empty());

        // 8. A second mail, its composer opened the moment the server has
        //    the first: the first draft leaves the outbox while the new one
        //    is made, and the new composer stays open and sends.
        const std::string secondTo = "second-" + fUser + "@example.com";
        QPointer<ui::MessageWindowController> second(
            compose(run, secondTo, QStringLiteral("Second journey mail"), QStringLiteral("Written at once.")));
        ASSERT_FALSE(second.isNull());
        EXPECT_EVENTUALLY(outboxCount() == queued + 1 && platform::MainThreadQueue::Shared().PendingCount() == 0)
            << "mails in the outbox: " << outboxCount();
        QApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ASSERT_FALSE(second.isNull()) << describeScreen();
        EXPECT_TRUE(second->isVisible()) << describeScreen();
        EXPECT_EQ(shownComposer(), second.data()) << describeScreen();
        {
            pressSend(second);
            ASSERT_EVENTUALLY(shownComposer() == nullptr) << describeScreen();
            EXPECT_EVENTUALLY((QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete), second.isNull()));
        }
        ASSERT_EVENTUALLY(!mailsTo(secondTo).empty());
        {
            const test::SmtpServer::Message sent = mailsTo(secondTo).front();
            EXPECT_NE(sent.envelope.find("\"mail_from\": \"journey@example.com\""), std::string::npos)
                << sent.envelope;
            EXPECT_EQ(headerLine(sent.data, "Subject"), "Subject: Second journey mail") << sent.data;
            EXPECT_NE(sent.data.find("\r\n\r\nWritten at once."), std::string::npos) << sent.data;
        }
        {
            const test::SmtpServer::Message sent = mailsTo(composedTo).front();
            EXPECT_NE(sent.envelope.find("\"mail_from\": \"journey@example.com\""), std::string::npos)
                << sent.envelope;
            EXPECT_NE(sent.envelope.find("\"tls\": true"), std::string::npos) << sent.envelope;
            EXPECT_NE(sent.envelope.find("\"auth\": \"tester\""), std::string::npos) << sent.envelope;
            const std::string from = headerLine(sent.data, "From");
            EXPECT_NE(from.find("Journey Tester"), std::string::npos) << sent.data;
            EXPECT_NE(from.find("<varnholt@example.com>"), std::string::npos) << sent.data;
            EXPECT_NE(headerLine(sent.data, "To").find(composedTo), std::string::npos) << sent.data;
            EXPECT_EQ(headerLine(sent.data, "Subject"), "Subject: Journey mail") << sent.data;
            EXPECT_FALSE(headerLine(sent.data, "Message-ID").empty()) << sent.data;
            EXPECT_FALSE(headerLine(sent.data, "Date").empty()) << sent.data;
            EXPECT_NE(sent.data.find("\r\n\r\nWritten in the journey."), std::string::npos) << sent.data;
        }
        EXPECT_EVENTUALLY(outboxCount() == queued);
        EXPECT_EQ(shownWindow(QStringLiteral("Errors")), nullptr) << describeScreen();

        run.answerAlertsWith(QStringLiteral("Quit"));
        run.answerAlertsWith(QStringLiteral("Stop"));
        run.quitWithMenu();
    }

    // After a restart the waiting mails still make Send Queued Articles
    // available.
    {
        ProgramRun run(fProfile);
        ASSERT_EVENTUALLY(run.browserWindow() != nullptr);
        EXPECT_TRUE(run.menuItemEnabled(QStringLiteral("File"), QStringLiteral("Send Queued Articles")));
        run.answerAlertsWith(QStringLiteral("Quit"));
        run.answerAlertsWith(QStringLiteral("Stop"));
        run.quitWithMenu();
    }
}

}  // namespace
}  // namespace varn::acceptance
