// The Rules pane: the rules applied to new headers in the order they are
// evaluated, switched on and off, added, edited, copied, removed,
// reordered, and applied at once to the sets selected in the set pane.  One
// rule at a time is edited in the "Rule" sheet: name, scope, criteria,
// actions (delete, queue, mark read, label, score, archive, colour,
// notification), stop evaluating and expiry.
#pragma once

#include "ui/prefs/PrefsSeams.h"
#include "ui/prefs/RuleListPane.h"

#include <QColor>
#include <QDialog>
#include <QPointer>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QSpinBox;

namespace varn {
class CFilterObject;
}

namespace varn::ui::prefs {

// The drag type of reordered rules.
inline constexpr const char* kRuleTableDragType = "RuleTableViewDataType";
// The colour menu's swatches.
inline constexpr int kSwatchWidth = 20;
inline constexpr int kSwatchHeight = 12;
// The "Other..." colour item.
inline constexpr int kOtherColorTag = 20;

// What the rule sheet lists and whom it hands a rule to apply.
class RuleWorld {
public:
    struct Item {
        std::int32_t id = 0;
        QString title;
    };
    virtual ~RuleWorld();
    virtual std::vector<Item> archives();
    virtual std::vector<Item> subscriptions();
    virtual std::vector<Item> newsAccounts();
    // The set pane applies the rule with the ID to its selected sets (the
    // set commands' applyRuleToSelections); set with setApplyRule.
    virtual void applyRuleToSelections(std::int32_t ruleID);
    // The set pane applies every enabled rule to its selected sets: the
    // same hook with the ID -1, as the set commands' applyRulesToSelections.
    virtual void applyRulesToSelections();
    void setApplyRule(std::function<void(std::int32_t)> apply) { fApply = std::move(apply); }
    // A custom colour's ID in the colour list, made when missing (0: no
    // colour list); the colour of a custom ID.
    virtual std::int32_t customColorID(const QColor& color);
    virtual std::optional<QColor> customColor(std::int32_t id);

private:
    std::function<void(std::int32_t)> fApply;
};

class RulePrefsController final : public RuleListPane, public PrefsListEditor {
public:
    // world: null for the program's set list, accounts and colours.
    explicit RulePrefsController(UserDefaults& defaults, RuleWorld* world = nullptr);
    ~RulePrefsController() override;

    void add() override;
    void edit() override;
    void duplicate() override;
    void applySelectedRule();
    // Every enabled rule, at once, to the sets selected in the set pane.
    void applyRulesToSet();
    // PrefsListEditor: the window's entry point.
    void selectObjectID(int id, bool isNew) override;

    // The sheet's controls.
    void saveRule();
    void cancelRule();
    void scopeChanged();
    void colorizeChanged();
    // "Other...": the colour dialog's choice.
    void showColorPicker();
    void saveRulesEnabled();

    QDialog* sheet() const { return fSheet; }
    kit::PredicateEditor* editor() const { return fEditor; }
    QLineEdit* nameField() const { return fName; }
    QComboBox* scopePopup() const { return fScope; }
    QComboBox* targetPopup() const { return fTarget; }
    QCheckBox* box(const char* name) const;
    QComboBox* labelPopup() const { return fLabelPopup; }
    QComboBox* scorePopup() const { return fScorePopup; }
    QLineEdit* scoreField() const { return fScoreField; }
    QComboBox* archivePopup() const { return fArchivePopup; }
    QComboBox* moveCopyPopup() const { return fMoveCopy; }
    QComboBox* colorKindPopup() const { return fColorKind; }
    QComboBox* colorColumnPopup() const { return fColorColumn; }
    QComboBox* colorsPopup() const { return fColors; }
    QLineEdit* daysField() const { return fDays; }
    QPushButton* saveButton() const { return fSaveButton; }
    bool askToApply() const { return fAskToApply; }
    QPushButton* applyButton() const { return fApply; }
    QPushButton* applyAllButton() const { return fApplyAll; }
    // The shell sets the world's apply hook to the set pane's commands.
    RuleWorld& world() { return fWorld; }

    void updateButtons() override;

protected:
    void addButtons(QHBoxLayout* buttons) override;
    bool isWholePane() const override { return true; }

private:
    void buildSheet();
    void prepareSheet();
    void loadRule(CFilterObject& rule);
    void openSheet(CRuleBaseObject* rule);
    void sheetEnded(int result);
    void fillTargets(int scopeTag);
    void initColorsPopup(bool background);
    void selectColor(int tag);
    void askToApplySelected();

    std::unique_ptr<RuleWorld> fOwnWorld;
    RuleWorld& fWorld;
    QPushButton* fApply = nullptr;
    QPushButton* fApplyAll = nullptr;
    QPointer<QDialog> fSheet;
    kit::PredicateEditor* fEditor = nullptr;
    QLineEdit* fName = nullptr;
    QComboBox* fScope = nullptr;
    QComboBox* fTarget = nullptr;
    std::vector<QCheckBox*> fBoxes;
    QComboBox* fLabelPopup = nullptr;
    QComboBox* fScorePopup = nullptr;
    QLineEdit* fScoreField = nullptr;
    QComboBox* fArchivePopup = nullptr;
    QComboBox* fMoveCopy = nullptr;
    QComboBox* fColorKind = nullptr;
    QComboBox* fColorColumn = nullptr;
    QComboBox* fColors = nullptr;
    QLineEdit* fDays = nullptr;
    QPushButton* fSaveButton = nullptr;
    CFilterObject* fEditing = nullptr;
    std::optional<QColor> fLastOtherSwatchColor;
    bool fAskToApply = false;
    bool fRuleIsNew = false;
    int fShownRows = 0;
};

}  // namespace varn::ui::prefs
