// The signatures and snippets editors over temporary "Signatures" and
// "Snippets" files: silent saves, the "-- " separator, adding, removing
// with and without the question, and the controls' states.
#include "PrefsTestSupport.h"

#include "foundation/LocalizedStrings.h"
#include "store/CSignatureObject.h"
#include "store/CSnippetObject.h"
#include "ui/kit/SegmentedControl.h"
#include "ui/prefs/PrefsController.h"
#include "ui/prefs/PrefsTextEdit.h"
#include "ui/prefs/TextListEditor.h"

#include <QLineEdit>
#include <QTest>

namespace varn::ui::prefs::prefstest {
namespace {

// Both editors work on list files in the fixture's folder, with both delete warnings on, so a
// removal asks unless a test arranges otherwise. Tests drive the controllers directly: add() or
// clickRow() moves the selection, the widgets are edited, and the outcome is read back from the
// stored objects, from the recorded alerts or from notification counts.
class TextEditors : public PrefsFixture {
protected:
    TextEditors()
    {
        // The two controllers are members, so they already exist when this body runs. The lists
        // and the warning keys must still be in place before view() builds the panes at the end.
        CSignatureObjectList::Init(folder / "Signatures");
        CSnippetObjectList::Init(folder / "Snippets");
        defaults.setObjectForKey(QStringLiteral("WarningDeleteSnippet"), true);
        defaults.setObjectForKey(QStringLiteral("WarningDeleteSignature"), true);
        signatures.view();
        snippets.view();
    }
    ~TextEditors() override
    {
        // The fixture owns the panes. They go while the lists are still open, and the controllers,
        // being members, outlive them.
        delete signatures.view();
        delete snippets.view();
        CSnippetObjectList::Close();
        CSignatureObjectList::Close();
    }
    // Adds a row and saves it with the name and text.
    static void AddSaved(TextListEditor& editor, const QString& name, const QString& text)
    {
        // The order matters: add() selects the new row, so the name and text set afterwards belong
        // to it. The row stays selected after save(), which lets callers read it through
        // selectedObject().
        editor.add();
        editor.nameField()->setText(name);
        editor.textView()->setPlainText(text);
        editor.save();
    }
    // The text pointer may be null, which counts as empty here. The stored length is used, so the
    // comparison doesn't rest on a terminator.
    static std::string Stored(const CSignatureObject& signature)
    {
        return signature.GetText() ? std::string(signature.GetText(), signature.GetTextLength()) : std::string();
    }

    SignaturePrefsController signatures{defaults};
    SnippetPrefsController snippets{defaults};
};

TEST_F(TextEditors, ALeadingSeparatorGetsItsSpaceAndOtherTextsStayAsTyped)
{
    // Only a first line of exactly "--" followed by a line break gains a space: "--\nAnn" grows
    // from 6 to 7 characters. A later "--" line and a lone "--" without a break stay unchanged.
    struct Case {
        const char* typed;
        const char* saved;
    } cases[] = {
        {"--\nAnn", "-- \nAnn"},
        {"-- \nAnn", "-- \nAnn"},
        {"Ann\n--\nexample.org", "Ann\n--\nexample.org"},
        {"--", "--"},
        {"", ""},
    };
    for (const Case& k : cases) {
        AddSaved(signatures, QStringLiteral("Sig"), QString::fromUtf8(k.typed));
        auto* saved = static_cast<CSignatureObject*>(signatures.selectedObject());
        EXPECT_EQ(Stored(*saved), k.saved) << k.typed;
        // The corrected text must show in the editor too, and putting it there must not mark the
        // signature as changed again.
        EXPECT_EQ(signatures.textView()->toPlainText(), QString::fromUtf8(k.saved)) << k.typed;
        EXPECT_EQ(signatures.needsSaving(), 0) << k.typed;
    }
}

TEST_F(TextEditors, SignatureControlsFollowHowManySignaturesThereAre)
{
    EXPECT_EQ(signatures.numberOfRows(), 0);
    EXPECT_FALSE(signatures.nameField()->isEnabled());
    EXPECT_TRUE(signatures.textView()->toPlainText().isEmpty());
    signatures.add();
    EXPECT_TRUE(signatures.nameField()->isEnabled());
    EXPECT_EQ(signatures.nameField()->text(), QString::fromStdString(LocalizedString("New Signature")));
    EXPECT_TRUE(signatures.textView()->toPlainText().isEmpty());
    // Segment 1 stays off with a single signature and comes on with the second. The snippets
    // differ: there the last one can be removed.
    EXPECT_FALSE(signatures.addRemoveControl()->isEnabledForSegment(1));
    signatures.save();
    AddSaved(signatures, "Second", "two");
    EXPECT_TRUE(signatures.addRemoveControl()->isEnabledForSegment(1));
    // Leaving a changed signature saves it without a question.
    PrefsNotificationCount changed("SignaturesChanged");
    signatures.textView()->setPlainText("two, edited");
    signatures.clickRow(0);
    EXPECT_EQ(changed.count, 1);
    // The click moved the selection to row 0, so the saved text is read from row 1 by position.
    EXPECT_EQ(Stored(*static_cast<CSignatureObject*>(signatures.objectAtRow(1))), "two, edited");
    EXPECT_TRUE(alerts.shown().empty());
}

TEST_F(TextEditors, ReturnBreaksTheLineAndTabMovesOn)
{
    QWidget* pane = signatures.view();
    signatures.add();
    pane->show();
    // Focus and key events need a window that is really on screen; without one the checks below
    // would prove nothing.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(pane));
    signatures.textView()->setFocus();
    QTest::keyClicks(signatures.textView(), "a");
    QTest::keyClick(signatures.textView(), Qt::Key_Return);
    QTest::keyClicks(signatures.textView(), "b");
    EXPECT_EQ(signatures.textView()->toPlainText(), "a\nb");
    QTest::keyClick(signatures.textView(), Qt::Key_Tab);
    // Tab has to leave the field without adding a tab character, so both the focus and the
    // unchanged text are checked.
    EXPECT_FALSE(signatures.textView()->hasFocus());
    EXPECT_EQ(signatures.textView()->toPlainText(), "a\nb");
    EXPECT_EQ(signatures.textView()->font().pixelSize(), 13);
    pane->hide();
}

TEST_F(TextEditors, AddingSavesTheEditedSnippetFirstThenFocusesTheNewName)
{
    PrefsNotificationCount changed("SnippetsChanged");
    AddSaved(snippets, "Greeting", "Hello");
    // The add, the two edits and the save together post one notice, so adding a row doesn't post
    // by itself.
    EXPECT_EQ(changed.count, 1);
    snippets.textView()->setPlainText("Hello there");
    snippets.add();
    // The second notice comes from add() saving "Hello there" before it moves on. The new row is
    // still unsaved, hence needsSaving() of 1 below.
    EXPECT_EQ(changed.count, 2);
    EXPECT_EQ(*static_cast<CSnippetObject*>(snippets.objectAtRow(0))->GetRawData(), "Hello there");
    EXPECT_EQ(snippets.selectedRow(), 1);
    EXPECT_EQ(snippets.nameField()->text(), QString::fromStdString(LocalizedString("New Snippet")));
    // The whole placeholder name is selected, so the first key typed replaces it.
    EXPECT_EQ(snippets.nameField()->selectedText(), snippets.nameField()->text());
    EXPECT_EQ(snippets.needsSaving(), 1);
    // Typing the name shows in the table at once.
    snippets.nameField()->setText("Bye");
    EXPECT_EQ(snippets.objectValue(1, 0, Qt::DisplayRole).toString(), "Bye");
}

TEST_F(TextEditors, RemovingAsksUnlessNewOrTurnedOffAndTheBoxTurnsItOff)
{
    // Both warnings are on here, so the missing question can only come from the row being new and
    // untouched.
    snippets.add();
    snippets.remove();   // fresh "New Snippet": no question
    EXPECT_EQ(snippets.numberOfRows(), 0);
    EXPECT_TRUE(alerts.shown().empty());

    AddSaved(snippets, "One", "1");
    AddSaved(snippets, "Two", "2");
    // Created after the two saved rows, these counters see only what the removals post.
    PrefsNotificationCount goingAway("SnippetGoingAway");
    PrefsNotificationCount deleted("SnippetDeleted");
    // The ID is copied first because the object is gone once remove() returns.
    const std::int32_t id = snippets.selectedObject()->GetID();
    // The answer has to be queued before remove(), which asks and acts on the reply within the
    // same call.
    alerts.answer(kit::kAlertSecondButtonReturn, true);   // "Delete" with the box
    snippets.remove();
    ASSERT_EQ(alerts.shown().size(), 1u);
    EXPECT_EQ(alerts.last().request.message, LocalizedString("ALERTS_DeleteSnippets", kAlertsStringTable));
    EXPECT_EQ(alerts.last().request.suppressionKey, "WarningDeleteSnippet");
    EXPECT_FALSE(defaults.objectForKey(QStringLiteral("WarningDeleteSnippet")).toBool());
    EXPECT_EQ(goingAway.count, 1);
    ASSERT_EQ(deleted.count, 1);
    // std::any_cast needs the exact type, so the ID must be posted as a 64-bit integer although
    // GetID() is kept here as 32-bit.
    EXPECT_EQ(std::any_cast<std::int64_t>(deleted.last.userInfo.at("SnippetID")), id);
    // The last row went: the one above is selected.
    EXPECT_EQ(snippets.selectedRow(), 0);
    EXPECT_EQ(snippets.nameField()->text(), "One");
    snippets.remove();   // the key is off: no question
    EXPECT_EQ(alerts.shown().size(), 1u);
    EXPECT_EQ(snippets.numberOfRows(), 0);
    EXPECT_FALSE(snippets.nameField()->isEnabled());
    // With no rows left the text view turns read-only, while the name field is disabled outright.
    EXPECT_TRUE(snippets.textView()->isReadOnly());
    EXPECT_FALSE(snippets.addRemoveControl()->isEnabledForSegment(1));
}

TEST_F(TextEditors, ClosingSortsByNameAndKeepsTheShownRow)
{
    AddSaved(snippets, "Zulu", "z");
    AddSaved(snippets, "Alpha", "a");
    AddSaved(snippets, "Mike", "m");
    snippets.clickRow(0);   // Zulu
    // The rows stand in the order added: Zulu, Alpha, Mike. Sorting gives Alpha, Mike, Zulu, so
    // the shown snippet moves from row 0 to row 2 and the selection must follow the object, not
    // the index.
    snippets.selectDisplayedObject();
    EXPECT_EQ(snippets.objectAtRow(0)->GetName(), "Alpha");
    EXPECT_EQ(snippets.objectAtRow(2)->GetName(), "Zulu");
    EXPECT_EQ(snippets.selectedRow(), 2);
    EXPECT_EQ(snippets.nameField()->text(), "Zulu");
    // Asked for by ID (a snippet made from the clipboard).
    snippets.selectObjectID(snippets.objectAtRow(1)->GetID(), false);
    EXPECT_EQ(snippets.nameField()->text(), "Mike");
}

TEST_F(TextEditors, SmokeTheSignaturesAndSnippetsPanesShowTheirTextViews)
{
    AddSaved(signatures, "Work", "-- \nA. Writer");
    AddSaved(snippets, "Thanks", "Thank you for the post.");
    // This controller brings its own two editors. They show the rows saved above because they read
    // the same lists as the fixture's.
    PrefsController prefs(defaults, &engine, &tester);
    prefs.showWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(prefs.window()));
    const struct {
        PrefsPane pane;
        TextListEditor* editor;
        const char* shot;
    } panes[] = {
        {PrefsPane::kSignatures, &prefs.signatures(), "prefs-signatures"},
        {PrefsPane::kSnippets, &prefs.snippets(), "prefs-snippets"},
    };
    for (const auto& p : panes) {
        SCOPED_TRACE(p.shot);
        prefs.setPrefViewNoConfirm(p.pane);
        EXPECT_EQ(prefs.currentPane(), p.pane);
        // The pane must be the editor's own view, not a second one built for the window.
        EXPECT_EQ(prefs.paneView(p.pane), p.editor->view());
        PrefsTextEdit* text = p.editor->textView();
        ASSERT_NE(text, nullptr);
        EXPECT_TRUE(text->isVisibleTo(prefs.window()));
        // The 13-px system font with the (-2, 2) inset.
        EXPECT_EQ(text->font().pixelSize(), 13);
        // A horizontal inset of -2 puts the viewport 2 pixels left of the contents rectangle, and
        // the document margin of 2 makes up for it.
        EXPECT_EQ(text->viewport()->geometry().left(), text->contentsRect().left() - 2);
        EXPECT_EQ(text->document()->documentMargin(), 2);
        varn::test::saveSmokeScreenshot(prefs.window(), p.shot);
    }
}

}  // namespace
}  // namespace varn::ui::prefs::prefstest
