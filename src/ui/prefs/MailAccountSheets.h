// The sheets of the one mail account: SMTP for sending, POP for receiving.
// Each edits its settings (kept in the user defaults and the mail account;
// passwords only in the secret store) and has a Test button that runs a
// real send or mail check; a status line in the sheet follows every send or
// check, whatever started it.
#pragma once

#include "ui/common/UserDefaultsExtensions.h"
#include "ui/kit/Observers.h"

#include <QDialog>
#include <QPointer>
#include <QPushButton>

#include <functional>
#include <optional>

class QCheckBox;
class QComboBox;
class QFormLayout;
class QLabel;
class QLineEdit;
class QProgressBar;

namespace varn {
class CAccountObject;
}

namespace varn::ui::prefs {

class MailTester;

// The status line of a sheet: text, image, progress and errors button.
class MailStatusLine : public QWidget {
public:
    enum class Kind { kSend, kCheck };
    enum class Event { kStart, kFailed, kDoneWithErrors, kDoneNoErrors, kHidden };

    MailStatusLine(Kind kind, QWidget* parent = nullptr);

    // detail: what went wrong, shown after the failure text.
    void show(Event event, const QString& detail = {});
    // Whether the progress indicator shows (a send or check runs).
    bool busy() const;

    QLabel* text() const { return fText; }
    QLabel* image() const { return fImage; }
    QLabel* errorNote() const { return fErrorNote; }
    QPushButton* errorsButton() const { return fErrors; }
    QProgressBar* progress() const { return fProgress; }

    // The four notifications of the kind, in Event order.
    static const char* const* notifications(Kind kind);
    // Whether a status line of the kind is shown now (its sheet is open
    // and tells the next send or check).
    static bool shownAnywhere(Kind kind);

private:
    Kind fKind;
    QLabel* fText;
    QLabel* fImage;
    QLabel* fErrorNote;
    QPushButton* fErrors;
    QProgressBar* fProgress;
};

// What the two sheets share: the mail account, the sheet dialog, the status
// line following the notifications, and saving with checked fields.
class MailSheetController {
public:
    MailSheetController(UserDefaults& defaults, MailTester& tester, MailStatusLine::Kind kind);
    virtual ~MailSheetController();
    MailSheetController(const MailSheetController&) = delete;
    MailSheetController& operator=(const MailSheetController&) = delete;

    // Makes the sheet when needed and fills it from the mail account;
    // false (no sheet) without a mail account.
    bool loadWindow();
    // The sheet (null before loadWindow); kit::Sheets deletes it when it
    // ends.
    QDialog* sheet() const { return fSheet; }
    // Saves (when the fields can be saved) and ends the sheet with 1.
    void save();
    // Ends the sheet with 0: nothing is saved.
    void cancel();
    virtual void test() = 0;
    // The errors window opens ("ShowErrors").
    void showErrors();
    // The status line's events (the notifications call it too); nothing
    // once the sheet has ended.
    void statusEvent(MailStatusLine::Event event);
    MailStatusLine* statusLine() const { return fStatus; }
    QPushButton* testButton() const { return fTest; }
    // Re-evaluates the Test button.
    virtual void checkEnablement() = 0;

    // Replaces the mail account's source (tests); null: the program's.
    void setAccountSource(std::function<CAccountObject*()> source) { fAccountSource = std::move(source); }

protected:
    // Builds the sheet's fields into form; fill sets them from the account.
    virtual void buildFields(QWidget* sheet, QFormLayout* form) = 0;
    virtual void fill(CAccountObject& account) = 0;
    // Writes the fields; false when one cannot be saved (the user is told).
    virtual bool saveSettings() = 0;
    // Warns (a sheet of its own) that the password goes without TLS.
    void warnPasswordInClear();
    // Tells the user the field's text is too long; answers false.
    bool refuseField(const QString& name);
    CAccountObject* mailAccount();
    void commitAccounts();

    UserDefaults& fDefaults;
    MailTester& fTester;

private:
    void end(int code);

    MailStatusLine::Kind fKind;
    // The sheet owns its widgets and is deleted when it ends, while the
    // notifications keep coming: these go null with it.
    QPointer<QDialog> fSheet;
    QPointer<MailStatusLine> fStatus;
    QPointer<QPushButton> fTest;
    kit::Observers fObservers;
    std::function<CAccountObject*()> fAccountSource;
};

class SMTPPrefsController : public MailSheetController {
public:
    SMTPPrefsController(UserDefaults& defaults, MailTester& tester);
    // Saves the sheet, then sends the test mail; the sheet stays open.
    void test() override;
    void checkEnablement() override;
    bool saveSettings() override;

    QLineEdit* description = nullptr;
    QLineEdit* server = nullptr;
    QLineEdit* user = nullptr;
    QLineEdit* password = nullptr;
    QLineEdit* port = nullptr;
    QCheckBox* tls = nullptr;
    QComboBox* authentication = nullptr;
    QLineEdit* to = nullptr;
    QLineEdit* from = nullptr;

protected:
    void buildFields(QWidget* sheet, QFormLayout* form) override;
    void fill(CAccountObject& account) override;
};

class POPPrefsController : public MailSheetController {
public:
    POPPrefsController(UserDefaults& defaults, MailTester& tester);
    // A mail check with the settings last saved.
    void test() override;
    void checkEnablement() override;
    bool saveSettings() override;

    QLineEdit* server = nullptr;
    QLineEdit* user = nullptr;
    QLineEdit* password = nullptr;
    QLineEdit* port = nullptr;
    QCheckBox* tls = nullptr;

protected:
    void buildFields(QWidget* sheet, QFormLayout* form) override;
    void fill(CAccountObject& account) override;
};

}  // namespace varn::ui::prefs
