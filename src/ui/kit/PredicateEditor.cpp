/*
 * Builds rows of combo boxes and a text field from the caller's key paths and operators, and reads
 * the criteria back out of those widgets. The widgets hold the only copy of the values, while
 * fRows holds the order and relayout makes the layout follow it. New rows go through makeRow,
 * fillOperators and placeRow, whether they come from setObjectValue or addRow. Changes are
 * reported through rowsChanged and valueChanged, which stay silent while setObjectValue fills the
 * rows.
 */
#include "ui/kit/PredicateEditor.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <QValidator>
#include <QVBoxLayout>

#include <algorithm>

namespace varn::ui::kit {

// Plain pointers to one row's widgets. The struct is deleted by hand; the widgets belong to the
// editor through widget, the parent of the others.
struct PredicateEditor::Row {
    QWidget* widget = nullptr;
    QComboBox* keyPath = nullptr;
    QComboBox* op = nullptr;
    QLineEdit* value = nullptr;
    QLabel* unit = nullptr;
    QToolButton* remove = nullptr;
    QToolButton* add = nullptr;
};

PredicateEditor::PredicateEditor(std::vector<PredicateKeyPath> keyPaths, std::vector<PredicateOperator> operators,
                                 QWidget* parent)
    : QWidget(parent), fKeyPaths(std::move(keyPaths)), fOperators(std::move(operators))
{
    fLayout = new QVBoxLayout(this);
    fLayout->setContentsMargins(0, 0, 0, 0);
    fLayout->setSpacing(0);
    fCompoundRow = new QWidget(this);
    fCompoundRow->setFixedHeight(fRowHeight);
    auto* line = new QHBoxLayout(fCompoundRow);
    line->setContentsMargins(4, 0, 4, 0);
    fCompound = new QComboBox(fCompoundRow);
    // The order matters: index 1 is what setObjectValue and objectValue take as matchAny.
    fCompound->addItem(tr("All"));
    fCompound->addItem(tr("Any"));
    line->addWidget(fCompound);
    line->addWidget(new QLabel(tr("of the following are true"), fCompoundRow));
    line->addStretch(1);
    fLayout->addWidget(fCompoundRow);
    fLayout->addStretch(1);
    connect(fCompound, &QComboBox::currentIndexChanged, this, [this] { valueChanged(); });
}

// Frees only the structs; the row widgets are children and go with QWidget's destructor.
PredicateEditor::~PredicateEditor()
{
    for (Row* row : fRows)
        delete row;
}

// The compound row counts as one, so three comparison rows give 4, while an empty editor gives 0
// because relayout hides the compound row then.
int PredicateEditor::numberOfRows() const { return fRows.empty() ? 0 : int(fRows.size()) + 1; }

const PredicateKeyPath* PredicateEditor::keyPath(const std::string& path) const
{
    for (const PredicateKeyPath& key : fKeyPaths)
        if (key.keyPath == path)
            return &key;
    return nullptr;
}

PredicateEditor::Row* PredicateEditor::makeRow()
{
    auto* row = new Row;
    row->widget = new QWidget(this);
    row->widget->setFixedHeight(fRowHeight);
    auto* line = new QHBoxLayout(row->widget);
    line->setContentsMargins(24, 0, 4, 0);
    row->keyPath = new QComboBox(row->widget);
    for (const PredicateKeyPath& key : fKeyPaths)
        row->keyPath->addItem(key.title, QString::fromStdString(key.keyPath));
    row->op = new QComboBox(row->widget);
    row->value = new QLineEdit(row->widget);
    row->unit = new QLabel(row->widget);
    QFont unitFont = row->unit->font();
    // The size is read as the row is made, so a later setUnitFontPixelSize affects new rows only.
    unitFont.setPixelSize(fUnitPixels);
    row->unit->setFont(unitFont);
    row->unit->setTextFormat(Qt::PlainText);
    row->unit->setTextInteractionFlags(Qt::NoTextInteraction);
    row->remove = new QToolButton(row->widget);
    row->remove->setText(QStringLiteral("\u2212"));
    row->add = new QToolButton(row->widget);
    row->add->setText(QStringLiteral("+"));
    line->addWidget(row->keyPath);
    line->addWidget(row->op);
    line->addWidget(row->value, 1);
    line->addWidget(row->unit);
    line->addStretch(0);
    line->addWidget(row->remove);
    line->addWidget(row->add);
    // activated fires for the user's choice only, so the setCurrentIndex calls made while filling
    // a row do not come back here.
    connect(row->keyPath, &QComboBox::activated, this, [this, row](int index) {
        placeRow(*row, index);
        valueChanged();
    });
    connect(row->op, &QComboBox::activated, this, [this] { valueChanged(); });
    // Unlike activated, textChanged also fires for setText and clear, which is why filling needs
    // the fFilling guard.
    connect(row->value, &QLineEdit::textChanged, this, [this] { valueChanged(); });
    // The row's index is looked up at click time, since adding and removing rows shifts it.
    connect(row->remove, &QToolButton::clicked, this, [this, row] {
        const auto found = std::find(fRows.begin(), fRows.end(), row);
        if (found != fRows.end())
            removeRow(int(found - fRows.begin()));
    });
    connect(row->add, &QToolButton::clicked, this, [this, row] {
        const auto found = std::find(fRows.begin(), fRows.end(), row);
        addRow(found != fRows.end() ? int(found - fRows.begin()) : -1);
    });
    return row;
}

// Offers the operators of the row's current key path, in that key path's order, and selects
// operatorType if it is among them, else the first. Types without a matching entry in fOperators
// are left out.
void PredicateEditor::fillOperators(Row& row, int operatorType)
{
    const int keyIndex = std::max(0, row.keyPath->currentIndex());
    row.op->clear();
    if (keyIndex >= int(fKeyPaths.size()))
        return;
    int chosen = 0;
    for (int type : fKeyPaths[std::size_t(keyIndex)].operators)
        for (const PredicateOperator& op : fOperators)
            if (op.type == type) {
                // The count before adding is the index the item is about to get: with types 4, 7,
                // 9 and operatorType 7, one item is present when 7 is reached, so chosen becomes
                // 1.
                if (type == operatorType)
                    chosen = row.op->count();
                row.op->addItem(op.title, type);
            }
    row.op->setCurrentIndex(row.op->count() > 0 ? chosen : -1);
}

// Fits the row to a key path: operators, validator, width and unit. The text and the chosen
// operator survive the switch when the new key path can take them.
void PredicateEditor::placeRow(Row& row, int keyIndex)
{
    if (keyIndex < 0 || keyIndex >= int(fKeyPaths.size()))
        return;
    const PredicateKeyPath& key = fKeyPaths[std::size_t(keyIndex)];
    // Must be read before fillOperators clears the list. With nothing selected, -1 stands for no
    // previous operator.
    const int previous = row.op->currentData().isValid() ? row.op->currentData().toInt() : -1;
    row.keyPath->setCurrentIndex(keyIndex);
    fillOperators(row, previous);
    // QLineEdit does not own its validator, so the old one is deleted here rather than left to
    // pile up with each switch.
    delete row.value->validator();
    row.value->setValidator(key.number && fValidator ? fValidator(row.value) : nullptr);
    if (key.number) {
        if (key.fieldWidth > 0)
            row.value->setFixedWidth(key.fieldWidth);
        // Setting a validator does not check text already in the field, so leftovers from a text
        // key path are cleared here: "12" stays, "12a" goes, and an empty field counts as digits.
        bool digits = true;
        for (QChar c : row.value->text())
            digits = digits && c.isDigit();
        if (!digits)
            row.value->clear();
    } else {
        // Undoes setFixedWidth, which pins both the minimum and the maximum.
        row.value->setMinimumWidth(0);
        row.value->setMaximumWidth(QWIDGETSIZE_MAX);
    }
    row.unit->setText(key.unit);
    row.unit->setVisible(!key.unit.isEmpty());
    if (!key.unit.isEmpty())
        row.unit->adjustSize();
}

// Rebuilds the whole layout from fRows, so every change to fRows has to be followed by a call.
void PredicateEditor::relayout()
{
    // Compound row first, then the rows in order, then the stretch.
    // Taking an item gives it to the caller; its widget stays.
    while (fLayout->count() > 0)
        delete fLayout->takeAt(0);
    fLayout->addWidget(fCompoundRow);
    fCompoundRow->setVisible(!fRows.empty());
    for (Row* row : fRows)
        fLayout->addWidget(row->widget);
    fLayout->addStretch(1);
    // A lone row cannot be removed, matching the refusal in removeRow.
    for (Row* row : fRows)
        row->remove->setEnabled(fRows.size() > 1);
}

void PredicateEditor::setObjectValue(const PredicateCompound& value)
{
    // Keeps the compound popup and the text fields from reporting each step of the fill as an
    // edit.
    fFilling = true;
    for (Row* row : fRows) {
        delete row->widget;
        delete row;
    }
    fRows.clear();
    fCompound->setCurrentIndex(value.matchAny ? 1 : 0);
    for (const PredicateRow& source : value.rows) {
        Row* row = makeRow();
        fRows.push_back(row);
        // Stays 0 when the path is unknown, so the row falls back to the first key path.
        int keyIndex = 0;
        for (std::size_t i = 0; i < fKeyPaths.size(); ++i)
            if (fKeyPaths[i].keyPath == source.keyPath)
                keyIndex = int(i);
        row->keyPath->setCurrentIndex(keyIndex);
        // Selects the stored operator first; placeRow then reads it back as the previous one and
        // keeps it. The text is likewise set before placeRow so that its digit check covers it.
        fillOperators(*row, source.operatorType);
        row->value->setText(source.value);
        placeRow(*row, keyIndex);
    }
    relayout();
    // Cleared before rowsChanged so that loading reports the rows once; valueChanged is not called
    // for a load.
    fFilling = false;
    rowsChanged();
}

PredicateCompound PredicateEditor::objectValue() const
{
    PredicateCompound value;
    value.matchAny = fCompound->currentIndex() == 1;
    for (const Row* row : fRows) {
        PredicateRow out;
        out.keyPath = row->keyPath->currentData().toString().toStdString();
        // A row with no operator selected yields 0 here, as toInt does for an invalid QVariant.
        out.operatorType = row->op->currentData().toInt();
        out.value = row->value->text();
        value.rows.push_back(out);
    }
    return value;
}

void PredicateEditor::addRow(int after)
{
    if (fKeyPaths.empty())
        return;
    Row* row = makeRow();
    // With three rows, after 0 inserts at 1, while after 2, -1 or 7 all append at 3.
    const int at = after < 0 || after >= int(fRows.size()) ? int(fRows.size()) : after + 1;
    fRows.insert(fRows.begin() + at, row);
    row->keyPath->setCurrentIndex(0);
    // Asks for no particular operator, so the first one offered is selected.
    fillOperators(*row, -1);
    placeRow(*row, 0);
    relayout();
    rowsChanged();
    valueChanged();
}

// Out-of-range indexes and the last remaining row are ignored without a report.
void PredicateEditor::removeRow(int index)
{
    if (index < 0 || index >= int(fRows.size()) || fRows.size() == 1)
        return;
    Row* row = fRows[std::size_t(index)];
    fRows.erase(fRows.begin() + index);
    // Deferred because the call may come from this row's own remove button, whose clicked signal
    // is still being delivered. Hiding it takes it off the screen until then.
    row->widget->deleteLater();
    row->widget->hide();
    delete row;
    relayout();
    rowsChanged();
    valueChanged();
}

void PredicateEditor::rowsChanged()
{
    if (!fFilling && fRowsChanged)
        fRowsChanged();
}

void PredicateEditor::valueChanged()
{
    if (!fFilling && fValueChanged)
        fValueChanged();
}

QComboBox* PredicateEditor::keyPathPopup(int row) const
{
    return row >= 0 && row < int(fRows.size()) ? fRows[std::size_t(row)]->keyPath : nullptr;
}

QComboBox* PredicateEditor::operatorPopup(int row) const
{
    return row >= 0 && row < int(fRows.size()) ? fRows[std::size_t(row)]->op : nullptr;
}

QLineEdit* PredicateEditor::valueField(int row) const
{
    return row >= 0 && row < int(fRows.size()) ? fRows[std::size_t(row)]->value : nullptr;
}

// Null also for a row whose key path has no unit: its label exists but is empty and hidden.
QLabel* PredicateEditor::unitLabel(int row) const
{
    if (row < 0 || row >= int(fRows.size()))
        return nullptr;
    QLabel* unit = fRows[std::size_t(row)]->unit;
    return unit->text().isEmpty() ? nullptr : unit;
}

QToolButton* PredicateEditor::addButton(int row) const
{
    return row >= 0 && row < int(fRows.size()) ? fRows[std::size_t(row)]->add : nullptr;
}

QToolButton* PredicateEditor::removeButton(int row) const
{
    return row >= 0 && row < int(fRows.size()) ? fRows[std::size_t(row)]->remove : nullptr;
}

}  // namespace varn::ui::kit
