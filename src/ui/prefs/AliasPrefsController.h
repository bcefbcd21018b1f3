// The identities editor of the preferences window: a table of the sender
// identities with a column marking the default one, an add/remove control,
// a button that makes the selected identity the default, and the detail
// controls of the selected identity.  The identity being edited is saved
// silently when the selection moves, one is added, the pane is left or the
// window closes.  Free-text header values are checked before they are
// stored: a value that would break the outgoing header block is refused
// with a message and the stored value kept.
#pragma once

#include "ui/common/UserDefaultsExtensions.h"
#include "ui/kit/RowModel.h"
#include "ui/prefs/PrefsSeams.h"

#include <QPointer>
#include <QString>

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QWidget;

namespace varn {
class CAliasObject;
class CAliasObjectList;
}  // namespace varn

namespace varn::ui {
class XFaceView;
}

namespace varn::ui::kit {
class SegmentedControl;
class TableView;
}  // namespace varn::ui::kit

namespace varn::ui::prefs {

// What the controls edit, as the identity stores it.
struct AliasValues {
    bool noArchive = false;
    bool xFace = false;
    bool copySelf = false;
    bool approved = false;
    bool customHeader = false;
    std::int32_t signature = -1;
    std::int16_t mailCopiesMode = 0;
    std::int16_t wrap = 78;
    std::string name, fullName, organization, email, replyTo, copyAddress, approvedText, mailCopiesTo, custom,
        xFaceData;
    bool operator==(const AliasValues&) const = default;
};

// X-Face data as typed or pasted, unfolded: every line break and the white
// space after it go, and a leading "X-Face: ".
std::string unfoldXFace(std::string_view text);
// Why a value cannot be stored (empty when it can): the custom header line
// must be "Name: value" with a valid, non-structural name; Approved and
// Mail-Copies-To take one line; X-Face data only printable ASCII; the
// e-mail address at most 511 bytes.
std::string aliasCustomHeaderProblem(std::string_view line);
std::string aliasSingleLineProblem(std::string_view value, const char* what);
std::string aliasXFaceProblem(std::string_view unfolded);

class AliasPrefsController final : public PrefsListEditor, private kit::RowModel::DataSource {
public:
    explicit AliasPrefsController(UserDefaults& defaults);
    ~AliasPrefsController() override;
    AliasPrefsController(const AliasPrefsController&) = delete;
    AliasPrefsController& operator=(const AliasPrefsController&) = delete;

    QWidget* view();
    void awakeFromNib();

    // PrefsListEditor
    void selectNewObject() override;
    void saveEditedObject() override { save(nullptr); }
    void selectDisplayedObject() override;
    void addNewObject() override { add(); }

    int numberOfRows() const;
    CAliasObject* aliasAtRow(int row) const;
    CAliasObject* selectedAlias() const { return aliasAtRow(fSelectedRow); }
    int selectedRow() const { return fSelectedRow; }
    QVariant objectValue(int row, int column, int role) const override;

    void clickRow(int row);
    void selectionDidChange(int row);
    void addRemove(int tag);
    void add();
    void remove();
    void reallyDelete();
    void makeDefault();
    // 0 nothing to save, 1 never saved, 2 changed.
    int needsSaving(CAliasObject* alias = nullptr) const;
    void save(CAliasObject* alias = nullptr);
    void dontSave(CAliasObject* alias = nullptr);
    void dropChanges();
    bool windowShouldClose();
    void updateSelected();
    void updateControls();
    void copySelfClicked();

    // The values the controls show, and those an identity stores.
    AliasValues shownValues() const;
    static AliasValues storedValues(const CAliasObject& alias);
    // The popup index of a signature ID: 3 for the first signature; 0 when
    // there is none with that ID.
    int menuIndexForSignatureID(std::int32_t id) const;

    struct Controls {
        QLineEdit *description, *fullName, *organization, *email, *replyTo, *copyAddress, *approvedText,
            *mailCopiesTo, *custom, *xFaceData;
        QCheckBox *copySelf, *wrap, *noArchive, *approved, *mailCopies, *customHeader, *xFace;
        QSpinBox* wrapLength;
        QComboBox *signature, *mailCopiesMode;
        XFaceView* xFacePreview;
        QPushButton* makeDefault;
    };
    const Controls& controls() const { return fC; }
    kit::TableView* table() const { return fTable; }
    kit::SegmentedControl* addRemoveControl() const { return fAddRemove; }

private:
    void buildView();
    void reloadTable();
    void selectTableRow(int row);
    void redrawRow(const CAliasObject* alias);
    void updateRemoveSegment();
    void fillSignatureMenu(std::int32_t chosen);
    void drawXFace();
    void deleteAlias(CAliasObject* alias, bool announce);
    void reportRefused(const std::vector<std::string>& problems);
    QWidget* window() const;

    UserDefaults& fDefaults;
    QPointer<QWidget> fView;
    kit::RowModel* fModel = nullptr;
    kit::TableView* fTable = nullptr;
    kit::SegmentedControl* fAddRemove = nullptr;
    Controls fC{};
    int fSelectedRow = -1;
    CAliasObject* fDisplayed = nullptr;
    bool fSuppressRowUpdate = false;
    bool fDeleting = false;
    bool fFilling = false;
    std::set<const CAliasObject*> fNeverSaved;
};

}  // namespace varn::ui::prefs
