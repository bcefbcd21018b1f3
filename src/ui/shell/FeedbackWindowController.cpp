/*
 * Builds the feedback and support form, sends what was typed and reports the outcome. A submission
 * reads the widgets, composes one UTF-8 text with capped fields, and hands it to the services with
 * a fresh token; the result notification brings that token back, and a form ignores tokens it did
 * not issue. The mode flag picks the wording, recipient and subject, and whether program facts are
 * added. Closing passes through closeEvent, which asks first while details are present, unless
 * fCloseConfirmed is already set. The cascade point and the token counter are shared by the forms
 * of a run.
 */
#include "ui/shell/FeedbackWindowController.h"

#include "foundation/LocalizedStrings.h"
#include "foundation/TextUtilities.h"
#include "headers/HeaderTypes.h"
#include "network/Feedback.h"
#include "platform/UserDefaultsStore.h"
#include "sets/CMessageSetList.h"
#include "store/CAccountObject.h"
#include "store/TReadWriteMutex.h"
#include "ui/kit/Services.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDateTime>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QSysInfo>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdint>

// The recipients are settings of the build, as the form handler's address
// is; the user defaults "FeedbackAddress" and "SupportAddress" override them.
#ifndef VARNHOLT_FEEDBACK_ADDRESS
#define VARNHOLT_FEEDBACK_ADDRESS ""
#endif
#ifndef VARNHOLT_SUPPORT_ADDRESS
#define VARNHOLT_SUPPORT_ADDRESS ""
#endif

namespace varn::ui {

FeedbackServices::~FeedbackServices() = default;

namespace {

// The services report a submission's outcome under one of these two names; a different spelling
// here would leave the form without an answer.
constexpr const char* kSucceededName = "FeedbackSucceeded";
constexpr const char* kFailedName = "FeedbackFailed";
// How far each form is placed from the one before it.
constexpr QPoint kFeedbackCascadeStep{22, 22};

// The point the next form cascades from; (0, 0) until the first form.
QPoint& CascadePoint()
{
    static QPoint point;
    return point;
}

// A text of the default table, or the English text when the table has
// none for the key.
QString formText(const char* key, const char* english)
{
    // A missing entry is recognised by getting the key itself back. Where key and English text are
    // the same, as for "Name:", both cases give the same result.
    const std::string text = LocalizedString(key);
    return QString::fromStdString(text == key ? std::string(english) : text);
}

std::string alertText(const char* key) { return LocalizedString(key, kAlertsStringTable); }

std::string truncatedUtf8(std::string text, std::size_t maxBytes)
{
    // The limit is in bytes, and the cut moves back to a character boundary, so the result can be
    // a little shorter than maxBytes.
    text.resize(Utf8CutLength(text.data(), text.size(), maxBytes));
    return text;
}

}  // namespace

std::string Utf8Prefix(const QString& text, std::size_t maxBytes)
{
    // Converted before cutting, because the limit counts UTF-8 bytes and not characters. With a
    // limit of 255, 200 letters of two bytes each (400 bytes) come out as 127 letters, or 254
    // bytes.
    return truncatedUtf8(text.toStdString(), maxBytes);
}

std::string ComposeSupportInfo(const std::string& system, const std::string& version,
                               const FeedbackProgramFacts& facts)
{
    std::string block = "---Begin Varnholt support info---\r";
    block += "System: " + system + "\r";
    block += "Varnholt: " + version + "\r";
    block += "Subscriptions: " + std::to_string(facts.subscriptions) + "\r";
    block += "Num News Accounts: " + std::to_string(facts.newsAccounts) + "\r";
    // Three server lines are written whatever the number of accounts. With one known host, the
    // first line names it and the second and third say "None"; with five accounts the count above
    // says 5, but three hosts at most are listed.
    for (std::size_t index = 0; index < 3; ++index) {
        const std::string host = index < facts.servers.size() ? facts.servers[index] : std::string("None");
        block += "News Server" + std::to_string(index + 1) + ": " + truncatedUtf8(host, kFeedbackFieldMax) + "\r";
    }
    block += "---End Varnholt support info---\r";
    return block;
}

std::string ComposeFeedbackMessage(const std::string& date, const std::string& version, const std::string& system,
                                   const FeedbackFields& fields, const std::optional<FeedbackProgramFacts>& facts)
{
    std::string text;
    text += "Date: " + date + "\r";
    text += "Version: " + version + "\r";
    // System, name, e-mail and summary are capped one by one, at most 4 x 255 = 1020 bytes
    // together, so an overlong field cannot crowd out the details.
    text += "System: " + truncatedUtf8(system, kFeedbackFieldMax) + "\r";
    text += "Name: " + Utf8Prefix(fields.name, kFeedbackFieldMax) + "\r";
    text += "Email: " + Utf8Prefix(fields.email, kFeedbackFieldMax) + "\r";
    text += "Summary: " + Utf8Prefix(fields.summary, kFeedbackFieldMax) + "\r";
    text += "Details: \r\r";
    text += fields.details.toStdString();
    // Without facts the block is left out altogether, which covers both feedback and a support
    // request whose facts could not be read.
    if (facts)
        text += "\r\n" + ComposeSupportInfo(truncatedUtf8(system, kFeedbackFieldMax), version, *facts);
    // The details have no cap of their own; the whole message is cut at its end. With a date and
    // version of ordinary length, the cut falls in the details or the support block and the
    // leading fields survive.
    return truncatedUtf8(std::move(text), kFeedbackMessageMax);
}

// ---------------------------------------------------------------------------
// The program's services

std::string EngineFeedbackServices::recipient(bool feedback)
{
    const char* key = feedback ? "FeedbackAddress" : "SupportAddress";
    // The stored user default wins; the build's setting serves only when no value is stored.
    return platform::UserDefaultsStore::Standard().StringForKey(key).value_or(
        feedback ? VARNHOLT_FEEDBACK_ADDRESS : VARNHOLT_SUPPORT_ADDRESS);
}

std::optional<FeedbackProgramFacts> EngineFeedbackServices::programFacts()
{
    try {
        // Filled locally and returned only when complete: an exception gives no facts at all
        // instead of half-counted ones. A list that does not exist leaves its numbers at 0.
        FeedbackProgramFacts facts;
        if (CMessageSetList* sets = gMessageSets)
            facts.subscriptions = sets->GetTypeCount(kSetTypeNZB) + sets->GetTypeCount(kSetTypeSubscription);
        if (CAccountObjectList* accounts = CAccountObject::GetAccountList()) {
            // The host names are copied under the list's read lock; nothing
            // else is called while it is held.
            SReadLock lock(accounts->getReadWriteMutex());
            // The list counts from 1, so the last valid index is GetCount() itself.
            for (ArrayIndexT index = 1; index <= accounts->GetCount(); ++index) {
                auto* account = static_cast<CAccountObject*>(accounts->GetObject(index));
                if (account == nullptr || !account->IsNewsAccount())
                    continue;
                // Every news account is counted, but only the first three hosts are kept, as many
                // as the support block prints.
                ++facts.newsAccounts;
                if (facts.servers.size() < 3) {
                    // Room for 255 bytes and a terminator. The zeroed buffer gives an empty name
                    // if nothing is written, and the forced last zero bounds the string when the
                    // value fills the buffer.
                    char host[256] = {0};
                    account->getValue(kPropAccountHost, 'cstr', host, sizeof host);
                    host[sizeof host - 1] = 0;
                    facts.servers.emplace_back(host);
                }
            }
        }
        return facts;
    } catch (...) {
        return std::nullopt;
    }
}

std::string EngineFeedbackServices::systemVersion()
{
    const QString pretty = QSysInfo::prettyProductName();
    const QString kernel = QSysInfo::kernelType() + QLatin1Char(' ') + QSysInfo::kernelVersion();
    // The kernel goes in parentheses after the product name, or stands alone when the system gives
    // no product name.
    return (pretty.isEmpty() ? kernel : pretty + QStringLiteral(" (") + kernel + QLatin1Char(')')).toStdString();
}

std::string EngineFeedbackServices::programVersion()
{
    return QCoreApplication::applicationVersion().toStdString();
}

void EngineFeedbackServices::send(const std::string& recipient, const std::string& subject, const std::string& text,
                                  bool /*feedback*/, void* submission)
{
    // The mode flag is not needed here, since recipient and subject were already chosen by it. The
    // token is passed on so that the result can be matched to its form.
    TFeedbackTask::SendFeedback(recipient, subject, text, submission);
}

// ---------------------------------------------------------------------------
// The form

FeedbackWindowController::FeedbackWindowController(FeedbackServices& services, QWidget* parent)
    : QMainWindow(parent),
      fServices(services),
      fDescription(new QLabel),
      fName(new QLineEdit),
      fEmail(new QLineEdit),
      fSummary(new QLineEdit),
      fDetails(new QPlainTextEdit),
      fSubmit(new QPushButton(formText("Submit", "Submit"))),
      fCancel(new QPushButton(QString::fromStdString(alertText("Cancel"))))
{
    setObjectName(QStringLiteral("Feedback"));
    // An accepted close destroys the form, which is why the alert callbacks below hold it through
    // a QPointer.
    setAttribute(Qt::WA_DeleteOnClose);
    fDescription->setTextFormat(Qt::PlainText);
    fDescription->setWordWrap(true);
    fName->setObjectName(QStringLiteral("name"));
    fEmail->setObjectName(QStringLiteral("email"));
    fSummary->setObjectName(QStringLiteral("summary"));
    // The details: plain text in the 13-point system font; Tab moves on as
    // in a field, Ctrl+Tab types a tab, Return a line break.
    fDetails->setObjectName(QStringLiteral("details"));
    fDetails->setTabChangesFocus(true);
    QFont font = fDetails->font();
    font.setPixelSize(13);
    fDetails->setFont(font);
    // The filter sees key presses before the text view does; without it, Ctrl+Tab could not be
    // told apart before the view handles it.
    fDetails->installEventFilter(this);

    auto* content = new QWidget;
    auto* form = new QFormLayout;
    form->addRow(formText("Name:", "Name:"), fName);
    form->addRow(formText("E-mail:", "E-mail:"), fEmail);
    form->addRow(formText("Summary:", "Summary:"), fSummary);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(fCancel);
    buttons->addWidget(fSubmit);
    auto* layout = new QVBoxLayout(content);
    layout->addWidget(fDescription);
    layout->addLayout(form);
    layout->addWidget(new QLabel(formText("Details:", "Details:")));
    layout->addWidget(fDetails, 1);
    layout->addLayout(buttons);
    setCentralWidget(content);
    resize(480, 420);

    connect(fSubmit, &QPushButton::clicked, this, [this] { submit(); });
    connect(fCancel, &QPushButton::clicked, this, [this] { cancel(); });
    for (QLineEdit* field : {fName, fEmail, fSummary}) {
        connect(field, &QLineEdit::textChanged, this, [this] { submitButtonEnabled(); });
        // Return in a field presses the default button, when it is enabled.
        connect(field, &QLineEdit::returnPressed, this, [this] {
            if (fSubmit->isEnabled())
                fSubmit->click();
        });
    }
    connect(fDetails, &QPlainTextEdit::textChanged, this, [this] { submitButtonEnabled(); });

    // Only the results of this form's own submissions.
    fObservers.add(kSucceededName, nullptr, [this](const platform::Notification& note) {
        // Registered for any sender, as the tokens do not exist yet; the filtering is done here
        // instead.
        if (isOwnSubmission(note.object))
            feedbackSucceeded();
    });
    fObservers.add(kFailedName, nullptr, [this](const platform::Notification& note) {
        if (isOwnSubmission(note.object))
            feedbackFailed();
    });

    setIsFeedback(true);
    // Needs the final size, so it comes after resize: the placement checks whether the whole form
    // fits on the screen.
    placeByCascading();
    fName->setFocus();
    fName->selectAll();
    // The empty fields have sent no change signal yet, so the button's first, disabled state has
    // to be set by hand.
    submitButtonEnabled();
}

// Covers a form destroyed without being closed; after a close the observers are already gone.
FeedbackWindowController::~FeedbackWindowController() { fObservers.removeAll(); }

// A null point makes the next form start from its own geometry again.
void FeedbackWindowController::resetCascadePoint() { CascadePoint() = QPoint(); }

void FeedbackWindowController::placeByCascading()
{
    QPoint& point = CascadePoint();
    // (0, 0) means that no form has been placed yet, so the first one keeps the position it has.
    if (point.isNull())
        point = geometry().topLeft();
    QPoint place = point;
    // A form that would leave the screen starts again at its top left.
    if (const QScreen* screen = QApplication::primaryScreen()) {
        const QRect available = screen->availableGeometry();
        // The whole form must fit, not just its corner. On an available area of 1920 x 1080 at (0,
        // 0), a 480 x 420 form still fits at (660, 660) but not at (682, 682), and starts again at
        // (0, 0).
        if (!available.contains(QRect(place, size())))
            place = available.topLeft();
    }
    move(place);
    // Stored after any restart, so the forms that follow cascade from the new place: one at (100,
    // 100) leaves (122, 122) for the next.
    point = place + kFeedbackCascadeStep;
}

void FeedbackWindowController::setIsFeedback(bool feedback)
{
    // Only the description and title change here; typed text stays. Recipient, subject and facts
    // follow the flag when the message is submitted.
    fIsFeedback = feedback;
    if (feedback) {
        fDescription->setText(formText("FeedbackFormText",
                                       "Tell us what you like, what you miss and what could work better."));
        setWindowTitle(formText("Product Feedback Submission", "Product Feedback Submission"));
    } else {
        fDescription->setText(formText("SupportFormText",
                                       "Describe the problem and what you did before it happened. A few facts "
                                       "about your setup (no passwords) are sent with the request."));
        setWindowTitle(formText("Technical Support Submission", "Technical Support Submission"));
    }
}

void FeedbackWindowController::submitButtonEnabled()
{
    // The summary is not required. Name and e-mail are only tested for being non-empty; their form
    // is not checked.
    const bool enabled =
        !fName->text().isEmpty() && !fEmail->text().isEmpty() && !fDetails->document()->isEmpty();
    fSubmit->setEnabled(enabled);
    // The button is the default one only while it can be pressed.
    fSubmit->setDefault(enabled);
}

std::string FeedbackWindowController::composeMessage() const
{
    // Read from the widgets at each call, so the message holds what is in the form at that moment.
    const FeedbackFields fields{fName->text(), fEmail->text(), fSummary->text(), fDetails->toPlainText()};
    const std::string date =
        QLocale::system().toString(QDateTime::currentDateTime(), QLocale::ShortFormat).toStdString();
    std::optional<FeedbackProgramFacts> facts;
    // The facts are gathered for support requests only; feedback never asks the services for them.
    if (!fIsFeedback)
        facts = fServices.programFacts();
    return ComposeFeedbackMessage(date, fServices.programVersion(), fServices.systemVersion(), fields, facts);
}

void FeedbackWindowController::submit()
{
    // submit can be called directly, not just by the button, so the required fields are enforced
    // here as well.
    if (!fSubmit->isEnabled())
        return;
    // Tokens counted up from 1 for the whole run: never an address, never
    // used twice.
    static std::uintptr_t lastSubmission = 0;
    void* submission = reinterpret_cast<void*>(++lastSubmission);
    // Recorded before sending, so that a result arriving while send is still running is
    // recognised. The list grows with each submission, because a form may send again after a
    // failure.
    fSubmissions.push_back(submission);
    fServices.send(fServices.recipient(fIsFeedback), fIsFeedback ? kFeedbackSubject : kSupportSubject,
                   composeMessage(), fIsFeedback, submission);
}

bool FeedbackWindowController::isOwnSubmission(const void* object) const
{
    // The pointer is compared and never dereferenced, as a token is a number and not an object. A
    // notification without an object belongs to no form.
    return object != nullptr && std::find(fSubmissions.begin(), fSubmissions.end(), object) != fSubmissions.end();
}

// Goes through closeEvent, so typed details are still asked about.
void FeedbackWindowController::cancel() { close(); }

void FeedbackWindowController::feedbackSucceeded() { showResult(true); }

void FeedbackWindowController::feedbackFailed() { showResult(false); }

void FeedbackWindowController::showResult(bool succeeded)
{
    kit::AlertRequest request;
    if (succeeded) {
        request.message = alertText(fIsFeedback ? "ALERTS_SuggestionSucceeded" : "ALERTS_TechSupportSucceeded");
        request.informative = alertText(fIsFeedback ? "ALERTE_SuggestionSucceeded" : "ALERTE_TechSupportSucceeded");
    } else {
        request.message = alertText(fIsFeedback ? "ALERTS_SuggestionFailed" : "ALERTS_TechSupportFailed");
        request.informative = alertText(fIsFeedback ? "ALERTE_SuggestionFailed" : "ALERTE_TechSupportFailed");
    }
    request.style = kit::AlertStyle::kInformational;
    request.buttons = {alertText("OK")};
    // The form may be destroyed before the alert is answered; the QPointer is null then and the
    // callback does nothing.
    QPointer<FeedbackWindowController> self(this);
    kit::Services::alerts().beginSheet(this, request, [self, succeeded](const kit::AlertAnswer&) {
        // A sent message leaves nothing to lose: the form closes without
        // asking.  After a failure it stays for another try.
        if (succeeded && self) {
            // Set before close, because the details are still in the form and closeEvent would
            // otherwise ask about losing them.
            self->fCloseConfirmed = true;
            self->close();
        }
    });
}

void FeedbackWindowController::closeEvent(QCloseEvent* event)
{
    if (fCloseConfirmed || fDetails->document()->isEmpty()) {
        // Deletion on close is left to the event loop, so the form outlives this call for a
        // moment; a result arriving in between must no longer open an alert on it.
        fObservers.removeAll();
        QMainWindow::closeEvent(event);
        return;
    }
    // The alert answers later, so this close is refused now, and a confirmed answer starts a new
    // one.
    event->ignore();
    // Another close while the question is open is refused too, without a second alert.
    if (fAskingToClose)
        return;
    fAskingToClose = true;
    kit::AlertRequest request;
    request.message = alertText(fIsFeedback ? "ALERTS_CloseFeedbackWindow" : "ALERTS_CloseSupportWindow");
    request.informative = alertText(fIsFeedback ? "ALERTE_CloseFeedbackWindow" : "ALERTE_CloseSupportWindow");
    request.style = kit::AlertStyle::kWarning;
    request.buttons = {alertText("Close"), alertText("Cancel")};
    QPointer<FeedbackWindowController> self(this);
    kit::Services::alerts().beginSheet(this, request, [self](const kit::AlertAnswer& answer) {
        if (!self)
            return;
        // Cleared whatever the answer, so that after Cancel the next attempt to close asks again.
        self->fAskingToClose = false;
        if (answer.button == kit::kAlertFirstButtonReturn) {
            // Closed from the event loop: the answer may come while the
            // close that asked is still running.
            self->fCloseConfirmed = true;
            // This second close finds fCloseConfirmed set and goes straight through. The queued
            // call is tied to the form, and Qt drops it if the form is destroyed first.
            QMetaObject::invokeMethod(self.data(), &QWidget::close, Qt::QueuedConnection);
        }
    });
}

bool FeedbackWindowController::eventFilter(QObject* watched, QEvent* event)
{
    // Ctrl+Tab types a tab into the details (Alt+Tab belongs to the window
    // manager); plain Tab keeps moving the focus.
    if (watched == fDetails && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // The modifiers must be exactly Ctrl; with Shift held as well, the key is handled as
        // usual.
        if (key->key() == Qt::Key_Tab && key->modifiers() == Qt::ControlModifier) {
            fDetails->insertPlainText(QStringLiteral("\t"));
            // Ends the handling here, so the text view does not act on the same key press again.
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

}  // namespace varn::ui
