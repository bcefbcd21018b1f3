/*
 * Runs the rule editing sheet of the Rules pane and hands rules over to be applied to messages. A
 * sheet is built afresh for each opening: openSheet builds it, resets it, fills it from the record
 * through loadRule and shows it. While it is up, user changes lead to saveRulesEnabled, which
 * decides which controls and whether the Save button are available. saveRule writes the widgets
 * back into the record and stores it, cancelRule returns to the stored form, and sheetEnded then
 * clears the pointers into the sheet. fRuleIsNew and fAskToApply carry the reason for opening
 * across that span, so they must be set before the sheet ends.
 */
#include "ui/prefs/RulePrefsController.h"

#include "foundation/LocalizedStrings.h"
#include "headers/HeaderTypes.h"
#include "rules/CFilterObject.h"
#include "store/CAccountObject.h"
#include "store/CColorObject.h"
#include "store/CReferenceObjectList.h"
#include "store/RuleClock.h"
#include "ui/base/Guarded.h"
#include "ui/kit/Dialogs.h"
#include "ui/kit/PredicateEditor.h"
#include "ui/kit/Services.h"
#include "ui/kit/Sheets.h"
#include "ui/kit/TableView.h"
#include "ui/prefs/RuleEditorRows.h"
#include "ui/prefs/SearchPrefsController.h"
#include "ui/prefs/SettingsServices.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace varn::ui::prefs {

namespace {

constexpr std::uint32_t kSecondsPerDay = 86400;
// Shown when a rule has an expiry that is neither a day count nor a usable date.
constexpr int kDefaultExpiryDays = 90;
// These names find the boxes through box(), and buildSheet pairs them by position with its titles
// array, so an entry added, moved or removed here needs the same change there.
const char* const kBoxNames[] = {"delete", "queue", "markRead", "label", "score", "archive",
                                 "colorize", "notify", "stop", "expire", "ifUnmatched"};
// The position counts: entry 0 is label 1 and background colour 1, up to 7, and text colours use
// the same names with 7 added. Reordering the names would make stored numbers show under another
// colour.
const char* const kColorNames[] = {"Green", "Yellow", "Orange", "Red", "Purple", "Blue", "Gray"};

QString ruleText(const char* key) { return QString::fromStdString(LocalizedString(key)); }

QString ruleStoredName(const char* text) { return oneLineText(storedEngineName(text)); }

// Reads one property of a rule. The value starts as zero or false, which is what the caller gets
// if getValue writes nothing. T must have the width that the type code stands for, as in the pairs
// used below: int16 with 'shor', int32 with 'long', uint32 with 'magn'.
template <typename T>
T ruleValue(const CFilterObject& rule, PropertyKey key, TypeCode type)
{
    T value{};
    rule.getValue(key, type, &value, sizeof value);
    return value;
}

// Only an address and the type code are passed on, not a size, so T must match the code. Callers
// name T explicitly because a plain 0 would otherwise be deduced as int, wider than a 'shor'.
template <typename T>
void setRuleValue(CFilterObject& rule, PropertyKey key, TypeCode type, T value)
{
    rule.setValue(key, type, &value);
}

QPixmap swatch(const QColor& color)
{
    QPixmap image(kSwatchWidth, kSwatchHeight);
    image.fill(color);
    return image;
}

QColor qcolor(const RGBColor& color) { return QColor::fromRgbF(float(color.red), float(color.green), float(color.blue)); }

std::vector<RuleWorld::Item> setsOfType(std::int16_t type)
{
    std::vector<RuleWorld::Item> items;
    for (const NZBFolderItem& set : setListItems(type))
        items.push_back({set.setID, oneLineText(set.title)});
    return items;
}

// Fills a popup whose item data are record IDs. An empty list leaves one entry with tag 0, and
// callers rely on that: a target of 0 keeps Save disabled, and an archive of 0 is saved as no
// archiving.
void fillItems(QComboBox* popup, const std::vector<RuleWorld::Item>& items, const char* none)
{
    popup->clear();
    if (items.empty()) {
        popup->addItem(ruleText(none), 0);
        return;
    }
    for (const RuleWorld::Item& item : items)
        popup->addItem(item.title, int(item.id));
}

// A tag that the popup does not hold leaves the current choice alone, so callers first set the
// entry they want as the fallback.
void selectTag(QComboBox* popup, int tag)
{
    const int index = popup->findData(tag);
    if (index >= 0)
        popup->setCurrentIndex(index);
}

// An empty popup has no current data, which converts to 0, the same answer as the placeholder
// entry of fillItems.
int currentTag(const QComboBox* popup) { return popup->currentData().toInt(); }

}  // namespace

// ---- the program's world --------------------------------------------------------------

RuleWorld::~RuleWorld() = default;

std::vector<RuleWorld::Item> RuleWorld::archives() { return setsOfType(kSetTypeArchive); }

std::vector<RuleWorld::Item> RuleWorld::subscriptions() { return setsOfType(kSetTypeSubscription); }

// Without an account list the result is empty, and fillItems then shows its placeholder. The list
// counts from 1, so the loop includes GetCount() itself.
std::vector<RuleWorld::Item> RuleWorld::newsAccounts()
{
    std::vector<Item> items;
    CAccountObjectList* accounts = CAccountObject::GetAccountList();
    if (accounts == nullptr)
        return items;
    for (ArrayIndexT i = 1; i <= accounts->GetCount(); ++i) {
        auto* account = dynamic_cast<CAccountObject*>(accounts->GetObject(i));
        if (account != nullptr && account->IsNewsAccount())
            items.push_back({account->GetID(), ruleStoredName(account->GetName().c_str())});
    }
    return items;
}

// Does nothing when no apply function is set.
void RuleWorld::applyRuleToSelections(std::int32_t ruleID)
{
    if (fApply)
        fApply(ruleID);
}

void RuleWorld::applyRulesToSelections()
{
    // -1 takes the place of a rule ID and means that no single rule was picked.
    if (fApply)
        fApply(-1);
}

// Gives the ID under which the color list keeps this color, or 0 when there is no list or no
// object came back. saveRule takes 0 as a sign to leave the rule's stored color as it is.
std::int32_t RuleWorld::customColorID(const QColor& color)
{
    if (CColorObjectList::GetColorList() == nullptr)
        return 0;
    const RGBColor value{color.redF(), color.greenF(), color.blueF(), 1.0};
    CColorObject* made = CColorObjectList::GetObjectByColor(value, true);
    return made != nullptr ? made->GetID() : 0;
}

std::optional<QColor> RuleWorld::customColor(std::int32_t id)
{
    const RGBColor* color = CColorObjectList::GetNSColorForID(id);
    return color != nullptr ? std::optional<QColor>(qcolor(*color)) : std::nullopt;
}

// ---- the pane -------------------------------------------------------------------------

RulePrefsController::RulePrefsController(UserDefaults& defaults, RuleWorld* world)
    : RuleListPane(defaults, RuleListFacade::rules(), QStringLiteral("WarningDeleteRule"), kRuleTableDragType),
      fOwnWorld(world == nullptr ? std::make_unique<RuleWorld>() : nullptr),
      fWorld(world != nullptr ? *world : *fOwnWorld)
{
}

// A sheet still open goes with the pane. Its connections capture this but have the sheet as their
// context, so they end when it is deleted.
RulePrefsController::~RulePrefsController() { delete fSheet.data(); }

void RulePrefsController::addButtons(QHBoxLayout* buttons)
{
    fApply = new QPushButton(ruleText("Apply Now..."));
    QObject::connect(fApply, &QPushButton::clicked, fApply, [this] { guarded([&] { applySelectedRule(); }); });
    buttons->addWidget(fApply);
    // Enabled through the selected row like Edit and Remove, whereas fApplyAll depends on the
    // number of rules and is handled in updateButtons.
    addSelectionButton(fApply);
    fApplyAll = new QPushButton(ruleText("Apply Enabled Rules"));
    fApplyAll->setObjectName(QStringLiteral("ApplyEnabledRules"));
    QObject::connect(fApplyAll, &QPushButton::clicked, fApplyAll, [this] { guarded([&] { applyRulesToSet(); }); });
    buttons->addWidget(fApplyAll);
}

void RulePrefsController::updateButtons()
{
    RuleListPane::updateButtons();
    // fApplyAll is made in addButtons, so the check covers a call that comes before the buttons
    // exist.
    if (fApplyAll != nullptr)
        fApplyAll->setEnabled(facade().count() > 0);
}

// Looks a box up by its object name and gives null for an unknown one. Callers use the result
// unchecked, so they must pass names from kBoxNames and call only while a sheet exists, since
// sheetEnded empties fBoxes.
QCheckBox* RulePrefsController::box(const char* name) const
{
    for (QCheckBox* check : fBoxes)
        if (check->objectName() == QLatin1String(name))
            return check;
    return nullptr;
}

// Creates the widgets and connections but loads no rule. The widgets belong to the sheet, so the
// member pointers are valid only as long as it lives.
void RulePrefsController::buildSheet()
{
    auto* sheet = new QDialog;
    sheet->setObjectName(QStringLiteral("Rule"));
    fSheet = sheet;
    // Pointers from an earlier sheet must not stay in front of the new ones, because box() returns
    // the first match.
    fBoxes.clear();
    fName = new QLineEdit(sheet);
    fScope = new QComboBox(sheet);
    fScope->addItem(ruleText("All news"), 0);
    fScope->addItem(ruleText("Subscription"), 1);
    fScope->addItem(ruleText("News server"), 2);
    fTarget = new QComboBox(sheet);
    fEditor = makeCriteriaEditor(CriteriaOwner::kRule, sheet);
    const char* titles[] = {"Delete",  "Queue",    "Mark read",          "Label",  "Score",  "Archive",
                            "Colour", "Notify",   "Stop evaluating rules", "Delete rule after", "if unmatched"};
    for (std::size_t i = 0; i < std::size(kBoxNames); ++i) {
        auto* check = new QCheckBox(ruleText(titles[i]), sheet);
        check->setObjectName(QString::fromLatin1(kBoxNames[i]));
        fBoxes.push_back(check);
        QObject::connect(check, &QCheckBox::toggled, sheet, [this] { guarded([&] { saveRulesEnabled(); }); });
    }
    fLabelPopup = new QComboBox(sheet);
    for (int label = 1; label <= 7; ++label)
        fLabelPopup->addItem(ruleText(kColorNames[label - 1]), label);
    fScorePopup = new QComboBox(sheet);
    fScorePopup->addItem(ruleText("Add"), 0);
    fScorePopup->addItem(ruleText("Subtract"), 1);
    fScorePopup->addItem(ruleText("Set to"), 2);
    fScoreField = new QLineEdit(sheet);
    // The validator still lets unfinished text stand, such as an empty field or a lone minus sign,
    // so saveRule converts and clamps the number again.
    fScoreField->setValidator(new QIntValidator(-32768, 32767, fScoreField));
    fScoreField->setFixedWidth(60);
    fArchivePopup = new QComboBox(sheet);
    fMoveCopy = new QComboBox(sheet);
    fMoveCopy->addItem(ruleText("Move to"), 0);
    fMoveCopy->addItem(ruleText("Copy to"), 1);
    fColorKind = new QComboBox(sheet);
    fColorKind->addItem(ruleText("Background"), 0);
    fColorKind->addItem(ruleText("Text"), 1);
    fColorColumn = new QComboBox(sheet);
    fColorColumn->addItem(ruleText("Whole row"), 0);
    fColorColumn->addItem(ruleText("Subject"), 1);
    fColorColumn->addItem(ruleText("Author"), 2);
    fColors = new QComboBox(sheet);
    fColors->setIconSize(QSize(kSwatchWidth, kSwatchHeight));
    fDays = new QLineEdit(sheet);
    fDays->setValidator(new QIntValidator(0, 32767, fDays));
    fDays->setFixedWidth(kDaysFieldWidth);
    auto* buttons = new QDialogButtonBox(sheet);
    fSaveButton = buttons->addButton(ruleText("Save"), QDialogButtonBox::AcceptRole);
    QPushButton* cancel = buttons->addButton(ruleText("Cancel"), QDialogButtonBox::RejectRole);
    fSaveButton->setDefault(true);

    // One handler serves every control that can change whether Save is allowed. The popups use
    // activated, which fires for the user's choice and not for setCurrentIndex, so filling them
    // from code does not start it.
    auto enabled = [this] { guarded([&] { saveRulesEnabled(); }); };
    QObject::connect(fName, &QLineEdit::textChanged, sheet, enabled);
    QObject::connect(fTarget, &QComboBox::activated, sheet, enabled);
    QObject::connect(fScope, &QComboBox::activated, sheet, [this] { guarded([&] { scopeChanged(); }); });
    QObject::connect(fColorKind, &QComboBox::activated, sheet, [this] { guarded([&] { colorizeChanged(); }); });
    // activated also fires when the current entry is chosen again, so picking "Other..." a second
    // time reopens the color picker.
    QObject::connect(fColors, &QComboBox::activated, sheet, [this](int index) {
        if (fColors->itemData(index).toInt() == kOtherColorTag)
            guarded([&] { showColorPicker(); });
    });
    QObject::connect(fSaveButton, &QPushButton::clicked, sheet, [this] { guarded([&] { saveRule(); }); });
    QObject::connect(cancel, &QPushButton::clicked, sheet, [this] { guarded([&] { cancelRule(); }); });
    fEditor->setValueChanged(enabled);
    // The sheet follows the number of criteria rows, with fShownRows as the count it was last
    // fitted to.
    fEditor->setRowsChanged([this] { fitSheetToEditor(fSheet, fEditor, fShownRows); });

    auto* head = new QFormLayout;
    head->addRow(ruleText("Description:"), fName);
    auto* scopeRow = new QHBoxLayout;
    scopeRow->addWidget(fScope);
    scopeRow->addWidget(fTarget, 1);
    head->addRow(ruleText("Apply to:"), scopeRow);
    auto* actions = new QGridLayout;
    // row goes up with the last widget placed in each line of the grid, so a widget added at a
    // line's end has to take over the increment.
    int row = 0;
    actions->addWidget(box("delete"), row, 0);
    actions->addWidget(box("queue"), row, 1);
    actions->addWidget(box("markRead"), row++, 2);
    actions->addWidget(box("label"), row, 0);
    actions->addWidget(fLabelPopup, row++, 1);
    actions->addWidget(box("score"), row, 0);
    actions->addWidget(fScorePopup, row, 1);
    actions->addWidget(fScoreField, row++, 2);
    actions->addWidget(box("archive"), row, 0);
    actions->addWidget(fMoveCopy, row, 1);
    actions->addWidget(fArchivePopup, row++, 2);
    actions->addWidget(box("colorize"), row, 0);
    actions->addWidget(fColorKind, row, 1);
    actions->addWidget(fColorColumn, row, 2);
    actions->addWidget(fColors, row++, 3);
    actions->addWidget(box("notify"), row++, 0);
    actions->addWidget(box("stop"), row++, 0);
    auto* expiry = new QHBoxLayout;
    expiry->addWidget(box("expire"));
    expiry->addWidget(fDays);
    expiry->addWidget(new QLabel(ruleText("days"), sheet));
    expiry->addWidget(box("ifUnmatched"));
    expiry->addStretch(1);
    auto* layout = new QVBoxLayout(sheet);
    layout->addLayout(head);
    layout->addWidget(fEditor);
    layout->addLayout(actions);
    layout->addLayout(expiry);
    layout->addWidget(buttons);
    QObject::connect(fDays, &QLineEdit::textChanged, sheet, enabled);
    sheet->resize(720, sheet->sizeHint().height());
}

// Puts the new sheet into its neutral state. loadRule afterwards sets the color and expiry details
// only for a rule that has them, so the values left here are the ones seen for the rest.
void RulePrefsController::prepareSheet()
{
    fillItems(fArchivePopup, fWorld.archives(), "No Archives");
    fScope->setCurrentIndex(0);
    fTarget->hide();
    fName->clear();
    fDays->clear();
    for (QCheckBox* check : fBoxes)
        check->setChecked(false);
    fScoreField->clear();
    for (QComboBox* popup : {fArchivePopup, fMoveCopy, fLabelPopup, fColors, fColorColumn, fColorKind}) {
        popup->setCurrentIndex(0);
        popup->setEnabled(false);
    }
    fDays->setEnabled(false);
    box("ifUnmatched")->setEnabled(false);
    // Starts with background colors, in line with the first entry of fColorKind selected above.
    initColorsPopup(true);
}

// Lists the accounts for tag 2 or the subscriptions for tag 1 and selects the first. For tag 0 the
// old entries stay but are hidden, and neither saveRulesEnabled nor saveRule reads the target
// then.
void RulePrefsController::fillTargets(int scopeTag)
{
    if (scopeTag == 2)
        fillItems(fTarget, fWorld.newsAccounts(), "No Servers");
    else if (scopeTag == 1)
        fillItems(fTarget, fWorld.subscriptions(), "No Subscriptions");
    fTarget->setVisible(scopeTag == 1 || scopeTag == 2);
    if (fTarget->count() > 0)
        fTarget->setCurrentIndex(0);
}

void RulePrefsController::scopeChanged()
{
    if (!fSheet)
        return;
    fillTargets(currentTag(fScope));
    saveRulesEnabled();
}

// Background colors get the tags 1 to 7 and text colors 8 to 14, so yellow is 2 as background and
// 9 as text. These tags are stored as the rule's color. Rebuilding loses the selection, so callers
// select a color again where it matters.
void RulePrefsController::initColorsPopup(bool background)
{
    fColors->clear();
    for (int index = 1; index <= 7; ++index) {
        const RGBColor* color = CColorObjectList::GetDefaultColor(index, background);
        const QIcon icon = color != nullptr ? QIcon(swatch(qcolor(*color))) : QIcon();
        fColors->addItem(icon, ruleText(kColorNames[index - 1]), background ? index : index + 7);
    }
    fColors->insertSeparator(fColors->count());
    fColors->addItem(ruleText("Other..."), kOtherColorTag);
    // The separator counts as an entry too, so the "Other..." entry is found as the last one, not
    // at a fixed index.
    if (fLastOtherSwatchColor)
        fColors->setItemIcon(fColors->count() - 1, QIcon(swatch(*fLastOtherSwatchColor)));
}

// A custom color's ID has no entry of its own; every tag above kOtherColorTag is brought down to
// it, so the "Other..." entry is selected.
void RulePrefsController::selectColor(int tag) { selectTag(fColors, std::min(tag, kOtherColorTag)); }

// Switches the color list between background and text while keeping the same color name. Orange
// has tag 3 as background; on a change to text it becomes 10, and on the way back 10 becomes 3.
void RulePrefsController::colorizeChanged()
{
    if (!fSheet)
        return;
    // Must be read before initColorsPopup clears the list. fColorKind already has the new kind
    // here, while fColors still shows the entries of the old one.
    const int previous = std::min(currentTag(fColors), kOtherColorTag);
    const bool background = currentTag(fColorKind) == 0;
    initColorsPopup(background);
    int tag = previous;
    // The range test matters when the same kind is chosen again: the tag is then already in the
    // right range and must not be moved by 7 once more.
    if (!background && previous >= 1 && previous <= 7)
        tag = previous + 7;
    else if (background && previous >= 8 && previous <= 14)
        tag = previous - 7;
    selectColor(tag);
}

// A cancelled or invalid choice changes nothing. A valid one is kept in fLastOtherSwatchColor,
// which is where saveRule takes the color from, as the popup itself holds just kOtherColorTag.
void RulePrefsController::showColorPicker()
{
    const std::optional<QColor> chosen =
        kit::Dialogs::shared().chooseColor(fSheet, fLastOtherSwatchColor.value_or(QColor(Qt::white)));
    if (chosen && chosen->isValid()) {
        fLastOtherSwatchColor = *chosen;
        const int other = fColors->findData(kOtherColorTag);
        if (other >= 0)
            fColors->setItemIcon(other, QIcon(swatch(*chosen)));
    }
}

// Fills the sheet from the record. Ticking boxes and setting text already start saveRulesEnabled
// while the sheet is half filled, so the call at the end is the one that settles the controls.
void RulePrefsController::loadRule(CFilterObject& rule)
{
    showCriteria(*fEditor, matchPredicate(rule));
    // Later changes in the number of rows are measured against this count.
    fShownRows = fEditor->numberOfRows();
    fName->setText(ruleStoredName(rule.GetName().c_str()));
    const std::int16_t scope = rule.GetScope();
    const int scopeTag = scope == kScopeNewsAccounts ? 2 : scope == kScopeMessageSets ? 1 : 0;
    selectTag(fScope, scopeTag);
    // The target list has to be filled before the rule's own target can be selected in it.
    fillTargets(scopeTag);
    // The sheet has room for one target, so the first reference, at index 1, is read. If its ID is
    // not in the popup, the first entry stays selected.
    if (scopeTag == 2 && rule.GetAccountList() != nullptr && rule.GetAccountList()->GetCount() > 0) {
        if (auto* reference = dynamic_cast<CReferenceObject*>(rule.GetAccountList()->GetObject(1)))
            if (reference->GetReferencedID() > 0)
                selectTag(fTarget, reference->GetReferencedID());
    } else if (scopeTag == 1 && rule.GetMessageSetList() != nullptr && rule.GetMessageSetList()->GetCount() > 0) {
        if (auto* reference = dynamic_cast<CReferenceObject*>(rule.GetMessageSetList()->GetObject(1)))
            if (reference->GetReferencedID() > 0)
                selectTag(fTarget, reference->GetReferencedID());
    }
    const std::int16_t action = ruleValue<std::int16_t>(rule, kPropFilterHeaderAction, 'shor');
    const std::int16_t archive = ruleValue<std::int16_t>(rule, kPropFilterDownloadAction, 'shor');
    const std::uint32_t expiry = ruleValue<std::uint32_t>(rule, kPropFilterExpiry, 'magn');
    box("stop")->setChecked(rule.Stops());
    box("markRead")->setChecked(ruleValue<bool>(rule, kPropFilterMarkRead, 'bool'));
    box("delete")->setChecked(action == kHeaderActionDelete);
    // One stored action can stand for two boxes: queue-and-label ticks both "queue" and "label",
    // and saveRule joins them again.
    box("queue")->setChecked(action == kHeaderActionQueue || action == kHeaderActionQueueAndLabel);
    box("label")->setChecked(action == kHeaderActionLabel || action == kHeaderActionQueueAndLabel);
    box("expire")->setChecked(expiry != kFilterNeverExpires);
    box("ifUnmatched")->setChecked(expiry == kFilterExpiresAfterDays);
    box("score")->setChecked(ruleValue<bool>(rule, kPropFilterChangeScore, 'bool'));
    box("archive")->setChecked(archive == kDownloadActionArchiveMove || archive == kDownloadActionArchiveCopy);
    selectTag(fMoveCopy, archive == kDownloadActionArchiveCopy ? 1 : 0);
    box("notify")->setChecked(ruleValue<bool>(rule, kPropFilterNotify, 'bool'));
    box("colorize")->setChecked(ruleValue<bool>(rule, kPropFilterColorize, 'bool'));
    if (box("colorize")->isChecked()) {
        const std::int16_t kind = ruleValue<std::int16_t>(rule, kPropFilterColorKind, 'shor');
        selectTag(fColorKind, kind == 0 ? 0 : 1);
        selectTag(fColorColumn, ruleValue<std::int16_t>(rule, kPropFilterColorPlace, 'shor'));
        const std::int32_t color = ruleValue<std::int32_t>(rule, kPropFilterColor, 'long');
        // IDs up to 19 count as built-in colors, larger ones as custom colors. The custom color
        // must be known before initColorsPopup runs, since that draws the icon of "Other..." from
        // it.
        if (color > 19)
            if (const std::optional<QColor> custom = fWorld.customColor(color))
                fLastOtherSwatchColor = *custom;
        initColorsPopup(kind == 0);
        selectColor(color);
    }
    selectTag(fScorePopup, ruleValue<std::int16_t>(rule, kPropFilterScoreOperation, 'shor'));
    fScoreField->setText(QString::number(ruleValue<std::int16_t>(rule, kPropFilterScoreAmount, 'shor')));
    // The field shows the stored day count, or the whole days left until the stored date. A rule
    // saved with 10 days and opened an hour later has 860400 seconds left, and 860400 / 86400
    // gives 9. A date already past gives 0, and a value of 0 or one that is negative as a signed
    // number leaves the default of 90.
    if (expiry != kFilterNeverExpires) {
        int days = kDefaultExpiryDays;
        if (expiry == kFilterExpiresAfterDays) {
            days = ruleValue<std::int16_t>(rule, kPropFilterExpiryDays, 'shor');
        } else if (expiry != 0 && std::int32_t(expiry) > 0) {
            const ProgramDate now = RuleNow();
            days = expiry > now ? int((expiry - now) / kSecondsPerDay) : 0;
        }
        fDays->setText(QString::number(days));
    }
    if (archive == kDownloadActionArchiveMove || archive == kDownloadActionArchiveCopy)
        selectTag(fArchivePopup, ruleValue<std::int32_t>(rule, kPropFilterArchiveSet, 'long'));
    if (action == kHeaderActionLabel || action == kHeaderActionQueueAndLabel)
        selectTag(fLabelPopup, ruleValue<std::int16_t>(rule, kPropFilterLabel, 'shor'));
    fName->setFocus();
    fName->selectAll();
    saveRulesEnabled();
}

// Works out all enabled states anew from the widgets, so it can be called at any time and in any
// order of changes. Without a sheet it returns at once.
void RulePrefsController::saveRulesEnabled()
{
    if (!fSheet)
        return;
    const int scopeTag = currentTag(fScope);
    // The heading is complete with a name that is more than spaces and, for a limited scope, a
    // real target; the tag 0 of "No Servers" or "No Subscriptions" does not count.
    bool heading = !fName->text().trimmed().isEmpty();
    fTarget->setVisible(scopeTag != 0);
    if (scopeTag != 0)
        heading = heading && currentTag(fTarget) != 0;
    bool action = false;
    const bool score = box("score")->isChecked();
    fScorePopup->setEnabled(score);
    fScoreField->setEnabled(score);
    action = score || box("queue")->isChecked() || box("markRead")->isChecked() || box("notify")->isChecked() ||
             box("delete")->isChecked();
    const bool label = box("label")->isChecked();
    fLabelPopup->setEnabled(label);
    action = action || label;
    const bool archive = box("archive")->isChecked();
    fArchivePopup->setEnabled(archive);
    fMoveCopy->setEnabled(archive);
    const bool colorize = box("colorize")->isChecked();
    for (QComboBox* popup : {fColorKind, fColorColumn, fColors})
        popup->setEnabled(colorize);
    // Expiry is left out on purpose of this sum: it limits the life of a rule but is no action, so
    // a rule with nothing but an expiry cannot be saved.
    const bool other = archive || colorize || action;
    const bool expire = box("expire")->isChecked();
    fDays->setEnabled(expire);
    box("ifUnmatched")->setEnabled(expire);
    const bool deleting = box("delete")->isChecked();
    // Deleting and the other actions exclude each other. While "delete" is ticked the listed boxes
    // are disabled but keep their ticks; in the other direction "delete" is locked as soon as one
    // other action is ticked.
    if (deleting) {
        for (const char* name : {"queue", "markRead", "label", "colorize", "score", "archive"})
            box(name)->setEnabled(false);
        fMoveCopy->setEnabled(false);
        box("delete")->setEnabled(true);
    } else {
        const bool otherThanDelete = archive || colorize || score || label || box("queue")->isChecked() ||
                                     box("markRead")->isChecked() || box("notify")->isChecked();
        box("delete")->setEnabled(!otherThanDelete);
        for (const char* name : {"queue", "markRead", "label", "colorize", "score", "archive"})
            box(name)->setEnabled(true);
    }
    // The editor is read after the boxes are settled, because the test that follows can still take
    // "queue" away although the loop above has just enabled it.
    const RuleEditorCompound rows = storedValue(fEditor->objectValue());
    const CriteriaCheck criteria = haveCriteria(rows, CriteriaOwner::kRule);
    // Queueing needs the article's overview unless any row may match.
    if (!rows.matchAny && criteria.needsFullArticle)
        box("queue")->setEnabled(false);
    else
        box("queue")->setEnabled(!deleting);
    // Rows count from 0 and a negative number means no bad pattern, so a bad pattern in row 0 is
    // reported as row 1.
    if (criteria.badPatternRow >= 0) {
        fSaveButton->setToolTip(ruleText("The pattern of row %1 is not a valid regular expression.")
                                    .arg(criteria.badPatternRow + 1));
    } else {
        fSaveButton->setToolTip(QString());
    }
    // Stopping the evaluation is enough by itself, so a rule may do nothing but end the list for
    // the messages it matches.
    fSaveButton->setEnabled(heading && criteria.valid && (other || box("stop")->isChecked()));
}

// Shows the sheet for a record. It does nothing for null, for a record that is no CFilterObject,
// or while a sheet is open, as the member pointers can serve one sheet at a time. The record is
// loaded before the sheet begins, so it appears already filled.
void RulePrefsController::openSheet(CRuleBaseObject* rule)
{
    auto* filter = dynamic_cast<CFilterObject*>(rule);
    if (filter == nullptr || fSheet)
        return;
    buildSheet();
    prepareSheet();
    fEditing = filter;
    loadRule(*filter);
    kit::Sheets::begin(window(), fSheet, [this](int result) { guarded([&] { sheetEnded(result); }); });
}

// The record is listed before its sheet opens. fRuleIsNew makes sheetEnded take it out again if
// the sheet is cancelled.
void RulePrefsController::add()
{
    CRuleBaseObject* made = listNewRule();
    if (made == nullptr)
        return;
    fAskToApply = true;
    fRuleIsNew = true;
    openSheet(made);
}

void RulePrefsController::edit()
{
    if (selectedRow() < 0)
        return;
    fAskToApply = true;
    openSheet(facade().ruleForRow(selectedRow()));
}

// Falls back to a new rule when no copy could be made. Unlike add and edit, it does not itself set
// fAskToApply.
void RulePrefsController::duplicate()
{
    CRuleBaseObject* copy = listCopyOfSelected();
    if (copy == nullptr) {
        add();
        return;
    }
    fRuleIsNew = true;
    openSheet(copy);
}

// Opens the sheet for a record known by its ID; IDs below 1 and unknown ones are ignored. isNew
// says whether cancelling should remove the record.
void RulePrefsController::selectObjectID(int id, bool isNew)
{
    if (id < 1 || !selectID(id))
        return;
    fRuleIsNew = isNew;
    edit();
    fAskToApply = true;
}

// Writes the sheet into the record, stores the list, ends the sheet and may then offer to apply
// the rule. All widgets have to be read before done, since sheetEnded lets go of them.
void RulePrefsController::saveRule()
{
    // Held in a local because sheetEnded clears fEditing, while the record is still needed after
    // done.
    CFilterObject* rule = fEditing;
    if (rule == nullptr || !fSheet || !fSaveButton->isEnabled())
        return;
    // From here on the record is an existing one and no longer something to remove with the sheet.
    fRuleIsNew = false;
    const std::string name = cutOnCharacter(fName->text().trimmed().toStdString());
    rule->setValue(kPropName, 'cstr', name.c_str());
    rule->DeleteList();
    const int scopeTag = currentTag(fScope);
    // The scope is written together with at most one target, taken from the popup; for all news no
    // reference is added.
    rule->SetScope(scopeTag == 1 ? kScopeMessageSets : scopeTag == 2 ? kScopeNewsAccounts : kScopeAllNews);
    if (scopeTag == 1 && rule->GetMessageSetList() != nullptr) {
        auto* reference = new (rule->GetMessageSetList()) CMessageSetIDObject(rule->GetMessageSetList());
        reference->SetMessageSetID(currentTag(fTarget));
        rule->AddMessageSet(reference, false);
    } else if (scopeTag == 2 && rule->GetAccountList() != nullptr) {
        auto* reference = new (rule->GetAccountList()) CAccountIDObject(rule->GetAccountList());
        reference->SetAccountID(currentTag(fTarget));
        rule->AddAccount(reference, false);
    }
    setRuleValue<std::int16_t>(*rule, kPropFilterKind, 'shor', kFilterKindNews);
    const RuleEditorCompound rows = storedValue(fEditor->objectValue());
    saveMatches(*rule, &rows, CriteriaOwner::kRule);

    if (!box("expire")->isChecked()) {
        setRuleValue<std::uint32_t>(*rule, kPropFilterExpiry, 'magn', kFilterNeverExpires);
    } else {
        // An empty field converts to 0, and the clamp keeps the number within a 'shor', so 40000
        // would become 32767.
        const auto days = std::int16_t(std::clamp(fDays->text().toInt(), 0, 32767));
        // With "if unmatched" the day count itself is stored, and the expiry holds a marker
        // instead of a date. The expiry date is set to the present only when it is still 0, so
        // saving the rule again does not move it.
        if (box("ifUnmatched")->isChecked()) {
            setRuleValue<std::int16_t>(*rule, kPropFilterExpiryDays, 'shor', days);
            setRuleValue<std::uint32_t>(*rule, kPropFilterExpiry, 'magn', kFilterExpiresAfterDays);
            // Without "if unmatched" a fixed date is stored: 30 days are 2592000 seconds added to
            // the present. Zero days, or an empty field, are stored as never expiring.
            if (ruleValue<std::uint32_t>(*rule, kPropFilterExpiryDate, 'magn') == 0)
                setRuleValue<std::uint32_t>(*rule, kPropFilterExpiryDate, 'magn', RuleNow());
        } else if (days >= 1) {
            setRuleValue<std::uint32_t>(*rule, kPropFilterExpiry, 'magn', RuleNow() + std::uint32_t(days) * kSecondsPerDay);
        } else {
            setRuleValue<std::uint32_t>(*rule, kPropFilterExpiry, 'magn', kFilterNeverExpires);
        }
    }
    const bool label = box("label")->isChecked();
    // Label 0 is written when the box is off, so no earlier label stays in the record.
    setRuleValue<std::int16_t>(*rule, kPropFilterLabel, 'shor', std::int16_t(label ? currentTag(fLabelPopup) : 0));
    setRuleValue<bool>(*rule, kPropFilterStop, 'bool', box("stop")->isChecked());
    const bool deleting = box("delete")->isChecked();
    const bool queue = box("queue")->isChecked();
    // Deletion comes first and overrides the rest, then queue and label together, then each alone.
    // With none of them the action stays 0.
    std::int16_t action = 0;
    if (deleting)
        action = kHeaderActionDelete;
    else if (queue && label)
        action = kHeaderActionQueueAndLabel;
    else if (label)
        action = kHeaderActionLabel;
    else if (queue)
        action = kHeaderActionQueue;
    setRuleValue<std::int16_t>(*rule, kPropFilterHeaderAction, 'shor', action);
    // Disabled boxes may still be ticked next to "delete", so their ticks are masked here and not
    // stored.
    const bool markRead = !deleting && box("markRead")->isChecked();
    const bool score = !deleting && box("score")->isChecked();
    const bool notify = !deleting && box("notify")->isChecked();
    const bool colorize = !deleting && box("colorize")->isChecked();
    setRuleValue<bool>(*rule, kPropFilterMarkRead, 'bool', markRead);
    setRuleValue<bool>(*rule, kPropFilterChangeScore, 'bool', score);
    if (score) {
        setRuleValue<std::int16_t>(*rule, kPropFilterScoreOperation, 'shor', std::int16_t(currentTag(fScorePopup)));
        setRuleValue<std::int16_t>(*rule, kPropFilterScoreAmount, 'shor',
                                   std::int16_t(std::clamp(fScoreField->text().toInt(), -32768, 32767)));
    }
    setRuleValue<bool>(*rule, kPropFilterNotify, 'bool', notify);
    setRuleValue<bool>(*rule, kPropFilterColorize, 'bool', colorize);
    if (colorize) {
        setRuleValue<std::int16_t>(*rule, kPropFilterColorKind, 'shor', std::int16_t(currentTag(fColorKind)));
        setRuleValue<std::int16_t>(*rule, kPropFilterColorPlace, 'shor', std::int16_t(currentTag(fColorColumn)));
        const int tag = currentTag(fColors);
        // Built-in colors are stored by their tag. For "Other..." the last picked color is turned
        // into an ID; with no picked color, or an ID of 0, the stored color is left unchanged.
        if (tag <= 19) {
            setRuleValue<std::int32_t>(*rule, kPropFilterColor, 'long', tag);
        } else if (fLastOtherSwatchColor) {
            if (const std::int32_t id = fWorld.customColorID(*fLastOtherSwatchColor); id != 0)
                setRuleValue<std::int32_t>(*rule, kPropFilterColor, 'long', id);
        }
    }
    std::int16_t archive = 0;
    if (!deleting && box("archive")->isChecked()) {
        archive = currentTag(fMoveCopy) == 1 ? kDownloadActionArchiveCopy : kDownloadActionArchiveMove;
        // 0 is the tag of the "No Archives" entry, and without a real archive the download action
        // goes back to none.
        const std::int32_t target = currentTag(fArchivePopup);
        if (target == 0)
            archive = 0;
        setRuleValue<std::int32_t>(*rule, kPropFilterArchiveSet, 'long', target);
        setRuleValue<std::int16_t>(*rule, kPropFilterReservedShort, 'shor', 0);
    }
    setRuleValue<std::int16_t>(*rule, kPropFilterDownloadAction, 'shor', archive);
    facade().append(rule);
    facade().saveNow();
    // Ending the sheet leads to sheetEnded with a result other than 0, so the record stays in the
    // list.
    fSheet->done(1);
    rule->constructMyKey();
    // Asked after the sheet is done, because the question is itself a sheet on the same window and
    // refers to the selected row.
    if (fAskToApply)
        askToApplySelected();
    fAskToApply = false;
}

// An existing rule reads its stored form again; a new one is left to sheetEnded, which sees the
// result 0 together with fRuleIsNew and has it removed.
void RulePrefsController::cancelRule()
{
    if (!fSheet)
        return;
    fAskToApply = false;
    if (!fRuleIsNew)
        restoreStoredRule(fEditing);
    fSheet->done(0);
}

// Takes what it still needs from the members first, then clears them so that a new sheet can open
// and late calls find no sheet. The list is refreshed last, through sheetFinished.
void RulePrefsController::sheetEnded(int result)
{
    CRuleBaseObject* edited = fEditing;
    const bool remove = result == 0 && fRuleIsNew;
    fSheet = nullptr;
    fEditor = nullptr;
    fEditing = nullptr;
    fRuleIsNew = false;
    fBoxes.clear();
    sheetFinished(edited, remove);
}

void RulePrefsController::applySelectedRule()
{
    if (selectedRow() < 0)
        return;
    askToApplySelected();
}

void RulePrefsController::applyRulesToSet()
{
    // Checks the count again, so a click does nothing when the list is empty, whatever state the
    // button is in.
    if (facade().count() > 0)
        fWorld.applyRulesToSelections();
}

// Asks whether the selected rule should be applied now, for the "Apply Now..." button as well as
// after saving. The answer arrives later, in the callback.
void RulePrefsController::askToApplySelected()
{
    auto* rule = dynamic_cast<CFilterObject*>(facade().ruleForRow(selectedRow()));
    if (rule == nullptr)
        return;
    kit::AlertRequest request;
    request.message = LocalizedString("ALERTS_ApplyFilterNow", kAlertsStringTable);
    request.informative = LocalizedString("ALERTE_ApplyFilterNow", kAlertsStringTable);
    request.style = kit::AlertStyle::kInformational;
    request.buttons = {LocalizedString("Apply", kAlertsStringTable), LocalizedString("Cancel", kAlertsStringTable)};
    // The callback keeps the ID, not the pointer, since the record can be deleted before the
    // answer comes.
    const int id = rule->GetID();
    kit::Services::alerts().beginSheet(window(), request, [this, id](const kit::AlertAnswer& answer) {
        if (answer.button != kit::kAlertFirstButtonReturn)
            return;
        // The rule may have gone while the alert was up.
        if (facade().rowForID(id) >= 0)
            guarded([&] { fWorld.applyRuleToSelections(id); });
    });
}

}  // namespace varn::ui::prefs
