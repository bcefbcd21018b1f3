// The feedback and support form: when Submit is enabled, what a support
// request carries, the result alerts, closing with text typed, and two
// forms each hearing only their own result.
#include "foundation/LocalizedStrings.h"
#include "foundation/UThreadUIUpdate.h"
#include "ui/shell/FeedbackWindowController.h"
#include "ui/support/ScriptedAlerts.h"
#include "ui/support/UiTestEnvironment.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <string>
#include <vector>

namespace varn::ui {
namespace {

// Drives the feedback form with services that record each message and with alerts answered from a
// script. Filling the fields enables Submit; submitting composes a message and hands it to send()
// with a submission token. A test plays the sender by posting a result notification with that
// token, and the form then shows its alert and closes or stays. The forms delete themselves after
// closing, so the tests hold them through QPointer and run the pending deletions before they look.
class RecordingFeedbackServices : public FeedbackServices {
public:
    struct Sent {
        std::string recipient;
        std::string subject;
        std::string text;
        bool feedback = false;
        void* form = nullptr;
    };
    std::string recipient(bool feedback) override { return feedback ? "ideas@example.org" : "help@example.org"; }
    // Returns the field below, so a test can reset it to play a program whose facts cannot be
    // read.
    std::optional<FeedbackProgramFacts> programFacts() override { return facts; }
    std::string systemVersion() override { return "Debian GNU/Linux 12"; }
    std::string programVersion() override { return "1.0"; }
    void send(const std::string& recipient, const std::string& subject, const std::string& text, bool feedback,
              void* submission) override
    {
        // Keeps the token along with the text, because deliver() needs it to address a result to
        // the right submission.
        sent.push_back({recipient, subject, text, feedback, submission});
    }

    // Three subscriptions and one news account with one server; the message test expects these
    // numbers in the support block.
    std::optional<FeedbackProgramFacts> facts = FeedbackProgramFacts{3, 1, {"news.example.org"}};
    std::vector<Sent> sent;
};

// Looks the text up in the alerts table, so the expectations follow its wording.
std::string alertText(const char* key) { return LocalizedString(key, kAlertsStringTable); }

class FeedbackFormTest : public ::testing::Test {
protected:
    // The cascade point is shared by all forms, so it is reset to keep one test's windows from
    // shifting those of the next.
    FeedbackFormTest() { FeedbackWindowController::resetCascadePoint(); }

    // A form the test owns until it closes (it deletes itself then).
    QPointer<FeedbackWindowController> open(bool feedback)
    {
        // The form uses the fixture's services, so it must be gone before they are. The fixture's
        // destructor sees to that for forms still open.
        auto* form = new FeedbackWindowController(services);
        form->setIsFeedback(feedback);
        form->show();
        return form;
    }
    static void fill(FeedbackWindowController& form, const QString& name, const QString& email,
                     const QString& details, const QString& summary = QString())
    {
        form.nameField()->setText(name);
        form.emailField()->setText(email);
        form.summaryField()->setText(summary);
        form.detailsView()->setPlainText(details);
    }
    // Posts 0 for success and 1 for failure. The second argument has to be the token recorded by
    // send(), not the address of the form.
    static void deliver(bool succeeded, void* form)
    {
        UThreadUIUpdate::DoPostNotification(succeeded ? 0 : 1, form);
    }
    static void processDeletes()
    {
        QCoreApplication::processEvents();
        // processEvents() alone does not carry out a deleteLater() requested at this loop level,
        // so the deferred deletions are sent explicitly.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Deletes forms left open by a test. This runs before the members are destroyed, so the
    // services and alerts still exist, and deleting instead of closing avoids the question about
    // typed details.
    ~FeedbackFormTest() override
    {
        for (QWidget* window : QApplication::topLevelWidgets())
            if (auto* form = dynamic_cast<FeedbackWindowController*>(window))
                delete form;
    }

    test::ScriptedAlerts alerts;
    RecordingFeedbackServices services;
};

TEST_F(FeedbackFormTest, SubmitNeedsNameEmailAndDetailsButNoSummary)
{
    struct Case {
        const char* name;
        const char* email;
        const char* details;
        bool enabled;
    };
    const Case cases[] = {
        {"", "", "", false},
        {"Ann", "ann@example.org", "", false},
        {"Ann", "", "It crashes.", false},
        {"", "ann@example.org", "It crashes.", false},
        {"Ann", "ann@example.org", "It crashes.", true},
    };
    // One form goes through all the cases, so each case also shows that Submit follows later edits
    // and not just the first ones.
    QPointer<FeedbackWindowController> form = open(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + "|" + c.email + "|" + c.details);
        fill(*form, QString::fromUtf8(c.name), QString::fromUtf8(c.email), QString::fromUtf8(c.details));
        EXPECT_EQ(form->submitButton()->isEnabled(), c.enabled);
        // Submit is the default button only while enabled, which ties the Return key to the same
        // condition.
        EXPECT_EQ(form->submitButton()->isDefault(), c.enabled);
    }
    // Return in a field submits only while Submit is enabled.
    fill(*form, QStringLiteral("Ann"), QString(), QStringLiteral("It crashes."));
    // The email is still empty here, so Return must send nothing; the same key sends once the
    // email is filled in.
    QTest::keyClick(form->nameField(), Qt::Key_Return);
    EXPECT_TRUE(services.sent.empty());
    fill(*form, QStringLiteral("Ann"), QStringLiteral("ann@example.org"), QStringLiteral("It crashes."));
    QTest::keyClick(form->nameField(), Qt::Key_Return);
    EXPECT_EQ(services.sent.size(), 1U);
}

TEST_F(FeedbackFormTest, ASupportRequestCarriesTheProgramFactsAfterCrLfAndFeedbackDoesNot)
{
    QPointer<FeedbackWindowController> form = open(false);
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Technical Support Submission"));
    fill(*form, QStringLiteral("Zoë Ångström"), QStringLiteral("zoe@example.org"), QStringLiteral("Broken\nagain"),
         QStringLiteral("Crash"));
    form->submitButton()->click();
    ASSERT_EQ(services.sent.size(), 1U);
    const RecordingFeedbackServices::Sent& support = services.sent[0];
    EXPECT_EQ(support.recipient, "help@example.org");
    EXPECT_EQ(support.subject, "VH SUPPORT REQUEST");
    // The form remembers the token it passed to send(), and by this token it later recognises its
    // result.
    EXPECT_EQ(form->submissions(), std::vector<void*>{support.form});
    const std::string& text = support.text;
    // Fields go out in UTF-8.
    EXPECT_NE(text.find("\rName: Zo\xC3\xAB \xC3\x85ngstr\xC3\xB6m\rEmail: zoe@example.org\rSummary: Crash\r"
                        "Details: \r\rBroken\nagain\r\n---Begin Varnholt support info---\r"),
              std::string::npos)
        << text;
    // rfind() with position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(text.rfind("Date: ", 0), 0U);
    EXPECT_NE(text.find("\rVersion: 1.0\rSystem: Debian GNU/Linux 12\r"), std::string::npos);
    // Fields are separated by carriage returns. The block lists three server lines; with a single
    // server given, the second and third read "None".
    const std::string facts = "System: Debian GNU/Linux 12\rVarnholt: 1.0\rSubscriptions: 3\rNum News Accounts: 1\r"
                              "News Server1: news.example.org\rNews Server2: None\rNews Server3: None\r"
                              "---End Varnholt support info---\r";
    EXPECT_TRUE(text.ends_with(facts)) << text;

    // Product feedback: its own subject and recipient, no facts.
    form->setIsFeedback(true);
    // The same form submits again with its fields unchanged, so the difference between the
    // messages comes only from the feedback switch.
    form->submitButton()->click();
    ASSERT_EQ(services.sent.size(), 2U);
    EXPECT_EQ(services.sent[1].subject, "VH PRODUCT FEEDBACK");
    EXPECT_EQ(services.sent[1].recipient, "ideas@example.org");
    EXPECT_TRUE(services.sent[1].text.ends_with("Details: \r\rBroken\nagain"));

    // Facts that cannot be read leave the block out.
    form->setIsFeedback(false);
    services.facts.reset();
    form->submitButton()->click();
    // The CR LF pair stands in front of the support block, while the newline typed in the details
    // has no CR before it. Finding no pair therefore means that the block was left out.
    EXPECT_EQ(services.sent[2].text.find("\r\n"), std::string::npos);
}

TEST(FeedbackMessageTest, LongFieldsAreCutToWholeCharacters)
{
    // 200 two-byte characters: 400 bytes, cut to 254 (127 characters).
    const QString name(200, QChar(0x00E9));
    EXPECT_EQ(Utf8Prefix(name, kFeedbackFieldMax).size(), 254U);
    // The details are 40,000 characters of three bytes each in UTF-8, 120,000 bytes in all, so the
    // cut may well fall inside a character.
    const std::string message =
        ComposeFeedbackMessage("d", "1.0", "s", FeedbackFields{name, {}, {}, QString(40000, QChar(0x20AC))}, {});
    EXPECT_LE(message.size(), kFeedbackMessageMax);
    // Decoding replaces broken UTF-8 with a replacement character, so a character cut in two would
    // not survive the round trip unchanged.
    EXPECT_TRUE(QString::fromStdString(message).toStdString() == message) << "valid UTF-8 throughout";
}

TEST_F(FeedbackFormTest, SuccessClosesTheFormAfterItsAlertAndFailureKeepsIt)
{
    QPointer<FeedbackWindowController> form = open(true);
    fill(*form, QStringLiteral("Ann"), QStringLiteral("ann@example.org"), QStringLiteral("Idea"));
    form->submit();

    alerts.answer(1000);
    // Addresses the result to the form's own pointer, which is not a token; the form has to ignore
    // it.
    deliver(false, form.data());
    EXPECT_TRUE(alerts.shown().empty()) << "the form itself is no submission";
    deliver(false, services.sent[0].form);
    ASSERT_EQ(alerts.shown().size(), 1U);
    EXPECT_EQ(alerts.last().request.message, alertText("ALERTS_SuggestionFailed"));
    EXPECT_TRUE(alerts.last().sheet);
    // Runs pending deletions first, so a form wrongly closed after a failure would already be gone
    // at the next check.
    processDeletes();
    ASSERT_TRUE(form);
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(form->detailsView()->toPlainText(), QStringLiteral("Idea"));

    alerts.answer(1000);
    // The token still counts after a failure, so a later success for the same submission is
    // accepted.
    deliver(true, services.sent[0].form);
    EXPECT_EQ(alerts.last().request.message, alertText("ALERTS_SuggestionSucceeded"));
    EXPECT_EQ(alerts.last().request.informative, alertText("ALERTE_SuggestionSucceeded"));
    // The two alerts are the failure and the success. The details still hold text, yet closing
    // must not add the question about it.
    EXPECT_EQ(alerts.shown().size(), 2U) << "closing after success asks nothing";
    processDeletes();
    EXPECT_FALSE(form);
}

TEST_F(FeedbackFormTest, ClosingWithDetailsAsksFirst)
{
    QPointer<FeedbackWindowController> form = open(false);
    form->close();
    EXPECT_TRUE(alerts.shown().empty()) << "nothing typed, nothing asked";
    processDeletes();
    EXPECT_FALSE(form);

    form = open(false);
    form->detailsView()->setPlainText(QStringLiteral("Half a report"));
    alerts.answer(1001);  // Cancel
    // The Cancel button leads to the same question as closing the window; answering 1001 keeps the
    // form open.
    form->cancelButton()->click();
    ASSERT_EQ(alerts.shown().size(), 1U);
    EXPECT_EQ(alerts.last().request.message, alertText("ALERTS_CloseSupportWindow"));
    // The order of the buttons gives the answer codes: Close is 1000 and Cancel is 1001.
    EXPECT_EQ(alerts.last().request.buttons, (std::vector<std::string>{alertText("Close"), alertText("Cancel")}));
    processDeletes();
    ASSERT_TRUE(form);
    EXPECT_TRUE(form->isVisible());

    alerts.answer(1000);  // Close
    form->close();
    processDeletes();
    EXPECT_FALSE(form);
}

TEST_F(FeedbackFormTest, AResultReachesOnlyTheFormThatSubmitted)
{
    QPointer<FeedbackWindowController> first = open(true);
    QPointer<FeedbackWindowController> second = open(true);
    EXPECT_EQ(second->pos(), first->pos() + QPoint(22, 22)) << "the second form cascades from the first";
    fill(*first, QStringLiteral("Ann"), QStringLiteral("ann@example.org"), QStringLiteral("First"));
    fill(*second, QStringLiteral("Bob"), QStringLiteral("bob@example.org"), QStringLiteral("Second, unsent"));
    first->submit();
    ASSERT_EQ(services.sent.size(), 1U);

    alerts.answer(1000);
    deliver(true, services.sent[0].form);
    EXPECT_EQ(alerts.shown().size(), 1U);
    // The alert has to belong to the form that submitted, even though the second form was opened
    // later.
    EXPECT_EQ(alerts.last().window, first.data());
    processDeletes();
    EXPECT_FALSE(first);
    ASSERT_TRUE(second);
    // The second form keeps its text and stays open, as the result did not carry a token of its
    // own.
    EXPECT_EQ(second->detailsView()->toPlainText(), QStringLiteral("Second, unsent"));
    test::saveSmokeScreenshot(second.data(), "feedback-form");
}

TEST_F(FeedbackFormTest, CtrlTabTypesATabInTheDetailsAndTabMovesOn)
{
    QPointer<FeedbackWindowController> form = open(true);
    QApplication::setActiveWindow(form.data());
    // Keyboard focus works only in an active window, so the key presses wait for activation.
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.data()));
    form->detailsView()->setFocus();
    QTest::keyClick(form->detailsView(), Qt::Key_Tab, Qt::ControlModifier);
    // Return adds a line in the details and does not press Submit.
    QTest::keyClick(form->detailsView(), Qt::Key_Return);
    EXPECT_EQ(form->detailsView()->toPlainText(), QStringLiteral("\t\n"));
    QTest::keyClick(form->detailsView(), Qt::Key_Tab);
    EXPECT_FALSE(form->detailsView()->hasFocus());
    // Plain Tab only moves the focus; the text must be the same as before it.
    EXPECT_EQ(form->detailsView()->toPlainText(), QStringLiteral("\t\n"));
}

}  // namespace
}  // namespace varn::ui
