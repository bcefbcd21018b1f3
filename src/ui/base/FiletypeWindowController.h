// The sheet that asks which file suffix to download from the shown set:
// a suffix field, a label, Download and Cancel.  Download is enabled (and
// the default button, on Return) only for a usable suffix.
#pragma once

#include <QDialog>

#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace varn::ui {

class FiletypeWindowController : public QDialog {
public:
    // nzbSet: the browser shows an NZB set (the field's prompt differs).
    explicit FiletypeWindowController(QWidget* browserWindow, bool nzbSet = false);

    // Whether text is a suffix worth downloading: more than one character,
    // all ASCII, and still more than one after one leading "." is dropped.
    static bool IsUsableSuffix(const QString& text);

    QString suffixString() const;
    QLineEdit* suffixField() const { return fSuffix; }
    QPushButton* downloadButton() const { return fDownload; }
    QPushButton* cancelButton() const { return fCancel; }

    // Shows the sheet on the browser window; completion gets 1 (Download)
    // or 0 (Cancel).
    void beginSheet(std::function<void(int)> completion);
    void filetypeEndSheet();
    void filetypeCancelEndSheet();

protected:
    // Escape cancels as the Cancel button does.
    void reject() override { filetypeCancelEndSheet(); }

private:
    void suffixChanged();

    QLineEdit* fSuffix;
    QLabel* fLabel;
    QPushButton* fDownload;
    QPushButton* fCancel;
    std::function<void(int)> fCompletion;
};

}  // namespace varn::ui
