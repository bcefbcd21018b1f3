/*
 * Runs the two sheets that edit the mail account, one for sending over SMTP and one for checking
 * over POP. The shared controller builds the sheet around the fields a subclass supplies, fills
 * them from the account and ends it again, while the subclass does the storing and decides when
 * the test button can be used. Saving writes to the account and mirrors the settings, passwords
 * excepted, in the defaults. Notifications about a running send or check come back through
 * statusEvent to the sheet's status line, whose busy state in turn holds the test button off.
 */
#include "ui/prefs/MailAccountSheets.h"

#include "foundation/LocalizedStrings.h"
#include "platform/NotificationCenter.h"
#include "platform/ProgramResources.h"
#include "store/CAccountObject.h"
#include "ui/base/Guarded.h"
#include "ui/kit/Services.h"
#include "ui/kit/Sheets.h"
#include "ui/prefs/AccountFields.h"
#include "ui/prefs/PrefsSeams.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <QVariant>

namespace varn::ui::prefs {

namespace {

// Set on a sheet once it has ended.
constexpr const char* kSheetEndedProperty = "varnholtSheetEnded";
// The status line's object name.
constexpr const char* kStatusLineName = "MailStatusLine";

QString mailText(const char* key) { return QString::fromStdString(LocalizedString(key)); }

std::string mailAlertText(const std::string& key) { return LocalizedString(key, kAlertsStringTable); }

// Makes a line edit with its own form row. The name is for finding the widget, the label is a key
// that gets translated, and masked hides what is typed.
QLineEdit* mailField(QWidget* parent, QFormLayout* form, const char* name, const char* label, bool masked = false)
{
    auto* field = new QLineEdit(parent);
    field->setObjectName(QString::fromLatin1(name));
    if (masked)
        field->setEchoMode(QLineEdit::Password);
    form->addRow(mailText(label), field);
    return field;
}

QLineEdit* portField(QWidget* parent, QFormLayout* form, const char* name)
{
    QLineEdit* field = mailField(parent, form, name, "Port:");
    // TCP ports run from 1 to 65535. The validator restrains typing only: setText can still put in
    // other text, and an empty field remains possible.
    field->setValidator(new QIntValidator(1, 65535, field));
    return field;
}

void setFieldFromKey(QLineEdit* field, const UserDefaults& defaults, const char* key)
{
    const QVariant value = defaults.objectForKey(QString::fromLatin1(key));
    // A key that was never stored leaves the field's text alone instead of emptying it.
    if (value.isValid())
        field->setText(value.toString());
}

QPixmap statusImage(const char* name)
{
    return QPixmap(QString::fromStdString(platform::ResourcePath(name).string()));
}

}  // namespace

// ---- status line ----------------------------------------------------------------------

const char* const* MailStatusLine::notifications(Kind kind)
{
    // The order is start, failed, done with errors, done without errors. The constructor of
    // MailSheetController pairs these names by position with its own events, so both have to
    // change together. The arrays are static, so the returned pointer stays valid.
    static const char* const kSend[] = {"MailSendStart", "MailSendFailed", "MailSendDoneWithErrors",
                                        "MailSendDoneNoErrors"};
    static const char* const kCheck[] = {"MailCheckStart", "MailCheckFailed", "MailCheckDoneWithErrors",
                                         "MailCheckDoneNoErrors"};
    return kind == Kind::kSend ? kSend : kCheck;
}

MailStatusLine::MailStatusLine(Kind kind, QWidget* parent)
    : QWidget(parent),
      fKind(kind),
      fText(new QLabel(this)),
      fImage(new QLabel(this)),
      fErrorNote(new QLabel(mailText("See the errors window for what went wrong."), this)),
      fErrors(new QPushButton(mailText("Errors"), this)),
      fProgress(new QProgressBar(this))
{
    // shownAnywhere finds status lines by this name, so every one has to carry it.
    setObjectName(QString::fromLatin1(kStatusLineName));
    fText->setTextFormat(Qt::PlainText);
    fText->setObjectName(QStringLiteral("MailStatusText"));
    fProgress->setRange(0, 0);   // spinning
    fProgress->setMaximumWidth(80);
    fProgress->setTextVisible(false);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(fProgress);
    layout->addWidget(fImage);
    layout->addWidget(fText, 1);
    layout->addWidget(fErrorNote);
    layout->addWidget(fErrors);
    // Starts out empty; otherwise the progress bar, the errors button and the note would all show
    // before anything has happened.
    show(Event::kHidden);
}

// Sets every part's visibility from the event alone, so the events may come in any order. The
// progress bar belongs to the start event only, and busy reads it back, so its visibility is state
// as well as display.
void MailStatusLine::show(Event event, const QString& detail)
{
    const bool send = fKind == Kind::kSend;
    const bool failed = event == Event::kFailed || event == Event::kDoneWithErrors;
    fErrors->setVisible(failed);
    fErrorNote->setVisible(failed);
    fProgress->setVisible(event == Event::kStart);
    fText->setVisible(event != Event::kHidden);
    fImage->setVisible(failed || event == Event::kDoneNoErrors);
    switch (event) {
    case Event::kStart: fText->setText(mailText(send ? "Sending mail..." : "Checking mail...")); break;
    case Event::kFailed:
    case Event::kDoneWithErrors:
        // The detail is added after a colon: a failed send with the detail "timeout" reads "Mail
        // send failed: timeout", and without a detail just "Mail send failed".
        fText->setText(detail.isEmpty() ? mailText(send ? "Mail send failed" : "Mail check failed")
                                        : mailText(send ? "Mail send failed" : "Mail check failed") +
                                              QStringLiteral(": ") + detail);
        fImage->setPixmap(statusImage("PP_failure.png"));
        break;
    case Event::kDoneNoErrors:
        fText->setText(mailText(send ? "Mail send complete" : "Mail check complete"));
        fImage->setPixmap(statusImage("ProgressCheckMarkG.png"));
        break;
    case Event::kHidden: fText->clear(); break;
    }
}

// isHidden tells whether the bar itself was hidden, whatever its window does. With isVisible, a
// line on a sheet that is not on screen yet would never count as busy.
bool MailStatusLine::busy() const { return !fProgress->isHidden(); }

// Looks through the visible top-level windows for a status line of the given kind. The name
// narrows the search, the cast makes sure of the type, and the line itself has to be visible too,
// since its window may be showing while the line is not.
bool MailStatusLine::shownAnywhere(Kind kind)
{
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (!window->isVisible())
            continue;
        for (QWidget* child : window->findChildren<QWidget*>(QString::fromLatin1(kStatusLineName)))
            if (auto* line = dynamic_cast<MailStatusLine*>(child); line != nullptr && line->fKind == kind &&
                                                                   line->isVisible())
                return true;
    }
    return false;
}

// ---- shared sheet ---------------------------------------------------------------------

MailSheetController::MailSheetController(UserDefaults& defaults, MailTester& tester, MailStatusLine::Kind kind)
    : fDefaults(defaults), fTester(tester), fKind(kind)
{
    const char* const* names = MailStatusLine::notifications(kind);
    // In the same order as the names from notifications; the loop below matches them by index.
    const MailStatusLine::Event events[] = {MailStatusLine::Event::kStart, MailStatusLine::Event::kFailed,
                                            MailStatusLine::Event::kDoneWithErrors,
                                            MailStatusLine::Event::kDoneNoErrors};
    for (int i = 0; i < 4; ++i) {
        // A copy for each round, so each observer keeps its own event.
        const MailStatusLine::Event event = events[i];
        fObservers.add(names[i], nullptr, [this, event](const platform::Notification&) { statusEvent(event); });
    }
}

MailSheetController::~MailSheetController()
{
    // The observers go before the sheet, so no notification can reach the status line while it is
    // being taken down.
    fObservers.removeAll();
    delete fSheet.data();
}

CAccountObject* MailSheetController::mailAccount()
{
    // A source that has been set replaces the lookup altogether, even when it returns null.
    if (fAccountSource)
        return fAccountSource();
    CAccountObject* account = nullptr;
    guarded([&] {
        // Without an account list there is nothing to look in, and the result stays null, which
        // the callers take as "no mail account".
        if (CAccountObject::GetAccountList() != nullptr)
            account = CAccountObject::GetMailAccount(false);
    });
    return account;
}

void MailSheetController::commitAccounts()
{
    if (CAccountObjectList* list = CAccountObject::GetAccountList())
        list->CommitChanges(true);
}

// Gets the sheet ready for showing and returns false when there is no account to edit. An ended
// sheet is dropped and replaced, while one that has not ended is kept and only filled again.
// Showing it is not done here.
bool MailSheetController::loadWindow()
{
    CAccountObject* account = mailAccount();
    if (account == nullptr)
        return false;
    if (fSheet && fSheet->property(kSheetEndedProperty).toBool()) {
        fSheet->deleteLater();   // as the sheet runner may have asked already: it goes once
        fSheet = nullptr;
    }
    if (!fSheet) {
        auto* sheet = new QDialog;
        sheet->setObjectName(fKind == MailStatusLine::Kind::kSend ? QStringLiteral("SMTP") : QStringLiteral("POP"));
        auto* layout = new QVBoxLayout(sheet);
        auto* form = new QFormLayout;
        layout->addLayout(form);
        // The fields have to exist before the loop further down, which finds the line edits on the
        // sheet and connects them. A line edit added in buildFields is therefore watched without
        // more work; other controls must be connected by the subclass.
        buildFields(sheet, form);
        auto* status = new MailStatusLine(fKind, sheet);
        fStatus = status;
        layout->addWidget(status);
        QObject::connect(status->errorsButton(), &QPushButton::clicked, sheet, [this] { showErrors(); });
        auto* buttons = new QHBoxLayout;
        auto* testButton = new QPushButton(mailText(fKind == MailStatusLine::Kind::kSend ? "Test" : "Check Mail"), sheet);
        testButton->setObjectName(QStringLiteral("MailTestButton"));
        fTest = testButton;
        auto* cancelButton = new QPushButton(mailText("Cancel"), sheet);
        auto* save = new QPushButton(mailText("Save"), sheet);
        save->setDefault(true);
        buttons->addWidget(testButton);
        buttons->addStretch(1);
        buttons->addWidget(cancelButton);
        buttons->addWidget(save);
        layout->addLayout(buttons);
        QObject::connect(testButton, &QPushButton::clicked, sheet, [this] { guarded([&] { test(); }); });
        QObject::connect(cancelButton, &QPushButton::clicked, sheet, [this] { cancel(); });
        // The local button named save hides the method, hence this->.
        QObject::connect(save, &QPushButton::clicked, sheet, [this] { guarded([&] { this->save(); }); });
        for (QLineEdit* field : sheet->findChildren<QLineEdit*>())
            QObject::connect(field, &QLineEdit::textChanged, sheet, [this] { checkEnablement(); });
        // An ended sheet is deleted later by the sheet runner: opening the
        // sheet again makes a new one rather than showing the one about to
        // be deleted under the user's eyes.
        QObject::connect(sheet, &QDialog::finished, sheet,
                         [sheet] { sheet->setProperty(kSheetEndedProperty, true); });
        // Set only once the sheet is complete.
        fSheet = sheet;
    }
    // Filling changes the texts and so already calls checkEnablement, which is why the fields, the
    // status line and the test button must all be there by now.
    fill(*account);
    // Hiding the line also ends its busy state, which the checkEnablement after it reads.
    fStatus->show(MailStatusLine::Event::kHidden);
    checkEnablement();
    return true;
}

void MailSheetController::end(int code)
{
    // done emits finished, which marks the sheet as ended, so the next loadWindow makes a new one.
    // Save ends with 1 and Cancel with 0.
    if (fSheet)
        fSheet->done(code);
}

void MailSheetController::save()
{
    // With no account left there is nothing to store into, so the sheet just closes.
    if (mailAccount() == nullptr) {
        end(1);
        return;
    }
    // A refused field keeps the sheet open so that the text can be shortened.
    if (saveSettings())
        end(1);
}

void MailSheetController::cancel() { end(0); }

void MailSheetController::showErrors() { platform::NotificationCenter::Default().Post("ShowErrors"); }

void MailSheetController::statusEvent(MailStatusLine::Event event)
{
    // The observers are there from the constructor on, so events can arrive before a sheet has
    // been made.
    if (fStatus == nullptr)
        return;
    // A failed send or check shows the server's own words.
    QString detail;
    if (event == MailStatusLine::Event::kFailed || event == MailStatusLine::Event::kDoneWithErrors)
        detail = QString::fromStdString(fKind == MailStatusLine::Kind::kSend ? fTester.lastSendFailure()
                                                                             : fTester.lastCheckFailure());
    fStatus->show(event, detail);
    // Has to follow show: the event may have started or stopped the progress bar, and the test
    // button depends on it.
    checkEnablement();
}

// A notice with a single button and no handler. Both callers raise it after the settings are
// committed, so it neither holds back nor undoes the saving.
void MailSheetController::warnPasswordInClear()
{
    kit::AlertRequest request;
    request.message = mailAlertText("ALERTS_PasswordInClear");
    request.informative = mailAlertText("ALERTE_PasswordInClear");
    request.style = kit::AlertStyle::kInformational;
    request.buttons = {mailAlertText("OK")};
    kit::Services::alerts().beginSheet(fSheet, request, nullptr);
}

// Names the field that is too long in an alert. The result is always false, so that saveSettings
// can refuse and return in one statement.
bool MailSheetController::refuseField(const QString& name)
{
    kit::AlertRequest request;
    request.message = mailAlertText("ALERTS_FieldTooLong");
    request.informative = name.toStdString() + ": " + mailAlertText("ALERTE_FieldTooLong");
    request.buttons = {mailAlertText("OK")};
    kit::Services::alerts().beginSheet(fSheet, request, nullptr);
    return false;
}

// ---- SMTP -----------------------------------------------------------------------------

SMTPPrefsController::SMTPPrefsController(UserDefaults& defaults, MailTester& tester)
    : MailSheetController(defaults, tester, MailStatusLine::Kind::kSend)
{
}

void SMTPPrefsController::buildFields(QWidget* sheet, QFormLayout* form)
{
    description = mailField(sheet, form, "SMTPDescription", "Description:");
    server = mailField(sheet, form, "SMTPServer", "SMTP server:");
    user = mailField(sheet, form, "SMTPUserName", "User name:");
    password = mailField(sheet, form, "SMTPPassword", "Password:", true);
    port = portField(sheet, form, "SMTPPort");
    tls = new QCheckBox(mailText("Use secure connection (TLS)"), sheet);
    tls->setObjectName(QStringLiteral("SMTPSSL"));
    form->addRow(QString(), tls);
    authentication = new QComboBox(sheet);
    authentication->setObjectName(QStringLiteral("SMTPAuthentication"));
    // The position in this list is the number stored for the account: 0 for Password, 1 for
    // CRAM-MD5, 2 for None. Entries must not be reordered without regard to stored values.
    for (const char* item : {"Password", "CRAM-MD5", "None"})
        authentication->addItem(mailText(item));
    form->addRow(mailText("Authentication:"), authentication);
    // The shared sheet connects line edits only, so the popup is connected here; the choice
    // decides whether a user name and password are needed for the test.
    QObject::connect(authentication, &QComboBox::currentIndexChanged, sheet, [this] { checkEnablement(); });
    to = mailField(sheet, form, "SMTPToAddress", "Send program mail to:");
    from = mailField(sheet, form, "SMTPFromAddress", "Send program mail from:");
}

void SMTPPrefsController::fill(CAccountObject& account)
{
    description->setText(QString::fromUtf8(account.GetName().c_str()));
    server->setText(accountText(account, kPropAccountSMTPHost));
    user->setText(accountText(account, kPropAccountSMTPUser));
    password->setText(accountText(account, kPropAccountSMTPPassword));
    port->setText(QString::number(accountShort(account, kPropAccountSMTPPort)));
    tls->setChecked(accountFlag(account, kPropAccountSMTPTLS));
    const int index = accountShort(account, kPropAccountSMTPAuthentication);
    // A stored number other than 1 or 2 is shown as entry 0, Password.
    authentication->setCurrentIndex(index == 1 || index == 2 ? index : 0);
    // The two addresses are kept in the defaults and not in the account.
    setFieldFromKey(to, fDefaults, "SMTPToAddress");
    setFieldFromKey(from, fDefaults, "SMTPFromAddress");
}

// Checks first and writes afterwards: one text that is too long refuses the whole sheet, so the
// account is never left half changed. Texts are trimmed both for the check and for storing.
bool SMTPPrefsController::saveSettings()
{
    CAccountObject* account = mailAccount();
    if (account == nullptr || description == nullptr)
        return false;
    const std::pair<QLineEdit*, const char*> texts[] = {{description, "Description"}, {server, "SMTP server"},
                                                         {user, "User name"},         {password, "Password"},
                                                         {to, "Send program mail to"}, {from, "Send program mail from"}};
    for (const auto& [field, name] : texts)
        if (!fitsAccountText(trimmedField(field->text())))
            return refuseField(mailText(name));

    const QString host = trimmedField(server->text());
    const QString userName = trimmedField(user->text());
    const int index = authentication->currentIndex();
    // From here on each setting goes to the account and to the defaults, so a new one needs both
    // writes. The password is the exception and goes to the account only.
    setAccountText(*account, kPropName, trimmedField(description->text()));
    fDefaults.setObjectForKey(QString::fromLatin1(kMailServerDescriptionKey), trimmedField(description->text()));
    setAccountText(*account, kPropAccountSMTPHost, host);
    fDefaults.setObjectForKey(QString::fromLatin1(kSMTPServerKey), host);
    setAccountText(*account, kPropAccountSMTPUser, userName);
    fDefaults.setObjectForKey(QString::fromLatin1(kSMTPUserNameKey), userName);
    // toInt gives 0 for a text that is not a number, so an empty port is stored in the account as
    // 0.
    setAccountShort(*account, kPropAccountSMTPPort, std::int16_t(port->text().toInt()));
    fDefaults.setObjectForKey(QString::fromLatin1(kSMTPPortKey), port->text());
    setAccountText(*account, kPropAccountSMTPPassword, trimmedField(password->text()));
    // With nothing selected the index is -1, and the account keeps the authentication it had.
    if (index >= 0 && index <= 2)
        setAccountShort(*account, kPropAccountSMTPAuthentication, std::int16_t(index));
    fDefaults.setObjectForKey(QString::fromLatin1(kSMTPAuthIndexKey), index);
    setAccountFlag(*account, kPropAccountSMTPTLS, tls->isChecked());
    fDefaults.setObjectForKey(QString::fromLatin1(kSMTPSSLKey), tls->isChecked());
    fDefaults.setObjectForKey(QStringLiteral("SMTPToAddress"), trimmedField(to->text()));
    fDefaults.setObjectForKey(QStringLiteral("SMTPFromAddress"), trimmedField(from->text()));
    // One commit after all the changes, before the warning comes up.
    commitAccounts();
    // Password login (LOGIN, then PLAIN) sends the password as it is.
    if (index == 0 && !tls->isChecked() && !password->text().isEmpty())
        warnPasswordInClear();
    return true;
}

void SMTPPrefsController::test()
{
    // smtpTest is given no values, so what was typed is stored first; a refused field means no
    // test.
    if (!saveSettings())
        return;
    fTester.smtpTest();
}

void SMTPPrefsController::checkEnablement()
{
    // Changes can be signalled while there is no test button to enable.
    if (testButton() == nullptr)
        return;
    // With None (2) no login is needed; otherwise both the user name and the password must be
    // filled in. For example, Password (0) with a user name but no password keeps the button off,
    // and switching to None lifts that condition. The two addresses, the server and the port are
    // required either way.
    const bool login = authentication->currentIndex() == 2 || (!user->text().isEmpty() && !password->text().isEmpty());
    testButton()->setEnabled(!to->text().isEmpty() && !from->text().isEmpty() && !server->text().isEmpty() &&
                             !port->text().isEmpty() && login && !statusLine()->busy());
}

// ---- POP ------------------------------------------------------------------------------

POPPrefsController::POPPrefsController(UserDefaults& defaults, MailTester& tester)
    : MailSheetController(defaults, tester, MailStatusLine::Kind::kCheck)
{
}

// The sheet has line edits and the TLS box only. The box needs no connection, since
// checkEnablement does not look at it.
void POPPrefsController::buildFields(QWidget* sheet, QFormLayout* form)
{
    server = mailField(sheet, form, "POPServer", "POP server:");
    user = mailField(sheet, form, "POPUserName", "User name:");
    password = mailField(sheet, form, "POPPassword", "Password:", true);
    port = portField(sheet, form, "POPPort");
    tls = new QCheckBox(mailText("Use secure connection (TLS)"), sheet);
    tls->setObjectName(QStringLiteral("POPSSL"));
    form->addRow(QString(), tls);
}

// Unlike the SMTP sheet, this one takes every value from the account and none from the defaults.
void POPPrefsController::fill(CAccountObject& account)
{
    server->setText(accountText(account, kPropAccountHost));
    user->setText(accountText(account, kPropAccountUser));
    password->setText(accountText(account, kPropAccountPassword));
    port->setText(QString::number(accountPort(account)));
    tls->setChecked(accountFlag(account, kPropAccountTLS));
}

bool POPPrefsController::saveSettings()
{
    CAccountObject* account = mailAccount();
    if (account == nullptr || server == nullptr)
        return false;
    const std::pair<QLineEdit*, const char*> texts[] = {
        {server, "POP server"}, {user, "User name"}, {password, "Password"}};
    // The loop finishes before anything is written, so a refused text leaves both the account and
    // the defaults untouched.
    for (const auto& [field, name] : texts)
        if (!fitsAccountText(trimmedField(field->text())))
            return refuseField(mailText(name));
    const QString host = trimmedField(server->text());
    const QString userName = trimmedField(user->text());
    setAccountText(*account, kPropAccountHost, host);
    fDefaults.setObjectForKey(QString::fromLatin1(kPOPServerKey), host);
    setAccountText(*account, kPropAccountUser, userName);
    fDefaults.setObjectForKey(QString::fromLatin1(kPOPUserNameKey), userName);
    setAccountShort(*account, kPropAccountPort, std::int16_t(port->text().toInt()));
    fDefaults.setObjectForKey(QString::fromLatin1(kPOPPortKey), port->text());
    // The password is again stored in the account alone, while the other settings are mirrored in
    // the defaults.
    setAccountText(*account, kPropAccountPassword, trimmedField(password->text()));
    setAccountFlag(*account, kPropAccountTLS, tls->isChecked());
    fDefaults.setObjectForKey(QString::fromLatin1(kPOPSSLKey), tls->isChecked());
    commitAccounts();
    // POP3's USER and PASS carry the password as it is.
    if (!tls->isChecked() && !password->text().isEmpty())
        warnPasswordInClear();
    return true;
}

void POPPrefsController::test() { fTester.checkMail(); }

void POPPrefsController::checkEnablement()
{
    if (testButton() == nullptr)
        return;
    // All four texts are required, since there is no choice here that does without a login, and a
    // check that is still running keeps the button off.
    testButton()->setEnabled(!server->text().isEmpty() && !port->text().isEmpty() && !user->text().isEmpty() &&
                             !password->text().isEmpty() && !statusLine()->busy());
}

}  // namespace varn::ui::prefs
