// The identities editor over temporary "Aliases" and "Signatures" files:
// what each control saves, the silent save when another identity is
// selected, the default mark, removing with and without the question,
// the notifications, and the header values refused before they are stored.
#include "PrefsTestSupport.h"

#include "foundation/LocalizedStrings.h"
#include "store/CAliasObject.h"
#include "store/CSignatureObject.h"
#include "ui/kit/SegmentedControl.h"
#include "ui/kit/Sender.h"
#include "ui/kit/TableView.h"
#include "ui/prefs/AliasPrefsController.h"
#include "ui/common/XFaceDecoder.h"
#include "ui/prefs/PrefsController.h"
#include "ui/base/XFaceView.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>

#include <functional>

namespace varn::ui::prefs::prefstest {
namespace {

// Builds the signature and identity lists in the fixture's folder and puts one
// AliasPrefsController over them, which the tests drive through its real controls. A test changes
// a control, calls save() or selects another row, and then reads the record back through Stored(),
// so a control that merely looks right does not pass. Row 0 is there from the start, and the tests
// use it without adding it. Both lists are shared state reached through static calls, so they are
// opened and closed around each test.
class AliasEditor : public PrefsFixture {
protected:
    AliasEditor()
    {
        CSignatureObjectList::Init(folder / "Signatures");
        CAliasObject::Init(folder / "Aliases");
        // The question before deleting is on for each test; one that wants a silent removal
        // switches it off itself.
        defaults.setObjectForKey(QStringLiteral("WarningDeleteAlias"), true);
        // The result is dropped: the call is made so that the view is set up, with both lists
        // open, before a test touches a control.
        aliases.view();
    }
    ~AliasEditor() override
    {
        // Members are destroyed after this body, so the view goes while both lists are still open,
        // but the controller itself is destroyed after they are closed.
        delete aliases.view();
        CAliasObject::Close();
        CSignatureObjectList::Close();
    }
    const AliasPrefsController::Controls& c() const { return aliases.controls(); }
    // Adds an identity named name and saves it.
    void AddSaved(const char* name)
    {
        // add() leaves the new identity selected, so the text typed next goes to it and not to the
        // one shown before.
        aliases.add();
        c().description->setText(QString::fromUtf8(name));
        aliases.save();
    }
    // Rows are positions, not identities: deleting or sorting can put another identity at the same
    // row.
    CAliasObject& At(int row) { return *aliases.aliasAtRow(row); }
    // Returns a copy taken from the record, not from the controls, so unsaved edits do not show in
    // it and an earlier result can be compared with a later one.
    AliasValues Stored(int row) { return AliasPrefsController::storedValues(At(row)); }
    // A saved signature with that name; its ID.
    static std::int32_t AddSignature(const char* name)
    {
        CSignatureObjectList* list = CSignatureObjectList::GetSignatureList();
        auto* signature = new (list) CSignatureObject(list);
        signature->setValue(kPropName, 'cstr', name);
        // The object is added between the Begin and End calls, then committed, and its ID is read
        // only after that.
        list->BeginAddingObjects();
        list->AddObject(signature);
        list->EndAddingObjects();
        list->CommitChanges(true);
        return signature->GetID();
    }

    // Constructed before the constructor body runs, so before either list is opened.
    AliasPrefsController aliases{defaults};
};

// The stored mode joins the box and the popup in one number: popup index 1 is stored as 2, and 0
// means the box is off.
TEST_F(AliasEditor, MailCopiesToSavesThePopupOnlyWhileTheBoxIsOn)
{
    c().mailCopies->setChecked(true);
    c().mailCopiesMode->setCurrentIndex(1);
    aliases.save();
    EXPECT_EQ(Stored(0).mailCopiesMode, 2);
    c().mailCopies->setChecked(false);
    // Moves the popup while the box is off; the save must still write 0 and ignore the new index.
    c().mailCopiesMode->setCurrentIndex(2);
    aliases.save();
    EXPECT_EQ(Stored(0).mailCopiesMode, 0);
    // Shown again: the box off, the field only for an address.
    aliases.updateSelected();
    EXPECT_FALSE(c().mailCopies->isChecked());
    EXPECT_FALSE(c().mailCopiesMode->isEnabled());
}

// Edits pile up on row 0 from case to case, so each change is relative, a toggle or an appended
// "x", and differs from whatever the case before left. The custom line gets an "X-Test: " prefix
// because a line without a colon would be refused with an alert.
TEST_F(AliasEditor, EveryControlCountsAsAChangeAndIsSavedWhenAnotherIdentityIsSelected)
{
    AddSaved("Second");
    struct Case {
        const char* what;
        std::function<void(const AliasPrefsController::Controls&)> change;
    } cases[] = {
        {"X-No-Archive box", [](auto& k) { k.noArchive->toggle(); }},
        {"X-Face box", [](auto& k) { k.xFace->toggle(); }},
        {"copy box", [](auto& k) { k.copySelf->toggle(); }},
        {"Approved box", [](auto& k) { k.approved->toggle(); }},
        {"custom box", [](auto& k) { k.customHeader->toggle(); }},
        {"signature", [](auto& k) { k.signature->setCurrentIndex(k.signature->currentIndex() == 1 ? 0 : 1); }},
        {"Mail-Copies-To box", [](auto& k) { k.mailCopies->toggle(); }},
        {"wrap box", [](auto& k) { k.wrap->toggle(); }},
        {"wrap length", [](auto& k) {
             // The length is stored only while wrapping is on, and the case before has just
             // toggled the box, so it is switched on explicitly.
             k.wrap->setChecked(true);
             k.wrapLength->setValue(k.wrapLength->value() + 1);
         }},
        {"description", [](auto& k) { k.description->setText(k.description->text() + "x"); }},
        {"full name", [](auto& k) { k.fullName->setText(k.fullName->text() + "x"); }},
        {"organization", [](auto& k) { k.organization->setText(k.organization->text() + "x"); }},
        {"e-mail", [](auto& k) { k.email->setText(k.email->text() + "x"); }},
        {"Reply-To", [](auto& k) { k.replyTo->setText(k.replyTo->text() + "x"); }},
        {"copy address", [](auto& k) { k.copyAddress->setText(k.copyAddress->text() + "x"); }},
        {"Approved text", [](auto& k) { k.approvedText->setText(k.approvedText->text() + "x"); }},
        {"Mail-Copies-To address", [](auto& k) { k.mailCopiesTo->setText(k.mailCopiesTo->text() + "x"); }},
        {"custom line", [](auto& k) { k.custom->setText("X-Test: " + k.custom->text() + "x"); }},
        {"X-Face data", [](auto& k) { k.xFaceData->setText(k.xFaceData->text() + "x"); }},
    };
    // Created after AddSaved(), so the save made there is not counted.
    PrefsNotificationCount changed("AliasesChanged");
    int saves = 0;
    for (const Case& k : cases) {
        aliases.clickRow(0);
        const AliasValues before = Stored(0);
        ASSERT_EQ(aliases.needsSaving(), 0) << k.what;
        k.change(c());
        // 2 stands for an edited identity and 0 for nothing to save; a freshly added one reports
        // 1.
        EXPECT_EQ(aliases.needsSaving(), 2) << k.what;
        aliases.clickRow(1);
        // One notification per case also shows that going back to row 0 with nothing edited does
        // not save again.
        EXPECT_EQ(changed.count, ++saves) << k.what;
        EXPECT_NE(Stored(0), before) << k.what;
    }
    EXPECT_TRUE(alerts.shown().empty());
}

// Row 0 is never saved explicitly here: adding the second identity has to store its edits, or the
// last two checks would fail.
TEST_F(AliasEditor, SelectingAnotherIdentityShowsItsOwnValues)
{
    c().approved->setChecked(true);
    c().approvedText->setText("moderator@example.org");
    AddSaved("Second");
    EXPECT_EQ(c().approvedText->text(), "");
    EXPECT_FALSE(c().approvedText->isEnabled());
    aliases.clickRow(0);
    EXPECT_EQ(c().approvedText->text(), "moderator@example.org");
    EXPECT_TRUE(c().approvedText->isEnabled());
}

// Menu index 0 is no signature, stored as -1, and index 1 is the random choice, stored as -2. The
// first real signature sits at index 3.
TEST_F(AliasEditor, ADeletedSignatureShowsNoSignatureAndSavesMinusOne)
{
    const std::int32_t kept = AddSignature("Kept");
    const std::int32_t gone = AddSignature("Gone");
    // The signatures went straight into the list, so the editor is refreshed before its menu is
    // used.
    aliases.updateSelected();
    EXPECT_EQ(aliases.menuIndexForSignatureID(kept), 3);
    c().signature->setCurrentIndex(aliases.menuIndexForSignatureID(gone));
    aliases.save();
    EXPECT_EQ(Stored(0).signature, gone);
    CSignatureObjectList* list = CSignatureObjectList::GetSignatureList();
    // DeleteObject() takes a position, so the ID is first turned into the object and then into its
    // index.
    list->DeleteObject(list->GetIndexOf(list->GetObjectByID(gone)), true);
    aliases.updateSelected();
    EXPECT_EQ(c().signature->currentIndex(), 0);
    aliases.save();
    EXPECT_EQ(Stored(0).signature, -1);
    // The random choice keeps its own value.
    c().signature->setCurrentIndex(1);
    aliases.save();
    EXPECT_EQ(Stored(0).signature, -2);
}

// Off has no flag of its own in the stored value: 998 replaces the length, so the earlier 72 is
// lost and the field shows 78 afterwards.
TEST_F(AliasEditor, WrappingOffSaves998AndShows78)
{
    c().wrap->setChecked(true);
    c().wrapLength->setValue(72);
    aliases.save();
    EXPECT_EQ(Stored(0).wrap, 72);
    c().wrap->setChecked(false);
    aliases.save();
    EXPECT_EQ(Stored(0).wrap, 998);
    aliases.updateSelected();
    EXPECT_FALSE(c().wrap->isChecked());
    EXPECT_EQ(c().wrapLength->value(), 78);
    EXPECT_FALSE(c().wrapLength->isEnabled());
    // Filling the controls from the record must not count as an edit, even though 78 is shown
    // where 998 is stored.
    EXPECT_EQ(aliases.needsSaving(), 0);
}

// The order of choice is the address already typed, then Reply-To, then e-mail.
TEST_F(AliasEditor, CopyToOneselfFillsAnEmptyAddressFromReplyToOrEmail)
{
    struct Case {
        const char *replyTo, *email, *typed, *shown;
    } cases[] = {
        {"reply@example.org", "me@example.org", "", "reply@example.org"},
        {"", "me@example.org", "", "me@example.org"},
        {"reply@example.org", "me@example.org", "copy@example.org", "copy@example.org"},
    };
    for (const Case& k : cases) {
        // The case before leaves the box on; without this the click below would switch it off.
        c().copySelf->setChecked(false);
        c().replyTo->setText(k.replyTo);
        c().email->setText(k.email);
        c().copyAddress->setText(k.typed);
        c().copySelf->click();
        EXPECT_EQ(c().copyAddress->text(), k.shown) << k.typed;
        EXPECT_TRUE(c().copyAddress->isEnabled());
    }
}

TEST_F(AliasEditor, TheDefaultIsMarkedAndFallsToTheFirstWhenDeleted)
{
    AddSaved("Second");
    AddSaved("Third");
    const int mark = aliases.table()->rowModel().columnWithIdentifier("Default");
    aliases.clickRow(2);
    c().makeDefault->click();
    EXPECT_EQ(aliases.objectValue(2, mark, Qt::DisplayRole).toString(), QStringLiteral("\u2713"));
    EXPECT_EQ(aliases.objectValue(0, mark, Qt::DisplayRole).toString(), "");
    // With the question off, remove() deletes at once and needs no prepared answer.
    defaults.setObjectForKey(QStringLiteral("WarningDeleteAlias"), false);
    aliases.remove();
    // The deleted identity was the default, so the default moves to row 0 and not to the neighbour
    // that becomes selected.
    EXPECT_EQ(CAliasObjectList::GetDefaultAliasID(), At(0).GetID());
    EXPECT_EQ(aliases.objectValue(0, mark, Qt::DisplayRole).toString(), QStringLiteral("\u2713"));
    // The last row went: the row above is shown.
    EXPECT_EQ(aliases.selectedRow(), 1);
    EXPECT_EQ(c().description->text(), "Second");
}

TEST_F(AliasEditor, RemovingAsksUnlessNewAndTheOnlyIdentityStays)
{
    aliases.add();
    EXPECT_EQ(aliases.needsSaving(), 1);
    aliases.remove();   // still "New Alias": no question
    EXPECT_EQ(aliases.numberOfRows(), 1);
    EXPECT_TRUE(alerts.shown().empty());
    // Segment 1 is the remove half, disabled while one identity is left.
    EXPECT_FALSE(aliases.addRemoveControl()->isEnabledForSegment(1));

    AddSaved("Second");
    EXPECT_TRUE(aliases.addRemoveControl()->isEnabledForSegment(1));
    PrefsNotificationCount goingAway("AliasGoingAway");
    PrefsNotificationCount deleted("AliasDeleted");
    // Read before the removal, because the object must not be used afterwards.
    const std::int32_t id = aliases.selectedAlias()->GetID();
    alerts.answer(kit::kAlertSecondButtonReturn, true);   // "Delete" with the box
    aliases.remove();
    ASSERT_EQ(alerts.shown().size(), 1u);
    EXPECT_EQ(alerts.last().request.message, LocalizedString("ALERTS_DeleteAliases", kAlertsStringTable));
    EXPECT_EQ(alerts.last().request.suppressionKey, "WarningDeleteAlias");
    EXPECT_FALSE(defaults.objectForKey(QStringLiteral("WarningDeleteAlias")).toBool());
    EXPECT_EQ(goingAway.count, 1);
    ASSERT_EQ(deleted.count, 1);
    // any_cast needs the exact type stored, std::int64_t, and throws for any other, even though
    // the ID itself is 32 bits wide.
    EXPECT_EQ(std::any_cast<std::int64_t>(deleted.last.userInfo.at("AliasID")), id);
    EXPECT_EQ(aliases.numberOfRows(), 1);

    // Goes past the question and the disabled button, so the refusal is tested in the deletion
    // itself: a beep, no notification and the row kept.
    aliases.reallyDelete();   // the only identity
    EXPECT_EQ(sound.beeps, 1);
    EXPECT_EQ(aliases.numberOfRows(), 1);
    EXPECT_EQ(deleted.count, 1);
}

TEST_F(AliasEditor, UnsafeHeaderValuesAreRefusedWithAMessageAndTheStoredValueKept)
{
    struct Case {
        const char* what;
        std::function<void(const AliasPrefsController::Controls&)> type;
        // Picks the one field the case tries to change, so before and after are compared on that
        // field alone.
        std::function<std::string(const AliasValues&)> stored;
    } cases[] = {
        {"structural custom header", [](auto& k) { k.custom->setText("Newsgroups: alt.test"); },
         [](auto& v) { return v.custom; }},
        {"custom header name", [](auto& k) { k.custom->setText("Bad Name: x"); }, [](auto& v) { return v.custom; }},
        {"custom header without colon", [](auto& k) { k.custom->setText("X-Nothing"); },
         [](auto& v) { return v.custom; }},
        {"line break in custom header", [](auto& k) { k.custom->setText("X-A: 1\r\nBcc: x@example.org"); },
         [](auto& v) { return v.custom; }},
        {"line break in Approved", [](auto& k) { k.approvedText->setText("a@example.org\nBcc: b"); },
         [](auto& v) { return v.approvedText; }},
        {"line break in Mail-Copies-To", [](auto& k) { k.mailCopiesTo->setText("a@example.org\rX: y"); },
         [](auto& v) { return v.mailCopiesTo; }},
        {"X-Face not ASCII", [](auto& k) { k.xFaceData->setText(QString::fromUtf8("abc\xc3\xa9")); },
         [](auto& v) { return v.xFaceData; }},
        {"e-mail too long to keep", [](auto& k) { k.email->setText(QString(256, 'a')); },
         [](auto& v) { return v.email; }},
        {"X-Face too long to keep", [](auto& k) { k.xFaceData->setText(QString(511, 'a')); },
         [](auto& v) { return v.xFaceData; }},
    };
    alerts.answerEvery(kit::kAlertFirstButtonReturn);
    for (const Case& k : cases) {
        alerts.clear();
        // Reloads the controls from the record, which drops the refused text of the case before;
        // left in place, it could be what raises this case's alert.
        aliases.updateSelected();
        const std::string before = k.stored(Stored(0));
        k.type(c());
        aliases.save();
        EXPECT_EQ(k.stored(Stored(0)), before) << k.what;
        ASSERT_EQ(alerts.shown().size(), 1u) << k.what;
        EXPECT_FALSE(alerts.last().request.informative.empty()) << k.what;
    }
    // Valid values pass, and folded X-Face data is stored unfolded.
    alerts.clear();
    c().custom->setText("X-Clacks-Overhead: GNU");
    // Line breaks are accepted here, unlike in the other headers: the "X-Face: " name, the breaks
    // and the leading blanks are dropped, leaving ab, cd and ef joined.
    c().xFaceData->setText("X-Face: ab\r\n  cd\n\tef");
    aliases.save();
    EXPECT_TRUE(alerts.shown().empty());
    EXPECT_EQ(Stored(0).custom, "X-Clacks-Overhead: GNU");
    EXPECT_EQ(Stored(0).xFaceData, "abcdef");
}

// The rows start as Mike, Zulu, Alpha and are sorted to Alpha, Mike, Zulu, so the shown identity
// moves from row 1 to row 2 and the selection has to follow it.
TEST_F(AliasEditor, ClosingSortsByNameAndKeepsTheShownIdentity)
{
    c().description->setText("Mike");
    aliases.save();
    AddSaved("Zulu");
    AddSaved("Alpha");
    aliases.clickRow(1);   // Zulu
    aliases.selectDisplayedObject();
    EXPECT_EQ(std::string(At(0).GetName().c_str()), "Alpha");
    EXPECT_EQ(c().description->text(), "Zulu");
    EXPECT_EQ(std::string(aliases.selectedAlias()->GetName().c_str()), "Zulu");
}

TEST_F(AliasEditor, SmokeTheWindowShowsTheEditorAndTheXFacePreviewDrawsThePicture)
{
    // This controller has an identities editor of its own over the same lists; the fixture's
    // editor is not used in this test.
    PrefsController prefs(defaults, &engine, &tester);
    prefs.showWindow();
    prefs.showAliases(true);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(prefs.window()));
    EXPECT_EQ(prefs.paneView(PrefsPane::kAliases), prefs.aliases().view());
    EXPECT_EQ(prefs.currentPane(), PrefsPane::kAliases);
    XFaceBits bits;
    // Sets one bit per row, each a full row plus one further on, which draws a diagonal line.
    for (int i = 0; i < kXFaceSize; ++i)
        bits.set(std::size_t(i * kXFaceSize + i));
    const auto& k = prefs.aliases().controls();
    k.xFace->click();
    k.xFaceData->setText(QString::fromStdString("X-Face: " + EncodeXFace(bits).value_or("")));
    EXPECT_TRUE(k.xFacePreview->imageValid());
    EXPECT_EQ(k.xFacePreview->image().size(), QSize(48, 48));
    varn::test::saveSmokeScreenshot(prefs.window(), "prefs-aliases");
    // Leaving the pane saves the edited identity.
    prefs.perform("setPrefView:", kit::Sender::toolbarItem(int(PrefsPane::kSignatures)));
    EXPECT_EQ(prefs.aliases().needsSaving(), 0);
    // The box was only clicked, never saved by the test, so a stored true proves that the pane
    // switch wrote it.
    EXPECT_TRUE(AliasPrefsController::storedValues(*prefs.aliases().aliasAtRow(0)).xFace);
}

}  // namespace
}  // namespace varn::ui::prefs::prefstest
