// The composer's token fields over real drafts, subscriptions and a
// server's group list in a temporary data folder: typing recipients and
// groups, the styles of known and unknown groups, roles from the token
// menu saved into the draft's lists, completion after a pause, and
// hostile display names.
#include "ui/composer/MessageWindowController.h"

#include "bodies/MCOMessageBuilder.h"
#include "network/OutgoingTestSupport.h"
#include "sets/CGroupList.h"
#include "sets/CNewsSet.h"
#include "sets/CNewsgroupObject.h"
#include "ui/common/UserDefaultsExtensions.h"
#include "ui/composer/ComposerBody.h"
#include "ui/composer/ComposerTokens.h"
#include "ui/composer/ComposerWindows.h"
#include "ui/kit/TokenField.h"
#include "ui/support/ScriptedAlerts.h"
#include "ui/support/UiTestEnvironment.h"

#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QTextDocument>

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace varn::test {
namespace {

using namespace std::chrono_literals;
using ui::ComposerWindows;
using ui::MessageWindowController;
using ui::kit::TokenStyle;

// Types into the composer's token fields or fills them, and follows the entries from text to
// tokens, from tokens to the draft's lists and back. Subscribe and GiveGroupList supply the data
// behind completion and group styles, and both use the account made by the constructor. List
// splits a draft's address or group list for comparison. Later tests use the token types directly,
// without a window. Composers are deleted before the group lists are disposed of.
class ComposerTokensTest : public OutgoingTest {
protected:
    ComposerTokensTest()
    {
        MakeNewsAccount("127.0.0.1");
        // Set before a test makes its first composer, as windows works with these defaults.
        uiDefaults.setObjectForKey("OutFields", QVariantList{true, true, true, true});
    }
    ~ComposerTokensTest() override
    {
        // The composers go while the group lists their fields refer to still exist.
        for (MessageWindowController* composer : windows.composers())
            delete composer;
        CGroupList::DisposeAllLists();
    }
    // Makes a composer and hands it the draft. Tests fill the draft first when its lists should
    // show up as tokens.
    MessageWindowController* Open(CDraftObject* draft)
    {
        MessageWindowController* composer = windows.makeComposer();
        composer->SetDraftObject(draft);
        return composer;
    }
    // A subscription in the set list holding groups of the account.
    void Subscribe(const char* name, const std::vector<std::string>& groups)
    {
        auto* set = new (gMessageSets) CNewsSet(gMessageSets);
        // Type and name are set before the set joins the list, so it is complete when it appears
        // there.
        set->SetType(kSetTypeSubscription);
        set->setValue(kPropSetName, 'cstr', name);
        gMessageSets->AddObject(set);
        // setValue takes the value by address, so the ID needs a variable of its own.
        const std::int32_t accountID = account->GetID();
        for (const std::string& group : groups) {
            auto* object = static_cast<CNewsgroupObject*>(set->GetNewsgroupList()->NewObject());
            object->setValue(kPropNewsgroupName, 'cstr', group.c_str());
            object->setValue(kPropGroupAccount, 'long', &accountID);
            set->AddNewsgroup(object, true);
        }
    }
    // The server's full group list holding the groups.
    void GiveGroupList(const std::vector<std::string>& groups)
    {
        CGroupList::InitGroupLists();
        // The account's list has to be created before GetGroupList can return it.
        CGroupList::NewListForAccount(account);
        CGroupList* list = CGroupList::GetGroupList(account);
        // A failed ASSERT leaves this helper but not the test that called it, so the test would
        // run on without a group list.
        ASSERT_NE(list, nullptr);
        // The entries are created between these two SetRetrieving calls, as if they were arriving
        // from the server. The list is processed after the second one.
        list->SetRetrieving(true);
        list->DisposeQuietly();
        // Each line has the form of an NNTP LIST reply: name, highest article, lowest article,
        // posting status. "alt.test 20 11 y" describes articles 11 to 20 in a group that takes
        // posts.
        for (const std::string& group : groups)
            list->CreateEntry((group + " 20 11 y").c_str(), true);
        list->SetRetrieving(false);
        list->ClearNewGroups(nullptr);
        list->ProcessList(1000);
        list->DisposeQuietly();
    }
    // Splits with the composer's own rule for recipients, and serves for group lists too. A null
    // pointer counts as an empty list.
    static std::vector<std::string> List(const char* text)
    {
        std::vector<std::string> out;
        for (const QString& entry : MessageWindowController::recipientEntries(QString::fromUtf8(text ? text : "")))
            out.push_back(entry.toStdString());
        return out;
    }

    ScriptedAlerts alerts;
    ui::MemoryUserDefaults uiDefaults;
    ComposerWindows windows{uiDefaults};
};

TEST_F(ComposerTokensTest, TypedRecipientsAndGroupsBecomeTokens)
{
    MessageWindowController* composer = Open(Draft("body"));
    ui::kit::TokenField* recipients = composer->recipientField();
    // The comma ends the first recipient. The second has no separator after it and becomes a token
    // with Return.
    QTest::keyClicks(recipients->editor(), QStringLiteral("Jane Doe <jane@x.test>, bob@x.test"));
    QTest::keyClick(recipients->editor(), Qt::Key_Return);
    ASSERT_EQ(recipients->tokenCount(), 2);
    // The token shows the name, while the represented object keeps the full address that is needed
    // for sending.
    EXPECT_EQ(recipients->displayString(0), QStringLiteral("Jane Doe"));
    EXPECT_EQ(recipients->representedObject(0), QStringLiteral("Jane Doe <jane@x.test>"));
    EXPECT_EQ(recipients->displayString(1), QStringLiteral("bob@x.test"));

    ui::kit::TokenField* groups = composer->newsgroupsField();
    QTest::keyClicks(groups->editor(), QStringLiteral("alt.a alt.b,alt.c/alt.d"));
    // A blank, a comma and a slash each end a group name. "alt.d" has nothing after it yet and
    // remains text being edited.
    EXPECT_EQ(groups->objectValue(), (QStringList{"alt.a", "alt.b", "alt.c"}));
    EXPECT_EQ(groups->editingText(), QStringLiteral("alt.d"));
    // setText replaces the tokens and the unfinished text. It also turns the last entry into a
    // token, and a tab separates like a blank.
    groups->setText(QStringLiteral("alt.d\talt.e"));
    EXPECT_EQ(groups->objectValue(), (QStringList{"alt.d", "alt.e"}));
}

TEST_F(ComposerTokensTest, UnknownGroupsAndInvalidAddressesArePlain)
{
    MessageWindowController* composer = Open(Draft("body"));
    // Collects the styles in token order, so that one comparison covers a whole field.
    auto styles = [](ui::kit::TokenField* field) {
        std::vector<TokenStyle> out;
        for (int i = 0; i < field->tokenCount(); ++i)
            out.push_back(field->tokenStyle(i));
        return out;
    };
    const auto R = TokenStyle::kRounded;
    const auto P = TokenStyle::kPlain;

    // A server without a group list (added after start-up) knows every
    // group.
    composer->newsgroupsField()->setText(QStringLiteral("alt.test poster"));
    EXPECT_EQ(styles(composer->newsgroupsField()), (std::vector{R, R}));

    // From here on there is a list to check against, so names missing from it turn plain.
    GiveGroupList({"alt.test", "alt.other"});
    composer->newsgroupsField()->setText(QStringLiteral("alt.test poster alt.unknown"));
    composer->followupToField()->setText(QStringLiteral("poster alt.unknown alt.other"));
    // "poster" is not a group on the server, so it is plain in the newsgroups field. The follow-up
    // field accepts it as a keyword, as the next check shows.
    EXPECT_EQ(styles(composer->newsgroupsField()), (std::vector{R, P, P}));
    EXPECT_EQ(styles(composer->followupToField()), (std::vector{R, P, R}));

    // With no server chosen every group is rounded.
    composer->serverPopup()->setItemData(composer->serverPopup()->currentIndex(), 0);
    // Changing the item's data doesn't change the current index, so the field has to be told to
    // work out its styles again.
    composer->newsgroupsField()->refreshTokens();
    EXPECT_EQ(styles(composer->newsgroupsField()), (std::vector{R, R, R}));

    composer->recipientField()->setText(QStringLiteral("Ann <ann@x.test>, not an address, bob@x.test"));
    // The commas separate three entries, and the middle one is no valid address.
    EXPECT_EQ(styles(composer->recipientField()), (std::vector{R, P, R}));
}

// Roles are changed through the menu's own actions, and the result is read from the draft's lists
// after saving.
TEST_F(ComposerTokensTest, RolesFromTheTokenMenuAreSavedIntoTheDraftsLists)
{
    CDraftObject* draft = Draft("body");
    MessageWindowController* composer = Open(draft);
    composer->recipientField()->setText(QStringLiteral("a@b, one@x.test, two@x.test"));
    std::unique_ptr<QMenu> menu = composer->recipientField()->menuForToken(1);
    ASSERT_NE(menu, nullptr);
    QStringList titles;
    for (QAction* action : menu->actions())
        titles.push_back(action->isSeparator() ? QStringLiteral("-") : action->text());
    // The order matters below, where actions are picked by index: 2 is "Edit Address", 4 is "To",
    // 5 is "CC" and 6 is "BCC". Separators count as well.
    EXPECT_EQ(titles, (QStringList{"one@x.test", "-", "Edit Address", "-", "To", "CC", "BCC"}));
    // A recipient set as text starts with the role To.
    EXPECT_TRUE(menu->actions()[4]->isChecked());
    menu->actions()[5]->trigger();   // CC
    // The temporary menu lives until the end of the statement, which is long enough for the action
    // to run.
    composer->recipientField()->menuForToken(2)->actions()[6]->trigger();   // BCC
    // Moves the tokens and their roles into the draft, so the lists below are read after it.
    composer->saveDocument();

    // "a@b" still had the role To. As it is dropped for being too short, that list ends up empty.
    EXPECT_EQ(List(draft->GetRecipients(kRecipientsTo)), std::vector<std::string>{}) << "a@b is dropped";
    EXPECT_EQ(List(draft->GetRecipients(kRecipientsCC)), std::vector<std::string>{"one@x.test"});
    EXPECT_EQ(List(draft->GetRecipients(kRecipientsBCC)), std::vector<std::string>{"two@x.test"});
    // The menu shows the role chosen; "Edit Address" makes the token text.
    EXPECT_TRUE(composer->recipientField()->menuForToken(1)->actions()[5]->isChecked());
    composer->recipientField()->menuForToken(1)->actions()[2]->trigger();
    // The token has become editable text, selected as a whole, so that typing replaces it.
    EXPECT_EQ(composer->recipientField()->editor()->selectedText(), QStringLiteral("one@x.test"));
}

TEST_F(ComposerTokensTest, GroupsCompleteFromEverySubscriptionAfterAPause)
{
    Subscribe("First", {"alt.binaries.b", "comp.lang.c"});
    Subscribe("Second", {"Alt.Binaries.A", "alt.binaries.c", "alt.binaries.b"});
    MessageWindowController* composer = Open(Draft("body"));
    ui::kit::TokenField* groups = composer->newsgroupsField();
    QTest::keyClicks(groups->editor(), QStringLiteral("alt.bin"));
    // The clock is simulated, so the limit can be tested exactly: nothing after 499 ms, the list
    // after 500.
    test::FakeClock::advance(499ms);
    EXPECT_TRUE(groups->currentCompletions().isEmpty());
    test::FakeClock::advance(1ms);
    // Sorted without regard to case; a group of two subscriptions twice.
    EXPECT_EQ(groups->currentCompletions(), (QStringList{"alt.binaries.b", "alt.binaries.b", "alt.binaries.c"}));

    // Clears the text being edited so that the next prefix starts from nothing.
    groups->editor()->clear();
    QTest::keyClicks(groups->editor(), QStringLiteral("ALT."));
    test::FakeClock::advance(500ms);
    EXPECT_TRUE(groups->currentCompletions().isEmpty()) << "the case of the names counts";
    QTest::keyClicks(groups->editor(), QStringLiteral("B"));
    // Replaces the unfinished "ALT.B" before its pause has run out. With the next key the text is
    // "Alt.B", which only "Alt.Binaries.A" starts with.
    groups->editor()->setText(QStringLiteral("Alt."));
    QTest::keyClicks(groups->editor(), QStringLiteral("B"));
    test::FakeClock::advance(500ms);
    EXPECT_EQ(groups->currentCompletions(), QStringList{"Alt.Binaries.A"});
}

// Completion draws on the identity's own address and on recipients of other items. Group names
// must not turn up among the addresses.
TEST_F(ComposerTokensTest, AddressesCompleteOnlyFromWhatTheProgramHolds)
{
    CDraftObject* waiting = Draft("body");
    waiting->SetRecipients("Carol Known <carol@x.test>, dave@x.test", kRecipientsTo);
    waiting->SetRecipients("Fay Copy <fay@x.test>", kRecipientsCC);
    // Called once the recipients are complete, so it works from the finished lists. The same order
    // is used for the post below.
    waiting->ConstructToString();
    // An item with both a group and a recipient. Its recipient is offered below, while "alt" finds
    // nothing.
    CDraftObject* post = Draft("body");
    post->SetNewsgroups("alt.test", kGroupsNewsgroups);
    post->SetRecipients("erin@x.test", kRecipientsTo);
    post->ConstructToString();
    MessageWindowController* composer = Open(Draft("body"));
    // Address matching ignores case, unlike the completion of group names.
    EXPECT_EQ(MessageWindowController::addressCompletions(QStringLiteral("SEND")), QStringList{"sender@x.test"});
    EXPECT_EQ(MessageWindowController::addressCompletions(QStringLiteral("carol")),
              QStringList{"Carol Known <carol@x.test>"});
    // The prefix may run on past the blank in a name.
    EXPECT_EQ(MessageWindowController::addressCompletions(QStringLiteral("Carol K")),
              QStringList{"Carol Known <carol@x.test>"});
    EXPECT_EQ(MessageWindowController::addressCompletions(QStringLiteral("erin")), QStringList{"erin@x.test"});
    // Every recipient of an item, not only the first its summary names.
    EXPECT_EQ(MessageWindowController::addressCompletions(QStringLiteral("dav")), QStringList{"dave@x.test"});
    EXPECT_EQ(MessageWindowController::addressCompletions(QStringLiteral("fay")),
              QStringList{"Fay Copy <fay@x.test>"});
    EXPECT_TRUE(MessageWindowController::addressCompletions(QStringLiteral("nobody")).isEmpty());
    EXPECT_TRUE(MessageWindowController::addressCompletions(QStringLiteral("alt")).isEmpty());
    (void)composer;
}

TEST_F(ComposerTokensTest, HostileDisplayNamesShowOnOneLine)
{
    CDraftObject* reply = Draft("body");
    // The name holds a line break, an escape character, a character that reverses text direction
    // and 10000 letters. Each could spoil a one-line display in its own way.
    const std::string name = "\"Eve\n\x1b[31m\xE2\x80\xAE" + std::string(10000, 'x') + "\" <eve@x.test>";
    reply->SetRecipients(name.c_str(), kRecipientsTo);
    MessageWindowController* composer = Open(reply);
    ASSERT_EQ(composer->recipientField()->tokenCount(), 1);
    const QString shown = composer->recipientField()->displayString(0);
    EXPECT_FALSE(shown.contains(u'\n'));
    EXPECT_FALSE(shown.contains(QChar(0x202E)));
    EXPECT_FALSE(shown.contains(QChar(0x1b)));
    // Far below the length of the name, so the shown text must have been cut.
    EXPECT_LE(shown.size(), 512);
    QWidget* chip = composer->recipientField()->tokenWidget(0);
    // The single-line subject field serves as the measure. A token that wrapped would be taller.
    EXPECT_LE(chip->sizeHint().height(), composer->subjectField()->sizeHint().height());
    // The odd name doesn't make the address invalid, so the token keeps the style of a good one.
    EXPECT_EQ(composer->recipientField()->tokenStyle(0), TokenStyle::kRounded);
}

TEST_F(ComposerTokensTest, SmokeTokensInAllThreeFieldsAndARecipientMenu)
{
    // With a known group list the fields below show both rounded and plain tokens in one picture.
    GiveGroupList({"alt.test"});
    MessageWindowController* composer = Open(Draft("body"));
    composer->newsgroupsField()->setText(QStringLiteral("alt.test alt.unknown"));
    composer->followupToField()->setText(QStringLiteral("poster alt.unknown"));
    composer->recipientField()->setText(QStringLiteral("Ann Example <ann@x.test>, not an address"));
    composer->resize(640, 480);
    composer->show();
    saveSmokeScreenshot(composer, "composer-tokens");
    std::unique_ptr<QMenu> menu = composer->recipientField()->menuForToken(0);
    ASSERT_NE(menu, nullptr);
    // popup returns at once, whereas exec would wait for a choice and block the test.
    menu->popup(composer->mapToGlobal(QPoint(40, 40)));
    const QImage shot = saveSmokeScreenshot(menu.get(), "composer-recipient-menu");
    EXPECT_FALSE(shot.isNull());
    // Closes the menu before it and the composer are destroyed.
    menu->hide();
}

// Archives tokens and reads them back, which must give equal tokens. Hand-made archives then show
// how numbers and missing keys are read.
TEST_F(ComposerTokensTest, TokensKeepEveryPropertyUnderItsArchiveKey)
{
    using ui::NewsgroupToken;
    using ui::RecipientToken;
    // The blanks around the text are dropped, as the address check below shows.
    RecipientToken named = RecipientToken::forText(QStringLiteral(" Jane Doe <jane@x.test> "));
    // Choosing a role clears the others, so exactly one of the three flags is set.
    named.setRole(RecipientToken::Role::kBCC);
    EXPECT_EQ(named.address, QStringLiteral("Jane Doe <jane@x.test>"));
    EXPECT_EQ(named.displayString(), QStringLiteral("Jane Doe"));
    EXPECT_TRUE(!named.to && !named.cc && named.bcc);
    const RecipientToken bare = RecipientToken::forText(QStringLiteral("bob@x.test"));
    // A bare address has no name at all, which is different from an empty one.
    EXPECT_FALSE(bare.name.has_value());
    EXPECT_TRUE(bare.to);
    // One token has a name and the role BCC, the other no name and the role To, so both forms go
    // through the archive.
    for (const RecipientToken& token : {named, bare})
        EXPECT_EQ(RecipientToken::fromArchive(token.archive()), token);
    EXPECT_EQ(named.archive().value(QStringLiteral("address")).toString(), named.address);
    EXPECT_EQ(named.archive().value(QStringLiteral("name")).toString(), QStringLiteral("Jane Doe"));
    for (const NewsgroupToken& token :
         {NewsgroupToken::forText(QStringLiteral("alt.test"), false), NewsgroupToken::forText(QStringLiteral("poster"), true)})
        EXPECT_EQ(NewsgroupToken::fromArchive(token.archive()), token);
    // Booleans that arrive as numbers: set when not 0.
    const RecipientToken numbers = RecipientToken::fromArchive(
        {{QStringLiteral("address"), QStringLiteral("a@x.test")}, {QStringLiteral("to"), 0}, {QStringLiteral("cc"), 7}});
    // 0 reads as false and 7 as true. "bcc" is missing from the archive and counts as false.
    EXPECT_TRUE(!numbers.to && numbers.cc && !numbers.bcc);
    const NewsgroupToken group = NewsgroupToken::fromArchive(
        {{QStringLiteral("newsgroup"), QStringLiteral("alt.x")}, {QStringLiteral("to"), 0}, {QStringLiteral("followupto"), 2}});
    EXPECT_TRUE(!group.to && group.followUpTo);
}

// Takes the draft's lists apart into tokens, changes a few and puts them back, checking the order
// and the list in which each entry lands.
TEST_F(ComposerTokensTest, TheDraftsListsBecomeTokensAndTheTokensTheLists)
{
    CDraftObject* draft = Draft("body");
    draft->SetNewsgroups("alt.a,alt.b", kGroupsNewsgroups);
    draft->SetNewsgroups("poster", kGroupsFollowupTo);
    draft->SetRecipients("Jane Doe <jane@x.test>, bob@x.test", kRecipientsTo);
    draft->SetRecipients("carol@x.test", kRecipientsCC);
    draft->SetRecipients("dan@x.test", kRecipientsBCC);

    // The flag picks the list: false reads the newsgroups and true the follow-up groups.
    const auto groups = ui::NewsgroupTokensFromDraft(*draft, false);
    const auto followUps = ui::NewsgroupTokensFromDraft(*draft, true);
    // Stops here if the count is wrong, because the next line uses index 1.
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[1].newsgroup, QStringLiteral("alt.b"));
    EXPECT_TRUE(groups[1].to && !groups[1].followUpTo);
    ASSERT_EQ(followUps.size(), 1u);
    EXPECT_TRUE(!followUps[0].to && followUps[0].followUpTo);
    auto recipients = ui::RecipientTokensFromDraft(*draft);
    // Pairs each name with its role, so a recipient that kept its address but changed lists would
    // be noticed.
    std::vector<std::pair<std::string, ui::RecipientToken::Role>> seen;
    for (const ui::RecipientToken& token : recipients)
        seen.emplace_back(token.displayString().toStdString(), token.role());
    using Role = ui::RecipientToken::Role;
    EXPECT_EQ(seen, (std::vector<std::pair<std::string, Role>>{
                        {"Jane Doe", Role::kTo}, {"bob@x.test", Role::kTo}, {"carol@x.test", Role::kCC},
                        {"dan@x.test", Role::kBCC}}));

    // Back into emptied lists; an address of 3 bytes or fewer is dropped.
    for (const int kind : {kRecipientsTo, kRecipientsCC, kRecipientsBCC})
        draft->DeleteAllRecipients(kind);
    for (const int kind : {kGroupsNewsgroups, kGroupsFollowupTo})
        draft->DeleteAllNewsgroups(kind);
    // Exactly 3 bytes long, the longest address that is still dropped.
    recipients.push_back(ui::RecipientToken::forText(QStringLiteral("a@b")));
    recipients[1].setRole(Role::kCC);
    ui::AddRecipientTokensToDraft(recipients, *draft);
    // Both kinds of group go into one vector. The flags on each token decide which list it enters.
    std::vector<ui::NewsgroupToken> allGroups = groups;
    allGroups.insert(allGroups.end(), followUps.begin(), followUps.end());
    // A token without a name must be skipped, so the newsgroups list still has two entries.
    allGroups.push_back(ui::NewsgroupToken::forText(QString(), false));
    ui::AddNewsgroupTokensToDraft(allGroups, *draft);
    EXPECT_EQ(List(draft->GetRecipients(kRecipientsTo)), std::vector<std::string>{"Jane Doe <jane@x.test>"});
    EXPECT_EQ(List(draft->GetRecipients(kRecipientsCC)), (std::vector<std::string>{"bob@x.test", "carol@x.test"}));
    EXPECT_EQ(List(draft->GetRecipients(kRecipientsBCC)), std::vector<std::string>{"dan@x.test"});
    EXPECT_EQ(List(draft->GetNewsgroups(kGroupsNewsgroups)), (std::vector<std::string>{"alt.a", "alt.b"}));
    EXPECT_EQ(List(draft->GetNewsgroups(kGroupsFollowupTo)), std::vector<std::string>{"poster"});
}

// Compares two results of one save: the message builder, which holds the body as the editor gives
// it, and the stored text, where the signature separator has been completed.
TEST_F(ComposerTokensTest, SavingFillsTheDraftsMessageBuilderWithTheSubjectAndTheBody)
{
    CDraftObject* draft = Draft("body");
    MessageWindowController* composer = Open(draft);
    composer->subjectField()->setText(QStringLiteral("Greetings"));
    QTextDocument& body = *composer->messageViewController().view()->document();
    // The separator is given without its blank, as "--" alone on a line, so that the correction
    // becomes visible in the stored text.
    ui::ComposerBody::setText(body, QStringLiteral("Hello.\n--\nMe\n"));
    // The builder and the stored text are both read after this save.
    composer->saveDocument();
    MCOMessageBuilder& builder = draft->GetMessageBuilder();
    EXPECT_EQ(builder.header().subject, "Greetings");
    // The builder's text still has the separator as typed, so the correction shows only in what is
    // stored.
    EXPECT_EQ(builder.plainTextRendering(), ui::ComposerBody::plainText(body).toStdString());
    // What is stored is the builder's text with the signature separator's
    // blank and without the last line end.
    EXPECT_NE(DraftText(draft).find("Hello.\n-- \nMe"), std::string::npos) << DraftText(draft);
}

}  // namespace
}  // namespace varn::test
