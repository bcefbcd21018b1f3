// The message options sheet over a real draft: what it loads, when Save is
// enabled, what it stores, and that Cancel stores nothing.
#include "ui/composer/MessageOptionsController.h"

#include "network/OutgoingTestSupport.h"
#include "ui/common/UserDefaultsExtensions.h"
#include "ui/composer/ComposerWindows.h"
#include "ui/composer/MessageWindowController.h"
#include "ui/kit/Sheets.h"
#include "ui/kit/TokenField.h"
#include "ui/support/ScriptedAlerts.h"
#include "ui/support/UiTestEnvironment.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>

#include <gtest/gtest.h>

#include <string>

namespace varn::test {
namespace {

using ui::MessageOptionsController;

// The helpers read from the draft and not from the sheet, so an expectation on them shows what was
// really stored. ChooseCopies works the other way and drives the sheet as a user would.
class MessageOptionsTest : public OutgoingTest {
protected:
    // The four-character code names the type behind the pointer, so 'shor' must go with a 16-bit
    // variable and 'bool' with a bool.
    std::int16_t Wrap(CDraftObject* draft)
    {
        std::int16_t value = 0;
        draft->getValue(kDraftKeyWrapWidth, 'shor', &value);
        return value;
    }
    // Any key other than the approved text and the custom line falls through to the Mail-Copies-To
    // address, so a new text key needs its own branch here.
    static std::string Text(CDraftObject* draft, std::int32_t key)
    {
        const OutgoingDraftFields& fields = draft->GetOutgoingFields();
        return key == kDraftKeyApprovedText ? fields.approvedText
               : key == kDraftKeyCustomLine ? fields.customHeader
                                            : fields.mailCopiesTo;
    }
    static bool Bool(CDraftObject* draft, std::int32_t key)
    {
        bool value = false;
        draft->getValue(key, 'bool', &value);
        return value;
    }
    // Qt emits activated only when the user picks an entry, not for setCurrentIndex. The signal is
    // therefore sent by hand, after the index is set, so that the sheet reacts to the new choice.
    static void ChooseCopies(MessageOptionsController& sheet, int tag)
    {
        sheet.mailCopiesToCheckbox()->setChecked(true);
        sheet.mailCopiesToPopUp()->setCurrentIndex(sheet.mailCopiesToPopUp()->findData(tag));
        emit sheet.mailCopiesToPopUp()->activated(sheet.mailCopiesToPopUp()->currentIndex());
    }
};

// Columns 45 to 78 are kept and others become 78: 44 and 79 are both stored as 78, while 45 stays.
// Wrapping switched off is stored as 998, and a sheet opened on 998 shows the box off and the
// field disabled at 78.
TEST_F(MessageOptionsTest, WrapColumnsOutsideTheRangeAreSavedAs78AndOffAs998)
{
    struct Case {
        bool wrap;
        int column;
        std::int16_t stored;
        bool shownOn;
        int shownColumn;
    };
    const Case cases[] = {{true, 44, 78, true, 78}, {true, 79, 78, true, 78}, {true, 45, 45, true, 45},
                          {true, 60, 60, true, 60}, {false, 60, 998, false, 78}};
    // One draft serves all the cases, so each save has to replace the value left by the case
    // before it.
    CDraftObject* draft = Draft("body");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.column);
        MessageOptionsController sheet;
        sheet.setDraft(draft);
        sheet.wrapTextCheckbox()->setChecked(c.wrap);
        sheet.wrapStepperField()->setValue(c.column);
        // The correction belongs to saving. A field that clamped to the range at once would turn
        // 44 into 45, and 45 would then be stored where 78 is expected.
        EXPECT_EQ(sheet.wrapStepperField()->value(), c.column) << "not clamped while typed";
        sheet.save();
        EXPECT_EQ(Wrap(draft), c.stored);
        // A second controller has no memory of the first, so what it shows can only come from the
        // draft.
        MessageOptionsController reopened;
        reopened.setDraft(draft);
        EXPECT_EQ(reopened.wrapTextCheckbox()->isChecked(), c.shownOn);
        EXPECT_EQ(reopened.wrapStepperField()->value(), c.shownColumn);
        EXPECT_EQ(reopened.wrapStepperField()->isEnabled(), c.shownOn);
    }
}

// Save follows the fields live: the button is read after each change, with no call to save in
// between.
TEST_F(MessageOptionsTest, SaveNeedsHeaderLinesThatCanBeSentAsTyped)
{
    CDraftObject* draft = Draft("body");
    MessageOptionsController sheet;
    sheet.setDraft(draft);
    EXPECT_TRUE(sheet.saveButton()->isEnabled());
    struct Case {
        const char* custom;   // null: box off
        const char* approved;
        bool enabled;
    };
    // Each row fills one of the two fields and leaves the other box off. A custom line needs a
    // name without spaces, a colon followed by a space, and a value. Newsgroups and content-type
    // are refused as names, in small letters too, and a line break is refused in both fields
    // because it would start another header.
    const Case cases[] = {
        {"X-Mood happy", nullptr, false},
        {"X-Mood: happy", nullptr, true},
        {"X-Mood:happy", nullptr, false},
        {"X-Mood: ", nullptr, false},
        {"Bad Name: value", nullptr, false},
        {"Newsgroups: alt.spam", nullptr, false},
        {"content-type: text/html", nullptr, false},
        {"X-A: one\nBcc: everyone@x.test", nullptr, false},
        {nullptr, "", false},
        {nullptr, "moderator@x.test", true},
        {nullptr, "mod\r\nX-Evil: 1", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.custom != nullptr ? c.custom : c.approved);
        // Both boxes and both texts are set in each round, so a bad value left from the row before
        // cannot keep Save disabled.
        sheet.customCheckbox()->setChecked(c.custom != nullptr);
        sheet.customField()->setText(QString::fromUtf8(c.custom != nullptr ? c.custom : ""));
        sheet.approvedCheckbox()->setChecked(c.approved != nullptr);
        sheet.approvedField()->setText(QString::fromUtf8(c.approved != nullptr ? c.approved : ""));
        EXPECT_EQ(sheet.saveButton()->isEnabled(), c.enabled);
    }

    // The address form of Mail-Copies-To needs an address, and takes one.
    sheet.customCheckbox()->setChecked(false);
    // With both boxes off, the copies address is the only thing left that can hold Save back.
    sheet.approvedCheckbox()->setChecked(false);
    ChooseCopies(sheet, MessageOptionsController::kAddressTag);
    EXPECT_TRUE(sheet.mCTAddressField()->isEnabled());
    EXPECT_FALSE(sheet.saveButton()->isEnabled());
    // The space after each address ends the entry, so the field has to decide on the second
    // address while the first is already in place.
    QTest::keyClicks(sheet.mCTAddressField()->editor(), QStringLiteral("copies@x.test second@x.test "));
    EXPECT_EQ(sheet.mCTAddressField()->objectValue(), QStringList{"copies@x.test"}) << "a second address is refused";
    EXPECT_TRUE(sheet.saveButton()->isEnabled());
    sheet.save();
    EXPECT_EQ(Text(draft, kDraftKeyMailCopiesTo), "copies@x.test");
    std::int16_t form = 0;
    draft->getValue(kDraftKeyMailCopiesMode, 'shor', &form);
    // The form is stored as a number beside the address: 3 for an address here, 2 for the poster
    // choice in the next test.
    EXPECT_EQ(form, 3);
}

TEST_F(MessageOptionsTest, SavedOptionsComeBackAndCancelChangesNothing)
{
    CDraftObject* draft = Draft("body");
    {
        // The inner scope destroys the first sheet after saving, so the sheet opened further down
        // has to load its state from the draft.
        MessageOptionsController sheet;
        sheet.setDraft(draft);
        sheet.wrapTextCheckbox()->setChecked(true);
        sheet.wrapStepperField()->setValue(78);
        sheet.xNoArchiveCheckbox()->setChecked(true);
        sheet.approvedCheckbox()->setChecked(true);
        sheet.approvedField()->setText(QStringLiteral("mod@x.test"));
        sheet.customCheckbox()->setChecked(true);
        sheet.customField()->setText(QStringLiteral("X-Mood: calm"));
        ChooseCopies(sheet, MessageOptionsController::kPosterTag);
        // The poster choice carries no address of its own, so the address field has to be off.
        EXPECT_FALSE(sheet.mCTAddressField()->isEnabled());
        sheet.save();
    }
    EXPECT_TRUE(Bool(draft, kDraftKeyNoArchive));
    EXPECT_TRUE(Bool(draft, kDraftKeyApproved));
    EXPECT_EQ(Text(draft, kDraftKeyApprovedText), "mod@x.test");
    EXPECT_TRUE(Bool(draft, kDraftKeyCustomHeader));
    EXPECT_EQ(Text(draft, kDraftKeyCustomLine), "X-Mood: calm");
    std::int16_t form = 0;
    draft->getValue(kDraftKeyMailCopiesMode, 'shor', &form);
    EXPECT_EQ(form, 2);

    MessageOptionsController sheet;
    sheet.setDraft(draft);
    EXPECT_TRUE(sheet.xNoArchiveCheckbox()->isChecked());
    EXPECT_EQ(sheet.customField()->text(), QStringLiteral("X-Mood: calm"));
    EXPECT_EQ(sheet.mailCopiesToPopUp()->currentData().toInt(), int(MessageOptionsController::kPosterTag));
    // Four settings are changed before Cancel, and each is read back from the draft afterwards. A
    // sheet that wrote to the draft while being edited would fail here.
    sheet.xNoArchiveCheckbox()->setChecked(false);
    sheet.customField()->setText(QStringLiteral("X-Mood: changed"));
    sheet.wrapTextCheckbox()->setChecked(false);
    sheet.mailCopiesToCheckbox()->setChecked(false);
    sheet.cancel();
    EXPECT_TRUE(Bool(draft, kDraftKeyNoArchive));
    EXPECT_EQ(Text(draft, kDraftKeyCustomLine), "X-Mood: calm");
    // Had the unticked box reached the draft, this would read 998.
    EXPECT_EQ(Wrap(draft), 78);
    draft->getValue(kDraftKeyMailCopiesMode, 'shor', &form);
    EXPECT_EQ(form, 2);
}

TEST_F(MessageOptionsTest, TheComposersOptionsItemOpensTheSheetOverIt)
{
    ScriptedAlerts alerts;
    ui::MemoryUserDefaults defaults;
    ui::ComposerWindows windows{defaults};
    ui::MessageWindowController* composer = windows.makeComposer();
    composer->SetDraftObject(Draft("body"));
    composer->resize(640, 480);
    composer->show();
    // The command goes in by its action name, as from a menu, so the path from the command to the
    // sheet is tested along with the sheet.
    composer->perform("draftOptions:", ui::kit::Sender::none());
    MessageOptionsController* sheet = composer->optionsSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(ui::kit::Sheets::attachedSheet(composer), sheet);
    saveSmokeScreenshot(sheet, "composer-options-sheet");
    // The sheet is dismissed while the composer it is attached to still exists; the composer is
    // deleted after it.
    sheet->cancel();
    delete composer;
}

}  // namespace
}  // namespace varn::test
