/*
 * Builds the rule editor's tables and converts criteria between their stored form and the rows the
 * editor shows. The key path table decides which rows an owner gets, and whether a key path is
 * numeric then decides its operators and how its text is read back. Editor rows carry operators as
 * plain integers cast from RuleEditorOperator, so both directions must keep using the same enum.
 * Values go out through editorValue and come back through storedValue, which keeps unusable number
 * text instead of dropping the row.
 */
#include "ui/prefs/RuleEditorRows.h"

#include "foundation/LocalizedStrings.h"
#include "ui/base/IntegerOnlyNumberFormatter.h"

namespace varn::ui::prefs {

namespace {

QString rowText(const char* key) { return QString::fromStdString(LocalizedString(key)); }

using Op = RuleEditorOperator;

std::vector<int> textOperators()
{
    return {int(Op::kContains), int(Op::kLike),       int(Op::kEqualTo), int(Op::kNotEqualTo),
            int(Op::kBeginsWith), int(Op::kEndsWith), int(Op::kMatches)};
}

std::vector<int> numberOperators() { return {int(Op::kGreaterThan), int(Op::kLessThan), int(Op::kEqualTo)}; }

}  // namespace

// One table of titles serves text and number rows alike; each key path picks from it by operator
// value. The value kLike is shown as "does not contain", so look for the meaning of a row in this
// table and not in the enum's name. An operator offered by textOperators or numberOperators needs
// an entry here to have a title.
std::vector<kit::PredicateOperator> criteriaOperators()
{
    return {
        {int(Op::kContains), rowText("contains")},       {int(Op::kLike), rowText("does not contain")},
        {int(Op::kEqualTo), rowText("is")},               {int(Op::kNotEqualTo), rowText("is not")},
        {int(Op::kBeginsWith), rowText("begins with")},   {int(Op::kEndsWith), rowText("ends with")},
        {int(Op::kMatches), rowText("matches")},          {int(Op::kGreaterThan), rowText("is greater than")},
        {int(Op::kLessThan), rowText("is less than")},
    };
}

// Locations get the full table of 20 key paths; rules get 17, without the three file rows. The
// order of the table is the order of the result. A width of 0 goes with the text rows, and a null
// unit leaves the unit empty.
std::vector<kit::PredicateKeyPath> criteriaKeyPaths(CriteriaOwner owner)
{
    struct Entry {
        const char* keyPath;
        const char* title;
        int width;
        const char* unit;
    };
    static const Entry kEntries[] = {
        {"subject_KP", "Subject", 0, nullptr},
        {"author_KP", "Author", 0, nullptr},
        {"filename_KP", "File name", 0, nullptr},
        {"filetype_KP", "File type", 0, nullptr},
        {"collection_KP", "Collection", 0, nullptr},
        {"date_KP", "Age", kDaysFieldWidth, "days old"},
        {"bytes_KP", "Size", kBytesFieldWidth, "bytes"},
        {"lines_KP", "Lines", kLinesFieldWidth, nullptr},
        {"newsgroupCount_KP", "Number of newsgroups", kLinesFieldWidth, nullptr},
        {"score_KP", "Score", kLinesFieldWidth, nullptr},
        {"xRef_KP", "Xref", 0, nullptr},
        {"messageID_KP", "Message-ID", 0, nullptr},
        {"references_KP", "References", 0, nullptr},
        {"newsgroups_KP", "Newsgroups", 0, nullptr},
        {"path_KP", "Path", 0, nullptr},
        {"organization_KP", "Organization", 0, nullptr},
        {"userAgent_KP", "User-Agent", 0, nullptr},
        {"xUsenetProvider_KP", "X-Usenet-Provider", 0, nullptr},
        {"fullHeaders_KP", "Any header", 0, nullptr},
        {"articleBody_KP", "Article body", 0, nullptr},
    };
    std::vector<kit::PredicateKeyPath> keyPaths;
    for (const Entry& entry : kEntries) {
        // Rules act on headers; the file rows belong to locations.
        const std::string_view path = entry.keyPath;
        if (owner == CriteriaOwner::kRule &&
            (path == "filename_KP" || path == "filetype_KP" || path == "collection_KP"))
            continue;
        kit::PredicateKeyPath key;
        key.keyPath = entry.keyPath;
        key.title = rowText(entry.title);
        // The same test is used by storedValue, so a row that offers number operators is also the
        // one whose text is parsed as a number.
        key.number = isNumberKeyPath(entry.keyPath);
        key.fieldWidth = entry.width;
        if (entry.unit != nullptr)
            key.unit = rowText(entry.unit);
        key.operators = key.number ? numberOperators() : textOperators();
        keyPaths.push_back(std::move(key));
    }
    return keyPaths;
}

kit::PredicateEditor* makeCriteriaEditor(CriteriaOwner owner, QWidget* parent)
{
    auto* editor = new kit::PredicateEditor(criteriaKeyPaths(owner), criteriaOperators(), parent);
    // The validator is created with the field as its parent, so Qt deletes it together with the
    // field.
    editor->setNumberValidator([](QObject* field) { return new IntegerOnlyValidator(field); });
    return editor;
}

kit::PredicateCompound editorValue(const RuleEditorCompound& stored)
{
    kit::PredicateCompound shown;
    shown.matchAny = stored.matchAny;
    for (const RuleEditorPredicate& row : stored.rows) {
        kit::PredicateRow out;
        out.keyPath = row.keyPath;
        out.operatorType = int(row.operatorType);
        // One line of text; the stored value may hold anything.
        QString value = row.numeric ? QString::number(row.number) : QString::fromStdString(cutOnCharacter(row.text));
        // Line breaks and tabs are control characters too: "a", tab, "b" is shown as "a b". The
        // replacement is one for one, so the length stays the same.
        for (QChar& c : value)
            if (c.category() == QChar::Other_Control)
                c = QLatin1Char(' ');
        out.value = value;
        shown.rows.push_back(std::move(out));
    }
    return shown;
}

// The reverse of editorValue. The key path, not the operator, decides whether the text is parsed
// as a number.
RuleEditorCompound storedValue(const kit::PredicateCompound& shown)
{
    RuleEditorCompound stored;
    stored.matchAny = shown.matchAny;
    for (const kit::PredicateRow& row : shown.rows) {
        RuleEditorPredicate out;
        out.keyPath = row.keyPath;
        out.operatorType = RuleEditorOperator(row.operatorType);
        const std::string text = row.value.toStdString();
        if (isNumberKeyPath(row.keyPath)) {
            // For a number row "5000000" is stored as a number, while "5000001", "12a" and an
            // empty field leave numeric unset and keep what was typed.
            if (const std::optional<std::int32_t> number = criterionNumber(text)) {
                out.numeric = true;
                out.number = *number;
            } else {
                out.text = text;   // empty or not a number: not savable
            }
        } else {
            out.text = cutOnCharacter(text);
        }
        stored.rows.push_back(std::move(out));
    }
    return stored;
}

void showCriteria(kit::PredicateEditor& editor, const std::optional<RuleEditorCompound>& stored)
{
    // An absent value is passed on as an empty compound, which replaces rows left from an earlier
    // record. The count is taken afterwards, so a stored compound without rows also gets its one
    // blank row.
    editor.setObjectValue(stored ? editorValue(*stored) : kit::PredicateCompound{});
    if (editor.comparisonCount() == 0)
        editor.addRow();
}

}  // namespace varn::ui::prefs
