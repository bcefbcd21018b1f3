// The composer's message options sheet: the draft's wrap column,
// X-No-Archive, an Approved header, one custom header line and
// Mail-Copies-To.  It edits the draft's option properties only when saved;
// Cancel changes nothing.  Save stays disabled while a header line the
// user typed could not be sent as typed (no ": " in the custom line, a
// structural header name, an empty Approved value or address, a line end
// anywhere).
#pragma once

#include <QDialog>

#include <cstdint>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace varn {
class CDraftObject;
}

namespace varn::ui {

namespace kit {
class TokenField;
}

class MessageOptionsController final : public QDialog {
public:
    // The Mail-Copies-To popup's tags (form = tag + 1).
    enum MailCopiesTag { kNobodyTag = 0, kPosterTag = 1, kAddressTag = 2 };

    explicit MessageOptionsController(QWidget* parent = nullptr);
    ~MessageOptionsController() override;

    void setDraft(CDraftObject* draft);
    CDraftObject* getDraft() const { return fDraft; }
    // Loads the controls from the draft.
    void updateDisplay();
    // Save's enabling from the controls.
    bool saveAllowed() const;
    void saveEnabled();
    // Writes the controls into the draft.
    void doSave();
    void save();
    void cancel();

    QCheckBox* wrapTextCheckbox() const { return fWrap; }
    QSpinBox* wrapStepperField() const { return fColumn; }
    QCheckBox* xNoArchiveCheckbox() const { return fNoArchive; }
    QCheckBox* approvedCheckbox() const { return fApproved; }
    QLineEdit* approvedField() const { return fApprovedField; }
    QCheckBox* customCheckbox() const { return fCustom; }
    QLineEdit* customField() const { return fCustomField; }
    QCheckBox* mailCopiesToCheckbox() const { return fMailCopies; }
    QComboBox* mailCopiesToPopUp() const { return fMailCopiesPopup; }
    kit::TokenField* mCTAddressField() const { return fAddress; }
    QPushButton* cancelButton() const { return fCancel; }
    QPushButton* saveButton() const { return fSave; }

private:
    void enableControls();
    void trimAddressToOneToken();

    CDraftObject* fDraft = nullptr;
    QCheckBox* fWrap = nullptr;
    QSpinBox* fColumn = nullptr;
    QCheckBox* fNoArchive = nullptr;
    QCheckBox* fApproved = nullptr;
    QLineEdit* fApprovedField = nullptr;
    QCheckBox* fCustom = nullptr;
    QLineEdit* fCustomField = nullptr;
    QCheckBox* fMailCopies = nullptr;
    QComboBox* fMailCopiesPopup = nullptr;
    kit::TokenField* fAddress = nullptr;
    QPushButton* fCancel = nullptr;
    QPushButton* fSave = nullptr;
};

}  // namespace varn::ui
