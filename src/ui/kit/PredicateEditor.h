// An editor of criteria: one compound row (all or any of the rows below
// must match) and comparison rows of a key path, an operator and a value,
// each with a "-" and "+" button.  Key paths say whether they take text or
// a number; number fields get the caller's validator, their own width and
// an optional unit label.  The editor knows nothing of what the rows mean:
// its own types go in and out.  Rows changing (added or removed) and any
// value changing are reported.
#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <string>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QToolButton;
class QValidator;
class QVBoxLayout;

namespace varn::ui::kit {

struct PredicateOperator {
    int type = 0;
    QString title;
};

struct PredicateKeyPath {
    std::string keyPath;
    QString title;
    bool number = false;
    // The value field's width for a number (0: the layout's).
    int fieldWidth = 0;
    // The unit shown after the value ("days old"); empty: none.
    QString unit;
    // The operators this key path offers (types of the editor's operators).
    std::vector<int> operators;
};

struct PredicateRow {
    std::string keyPath;
    int operatorType = 0;
    QString value;
    bool operator==(const PredicateRow&) const = default;
};

struct PredicateCompound {
    bool matchAny = false;
    std::vector<PredicateRow> rows;
};

class PredicateEditor : public QWidget {
public:
    using ValidatorMaker = std::function<QValidator*(QObject* parent)>;

    PredicateEditor(std::vector<PredicateKeyPath> keyPaths, std::vector<PredicateOperator> operators,
                    QWidget* parent = nullptr);
    ~PredicateEditor() override;

    // The validator of number fields (none: any text).
    void setNumberValidator(ValidatorMaker maker) { fValidator = std::move(maker); }
    // The unit labels' font size in pixels (11 unless set).
    void setUnitFontPixelSize(int pixels) { fUnitPixels = pixels; }

    // Replaces every row; a key path or operator the editor does not offer
    // shows as the first one.
    void setObjectValue(const PredicateCompound& value);
    PredicateCompound objectValue() const;

    // The compound row and the comparison rows (0 when empty).
    int numberOfRows() const;
    int comparisonCount() const { return int(fRows.size()); }
    // A comparison row with the first key path and its first operator,
    // inserted after row after (-1: at the end).
    void addRow(int after = -1);
    void removeRow(int row);
    // Height of one row in pixels.
    int rowHeight() const { return fRowHeight; }

    void setRowsChanged(std::function<void()> changed) { fRowsChanged = std::move(changed); }
    void setValueChanged(std::function<void()> changed) { fValueChanged = std::move(changed); }

    QComboBox* compoundPopup() const { return fCompound; }
    QComboBox* keyPathPopup(int row) const;
    QComboBox* operatorPopup(int row) const;
    QLineEdit* valueField(int row) const;
    // The unit label of the row (null for none).
    QLabel* unitLabel(int row) const;
    QToolButton* addButton(int row) const;
    QToolButton* removeButton(int row) const;

private:
    struct Row;
    Row* makeRow();
    void placeRow(Row& row, int keyIndex);
    void fillOperators(Row& row, int operatorType);
    const PredicateKeyPath* keyPath(const std::string& path) const;
    void relayout();
    void rowsChanged();
    void valueChanged();

    std::vector<PredicateKeyPath> fKeyPaths;
    std::vector<PredicateOperator> fOperators;
    ValidatorMaker fValidator;
    int fUnitPixels = 11;
    int fRowHeight = 30;
    QWidget* fCompoundRow = nullptr;
    QComboBox* fCompound = nullptr;
    QVBoxLayout* fLayout = nullptr;
    std::vector<Row*> fRows;
    bool fFilling = false;
    std::function<void()> fRowsChanged;
    std::function<void()> fValueChanged;
};

}  // namespace varn::ui::kit
