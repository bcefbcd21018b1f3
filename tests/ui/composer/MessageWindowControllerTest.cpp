// The composer window over real drafts in a temporary data folder: opening,
// title and focus, saving, closing, deleting, sending through a recording
// scheduler, the toolbar, and hostile texts.
#include "ui/composer/MessageWindowController.h"

#include "app/engine/OutboxCommands.h"
#include "foundation/LocalizedStrings.h"
#include "network/OutgoingTestSupport.h"
#include "network/NetworkServices.h"
#include "network/TPostJob.h"
#include "platform/MainThreadQueue.h"
#include "headers/HeaderMessageSet.h"
#include "sets/StandardBoxes.h"
#include "sets/TransferCounters.h"
#include "ui/support/ScriptedAlerts.h"
#include "ui/support/UiTestEnvironment.h"
#include "ui/common/UserDefaultsExtensions.h"
#include "ui/composer/ComposerBody.h"
#include "ui/composer/ComposerWindows.h"
#include "ui/kit/TokenField.h"
#include "ui/kit/Toolbar.h"
#include "ui/base/ActionRouter.h"
#include "ui/shell/MainMenu.h"

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMenuBar>
#include <QPointer>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace varn::test {
namespace {

using ui::ComposerWindows;
using ui::MessageWindowController;

// Records what the composer hands to the network engine; post jobs are
// kept (and deleted at the end) as a news thread would keep them.
class ComposerRecordingScheduler : public OutboxScheduler {
public:
    // One entry per handover, in the order made. Only newThread has meaning for a news entry and
    // only playSound for an smtp entry; the other flag keeps false.
    struct Call {
        std::string kind;   // "news" or "smtp"
        CDraftObject* draft;
        bool newThread = false;
        bool playSound = false;
    };
    // The scheduler takes ownership of the job, as the raw pointer goes straight into a
    // unique_ptr. A job that is not a post job is still recorded, with a null draft.
    TNNTPThread* scheduleNewsJob(TJob* job, CAccountObject*, bool newThread) override
    {
        jobs.emplace_back(job);
        auto* post = dynamic_cast<TPostJob*>(job);
        calls.push_back({"news", post != nullptr ? post->GetDraft() : nullptr, newThread});
        // The result is only a non-null marker for a thread that was found. It points to a single
        // char, so code under test may compare it or pass it back but must not reach through it.
        return reinterpret_cast<TNNTPThread*>(&fThreadStandIn);
    }
    CAccountObject* mailAccount(bool) override { return mail; }
    TMailThread* mailThread() override { return reinterpret_cast<TMailThread*>(&fThreadStandIn); }
    void scheduleSMTPTask(TMailThread*, CAccountObject*, CDraftObject* draft, bool playSound) override
    {
        calls.push_back({"smtp", draft, false, playSound});
    }

    // Not owned. While it is null the composer finds no mail account, which is the default for
    // these tests.
    CAccountObject* mail = nullptr;
    std::vector<Call> calls;
    // The jobs stay alive until the scheduler goes, so the draft pointers taken from them in calls
    // are not joined by dangling job pointers.
    std::vector<std::unique_ptr<TJob>> jobs;

private:
    char fThreadStandIn = 0;
};

// The fixture adds composers, scripted alerts, defaults in memory and the recording scheduler to
// the outgoing test data. A typical test makes a draft, opens it, acts on the window, calls Settle
// and then looks at the draft, the alerts and the scheduler's calls.
class ComposerWindowTest : public OutgoingTest {
protected:
    ComposerWindowTest()
    {
        MakeNewsAccount("127.0.0.1");
        // The upload data is global to the process, so it is reset before and after each test to
        // keep counts from leaking into the next one.
        SGlobalUploadData::Reset();
    }
    // The order matters. The composers go first, then the queued work runs, and only after this
    // body do the members and the base fixture with its message sets go away.
    ~ComposerWindowTest() override
    {
        for (MessageWindowController* composer : windows.composers())
            delete composer;
        // Work a test left queued runs while the sets it names are open.
        platform::MainThreadQueue::Shared().RunPending();
        SGlobalUploadData::Reset();
    }

    // A composer on a draft, as the openers make it.
    MessageWindowController* Open(CDraftObject* draft, bool isNew, bool show = true)
    {
        MessageWindowController* composer = windows.makeComposer();
        // This flag decides what closing does: a new draft asks whether to save, an existing one
        // is saved without a question. It is set before the draft is handed over.
        composer->SetIsNewObject(isNew);
        composer->SetDraftObject(draft);
        if (show)
            composer->ShowWindow();
        return composer;
    }
    // Events and main-thread work run out, so closed windows go.
    static void Settle()
    {
        // A close asked for runs on the next turn, and the window goes on
        // the turn after it.
        for (int turn = 0; turn < 4; ++turn) {
            // Each turn runs the main-thread queue, then Qt's events, then deferred deletions. The
            // last call is needed because processEvents alone does not carry out deleteLater when
            // no event loop is running, and closed windows would stay alive.
            platform::MainThreadQueue::Shared().RunPending();
            QApplication::processEvents();
            QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }
    bool Enabled(MessageWindowController* composer, const char* identifier)
    {
        // The state is worked out afresh before it is read, so a test may change fields or the
        // draft and ask at once. An item that is not in the toolbar fails the test and counts as
        // disabled.
        composer->updateToolbarStatus();
        kit_item = composer->toolbar()->itemWithIdentifier(QString::fromLatin1(identifier));
        EXPECT_NE(kit_item, nullptr) << identifier;
        return kit_item != nullptr && kit_item->isEnabled();
    }
    std::string StoredBody(CDraftObject* draft)
    {
        // The stored file is headers, an empty line, then the body. The search stops at the first
        // CR LF CR LF, and the 4 skips those bytes, so later empty lines remain part of the body.
        // Without a separator the result is empty.
        const std::string text = DraftText(draft);
        const std::size_t body = text.find("\r\n\r\n");
        return body == std::string::npos ? std::string() : text.substr(body + 4);
    }
    std::int32_t Long(CDraftObject* draft, std::int32_t key)
    {
        // The odd start value tells a stored 0 from a value that was not written.
        std::int32_t value = -99;
        draft->getValue(key, 'long', &value);
        return value;
    }

    ScriptedAlerts alerts;
    ui::MemoryUserDefaults uiDefaults;
    ComposerRecordingScheduler scheduler;
    // The windows object refers to the defaults and the scheduler. Members are destroyed in
    // reverse order, so it has to be declared after both.
    ComposerWindows windows{uiDefaults, &scheduler};
    ui::kit::ToolbarItem* kit_item = nullptr;
};

TEST(ComposerEntriesTest, FieldsSplitIntoRecipientsAndGroups)
{
    // The entries become plain strings so that a failed comparison prints readable text.
    auto texts = [](const std::vector<QString>& entries) {
        std::vector<std::string> out;
        for (const QString& entry : entries)
            out.push_back(entry.toStdString());
        return out;
    };
    using Strings = std::vector<std::string>;
    // Recipients part at commas, slashes and tabs, but not at spaces, which belong to names such
    // as Jane Doe. The comma inside the quoted name does not split it either.
    EXPECT_EQ(texts(MessageWindowController::recipientEntries(
                  "Jane Doe <jane@x.test>, \"Doe, J\" <j@x.test>/b@x.test\tc@x.test")),
              (Strings{"Jane Doe <jane@x.test>", "\"Doe, J\" <j@x.test>", "b@x.test", "c@x.test"}));
    // Group names hold no spaces, so here a space separates too. The spaces and the comma at the
    // end yield no empty entries.
    EXPECT_EQ(texts(MessageWindowController::groupEntries("alt.a alt.b,alt.c/alt.d\talt.e  ,")),
              (Strings{"alt.a", "alt.b", "alt.c", "alt.d", "alt.e"}));
}

TEST_F(ComposerWindowTest, TitleFollowsTheSubjectWithTheBoxName)
{
    // The draft has no subject, so the title starts with the placeholder text until something is
    // typed.
    CDraftObject* draft = Draft("Body", {}, "");
    MessageWindowController* composer = Open(draft, true);
    const std::string box = StandardBoxName(kDraftsNameIndex);
    EXPECT_EQ(composer->windowTitle().toStdString(), LocalizedString("New Message") + " - " + box);
    QTest::keyClicks(composer->subjectField(), "Hello");
    EXPECT_EQ(composer->windowTitle().toStdString(), "Hello - " + box);

    // Control characters, direction marks and a huge subject: one line,
    // cut at 255 bytes on a character boundary.
    QString hostile = QStringLiteral("a\x01\nb\u202E");
    // Each of these characters takes two bytes in UTF-8, so the subject is about 10 MB. The title
    // has to be cut in bytes, not in characters.
    hostile += QString(5 * 1024 * 1024, QChar(0x00E9));
    const QString name = QStringLiteral("Drafts");
    const QString title = MessageWindowController::windowTitleFor(hostile, &name);
    ASSERT_TRUE(title.endsWith(QStringLiteral(" - Drafts")));
    // The ending \" - Drafts\" has 9 characters; what remains is the shortened subject.
    const QString cut = title.left(title.size() - 9);
    EXPECT_EQ(cut.toUtf8().size(), 255);   // 5 one-byte characters, then 125 two-byte ones
    // The control character, the line feed and the direction mark each turn into one space, so
    // positions are kept: a, two spaces, b, one space.
    EXPECT_EQ(cut.left(5), QStringLiteral("a  b "));
    // A cut through the middle of a two-byte character would show up as the replacement character.
    EXPECT_FALSE(cut.contains(QChar(0xFFFD)));
    composer->subjectField()->setText(hostile);
    // The same limit holds through the window itself: 255 bytes of subject, 3 for the separator,
    // and the name of the box.
    EXPECT_LE(composer->windowTitle().toUtf8().size(), 255 + 3 + qsizetype(box.size()));
}

TEST_F(ComposerWindowTest, FocusFollowsTheDraftKind)
{
    // The groups are already filled in and the subject is empty, so the subject is the next thing
    // to write and should get the focus.
    CDraftObject* post = Draft("", {}, "");
    post->SetKind(kDraftKindNewPost);
    post->SetNewsgroups("alt.test", kGroupsNewsgroups);
    MessageWindowController* composer = Open(post, true);
    // The focus widget is reported for the active window only, so the window is made active before
    // the question is asked.
    QApplication::setActiveWindow(composer);
    EXPECT_EQ(QApplication::focusWidget(), composer->subjectField());

    CDraftObject* followup = Draft("> quoted line\n", {}, "Re: x");
    followup->SetKind(kDraftKindFollowup);
    MessageWindowController* second = Open(followup, true);
    QApplication::setActiveWindow(second);
    QTextEdit* body = second->messageViewController().view();
    EXPECT_EQ(QApplication::focusWidget(), body);
    // The caret stands after the quoted text, so the answer is typed below the quote.
    EXPECT_TRUE(body->textCursor().atEnd());
}

TEST_F(ComposerWindowTest, AReplyByMailShowsTheRecipientsRow)
{
    CDraftObject* reply = Draft("text", {}, "Re: x");
    reply->SetKind(kDraftKindReply);
    reply->SetRecipients("Author <author@x.test>", kRecipientsTo);
    // The composer is put together step by step because the row is switched on after the draft is
    // set and before the window is shown.
    MessageWindowController* composer = windows.makeComposer();
    composer->SetIsNewObject(true);
    composer->SetDraftObject(reply);
    // The row is named by the constant of Replies here and by the composer's own constant below.
    // Both must keep meaning the same row.
    composer->SetFieldValue(true, Replies::kRecipientsField);
    composer->ShowWindow();
    EXPECT_TRUE(composer->fieldShown(MessageWindowController::kRecipientsField));
    // The visible rows are remembered in the defaults as a list of flags, and position 1 is the
    // recipients row. Other tests set this list directly to choose the rows of a new composer.
    EXPECT_TRUE(uiDefaults.objectForKey("OutFields").toList().at(1).toBool());
    EXPECT_TRUE(composer->recipientField()->isVisible());
    EXPECT_EQ(composer->recipientField()->text().toStdString(), "Author <author@x.test>");
}

// A hidden row must not touch the draft, even if its field holds other text. The draft starts with
// stored lists, the fields are filled with different ones, and two saves compare hidden with
// shown.
TEST_F(ComposerWindowTest, SavingWritesRowsOnlyWhileShownAndRecipientsByRole)
{
    CDraftObject* draft = Draft("old", {}, "S");
    draft->SetNewsgroups("keep.followup", kGroupsFollowupTo);
    draft->SetRecipients("kept@x.test", kRecipientsTo);
    MessageWindowController* composer = Open(draft, false);

    // Hidden rows: their stored lists stay as they were.
    composer->setFieldValue(false, MessageWindowController::kFollowupToField);
    composer->setFieldValue(false, MessageWindowController::kRecipientsField);
    composer->newsgroupsField()->setText("alt.one, alt.two");
    composer->followupToField()->setText("other.group");
    composer->recipientField()->setText("changed@x.test");
    composer->saveDocument();
    EXPECT_STREQ(draft->GetNewsgroups(kGroupsNewsgroups), "alt.one, alt.two");
    // The field holds other.group at this point, but the row is hidden, so the stored list wins.
    EXPECT_STREQ(draft->GetNewsgroups(kGroupsFollowupTo), "keep.followup");
    EXPECT_STREQ(draft->GetRecipients(kRecipientsTo), "kept@x.test");

    // Shown rows: recipients go by role, short ones are dropped.
    composer->setFieldValue(true, MessageWindowController::kFollowupToField);
    composer->setFieldValue(true, MessageWindowController::kRecipientsField);
    // Four entries go in and three come out: a@b is too short and is dropped without an alert,
    // while the comma in the quoted name keeps that entry whole.
    composer->recipientField()->setText("to@x.test, a@b, \"Doe, J\" <cc@x.test>, bcc@x.test");
    composer->setRecipientRole("\"Doe, J\" <cc@x.test>", MessageWindowController::RecipientRole::kCC);
    composer->setRecipientRole("bcc@x.test", MessageWindowController::RecipientRole::kBCC);
    composer->saveDocument();
    EXPECT_STREQ(draft->GetNewsgroups(kGroupsFollowupTo), "other.group");
    EXPECT_STREQ(draft->GetRecipients(kRecipientsTo), "to@x.test");
    EXPECT_STREQ(draft->GetRecipients(kRecipientsCC), "\"Doe, J\" <cc@x.test>");
    EXPECT_STREQ(draft->GetRecipients(kRecipientsBCC), "bcc@x.test");
    EXPECT_TRUE(alerts.shown().empty());
}

TEST_F(ComposerWindowTest, SavingStoresKeysContentAndText)
{
    CDraftObject* draft = Draft("x", {{"a.bin", "12345"}, {"b.bin", "123"}}, "S");
    MessageWindowController* composer = Open(draft, false);
    // The entry is looked up by its data value, which is what gets stored, and not by its place in
    // the list.
    composer->encodingPopup()->setCurrentIndex(composer->encodingPopup()->findData(2));
    // The line with two hyphens is given without its trailing space, so that saving has to supply
    // it.
    ui::ComposerBody::setText(*composer->messageViewController().view()->document(),
                              QStringLiteral("Hello\n> quoted\n--\nsig\n"));
    composer->saveAsDraft();
    Settle();

    EXPECT_EQ(Short(draft, kDraftKeyFileEncoding), 2);
    // The identity is kept in two places, the draft's own value and the alias of its header, and
    // both must agree.
    EXPECT_EQ(Long(draft, kDraftKeyIdentity), identity->GetID());
    EXPECT_EQ(draft->GetHeader()->GetAliasID(), identity->GetID());
    EXPECT_EQ(Long(draft, kDraftKeyNewsAccount), account->GetID());
    EXPECT_EQ(Long(draft, kDraftKeyMailAccount), 0);
    EXPECT_EQ(draft->GetHeader()->GetContent(), kContentDraft);
    EXPECT_EQ(Short(draft, kDraftKeyNewsSent), 0);
    EXPECT_EQ(Short(draft, kDraftKeyMailSent), 0);
    // Saving turns the two hyphens into the usual signature separator, hyphens plus a space, and
    // drops the last line break. The text is 6 + 9 + 4 + 4 = 23 bytes long, so 22 are stored, and
    // the header's byte count must say the same.
    const std::string stored = "Hello\n> quoted\n-- \nsig\n";
    EXPECT_EQ(StoredBody(draft), stored.substr(0, stored.size() - 1));
    EXPECT_EQ(draft->GetHeader()->GetBytes(), std::int32_t(stored.size() - 1));
    EXPECT_EQ(draft->GetHeader()->GetLines(), 2);
    // For a draft, this header field carries the size of the attachments: 5 bytes of a.bin and 3
    // of b.bin make 8.
    EXPECT_EQ(draft->GetHeader()->GetArticleNumber(), 8) << "the attachments' total size";

    // Without attachments the size stays as it was.
    CDraftObject* plain = Draft("x", {}, "S");
    // The value 77 is a marker. With no attachments the save must leave the field alone, not write
    // 0 into it.
    plain->GetHeader()->SetArticleNumber(77);
    Open(plain, false)->saveDocument();
    EXPECT_EQ(plain->GetHeader()->GetArticleNumber(), 77);
    EXPECT_EQ(plain->GetHeader()->GetLines(), 0);
}

TEST_F(ComposerWindowTest, HiddenAttachmentsRowAsksBeforeDroppingAttachments)
{
    CDraftObject* draft = Draft("x", {{"a.bin", "1"}}, "S");
    MessageWindowController* composer = Open(draft, false);
    // The attachment is still in the draft but its row is no longer visible, and a save in that
    // state must not drop it silently.
    composer->setFieldValue(false, MessageWindowController::kAttachmentsField);
    alerts.answer(ui::kit::kAlertFirstButtonReturn);   // keep them
    composer->saveDocument();
    EXPECT_EQ(draft->GetAttachmentCount(), 1);
    // The first answer changed nothing, so the second save meets the same state and has to ask
    // again. That accounts for the two alerts counted at the end.
    alerts.answer(ui::kit::kAlertSecondButtonReturn);   // remove them
    composer->saveDocument();
    EXPECT_EQ(draft->GetAttachmentCount(), 0);
    EXPECT_EQ(alerts.shown().size(), 2u);
}

TEST_F(ComposerWindowTest, ClosingAnExistingDraftSavesItWithTheClosingTime)
{
    CDraftObject* draft = Draft("text", {}, "S");
    // A date this early makes a new closing time certain to compare as later.
    draft->GetHeader()->SetDate(1);
    // The QPointer turns null when the window is destroyed, which is how the tests tell a closed
    // composer from an open one.
    QPointer<MessageWindowController> composer = Open(draft, false);
    composer->close();
    Settle();
    EXPECT_TRUE(composer.isNull());
    EXPECT_GT(draft->GetHeader()->GetDate(), ProgramDate(1));
    EXPECT_TRUE(alerts.shown().empty());
}

// The three buttons cover the possible ends: Save closes and keeps the draft, Cancel leaves the
// window open and keeps the draft, Don't Save closes the window and removes the draft from the
// box.
TEST_F(ComposerWindowTest, ClosingANewDraftAsks)
{
    struct Case {
        int button;
        bool closes;
        bool kept;
    };
    for (const Case c : {Case{ui::kit::kAlertFirstButtonReturn, true, true},
                         Case{ui::kit::kAlertSecondButtonReturn, false, true},
                         Case{ui::kit::kAlertThirdButtonReturn, true, false}}) {
        SCOPED_TRACE(c.button);
        CDraftObject* draft = Draft("text", {}, "S");
        CArticleHeader* header = draft->GetHeader();
        // The number is read in advance because the last case deletes the draft. Afterwards the
        // header pointer may not be used, but the number can still be looked up in the list.
        const std::int32_t headerID = header->GetID();
        QPointer<MessageWindowController> composer = Open(draft, true);
        // Alerts from the case before are cleared first, so the count of one below belongs to this
        // close alone.
        alerts.clear();
        alerts.answer(c.button);
        composer->close();
        Settle();
        ASSERT_EQ(alerts.shown().size(), 1u);
        const ui::kit::AlertRequest& asked = alerts.last().request;
        EXPECT_EQ(asked.message, LocalizedString("ALERTS_SaveMessage", "Alerts"));
        EXPECT_EQ(asked.buttons, (std::vector<std::string>{"Save", "Cancel", "Don't Save"}));
        EXPECT_EQ(composer.isNull(), c.closes);
        // Whether the draft survived is judged by finding its header in the box, not by the state
        // of the window.
        EXPECT_EQ(outbox->GetHeaderList()->GetArticleByID(headerID) != nullptr, c.kept);
        if (composer)
            delete composer.data();
    }
}

TEST_F(ComposerWindowTest, DontSaveOnAReplyDeletesItAndMarksTheAnsweredArticleRead)
{
    // The answered article: a header of the Sent box stands in for it.
    CDraftObject* answered = Draft("original", {}, "Original");
    CArticleHeader* answeredHeader = answered->GetHeader();
    // The state starts as marked, so the later read state must come from closing the reply.
    answeredHeader->SetState(kStateMarked);
    CDraftObject* reply = Draft("> original", {}, "Re: Original");
    const std::int32_t headerID = answeredHeader->GetID();
    const std::int32_t setID = outbox->GetID();
    // The reply refers to the answered article by two numbers, the header's and its set's. Both
    // are needed to find it again.
    reply->setValue(kDraftKeyRepliedHeader, 'long', &headerID);
    reply->setValue(kDraftKeyRepliedSet, 'long', &setID);
    QPointer<MessageWindowController> composer = Open(reply, true);
    // Making the drafts may have sent updates as well; only those caused by the close are to be
    // searched.
    updates.clear();
    alerts.answer(ui::kit::kAlertThirdButtonReturn);
    composer->close();
    Settle();
    EXPECT_TRUE(composer.isNull());
    EXPECT_EQ(answeredHeader->GetState(), kStateRead);
    // The list is searched for the update whose first code is 8, as other updates may surround it.
    // It must name the same header and set as the reply.
    const auto marked = std::find_if(updates.begin(), updates.end(), [](const UIUpdate& u) { return u.codes[0] == 8; });
    ASSERT_NE(marked, updates.end());
    EXPECT_EQ(marked->headerID, headerID);
    EXPECT_EQ(marked->setID, setID);
}

TEST_F(ComposerWindowTest, DeleteAsksWhenTheDraftHoldsText)
{
    // A draft with neither text nor subject has nothing to lose, so it goes without a question.
    CDraftObject* empty = Draft("", {}, "");
    QPointer<MessageWindowController> quiet = Open(empty, false);
    quiet->deleteDraft();
    Settle();
    EXPECT_TRUE(quiet.isNull());
    EXPECT_TRUE(alerts.shown().empty());

    CDraftObject* draft = Draft("words", {}, "S");
    QPointer<MessageWindowController> composer = Open(draft, false);
    // The button order differs from the alert on closing: here the first button deletes and the
    // second cancels.
    alerts.answer(ui::kit::kAlertSecondButtonReturn);   // Cancel
    composer->deleteDraft();
    Settle();
    ASSERT_FALSE(composer.isNull());
    EXPECT_EQ(alerts.last().request.suppressionKey, "WarningDeleteDraft");
    // The second argument ticks the alert's box. The choice is then stored under the alert's
    // suppression key, which the last line reads.
    alerts.answer(ui::kit::kAlertFirstButtonReturn, true);   // Delete, and don't ask again
    composer->deleteDraft();
    Settle();
    EXPECT_TRUE(composer.isNull());
    EXPECT_TRUE(uiDefaults.objectForKey("WarningDeleteDraft").toBool());
}

TEST_F(ComposerWindowTest, SendingSchedulesAPostJobAndAMailTask)
{
    // The news account doubles as the mail account; the recorder only needs a pointer that is not
    // null.
    CAccountObject* mailAccount = account;
    struct Case {
        const char* name;
        const char* groups;
        const char* recipients;
        std::vector<std::string> kinds;
        bool sound;
    };
    // With both kinds of target the news job comes first and the mail task is told to stay silent.
    // Mail on its own is told to play the sound.
    const Case cases[] = {
        {"both", "alt.test", "friend@x.test", {"news", "smtp"}, false},
        {"mail only", "", "friend@x.test", {"smtp"}, true},
    };
    // The recipients row is on and the follow-up row off. With a hidden recipients row the address
    // typed below would not be saved to the draft.
    uiDefaults.setObjectForKey("OutFields", QVariantList{false, true, true, true});
    // This replaces the process-wide network services for the test and counts the notices that an
    // upload is starting.
    struct UploadCounter : NetworkServices {
        void UploadStarting() override { ++uploads; }
        int uploads = 0;
    } services;
    // The earlier services are kept so that they can be put back at the end.
    NetworkServices* const previous = SetNetworkServices(&services);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        services.uploads = 0;
        scheduler.calls.clear();
        scheduler.mail = mailAccount;
        CDraftObject* draft = Draft("body", {}, "Subject");
        // The draft counts as existing, so no question about saving comes between the send and the
        // closing of the window.
        QPointer<MessageWindowController> composer = Open(draft, false);
        composer->newsgroupsField()->setText(c.groups);
        composer->recipientField()->setText(c.recipients);
        composer->postDraft();
        Settle();
        std::vector<std::string> kinds;
        for (const auto& call : scheduler.calls)
            kinds.push_back(call.kind);
        // This has to be an ASSERT, because the lines below take the first and last call and need
        // the list to be filled.
        ASSERT_EQ(kinds, c.kinds);
        EXPECT_EQ(scheduler.calls.back().playSound, c.sound);
        if (c.kinds.front() == "news") {
            EXPECT_TRUE(scheduler.calls.front().newThread);
        }
        // The browser's progress area hears of the upload.
        EXPECT_EQ(services.uploads, c.kinds.front() == "news" ? 1 : 0);
        // After a successful handover the draft is marked as queued and its window closes; sending
        // itself is the scheduler's task.
        EXPECT_EQ(draft->GetHeader()->GetContent(), kContentQueued);
        EXPECT_TRUE(composer.isNull());
    }
    // The counter lives on this function's stack, so the global pointer must not keep pointing to
    // it after the test.
    SetNetworkServices(previous);
}

TEST_F(ComposerWindowTest, AWarningCancelledWithItsBoxTickedStopsTheCheckForGood)
{
    // This time the follow-up row is on and the recipients row off, since the warning depends on a
    // visible follow-up group.
    uiDefaults.setObjectForKey("OutFields", QVariantList{true, false, true, true});
    CDraftObject* draft = Draft("body", {}, "Subject");
    QPointer<MessageWindowController> composer = Open(draft, false);
    // The follow-up group is not among the newsgroups and the draft has no attachment, which
    // together raise the warning.
    composer->newsgroupsField()->setText("alt.binaries.test");
    composer->followupToField()->setText("alt.chat");
    // Two things happen in one answer: Cancel stops this send, and the ticked box switches the
    // check off from now on. The tick must be stored even though the user cancelled.
    alerts.answer(ui::kit::kAlertFirstButtonReturn, true);   // Cancel, box ticked
    composer->postDraft();
    Settle();
    ASSERT_EQ(alerts.shown().size(), 1u);
    const ui::kit::AlertRequest& asked = alerts.last().request;
    EXPECT_EQ(asked.message, LocalizedString("ALERTS_IncorrectFollowup", "Alerts"));
    EXPECT_EQ(asked.buttons, (std::vector<std::string>{"Cancel", "Continue"}));
    EXPECT_EQ(asked.suppressionKey, "SuppressNoPostsWithoutFileCheck");
    EXPECT_TRUE(uiDefaults.objectForKey("SuppressNoPostsWithoutFileCheck").toBool());
    EXPECT_TRUE(scheduler.calls.empty());
    EXPECT_FALSE(composer.isNull());
    // A send stopped by a warning leaves the content as a draft, unlike the failures in the next
    // test, which leave it queued.
    EXPECT_EQ(draft->GetHeader()->GetContent(), kContentDraft);

    // Sending again: the suppressed check asks nothing more.
    composer->postDraft();
    Settle();
    EXPECT_EQ(alerts.shown().size(), 1u);
    // The alert count is still one, so the send went through without a new question.
    ASSERT_EQ(scheduler.calls.size(), 1u);
    EXPECT_TRUE(composer.isNull());
}

// Three sends fail for different reasons: an unknown identity, an identity without an address, and
// no mail account. Each time one alert is answered, nothing is scheduled, the window stays and the
// draft remains marked as queued.
TEST_F(ComposerWindowTest, FailedSendsKeepTheDraftReadyToSend)
{
    uiDefaults.setObjectForKey("OutFields", QVariantList{false, true, true, true});
    // An identity that no longer exists.
    CDraftObject* draft = Draft("body", {}, "Subject");
    QPointer<MessageWindowController> composer = Open(draft, false);
    composer->newsgroupsField()->setText("alt.test");
    // The data of a popup entry is the number of the identity. The number 999 belongs to none, as
    // if the identity had been deleted while the window was open.
    composer->aliasPopup()->setItemData(composer->aliasPopup()->currentIndex(), 999);
    alerts.answer(ui::kit::kAlertFirstButtonReturn);
    composer->postDraft();
    Settle();
    EXPECT_EQ(alerts.last().request.message, LocalizedString("ALERTS_NoAliasSetUp", "Alerts"));
    EXPECT_TRUE(scheduler.calls.empty());
    EXPECT_FALSE(composer.isNull());
    EXPECT_EQ(draft->GetHeader()->GetContent(), kContentQueued);
    // The window is still open after the failed send, so the test deletes it before the next part
    // begins.
    delete composer.data();

    // The identity a first start makes has no address: nothing is sent,
    // the user is told and may open the identities.
    SetAliasText(kPropAliasEmail, "");
    int identitiesShown = 0;
    // The composer reaches the identity settings through this hook, so the test can count how
    // often they would have opened.
    windows.showAliasPrefs = [&identitiesShown] { ++identitiesShown; };
    CDraftObject* unsigned_ = Draft("body", {}, "Subject");
    QPointer<MessageWindowController> third = Open(unsigned_, false);
    third->newsgroupsField()->setText("alt.test");
    alerts.answer(ui::kit::kAlertFirstButtonReturn);
    third->postDraft();
    Settle();
    EXPECT_EQ(alerts.last().request.message, "The message has no sender address.");
    // The first button of this alert leads to the identities, which is why the scripted answer
    // raises the count to one.
    EXPECT_EQ(identitiesShown, 1);
    EXPECT_TRUE(scheduler.calls.empty());
    EXPECT_FALSE(third.isNull());
    EXPECT_EQ(unsigned_->GetHeader()->GetContent(), kContentQueued);
    delete third.data();
    // The address is put back so that the next send gets past the sender check and fails on the
    // missing mail account.
    SetAliasText(kPropAliasEmail, "sender@x.test");

    // Mail without a mail account: nothing sent, the user is told, the
    // window stays.
    CDraftObject* mail = Draft("body", {}, "Subject");
    QPointer<MessageWindowController> second = Open(mail, false);
    second->recipientField()->setText("friend@x.test");
    // Recipients without a mail account leave the task with nowhere to go, and this has to be
    // noticed before anything is scheduled.
    scheduler.mail = nullptr;
    alerts.answer(ui::kit::kAlertFirstButtonReturn);
    second->postDraft();
    Settle();
    EXPECT_NE(alerts.last().request.informative.find("mail account"), std::string::npos);
    EXPECT_TRUE(scheduler.calls.empty());
    EXPECT_FALSE(second.isNull());
    EXPECT_EQ(mail->GetHeader()->GetContent(), kContentQueued);
}

TEST_F(ComposerWindowTest, ToolbarFollowsTheDraftsState)
{
    CDraftObject* draft = Draft("body", {}, "");
    MessageWindowController* composer = Open(draft, false);
    // The send column is used for both Send and Queue, which follow the same conditions.
    struct Row {
        const char* subject;
        const char* groups;
        bool sending;
        bool send, save, del, options;
    };
    // Sending needs a subject and a target, so only the row with both enables it. Save, Delete and
    // Options do not depend on the fields, but while the draft is being sent all of them are off.
    const Row rows[] = {
        {"", "", false, false, true, true, true},
        {"S", "", false, false, true, true, true},
        {"", "alt.test", false, false, true, true, true},
        {"S", "alt.test", false, true, true, true, true},
        {"S", "alt.test", true, false, false, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.subject) + "/" + row.groups + (row.sending ? "/sending" : ""));
        composer->subjectField()->setText(row.subject);
        composer->newsgroupsField()->setText(row.groups);
        // This flag belongs to the draft and not to the window, so Enabled has to refresh the
        // toolbar before the buttons show it.
        draft->SetSending(row.sending);
        EXPECT_EQ(Enabled(composer, "Toolbar Send"), row.send);
        EXPECT_EQ(Enabled(composer, "Toolbar Queue"), row.send);
        EXPECT_EQ(Enabled(composer, "Toolbar Save"), row.save);
        EXPECT_EQ(Enabled(composer, "Toolbar Delete"), row.del);
        EXPECT_EQ(Enabled(composer, "Toolbar Options"), row.options);
    }
    draft->SetSending(false);
    // The default toolbar: five icon-only buttons of 42 x 27.
    std::vector<std::string> identifiers;
    for (const auto& item : composer->toolbar()->items()) {
        identifiers.push_back(item->identifier().toStdString());
        EXPECT_EQ(item->view()->size(), QSize(42, 27));
    }
    // The comparison covers the order as well as the set of buttons, so moving one in the default
    // toolbar fails here.
    EXPECT_EQ(identifiers, (std::vector<std::string>{"Toolbar Send", "Toolbar Save", "Toolbar Queue",
                                                     "Toolbar Options", "Toolbar Delete"}));
    EXPECT_EQ(composer->frameAutosaveName(), QStringLiteral("VarnholtMessageWindow"));
    saveSmokeScreenshot(composer, "composer-default");
}

TEST_F(ComposerWindowTest, ASentItemIsReadOnlyAndCanBeCopiedToDrafts)
{
    CDraftObject* draft = Draft("sent text", {}, "Sent subject");
    draft->SetNewsgroups("alt.test", kGroupsNewsgroups);
    // The text is written to disk before the draft is archived, so the copy in the Sent box has a
    // body to read back.
    ASSERT_TRUE(draft->SaveDraftToDisk(std::string("sent text")));
    CSentSet* sent = CSentSet::sSentBox;
    ASSERT_NE(sent, nullptr);
    SMessageSetOpen openSent(sent);
    ASSERT_EQ(draft->Archive(sent, true, false), 0);
    CArticleHeaderList* sentList = sent->GetHeaderList();
    ASSERT_EQ(sentList->GetCount(), 1);
    // The list counts from 1, so the only entry is number 1 and not 0.
    auto* sentDraft = dynamic_cast<CDraftObject*>(sentList->GetArticle(1)->FindOrCreateArticle());
    ASSERT_NE(sentDraft, nullptr);
    // The archived draft has to read its fields and text from its file before a composer can show
    // them.
    sentDraft->ParseDraftFile();

    MessageWindowController* composer = Open(sentDraft, false);
    EXPECT_TRUE(composer->isSentMessage());
    EXPECT_FALSE(composer->subjectField()->isEnabled());
    EXPECT_FALSE(composer->newsgroupsField()->isEnabled());
    EXPECT_FALSE(composer->aliasPopup()->isEnabled());
    QTextEdit* body = composer->messageViewController().view();
    EXPECT_TRUE(body->isReadOnly());
    // Read-only alone is not enough here: dropped text or files must be refused too.
    EXPECT_FALSE(body->acceptDrops());
    EXPECT_EQ(body->property("contenteditable").toString(), QStringLiteral("false"));
    EXPECT_FALSE(Enabled(composer, "Toolbar Send"));
    EXPECT_FALSE(Enabled(composer, "Toolbar Save"));
    EXPECT_FALSE(Enabled(composer, "Toolbar Queue"));
    EXPECT_TRUE(Enabled(composer, "Toolbar Delete"));
    EXPECT_TRUE(Enabled(composer, "Toolbar Copy"));
    // Options is absent from a sent message's toolbar and not just disabled. It is looked up
    // directly because Enabled would report a missing item as a failure.
    EXPECT_EQ(composer->toolbar()->itemWithIdentifier("Toolbar Options"), nullptr);

    const std::int32_t before = outbox->GetHeaderList()->GetCount();
    // The copy is a new draft in the box with its own window. The sent item's window stays open,
    // so two composers are expected and the newer one is last.
    composer->copyToDrafts();
    ASSERT_EQ(outbox->GetHeaderList()->GetCount(), before + 1);
    const std::vector<MessageWindowController*> open = windows.composers();
    ASSERT_EQ(open.size(), 2u);
    MessageWindowController* copy = open.back();
    // The copy must be editable again while keeping the subject, groups and text of the sent
    // message.
    EXPECT_FALSE(copy->isSentMessage());
    EXPECT_EQ(copy->subjectField()->text(), QStringLiteral("Sent subject"));
    EXPECT_EQ(copy->newsgroupsField()->text(), QStringLiteral("alt.test"));
    EXPECT_EQ(copy->messageViewController().plainText(), QStringLiteral("sent text"));
}

// The notice of an article gone names it by address and serial number:
// by the time it arrives another draft may have been made in the freed
// place (a place freed in its list's pool, or the list read again after it
// was closed), and that draft's composer stays open.
TEST_F(ComposerWindowTest, TheDraftGoingAwayClosesItsComposer)
{
    CDraftObject* draft = Draft("text", {}, "S");
    // A second draft supplies a notice that names a real article, but not the one this composer
    // shows.
    CDraftObject* other = Draft("text", {}, "S2");
    QPointer<MessageWindowController> composer = Open(draft, false);
    // The notice carries the address as a void pointer and the serial as a 64-bit number. Both
    // types must stay as the receiver expects them, so the serial parameter is declared with its
    // exact width.
    auto post = [](CArticleObject* article, std::uint64_t serial) {
        platform::UserInfo info;
        info[kArticlePointerKey] = static_cast<void*>(article);
        info[kArticleSerialKey] = serial;
        platform::NotificationCenter::Default().Post(kArticleGoingAwayNotification, nullptr, info);
        Settle();
    };
    post(other, other->GetSerial());
    EXPECT_FALSE(composer.isNull());
    // The address matches and only the serial differs, so a composer that compared addresses alone
    // would close here.
    post(draft, draft->GetSerial() + 1);   // another article made in its place
    EXPECT_FALSE(composer.isNull());
    post(draft, draft->GetSerial());
    EXPECT_TRUE(composer.isNull());
    // The draft no longer exists when this notice comes, so the composer closes without asking to
    // save.
    EXPECT_TRUE(alerts.shown().empty());
}

TEST_F(ComposerWindowTest, QuittingClosesComposersAndCancelStopsIt)
{
    CDraftObject* existing = Draft("text", {}, "S");
    CDraftObject* fresh = Draft("new text", {}, "N");
    // The two composers behave differently when closed: the existing draft is saved without a
    // question, the new one asks and can stop the quit.
    QPointer<MessageWindowController> first = Open(existing, false);
    QPointer<MessageWindowController> second = Open(fresh, true);
    std::vector<bool> answers;
    alerts.answer(ui::kit::kAlertSecondButtonReturn);   // Cancel on the new draft
    windows.closeAllForQuit([&](bool proceed) { answers.push_back(proceed); });
    Settle();
    // The callback reports once per attempt whether quitting may go on. The vector catches a
    // second report as well as a wrong one.
    EXPECT_EQ(answers, std::vector<bool>{false});
    // Cancel stops the quit but does not bring back windows that have already closed.
    EXPECT_TRUE(first.isNull());
    EXPECT_FALSE(second.isNull());

    alerts.answer(ui::kit::kAlertFirstButtonReturn);   // Save
    // Only the new draft's window is left to ask, and answers still holds the false of the first
    // attempt, so the result is false, then true.
    windows.closeAllForQuit([&](bool proceed) { answers.push_back(proceed); });
    Settle();
    EXPECT_EQ(answers, (std::vector<bool>{false, true}));
    EXPECT_TRUE(second.isNull());
}

TEST_F(ComposerWindowTest, Rot13OfASelectionKeepsQuotesAndUndoesItself)
{
    MessageWindowController* composer = Open(Draft("> Quoted Text\nAnswer 42\n", {}, "S"), false);
    QTextEdit* body = composer->messageViewController().view();
    QTextCursor cursor(body->document());
    cursor.setPosition(2);   // after "Qu": quote marks are not in the editor's text
    // The selection runs over both paragraphs, so the command has to treat a quoted and an
    // unquoted one in one go.
    cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    body->setTextCursor(cursor);
    EXPECT_TRUE(composer->validateMenuItem("ROT13:", ui::kit::Sender::none()));
    composer->perform("ROT13:", ui::kit::Sender::none());
    // The first two letters lie outside the selection and stay, so Quoted becomes Qubgrq. Digits
    // and the quote mark are not changed.
    EXPECT_EQ(composer->messageViewController().plainText().toStdString(), "> Qubgrq Grkg\nNafjre 42\n");
    // The second run restores the text only if the selection is still in place after the first.
    composer->perform("ROT13:", ui::kit::Sender::none());
    EXPECT_EQ(composer->messageViewController().plainText().toStdString(), "> Quoted Text\nAnswer 42\n");

    // The quote level of the selected paragraphs: raised, then lowered.
    composer->perform("adjustQuoteLevel:", ui::kit::Sender::menuItem(0));
    // Menu item 0 raises the level and item 1 lowers it. From levels 1 and 0 the paragraphs go to
    // 2 and 1.
    EXPECT_EQ(composer->messageViewController().plainText().toStdString(), "> > Quoted Text\n> Answer 42\n");
    composer->perform("adjustQuoteLevel:", ui::kit::Sender::menuItem(1));
    composer->perform("adjustQuoteLevel:", ui::kit::Sender::menuItem(1));
    // Lowering twice takes the first paragraph from 2 to 0. The second reaches 0 after one step
    // and stays there.
    EXPECT_EQ(composer->messageViewController().plainText().toStdString(), "Quoted Text\nAnswer 42\n");
}

TEST_F(ComposerWindowTest, MainMenuItemsReachTheComposerThroughItsChain)
{
    // This empty responder stands at the end of the chain, so a command that the composer does not
    // take has somewhere to end.
    ui::kit::Responder last;
    ui::ActionRouter router(&last);
    // The hook is set before the composer is made, because the window's menu bar is built through
    // it.
    windows.buildMenuBar = [&router](QMenuBar* bar) { ui::BuildMainMenuBar(bar, router); };
    MessageWindowController* composer = Open(Draft("> Quoted\nAnswer\n", {}, "S"), false);
    // Items are found by their visible text, as a user finds them. A title that is missing is
    // reported with its name.
    auto item = [composer](const char* title) {
        for (QAction* action : composer->menuBar()->findChildren<QAction*>())
            if (action->text() == QLatin1String(title))
                return action;
        ADD_FAILURE() << title;
        // The cast gives this return the same type as the one above, which a lambda without a
        // declared return type requires.
        return static_cast<QAction*>(nullptr);
    };
    QTextEdit* body = composer->messageViewController().view();
    // The target is looked up starting from what has the focus, so the body gets it first.
    body->setFocus();
    EXPECT_EQ(router.targetFor("ROT13:", composer), composer);
    EXPECT_TRUE(router.focusOf(composer, nullptr).composer);

    // With only the caret in the body the quote levels are off; the
    // commands that take the selection as it is, Paste As Quotation with
    // text on the clipboard, and Save are on.
    QGuiApplication::clipboard()->setText(QStringLiteral("Pasted"));
    struct Row {
        const char* title;
        bool withoutSelection;
    };
    const Row rows[] = {{"Increase Quote Level", false}, {"Decrease Quote Level", false}, {"ROT13", true},
                        {"Rewrap Text", true},           {"Snippet From Selection", true},
                        {"Paste As Quotation", true},    {"Insert Line Break in Quote", true},
                        {"Save", true}};
    for (const Row& row : rows) {
        QAction* action = item(row.title);
        ASSERT_NE(action, nullptr);
        // Validation sets the enabled state of the action, so it has to run before the state is
        // read.
        router.validate(action, composer);
        EXPECT_EQ(action->isEnabled(), row.withoutSelection) << row.title;
    }

    // Selecting the whole text is the one change that should turn the quote level commands on.
    QTextCursor cursor(body->document());
    cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    body->setTextCursor(cursor);
    QAction* raise = item("Increase Quote Level");
    router.validate(raise, composer);
    EXPECT_TRUE(raise->isEnabled());
    // Running the command returns whether something in the chain took it, and the changed text
    // shows that it was the composer.
    EXPECT_TRUE(router.perform(raise, composer));
    EXPECT_EQ(composer->messageViewController().plainText().toStdString(), "> > Quoted\n> Answer\n");
    EXPECT_TRUE(router.perform(item("Decrease Quote Level"), composer));
    EXPECT_EQ(composer->messageViewController().plainText().toStdString(), "> Quoted\nAnswer\n");

    // Save from the menu writes the draft without closing the window.
    composer->subjectField()->setText(QStringLiteral("Saved from the menu"));
    EXPECT_TRUE(router.perform(item("Save"), composer));
    // The subject is read from the draft's header, so it proves that the save went past the field
    // and into the draft.
    EXPECT_STREQ(composer->getDraftObject()->GetHeader()->GetSubject(), "Saved from the menu");
    EXPECT_TRUE(composer->isVisible());
}

TEST_F(ComposerWindowTest, AHostileQuoteShowsAsText)
{
    // The quote mixes a script with a remote and a local image. It takes the ordinary way of a
    // reply draft into the editor.
    CDraftObject* reply = Draft("> <script>alert(1)</script>\n> <img src=\"http://x.test/a.png\">"
                                "<img src=\"file:///etc/passwd\">\n",
                                {}, "Re: x");
    MessageWindowController* composer = Open(reply, true);
    const QString text = composer->messageViewController().plainText();
    // The tags must be visible letter by letter, neither interpreted nor stripped out.
    EXPECT_TRUE(text.contains(QStringLiteral("<script>alert(1)</script>")));
    EXPECT_TRUE(text.contains(QStringLiteral("file:///etc/passwd")));
    // The editor holds text only: no image or resource was made of it.
    EXPECT_FALSE(composer->messageViewController().view()->document()->toHtml().contains(QStringLiteral("<img")));
}

}  // namespace
}  // namespace varn::test
