// The one alert dialog: a message, an explanation, an icon for its style,
// buttons in the order they were added (the first on the right, the
// default, answering 1000; the next 1001, 1002...), an optional "Do not
// show this message again" box and an optional text or masked field.
// Return chooses the first button; Escape a button titled "Cancel".
//
// runModal shows it application-modal and answers the chosen button;
// beginSheetModalForWindow shows it as a window-modal sheet (kit::Sheets)
// and calls the completion, after which the alert deletes itself.
#pragma once

#include "ui/kit/Services.h"

#include <QDialog>

#include <functional>
#include <vector>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QHBoxLayout;

namespace varn::ui::kit {

class Alert : public QDialog {
public:
    explicit Alert(QWidget* parent = nullptr);
    // An alert made from the request: texts, style, buttons (one "OK"
    // when none), suppression box and accessory field.
    explicit Alert(const AlertRequest& request, QWidget* parent = nullptr);
    ~Alert() override;

    void setMessageText(const QString& text);
    QString messageText() const;
    void setInformativeText(const QString& text);
    QString informativeText() const;
    void setAlertStyle(AlertStyle style);
    AlertStyle alertStyle() const { return fStyle; }

    // Adds the next button; the first one added is the default.
    QPushButton* addButtonWithTitle(const QString& title);
    // In the order added.
    const std::vector<QPushButton*>& buttons() const { return fButtons; }

    void setShowsSuppressionButton(bool shows);
    QCheckBox* suppressionButton() const { return fSuppression; }

    // A text field (or a masked one) below the texts; null for none.
    void setAccessory(AlertAccessory kind, const QString& value = QString());
    QLineEdit* accessoryField() const { return fAccessory; }

    // Shows the alert application-modal; answers the chosen button's
    // return code (1000 for the first).
    int runModal();
    // Shows it as window's sheet and returns; completion gets the return
    // code.  The alert deletes itself afterwards.
    void beginSheetModalForWindow(QWidget* window, std::function<void(int)> completion);

    // The chosen button (0 before one was chosen), the box and the field.
    int returnCode() const { return fReturnCode; }
    AlertAnswer answer() const;

protected:
    void reject() override;
    void showEvent(QShowEvent* event) override;

private:
    void build();
    void choose(int index);

    AlertStyle fStyle = AlertStyle::kWarning;
    QLabel* fIcon = nullptr;
    QLabel* fMessage = nullptr;
    QLabel* fInformative = nullptr;
    QLineEdit* fAccessory = nullptr;
    QCheckBox* fSuppression = nullptr;
    QHBoxLayout* fButtonRow = nullptr;
    std::vector<QPushButton*> fButtons;
    int fReturnCode = 0;
};

}  // namespace varn::ui::kit
