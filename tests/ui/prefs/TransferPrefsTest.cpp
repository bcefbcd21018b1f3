// The transfer, mail and music settings: limits applied at once, the
// daily schedules, the mail check, the confirmation addresses, the part
// size warning and the playlist choices.
#include "PrefsTestSupport.h"

#include "foundation/LocalizedStrings.h"
#include "network/RemoteCommands.h"
#include "store/CAccountObject.h"
#include "ui/kit/DefaultsBinder.h"
#include "ui/prefs/PrefsController.h"
#include "ui/prefs/TransferPrefsController.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTimeEdit>

namespace varn::ui::prefs::prefstest {
namespace {

// Each test works the controller's widgets or calls its edit handlers, then checks two sides: what
// was stored in the defaults, and what the rest of the program was told. The recording settings
// keep the second as short strings in call order, so calls.back() is the latest effect; the tester
// counts mail checks and test sends.
class TransferPrefs : public PrefsFixture {
protected:
    // An invalid variant means nothing is stored under the key, which several tests use to show
    // that a value was refused or not yet chosen.
    QVariant Value(const char* key) const { return defaults.objectForKey(QString::fromLatin1(key)); }

    // Must stay above the controller, which is given its address and so has to be built after it
    // and destroyed before it.
    RecordingSettings settings;
    TransferPrefsController transfer{defaults, tester, &settings};
};

TEST_F(TransferPrefs, TurningTheOverallLimitOffAppliesItAtOnce)
{
    // Stored before the view is built, so the box comes up ticked and the click below turns the
    // limit off.
    defaults.setObjectForKey(QStringLiteral("LimitOBandwidth"), true);
    defaults.setObjectForKey(QStringLiteral("OBandwidthLimit"), 250);
    defaults.setObjectForKey(QStringLiteral("BWOverridden"), true);
    transfer.downloadsView();
    PrefsNotificationCount menu("UpdateBandwidthMenu");
    QCheckBox* overall = transfer.check(QStringLiteral("LimitOBandwidth"));
    ASSERT_TRUE(overall->isChecked());
    overall->click();
    // -1 stands for a limit that is switched off. The 250 still stored for the overall limit is
    // not sent once its box is clear.
    EXPECT_EQ(settings.calls.back(), "limits -1 -1");
    EXPECT_FALSE(Value("BWOverridden").toBool());
    EXPECT_EQ(menu.count, 1);
    transfer.check(QStringLiteral("LimitCBandwidth"))->click();
    transfer.number(QStringLiteral("CBandwidthLimit"))->setValue(40);
    // The second number follows its own box and field, so 40 arrives while the overall limit stays
    // at -1.
    EXPECT_EQ(settings.calls.back(), "limits -1 40");

    // All four times need a stored value first; a switch ticked without one reports "off", as the
    // next test shows.
    for (const char* key : {"LimitBandwidthStart", "LimitBandwidthEnd", "AutoDownloadStart", "AutoDownloadEnd"})
        defaults.setObjectForKey(QString::fromLatin1(key), QDateTime(QDate(2001, 1, 1), QTime(3, 0)));
    transfer.check(QStringLiteral("LimitBandwidthTime"))->click();
    EXPECT_EQ(settings.calls.back(), "period on");
    transfer.check(QStringLiteral("AutoStartEnabled"))->click();
    EXPECT_EQ(settings.calls.back(), "start on");
    transfer.check(QStringLiteral("AutoEndEnabled"))->click();
    EXPECT_EQ(settings.calls.back(), "stop on");
}

TEST_F(TransferPrefs, ATimeWithoutADateShowsNoneAndArmsNothingUntilOneIsChosen)
{
    const struct {
        const char* box;
        const char* field;
        // The period needs both ends. Storing the end beforehand leaves the start as the one
        // missing value, so choosing it is what turns the call to "on".
        const char* other;   // the period's other end, stored first
        const char* call;
    } cases[] = {
        {"AutoStartEnabled", "AutoDownloadStart", nullptr, "start"},
        {"AutoEndEnabled", "AutoDownloadEnd", nullptr, "stop"},
        {"LimitBandwidthTime", "LimitBandwidthStart", "LimitBandwidthEnd", "period"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field);
        if (c.other != nullptr)
            defaults.setObjectForKey(QString::fromLatin1(c.other), QDateTime(QDate(2001, 1, 1), QTime(22, 0)));
        auto* field = transfer.downloadsView()->findChild<QTimeEdit*>(QString::fromLatin1(c.field));
        ASSERT_NE(field, nullptr);
        EXPECT_EQ(field->text(), QString::fromLatin1(kit::DefaultsBinder::kNoTimeText));
        transfer.check(QString::fromLatin1(c.box))->click();
        // Ticking the box still makes the call, but with "off", since there is no time to act on.
        EXPECT_EQ(settings.calls.back(), std::string(c.call) + " off");
        // Showing the empty field and ticking the box must not write a time nobody chose.
        EXPECT_FALSE(Value(c.field).isValid());

        // The box is still ticked, so choosing a time is enough to arm the schedule without
        // another click.
        field->setTime(QTime(6, 30));
        EXPECT_EQ(settings.calls.back(), std::string(c.call) + " on");
        // Compared in local time, because that is what the field shows whatever time spec the
        // stored value carries.
        EXPECT_EQ(Value(c.field).toDateTime().toLocalTime().time(), QTime(6, 30));
        EXPECT_EQ(field->text(), QStringLiteral("06:30"));
        // Midnight, once chosen, shows as a time.
        field->setTime(QTime(0, 0));
        // Midnight is a real choice and must not be taken for the empty state: the field shows
        // 00:00 rather than the no-time text, and the value is stored.
        EXPECT_EQ(field->text(), QStringLiteral("00:00"));
        EXPECT_EQ(Value(c.field).toDateTime().toLocalTime().time(), QTime(0, 0));
    }
}

TEST_F(TransferPrefs, SleepOffPostsNoSleep)
{
    transfer.downloadsView();
    PrefsNotificationCount noSleep("NoSleep");
    transfer.check(QStringLiteral("SleepWhenDone"))->click();
    // The first click ticks the box, which posts nothing; only clearing it again posts the notice.
    EXPECT_EQ(noSleep.count, 0);
    transfer.check(QStringLiteral("SleepWhenDone"))->click();
    EXPECT_EQ(noSleep.count, 1);
}

TEST_F(TransferPrefs, MailCheckItemsAndButtons)
{
    transfer.generalView();
    // Emitted by hand, since changing a combo box's index from code doesn't emit activated().
    transfer.emailCheckPopup()->activated(3);
    EXPECT_EQ(Value("EmailCheckIndex").toInt(), 3);
    EXPECT_EQ(settings.calls.back(), "mail schedule");
    // Index 4 is not taken as a choice, so the stored 3 stays.
    transfer.chooseEmailCheckTime(4);
    EXPECT_EQ(Value("EmailCheckIndex").toInt(), 3);

    int chooser = 0;
    transfer.setChooseDownloadFolder([&] { ++chooser; });
    transfer.checkEmailNow();
    EXPECT_EQ(tester.checks, 1);
    // Without a usable download folder the check is not started and the chooser is called instead:
    // the checks stay at 1 and the chooser count goes to 1.
    settings.downloadFolderUsable = false;
    transfer.checkEmailNow();
    EXPECT_EQ(tester.checks, 1);
    EXPECT_EQ(chooser, 1);
    // The folder is still unusable here, so sending a test mail doesn't depend on it.
    transfer.sendTestEmail();
    EXPECT_EQ(tester.sends, 1);
}

TEST_F(TransferPrefs, ConfirmationAddressesAreCleanedOrRefused)
{
    // An empty optional means the address is refused, which is not the same as an empty address.
    // Blanks, tabs and line ends are cut at both ends; a letter outside ASCII refuses the whole
    // text instead of being dropped.
    const struct {
        QString typed;
        std::optional<QString> stored;
    } cases[] = {
        {QStringLiteral("  me@example.org \t\r\n"), QStringLiteral("me@example.org")},
        {QStringLiteral("\tyou@example.org"), QStringLiteral("you@example.org")},
        {QStringLiteral("m\u00e9@example.org"), std::nullopt},
        {QString(512, QLatin1Char('a')), std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(cleanedConfirmAddress(c.typed), c.stored) << c.typed.toStdString();

    transfer.generalView();
    transfer.confirmToField()->setText(QStringLiteral("  me@example.org\n"));
    // Called directly because setText() doesn't count as an edit by the user.
    transfer.confirmAddressEdited(transfer.confirmToField());
    EXPECT_EQ(Value("ConfirmToAddress").toString(), "me@example.org");
    transfer.confirmFromField()->setText(QStringLiteral("m\u00e9@example.org"));
    transfer.confirmAddressEdited(transfer.confirmFromField());
    // A refused address is not stored in any form, so the key stays unset.
    EXPECT_FALSE(Value("ConfirmFromAddress").isValid());
}

TEST_F(TransferPrefs, TheEmailCommandSettingsReachTheMailCheckAtOnce)
{
    transfer.generalView();
    for (const char* key : {"EmailCommands", "EmailConfirmations", "EmailRemove"}) {
        QCheckBox* box = transfer.check(QString::fromLatin1(key));
        ASSERT_NE(box, nullptr) << key;
        EXPECT_FALSE(box->isChecked()) << key;
        box->click();
        // Read through the store and not through the defaults object, to show that the click gets
        // that far.
        EXPECT_TRUE(store.BoolForKey(key)) << key;
    }
    // Semicolons and commas both separate entries, blanks around an address are cut, and the empty
    // piece after the last comma is dropped. The field is then rewritten with ", " between the two
    // that remain.
    transfer.commandSendersField()->setText(QStringLiteral(" friend@example.org;other@example.org ,\n"));
    transfer.commandSendersEdited();
    EXPECT_EQ(Value("MailCommandSenders").toStringList(),
              (QStringList{QStringLiteral("friend@example.org"), QStringLiteral("other@example.org")}));
    EXPECT_EQ(transfer.commandSendersField()->text(), "friend@example.org, other@example.org");
    transfer.commandKeywordField()->setText(QStringLiteral("  open sesame "));
    transfer.commandKeywordEdited();

    // What the next mail check reads, without a restart.
    EXPECT_TRUE(RemoteCommands::SenderAllowed("Friend <friend@example.org>"));
    EXPECT_FALSE(RemoteCommands::SenderAllowed("stranger@example.org"));
    EXPECT_EQ(RemoteCommands::Keyword(), "open sesame");
    // The keyword comes first in the subject, ahead of the command words.
    EXPECT_EQ(RemoteCommands::ParseSubject("open sesame varnholt pause", RemoteCommands::Keyword()),
              kCommandPause);
    // Starts as true so that the check below passes only if the account really reports false,
    // which follows from ticking EmailRemove.
    bool leave = true;
    ASSERT_TRUE(CAccountObject::GetMailAccount(true)->getValue(kPropAccountLeaveOnServer, 'bool', &leave, sizeof leave));
    EXPECT_FALSE(leave);

    // The sheet tells what is required, with the settings as they now are.
    const QString text = transfer.emailCommandsText();
    EXPECT_TRUE(text.contains(QStringLiteral("friend@example.org, other@example.org"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("\"open sesame\""))) << text.toStdString();
    transfer.commandSendersField()->clear();
    transfer.commandSendersEdited();
    EXPECT_TRUE(transfer.emailCommandsText().contains(
        QString::fromStdString(LocalizedString("EmailCommandsNoSenders"))));
    // An empty sender list lets nobody in, not everybody: the address accepted above is now
    // refused.
    EXPECT_FALSE(RemoteCommands::SenderAllowed("friend@example.org"));
}

TEST_F(TransferPrefs, LargePartSizesWarnOncePerWindowLoad)
{
    alerts.answerEvery(kit::kAlertFirstButtonReturn);
    transfer.postingView();
    // 1000 is the largest size that passes without a word, and 1001 is the first that warns.
    transfer.number(QStringLiteral("MaxPartLength"))->setValue(1000);
    EXPECT_TRUE(alerts.shown().empty());
    transfer.number(QStringLiteral("MaxPartLength"))->setValue(1001);
    ASSERT_EQ(alerts.shown().size(), 1u);
    EXPECT_EQ(alerts.shown()[0].request.message, LocalizedString("ALERTS_LargePartSizes", kAlertsStringTable));
    // With one button there is nothing to decline. The warning only informs, and the 1001 is
    // stored all the same.
    EXPECT_EQ(alerts.shown()[0].request.buttons.size(), 1u);
    EXPECT_EQ(Value("MaxPartLength").toInt(), 1001);
    transfer.number(QStringLiteral("MaxSinglePartLength"))->setValue(2000);
    // 2000 is over the limit too, but the warning has already been shown since the window loaded.
    EXPECT_EQ(alerts.shown().size(), 1u);
    // Loading the window makes the warning due again. The sizes are still large, so the next check
    // shows a second alert without any new value.
    transfer.windowLoaded();
    transfer.partSizesChanged();
    EXPECT_EQ(alerts.shown().size(), 2u);
}

TEST_F(TransferPrefs, PlaylistsWithoutADefaultOfferTheProgramsOwn)
{
    settings.playlistChoices.titles = {"Mix", "Road"};
    settings.playlistChoices.ids = {11, 12};
    transfer.generalView();
    QComboBox* audio = transfer.audioPlaylistPopup();
    EXPECT_EQ(audio->itemText(0), QString::fromStdString(LocalizedString("Varnholt Audio")));
    EXPECT_EQ(audio->count(), 4);   // own, separator, two playlists
    // Nothing is stored yet, so the program's own entry is the one selected.
    EXPECT_EQ(audio->currentIndex(), 0);
    audio->activated(0);
    // The program's own entry has no library ID. It is stored as "0" with -1 for audio, and the
    // video popup below uses -2, so the two can be told apart.
    EXPECT_EQ(Value("AudioPlaylistPersistID").toString(), "0");
    EXPECT_EQ(Value("AudioPlaylistID").toInt(), -1);
    audio->setCurrentIndex(3);
    audio->activated(3);
    // The own entry and the separator take rows 0 and 1, so row 3 is playlist 3 - 2 = 1, "Road",
    // with ID 12.
    EXPECT_EQ(Value("AudioPlaylistPersistID").toString(), "12");
    EXPECT_EQ(Value("AudioPlaylistID").toInt(), 0);
    QComboBox* video = transfer.videoPlaylistPopup();
    video->activated(0);
    EXPECT_EQ(Value("VideoPlaylistID").toInt(), -2);
}

TEST_F(TransferPrefs, PlaylistsWithADefaultListOnlyTheLibrary)
{
    settings.playlistChoices.titles = {"Varnholt Audio", "Mix"};
    settings.playlistChoices.ids = {21, 22};
    settings.playlistChoices.hasDefaultAudio = true;
    settings.playlistChoices.defaultAudioIndex = 0;
    defaults.setObjectForKey(QStringLiteral("AudioPlaylistPersistID"), QStringLiteral("22"));
    transfer.generalView();
    QComboBox* audio = transfer.audioPlaylistPopup();
    // The library already has the default playlist, so there is no extra entry and no separator,
    // and a row is directly a playlist index.
    EXPECT_EQ(audio->count(), 2);
    // The stored ID 22 wins over the default at index 0.
    EXPECT_EQ(audio->currentIndex(), 1);
    audio->setCurrentIndex(0);
    audio->activated(0);
    EXPECT_EQ(Value("AudioPlaylistPersistID").toString(), "21");
    EXPECT_EQ(Value("AudioPlaylistID").toInt(), 0);

    // Refilling reads again only when a switch is on.
    transfer.iTunesChanged();
    // Both switches are still off, so the refill makes do with the playlists it has.
    EXPECT_FALSE(settings.called("reread playlists"));
    transfer.check(QStringLiteral("AddAudioToiTunes"))->click();
    EXPECT_TRUE(settings.called("reread playlists"));
}

TEST_F(TransferPrefs, ThePostingPaneOpensTheMailSheets)
{
    PrefsController prefs(defaults, &engine, &tester, &settings);
    // Called for its effect: it builds the window, and the panes compared below, without showing
    // it.
    prefs.window();
    EXPECT_EQ(prefs.paneView(PrefsPane::kPosting), prefs.transfer().postingView());
    EXPECT_EQ(prefs.paneView(PrefsPane::kDownloads), prefs.transfer().downloadsView());
    EXPECT_EQ(prefs.paneView(PrefsPane::kGeneral), prefs.transfer().generalView());
    ASSERT_NE(prefs.transfer().popButton(), nullptr);
    EXPECT_TRUE(prefs.transfer().popButton()->isEnabled());
    EXPECT_TRUE(prefs.transfer().smtpButton()->isEnabled());
}

}  // namespace
}  // namespace varn::ui::prefs::prefstest
