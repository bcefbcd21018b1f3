// The feedback and support form: the user's name, e-mail address, summary
// and details, sent to the makers of the program through the HTTP client.
// One flag switches the wording and the recipient; a support request also
// carries a block of program facts (subscriptions, news accounts and their
// servers).  Several forms may be open; each reacts only to the result of
// its own submission.  Every field is sent as UTF-8.
#pragma once

#include "ui/kit/Observers.h"

#include <QMainWindow>
#include <QPoint>
#include <QString>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace varn::ui {

// What a support request tells of the program.
struct FeedbackProgramFacts {
    int subscriptions = 0;             // NZB sets plus subscriptions
    int newsAccounts = 0;
    std::vector<std::string> servers;  // host names of the first news accounts
};

// The fields of one submission, as typed.
struct FeedbackFields {
    QString name;
    QString email;
    QString summary;
    QString details;
};

// The longest field (name, e-mail, summary, system text), in bytes.
inline constexpr std::size_t kFeedbackFieldMax = 255;
// The longest message, in bytes.
inline constexpr std::size_t kFeedbackMessageMax = 65534;

// The first maxBytes bytes of text in UTF-8, never cutting a character.
std::string Utf8Prefix(const QString& text, std::size_t maxBytes);

// The program-facts block; each line ends with "\r".
std::string ComposeSupportInfo(const std::string& system, const std::string& version,
                               const FeedbackProgramFacts& facts);
// The message: date, version, system, the fields, "Details: " and an empty
// line, the details; for a support request with facts, "\r\n" and the
// facts block.  At most kFeedbackMessageMax bytes.
std::string ComposeFeedbackMessage(const std::string& date, const std::string& version, const std::string& system,
                                   const FeedbackFields& fields, const std::optional<FeedbackProgramFacts>& facts);

// What the form needs of the program.
class FeedbackServices {
public:
    virtual ~FeedbackServices();
    // The recipient address of the mode (a setting).
    virtual std::string recipient(bool feedback) = 0;
    // The facts of a support request; none when they cannot be read.
    virtual std::optional<FeedbackProgramFacts> programFacts() = 0;
    virtual std::string systemVersion() = 0;
    virtual std::string programVersion() = 0;
    // Posts the message; "FeedbackSucceeded" or "FeedbackFailed" comes back
    // on the main thread with submission as its object.
    virtual void send(const std::string& recipient, const std::string& subject, const std::string& text,
                      bool feedback, void* submission) = 0;
};

// The program's services: the engine's set and account lists, the system's
// name and the feedback task.
class EngineFeedbackServices final : public FeedbackServices {
public:
    std::string recipient(bool feedback) override;
    std::optional<FeedbackProgramFacts> programFacts() override;
    std::string systemVersion() override;
    std::string programVersion() override;
    void send(const std::string& recipient, const std::string& subject, const std::string& text, bool feedback,
              void* submission) override;
};

class FeedbackWindowController : public QMainWindow {
public:
    static constexpr const char* kFeedbackSubject = "VH PRODUCT FEEDBACK";
    static constexpr const char* kSupportSubject = "VH SUPPORT REQUEST";

    // A form placed by cascading from the point shared by all forms.
    explicit FeedbackWindowController(FeedbackServices& services, QWidget* parent = nullptr);
    ~FeedbackWindowController() override;

    // Feedback (true) or a support request (false): wording and recipient.
    void setIsFeedback(bool feedback);
    bool isFeedback() const { return fIsFeedback; }

    // Composes the message and hands it to the services; the form stays
    // open until the result comes back.  Each submission has an object of
    // its own, never used again, which its result notification carries:
    // only that result reaches this form, even when another form has
    // since taken the address of a closed one.
    void submit();
    // The objects of this form's submissions so far.
    const std::vector<void*>& submissions() const { return fSubmissions; }
    // Asks the window to close (asking first when details were typed).
    void cancel();
    // The message a submission sends now.
    std::string composeMessage() const;

    QLabel* descriptionLabel() const { return fDescription; }
    QLineEdit* nameField() const { return fName; }
    QLineEdit* emailField() const { return fEmail; }
    QLineEdit* summaryField() const { return fSummary; }
    QPlainTextEdit* detailsView() const { return fDetails; }
    QPushButton* submitButton() const { return fSubmit; }
    QPushButton* cancelButton() const { return fCancel; }

    // The point the next form cascades from (reset by tests).
    static void resetCascadePoint();

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void submitButtonEnabled();
    void feedbackSucceeded();
    void feedbackFailed();
    void showResult(bool succeeded);
    bool isOwnSubmission(const void* object) const;
    void placeByCascading();

    FeedbackServices& fServices;
    bool fIsFeedback = true;
    bool fCloseConfirmed = false;
    bool fAskingToClose = false;
    QLabel* fDescription;
    QLineEdit* fName;
    QLineEdit* fEmail;
    QLineEdit* fSummary;
    QPlainTextEdit* fDetails;
    QPushButton* fSubmit;
    QPushButton* fCancel;
    std::vector<void*> fSubmissions;
    kit::Observers fObservers;
};

}  // namespace varn::ui
