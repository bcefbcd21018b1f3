/*
 * Builds the Downloads, General and Posting preference views and carries their settings to the
 * running program. The views are made together on first request, and a shared binder ties
 * checkboxes, numbers and times to defaults keys that double as object names. Change callbacks
 * take no values: they read the defaults again, so a setting has to be stored before its callback
 * runs. They then call the settings services or post a notification. The mail fields and playlist
 * popups write their defaults themselves, and the playlist popups rely on titles and IDs sharing
 * the same positions.
 */
#include "ui/prefs/TransferPrefsController.h"

#include "foundation/LocalizedStrings.h"
#include "platform/NotificationCenter.h"
#include "ui/base/Guarded.h"
#include "ui/kit/DefaultsBinder.h"
#include "ui/kit/Services.h"
#include "ui/kit/Sheets.h"
#include "ui/prefs/ListEditorParts.h"
#include "ui/prefs/PrefsSeams.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTimeEdit>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>

namespace varn::ui::prefs {

namespace {

constexpr qint64 kTransferReferenceDateMs = 978307200000LL;   // 2001-01-01 UTC
constexpr int kLargePartSizeKB = 1000;
constexpr int kLongestConfirmAddress = 511;

QString transferText(const char* key) { return QString::fromStdString(LocalizedString(key)); }

// Gives -1 when the switch is off or was never stored. Clamping comes before the narrowing cast: a
// stored 40000 becomes 32767, where the bare cast would wrap to a negative number.
std::int16_t limitValue(const UserDefaults& defaults, const char* onKey, const char* valueKey)
{
    if (!defaults.objectForKey(QString::fromLatin1(onKey)).toBool())
        return -1;
    const int value = defaults.objectForKey(QString::fromLatin1(valueKey)).toInt();
    return std::int16_t(std::clamp(value, int(std::numeric_limits<std::int16_t>::min()),
                                   int(std::numeric_limits<std::int16_t>::max())));
}

}  // namespace

// Returns no value for text that must be refused, and an empty string, which is a valid result,
// for blank input. Every character has to be ASCII.
std::optional<QString> cleanedConfirmAddress(const QString& typed)
{
    for (QChar c : typed)
        if (c.unicode() > 0x7F)
            return std::nullopt;
    // Measured before trimming, so surrounding blanks count: 511 characters plus one trailing
    // space are refused.
    if (typed.size() > kLongestConfirmAddress)
        return std::nullopt;
    // Leading blanks are whatever isSpace() accepts, trailing ones only space, tab, CR and LF. For
    // text of blanks alone first reaches the end, the second loop does not run, and the result is
    // empty.
    qsizetype first = 0;
    while (first < typed.size() && typed[first].isSpace())
        ++first;
    qsizetype end = typed.size();
    while (end > first && (typed[end - 1] == QLatin1Char(' ') || typed[end - 1] == QLatin1Char('\t') ||
                           typed[end - 1] == QLatin1Char('\r') || typed[end - 1] == QLatin1Char('\n')))
        --end;
    return typed.mid(first, end - first);
}

QStringList typedCommandSenders(const QString& typed)
{
    static const QRegularExpression separators(QStringLiteral("[,;\\s]+"));
    return typed.split(separators, Qt::SkipEmptyParts);
}

TransferPrefsController::TransferPrefsController(UserDefaults& defaults, MailTester& tester,
                                                 SettingsServices* services)
    : fDefaults(defaults), fTester(tester), fServices(services != nullptr ? *services : programSettingsServices())
{
}

TransferPrefsController::~TransferPrefsController()
{
    // The window a view was placed in deletes it and thereby clears the QPointer. Only views still
    // without a parent belong to the controller at this point.
    for (QPointer<QWidget>* view : {&fDownloads, &fGeneral, &fPosting})
        if (*view && (*view)->parent() == nullptr)
            delete view->data();
}

QWidget* TransferPrefsController::downloadsView()
{
    if (!fBuilt)
        buildViews();
    return fDownloads;
}

QWidget* TransferPrefsController::generalView()
{
    if (!fBuilt)
        buildViews();
    return fGeneral;
}

QWidget* TransferPrefsController::postingView()
{
    if (!fBuilt)
        buildViews();
    return fPosting;
}

QWidget* TransferPrefsController::anyView() const
{
    // Finds the window for sheets: that of the first view now visible, else the one holding the
    // Downloads view. Before the views are built there is none, and the result is null.
    for (const QPointer<QWidget>& view : {fDownloads, fGeneral, fPosting})
        if (view && view->isVisible())
            return view->window();
    return fDownloads ? fDownloads->window() : nullptr;
}

QCheckBox* TransferPrefsController::check(const QString& key) const
{
    // The object name is the defaults key, set by addCheck(). Before the views are built, or for
    // an unknown key, the result is null; number() works the same way.
    for (QCheckBox* box : fChecks)
        if (box->objectName() == key)
            return box;
    return nullptr;
}

QSpinBox* TransferPrefsController::number(const QString& key) const
{
    for (QSpinBox* field : fNumbers)
        if (field->objectName() == key)
            return field;
    return nullptr;
}

void TransferPrefsController::buildViews()
{
    // The three getters share this flag, so whichever is called first builds all three views, and
    // the others only return theirs.
    fBuilt = true;
    auto* downloads = new QWidget;
    fDownloads = downloads;
    auto* general = new QWidget;
    fGeneral = general;
    auto* posting = new QWidget;
    fPosting = posting;
    // Has to exist before the first control, because the helper lambdas below bind through it. It
    // serves the controls of all three views.
    fBinder = new kit::DefaultsBinder(fDefaults, downloads);

    // The key serves as object name and as defaults key. A null callback is allowed and suits
    // settings that are merely read when needed; the wrapper tests for it at each change.
    auto addCheck = [this](QWidget* parent, const char* key, const char* title, std::function<void()> changed) {
        auto* box = new QCheckBox(transferText(title), parent);
        box->setObjectName(QString::fromLatin1(key));
        fBinder->bindCheck(box, box->objectName(), [changed = std::move(changed)] {
            if (changed)
                guarded(changed);
        });
        fChecks.push_back(box);
        return box;
    };
    auto addNumber = [this](QWidget* parent, const char* key, int maximum, const char* unit,
                            std::function<void()> changed) {
        auto* field = new QSpinBox(parent);
        field->setObjectName(QString::fromLatin1(key));
        // Set before binding, since a spin box starts with the range 0 to 99 and would cut a
        // larger stored value down to 99.
        field->setRange(0, maximum);
        field->setSuffix(QLatin1Char(' ') + transferText(unit));
        // Typing 250 reports one change when the entry is finished, not 2, 25 and 250 in turn,
        // each of which would be stored and applied as a limit.
        field->setKeyboardTracking(false);
        fBinder->bindNumber(field, field->objectName(), [changed = std::move(changed)] {
            if (changed)
                guarded(changed);
        });
        fNumbers.push_back(field);
        return field;
    };
    auto addTime = [this](QWidget* parent, const char* key, std::function<void()> changed) {
        auto* field = new QTimeEdit(parent);
        field->setObjectName(QString::fromLatin1(key));
        field->setDisplayFormat(QStringLiteral("HH:mm"));
        fBinder->bindTime(field, field->objectName(), [changed = std::move(changed)] {
            if (changed)
                guarded(changed);
        });
        return field;
    };

    // Downloads: the limits and their period, the daily start and stop.
    {
        auto* grid = new QGridLayout;
        // The two limits share one callback and the three controls of the period another, because
        // the program is given the complete setting whichever part of it changed.
        auto rate = [this] { bwRateChanged(); };
        auto period = [this] { bwLimitChanged(); };
        grid->addWidget(addCheck(downloads, "LimitOBandwidth", "Limit all downloads to", rate), 0, 0);
        // The field's maximum of 32767 is the top of the range limitValue() clamps to, so a number
        // entered here reaches the services unchanged.
        grid->addWidget(addNumber(downloads, "OBandwidthLimit", std::numeric_limits<std::int16_t>::max(), "KB/s", rate), 0, 1);
        grid->addWidget(addCheck(downloads, "LimitCBandwidth", "Limit each connection to", rate), 1, 0);
        grid->addWidget(addNumber(downloads, "CBandwidthLimit", std::numeric_limits<std::int16_t>::max(), "KB/s", rate), 1, 1);
        grid->addWidget(addCheck(downloads, "LimitBandwidthTime", "Only limit between", period), 2, 0);
        auto* between = new QHBoxLayout;
        between->addWidget(addTime(downloads, "LimitBandwidthStart", period));
        between->addWidget(new QLabel(transferText("and"), downloads));
        between->addWidget(addTime(downloads, "LimitBandwidthEnd", period));
        grid->addLayout(between, 2, 1);
        grid->addWidget(addCheck(downloads, "AutoStartEnabled", "Start downloading daily at",
                                 [this] { scheduleStartChanged(); }), 3, 0);
        grid->addWidget(addTime(downloads, "AutoDownloadStart", [this] { scheduleStartChanged(); }), 3, 1);
        grid->addWidget(addCheck(downloads, "AutoEndEnabled", "Stop downloading daily at",
                                 [this] { scheduleStopChanged(); }), 4, 0);
        grid->addWidget(addTime(downloads, "AutoDownloadEnd", [this] { scheduleStopChanged(); }), 4, 1);
        auto* layout = new QVBoxLayout(downloads);
        layout->addLayout(grid);
        layout->addWidget(addCheck(downloads, "SleepWhenDone", "Sleep when downloads are done", [this] { sleepChanged(); }));
        layout->addStretch(1);
    }

    // General: where the newsgroup list opens, mail checks, the e-mail
    // commands, the music library.
    {
        fEmailCheck = new QComboBox(general);
        // The position of an entry is what gets stored in EmailCheckIndex, so the order must stay
        // as it is, and a new entry also needs the limits here and in chooseEmailCheckTime()
        // raised.
        for (const char* title : {"Every 5 minutes", "Every 15 minutes", "Every hour", "Never"})
            fEmailCheck->addItem(transferText(title));
        // A missing value reads as 0 and selects the first entry; a stored 7 is held to 3, the
        // last.
        fEmailCheck->setCurrentIndex(std::clamp(fDefaults.objectForKey(QStringLiteral("EmailCheckIndex")).toInt(), 0, 3));
        // activated comes only from a choice by the user, so setting the index in code neither
        // writes the defaults nor schedules a check.
        QObject::connect(fEmailCheck, &QComboBox::activated, general,
                         [this](int index) { guarded([&] { chooseEmailCheckTime(index); }); });
        auto* checkNow = new QPushButton(transferText("Check Now"), general);
        auto* sendTest = new QPushButton(transferText("Send Test"), general);
        auto* commands = new QPushButton(transferText("E-mail Commands..."), general);
        auto* errors = new QPushButton(transferText("Show Errors"), general);
        QObject::connect(checkNow, &QPushButton::clicked, general, [this] { guarded([&] { checkEmailNow(); }); });
        QObject::connect(sendTest, &QPushButton::clicked, general, [this] { guarded([&] { sendTestEmail(); }); });
        QObject::connect(commands, &QPushButton::clicked, general, [this] { guarded([&] { emailCommandsSheetShow(); }); });
        QObject::connect(errors, &QPushButton::clicked, general, [this] { guarded([&] { showErrorLog(); }); });
        fConfirmTo = new QLineEdit(general);
        fConfirmFrom = new QLineEdit(general);
        for (auto [field, key] : {std::pair{fConfirmTo, "ConfirmToAddress"}, std::pair{fConfirmFrom, "ConfirmFromAddress"}}) {
            field->setObjectName(QString::fromLatin1(key));
            field->setText(fDefaults.objectForKey(field->objectName()).toString());
            // A plain copy for the lambda, as C++17 does not allow a structured binding to be
            // captured.
            QLineEdit* edited = field;
            QObject::connect(field, &QLineEdit::editingFinished, general,
                             [this, edited] { guarded([&] { confirmAddressEdited(edited); }); });
        }
        auto* mailRow = new QHBoxLayout;
        mailRow->addWidget(addCheck(general, "EmailChecking", "Check mail", [this] { fServices.scheduleMailCheck(); }));
        mailRow->addWidget(fEmailCheck);
        mailRow->addWidget(checkNow);
        mailRow->addWidget(sendTest);
        mailRow->addStretch(1);
        // The e-mail commands: the switches, who may give commands or send
        // NZB files, and the keyword; the engine reads them at every check.
        fCommandSenders = new QLineEdit(general);
        fCommandSenders->setObjectName(QStringLiteral("MailCommandSenders"));
        fCommandSenders->setPlaceholderText(transferText("friend@example.org, other@example.org"));
        // Stored as a string list, shown as one line joined with ", ", which typedCommandSenders()
        // can split again.
        fCommandSenders->setText(
            fDefaults.objectForKey(fCommandSenders->objectName()).toStringList().join(QStringLiteral(", ")));
        QObject::connect(fCommandSenders, &QLineEdit::editingFinished, general,
                         [this] { guarded([&] { commandSendersEdited(); }); });
        fCommandKeyword = new QLineEdit(general);
        fCommandKeyword->setObjectName(QStringLiteral("MailCommandKeyword"));
        fCommandKeyword->setText(fDefaults.objectForKey(fCommandKeyword->objectName()).toString());
        QObject::connect(fCommandKeyword, &QLineEdit::editingFinished, general,
                         [this] { guarded([&] { commandKeywordEdited(); }); });
        auto* form = new QFormLayout;
        form->addRow(QString(), addCheck(general, "EmailCommands", "Act on e-mail commands", nullptr));
        form->addRow(QString(), addCheck(general, "EmailConfirmations", "Confirm each command by mail", nullptr));
        form->addRow(QString(), addCheck(general, "EmailRemove", "Remove handled mail from the server", nullptr));
        form->addRow(transferText("Allowed senders:"), fCommandSenders);
        form->addRow(transferText("Subject keyword:"), fCommandKeyword);
        form->addRow(transferText("Confirmations to:"), fConfirmTo);
        form->addRow(transferText("Confirmations from:"), fConfirmFrom);
        auto* mailButtons = new QHBoxLayout;
        mailButtons->addWidget(commands);
        mailButtons->addWidget(errors);
        mailButtons->addStretch(1);

        fAudioPlaylist = new QComboBox(general);
        fVideoPlaylist = new QComboBox(general);
        QObject::connect(fAudioPlaylist, &QComboBox::activated, general, [this] { guarded([&] { saveAudioPlaylist(); }); });
        QObject::connect(fVideoPlaylist, &QComboBox::activated, general, [this] { guarded([&] { saveVideoPlaylist(); }); });
        auto* music = new QGridLayout;
        music->addWidget(addCheck(general, "AddAudioToiTunes", "Add audio files to the playlist", [this] { iTunesChanged(); }), 0, 0);
        music->addWidget(fAudioPlaylist, 0, 1);
        music->addWidget(addCheck(general, "AddVideoToiTunes", "Add video files to the playlist", [this] { iTunesChanged(); }), 1, 0);
        music->addWidget(fVideoPlaylist, 1, 1);

        auto* layout = new QVBoxLayout(general);
        // Where the newsgroup list shows: the browser window's list pane,
        // or a window of its own.
        layout->addWidget(addCheck(general, "GroupsSeparateWindow", "Open the newsgroup list in a window of its own",
                                   nullptr));
        layout->addLayout(mailRow);
        layout->addLayout(form);
        layout->addLayout(mailButtons);
        layout->addLayout(music);
        layout->addStretch(1);
        // Takes the present reading of the library without asking for a new one. Both popups have
        // to exist by now, and fPlaylists has to be set first because filling them reads it.
        fPlaylists = fServices.playlists(false);
        fillPlaylistPopup(false);
        fillPlaylistPopup(true);
    }

    // Posting: part sizes and the mail account.
    {
        auto* form = new QFormLayout;
        form->addRow(transferText("Largest single-part post:"),
                     addNumber(posting, "MaxSinglePartLength", 100000, "KB", [this] { partSizesChanged(); }));
        form->addRow(transferText("Largest part of a multi-part post:"),
                     addNumber(posting, "MaxPartLength", 100000, "KB", [this] { partSizesChanged(); }));
        fSMTPButton = new QPushButton(transferText("Outgoing Mail (SMTP)..."), posting);
        fPOPButton = new QPushButton(transferText("Incoming Mail (POP)..."), posting);
        fSMTPButton->setObjectName(QStringLiteral("SMTPButton"));
        fPOPButton->setObjectName(QStringLiteral("POPButton"));
        // The handler is looked up at the click, not when the view is built, so it may be set
        // later; until then the button does nothing.
        QObject::connect(fSMTPButton, &QPushButton::clicked, posting, [this] {
            if (fConfigureSMTP)
                guarded(fConfigureSMTP);
        });
        QObject::connect(fPOPButton, &QPushButton::clicked, posting, [this] {
            if (fConfigurePOP)
                guarded(fConfigurePOP);
        });
        auto* buttons = new QHBoxLayout;
        buttons->addWidget(fSMTPButton);
        buttons->addWidget(fPOPButton);
        buttons->addStretch(1);
        auto* layout = new QVBoxLayout(posting);
        layout->addLayout(form);
        layout->addLayout(buttons);
        layout->addStretch(1);
    }
}

std::optional<double> TransferPrefsController::storedDate(const char* key) const
{
    // A missing or unreadable value makes an invalid QDateTime and gives no result, which callers
    // must keep apart from 0.0, the reference date itself. Midnight UTC one day after it gives
    // 86400.0, and earlier times are negative.
    const QDateTime when = fDefaults.objectForKey(QString::fromLatin1(key)).toDateTime();
    if (!when.isValid())
        return std::nullopt;
    return double(when.toMSecsSinceEpoch() - kTransferReferenceDateMs) / 1000.0;
}

// A schedule whose time holds no date stays off, as at start-up: the field
// shows no time, and midnight of the reference day is not what it shows.
void TransferPrefsController::bwLimitChanged()
{
    const std::optional<double> start = storedDate("LimitBandwidthStart");
    const std::optional<double> end = storedDate("LimitBandwidthEnd");
    // On only if the switch is set and both times exist. With the switch on but no end stored, the
    // call is made with false, the start and 0.0, which also turns off a schedule set earlier.
    fServices.initRateSchedule(fDefaults.objectForKey(QStringLiteral("LimitBandwidthTime")).toBool() && start && end,
                               start.value_or(0.0), end.value_or(0.0));
    // A change made here ends a bandwidth override. The notification comes last, so that whoever
    // handles it finds the schedule and the flag already up to date.
    fDefaults.setObjectForKey(QStringLiteral("BWOverridden"), false);
    platform::NotificationCenter::Default().Post("UpdateBandwidthMenu", this);
}

void TransferPrefsController::bwRateChanged()
{
    // Both limits are read and passed together, although only one may have changed; a limit whose
    // switch is off goes along as -1.
    const std::int16_t overall = limitValue(fDefaults, "LimitOBandwidth", "OBandwidthLimit");
    const std::int16_t perConnection = limitValue(fDefaults, "LimitCBandwidth", "CBandwidthLimit");
    fDefaults.setObjectForKey(QStringLiteral("BWOverridden"), false);
    fServices.updateTracking(overall, perConnection);
    platform::NotificationCenter::Default().Post("UpdateBandwidthMenu", this);
}

void TransferPrefsController::scheduleStartChanged()
{
    // The daily start and stop are set separately, so either can be on without the other. A switch
    // that is on but has no stored time passes false.
    const std::optional<double> start = storedDate("AutoDownloadStart");
    fServices.initStartSchedule(fDefaults.objectForKey(QStringLiteral("AutoStartEnabled")).toBool() && start,
                                start.value_or(0.0));
}

void TransferPrefsController::scheduleStopChanged()
{
    const std::optional<double> stop = storedDate("AutoDownloadEnd");
    fServices.initStopSchedule(fDefaults.objectForKey(QStringLiteral("AutoEndEnabled")).toBool() && stop,
                               stop.value_or(0.0));
}

void TransferPrefsController::sleepChanged()
{
    // Only switching off is announced; for switching on, the stored default is all there is.
    if (!fDefaults.objectForKey(QStringLiteral("SleepWhenDone")).toBool())
        platform::NotificationCenter::Default().Post("NoSleep");
}

void TransferPrefsController::chooseEmailCheckTime(int index)
{
    if (index < 0 || index >= 4)
        return;
    // Stored before scheduling, because the call passes no interval along. The range test above
    // matches the popup's four entries.
    fDefaults.setObjectForKey(QStringLiteral("EmailCheckIndex"), index);
    fServices.scheduleMailCheck();
}

void TransferPrefsController::checkEmailNow()
{
    // Mail is checked only if the download folder can be used. Otherwise the folder chooser runs,
    // if one is set, and this click checks no mail; the user has to ask again afterwards.
    if (fServices.willAccessDownloadFolder())
        fTester.checkMail();
    else if (fChooseDownloadFolder)
        fChooseDownloadFolder();
}

void TransferPrefsController::sendTestEmail() { fTester.smtpTest(); }

void TransferPrefsController::showErrorLog() { platform::NotificationCenter::Default().Post("ShowErrors"); }

void TransferPrefsController::emailCommandsSheetShow()
{
    showTextSheet(anyView(), QStringLiteral("EmailCommands"), emailCommandsText());
}

QString TransferPrefsController::emailCommandsText() const
{
    // The text describes the stored settings, not the fields, so an entry still being typed is not
    // in it until its editing has finished.
    const QStringList senders = fDefaults.objectForKey(QStringLiteral("MailCommandSenders")).toStringList();
    const QString keyword = fDefaults.objectForKey(QStringLiteral("MailCommandKeyword")).toString();
    const bool commands = fDefaults.objectForKey(QStringLiteral("EmailCommands")).toBool();
    const bool confirmations = fDefaults.objectForKey(QStringLiteral("EmailConfirmations")).toBool();
    QString text = transferText("EmailCommandsHelp");
    text += QStringLiteral("\n\n");
    // Senders and keyword each take one line, with a sentence of their own when nothing is stored;
    // the states of the two switches follow on the last two lines.
    text += senders.isEmpty() ? transferText("EmailCommandsNoSenders")
                              : transferText("Allowed senders:") + QLatin1Char(' ') +
                                    senders.join(QStringLiteral(", "));
    text += QStringLiteral("\n");
    text += keyword.isEmpty() ? transferText("EmailCommandsNoKeyword")
                              : transferText("Subject keyword:") + QStringLiteral(" \"") + keyword +
                                    QLatin1Char('"');
    text += QStringLiteral("\n");
    text += transferText(commands ? "EmailCommandsOn" : "EmailCommandsOff");
    text += QStringLiteral("\n");
    text += transferText(confirmations ? "EmailConfirmationsOn" : "EmailConfirmationsOff");
    return text;
}

void TransferPrefsController::commandSendersEdited()
{
    if (fCommandSenders == nullptr)
        return;
    const QStringList senders = typedCommandSenders(fCommandSenders->text());
    fDefaults.setObjectForKey(fCommandSenders->objectName(), senders);
    fCommandSenders->setText(senders.join(QStringLiteral(", ")));
}

void TransferPrefsController::commandKeywordEdited()
{
    if (fCommandKeyword == nullptr)
        return;
    // A keyword of blanks alone is stored as empty, which emailCommandsText() reports as having no
    // keyword.
    const QString keyword = fCommandKeyword->text().trimmed();
    fDefaults.setObjectForKey(fCommandKeyword->objectName(), keyword);
    fCommandKeyword->setText(keyword);
}

void TransferPrefsController::confirmAddressEdited(QLineEdit* field)
{
    // The field's object name becomes the defaults key below, so a field other than these two
    // would write under a key that is not an address.
    if (field != fConfirmTo && field != fConfirmFrom)
        return;
    const std::optional<QString> cleaned = cleanedConfirmAddress(field->text());
    // On refusal the stored address stays and the typed text is left in the field to be corrected.
    // An accepted address is stored trimmed, while the field keeps it as typed.
    if (!cleaned) {
        kit::Services::sound().beep();
        return;
    }
    fDefaults.setObjectForKey(field->objectName(), *cleaned);
}

void TransferPrefsController::partSizesChanged()
{
    // The warning appears once in the life of the controller, however often the sizes change
    // afterwards.
    if (fHasWarnedPartSize)
        return;
    // Either size is enough to warn: 1000 for both passes silently, 1001 for one of them does not.
    // The flag stays clear while both are within the limit, so the first larger size still warns.
    if (fDefaults.objectForKey(QStringLiteral("MaxSinglePartLength")).toInt() <= kLargePartSizeKB &&
        fDefaults.objectForKey(QStringLiteral("MaxPartLength")).toInt() <= kLargePartSizeKB)
        return;
    fHasWarnedPartSize = true;
    kit::AlertRequest request;
    request.message = LocalizedString("ALERTS_LargePartSizes", kAlertsStringTable);
    request.informative = LocalizedString("ALERTE_LargePartSizes", kAlertsStringTable);
    request.style = kit::AlertStyle::kWarning;
    request.buttons = {LocalizedString("OK", kAlertsStringTable)};
    kit::Services::alerts().beginSheet(anyView(), request, nullptr);
}

// ---- playlists ------------------------------------------------------------------------

QStringList TransferPrefsController::playlistTitles(bool video) const
{
    // If the library has no default playlist, an entry for the program's own comes first, followed
    // by a separator when there are others. A library with Jazz and Rock gives "Varnholt Audio",
    // "-", "Jazz", "Rock"; an empty one gives only the first.
    QStringList titles;
    const bool hasDefault = video ? fPlaylists.hasDefaultVideo : fPlaylists.hasDefaultAudio;
    if (!hasDefault) {
        titles << transferText(video ? "Varnholt Video" : "Varnholt Audio");
        if (!fPlaylists.titles.empty())
            titles << QStringLiteral("-");
    }
    for (const std::string& title : fPlaylists.titles)
        titles << QString::fromStdString(title);
    return titles;
}

std::vector<std::uint64_t> TransferPrefsController::playlistIDs(bool video) const
{
    // Has to add its leading entries under the same conditions as playlistTitles(), as a popup
    // index is used directly in this list. The program's own entry and the separator both have ID
    // 0, so the IDs 7 and 9 give {0, 0, 7, 9}.
    std::vector<std::uint64_t> ids;
    const bool hasDefault = video ? fPlaylists.hasDefaultVideo : fPlaylists.hasDefaultAudio;
    if (!hasDefault) {
        ids.push_back(0);
        if (!fPlaylists.titles.empty())
            ids.push_back(0);
    }
    ids.insert(ids.end(), fPlaylists.ids.begin(), fPlaylists.ids.end());
    return ids;
}

void TransferPrefsController::fillPlaylistPopup(bool video)
{
    QComboBox* popup = video ? fVideoPlaylist : fAudioPlaylist;
    if (popup == nullptr)
        return;
    popup->clear();
    const QStringList titles = playlistTitles(video);
    const bool hasDefault = video ? fPlaylists.hasDefaultVideo : fPlaylists.hasDefaultAudio;
    for (int i = 0; i < titles.size(); ++i) {
        // Only the "-" put in by playlistTitles() becomes a separator; a library playlist that
        // happens to have this name stays a normal entry. A separator takes up an index of its
        // own, which keeps the popup in step with the IDs.
        if (!hasDefault && i == 1 && titles[i] == QLatin1String("-"))
            popup->insertSeparator(i);
        else
            popup->addItem(titles[i]);
    }
    const std::vector<std::uint64_t> ids = playlistIDs(video);
    // The ID is kept as text; a missing or unreadable one converts to 0.
    const std::uint64_t stored =
        fDefaults.objectForKey(QLatin1String(video ? "VideoPlaylistPersistID" : "AudioPlaylistPersistID"))
            .toString()
            .toULongLong();
    int index = -1;
    // 0 means that no library playlist is stored, and looking it up would hit the leading entries.
    // With {0, 0, 7, 9} a stored 9 selects index 3.
    if (stored != 0) {
        const auto found = std::find(ids.begin(), ids.end(), stored);
        if (found != ids.end())
            index = int(found - ids.begin());
    }
    // A stored playlist that no longer exists falls back like a missing one: to the library's
    // default, whose index fits directly because there are no leading entries then, or else to the
    // program's own entry at 0.
    if (index < 0)
        index = hasDefault ? (video ? fPlaylists.defaultVideoIndex : fPlaylists.defaultAudioIndex) : 0;
    popup->setCurrentIndex(index);
}

void TransferPrefsController::savePlaylist(bool video)
{
    QComboBox* popup = video ? fVideoPlaylist : fAudioPlaylist;
    if (popup == nullptr)
        return;
    const int index = popup->currentIndex();
    const std::vector<std::uint64_t> ids = playlistIDs(video);
    // Also ends here when nothing is selected, where the index is -1, so the stored choice
    // remains.
    if (index < 0 || index >= int(ids.size()))
        return;
    const bool hasDefault = video ? fPlaylists.hasDefaultVideo : fPlaylists.hasDefaultAudio;
    fDefaults.setObjectForKey(QLatin1String(video ? "VideoPlaylistPersistID" : "AudioPlaylistPersistID"),
                              QString::number(ids[std::size_t(index)]));
    // Marks the program's own entry, which has no library ID: -1 for audio, -2 for video. With {0,
    // 0, 7, 9}, index 0 stores "0" and the mark, and index 3 stores "9" and 0. If the library has
    // a default, index 0 is a real playlist and gets 0 too.
    const int number = index == 0 && !hasDefault ? (video ? -2 : -1) : 0;
    fDefaults.setObjectForKey(QLatin1String(video ? "VideoPlaylistID" : "AudioPlaylistID"), number);
}

void TransferPrefsController::saveAudioPlaylist() { savePlaylist(false); }

void TransferPrefsController::saveVideoPlaylist() { savePlaylist(true); }

void TransferPrefsController::iTunesChanged()
{
    const bool audio = fDefaults.objectForKey(QStringLiteral("AddAudioToiTunes")).toBool();
    const bool video = fDefaults.objectForKey(QStringLiteral("AddVideoToiTunes")).toBool();
    // With both switches off the playlists are not needed, so the library is not asked again.
    if (!audio && !video)
        return;
    // Replaced before the popups are filled, since their titles, IDs and default index all come
    // from fPlaylists.
    fPlaylists = fServices.playlists(true);
    if (audio)
        fillPlaylistPopup(false);
    if (video)
        fillPlaylistPopup(true);
}

}  // namespace varn::ui::prefs
