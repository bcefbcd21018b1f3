/*
 * Runs the program's life from launch to quit. Init opens the stores and folders,
 * ApplicationDidFinishLaunching applies preferences and starts the services, and
 * ApplicationWillTerminate takes this down again, stopping threads before it saves and closes. In
 * between, notifications and desktop clicks are turned into calls on the windows, the set list and
 * openNZBFile, where the ways of opening an NZB file meet. Windows are reached through
 * ControllerHooks, the network through ShellNetwork, and system tasks through the functions in
 * ShellServices, each tested before it is called. The set list gMessageSets may be null and is
 * tested before use.
 */
#include "app/engine/ApplicationShell.h"

#include "app/engine/AvatarCache.h"
#include "app/engine/ControllerHooks.h"
#include "app/engine/OutboxCommands.h"
#include "app/engine/TextChecks.h"
#include "app/engine/UNotify.h"
#include "app/engine/URLManager.h"
#include "app/engine/UserDataStores.h"
#include "foundation/AlertManager.h"
#include "foundation/FileUtilities.h"
#include "foundation/LocalizedStrings.h"
#include "foundation/ProgramDate.h"
#include "foundation/TTemporaryFileStream.h"
#include "foundation/URLUtilities.h"
#include "foundation/UThreadUIUpdate.h"
#include "headers/CArticleHeader.h"
#include "headers/CArticleHeaderList.h"
#include "headers/CArticleRangeObject.h"
#include "headers/HeaderMessageSet.h"
#include "network/NetworkManager.h"
#include "network/TConnection.h"
#include "network/TRateTracker.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaultsStore.h"
#include "platform/UserNotifications.h"
#include "postprocess/ToolRunner.h"
#include "rules/CFilterObject.h"
#include "sets/CMessageSet.h"
#include "sets/CMessageSetBase.h"
#include "sets/CMessageSetList.h"
#include "sets/CNZBParser.h"
#include "store/CAccountObject.h"
#include "store/CPrefObjectNews.h"
#include "store/CPreferenceObjectList.h"
#include "store/ErrorLog.h"
#include "store/PreferenceDefaults.h"
#include "store/UserDataFiles.h"
#include "subjects/MimeTypes.h"


#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <sys/random.h>
#include <system_error>
#include <unistd.h>

namespace varn {

namespace fs = std::filesystem;

namespace {

// The shell constructed last, or null. It is a plain pointer without a lock, and the destructor
// clears it only while it still names the shell being destroyed.
ApplicationShell* sCurrent = nullptr;

// The worker update that hands over an NZB file received by mail.
constexpr std::int16_t kOpenNZBUpdateCode = 44;
// The worker update that tells of a set whose downloads all ended.
constexpr std::int16_t kSetCompleteUpdateCode = 20;

platform::UserDefaultsStore& Defaults()
{
    return platform::UserDefaultsStore::Standard();
}

// The value starts as zero, so a preference for which GetValue writes nothing reads as 0 or off. T
// must fit the type code, since GetValue fills it through its address: here 'bool' goes with a
// byte, 'shor' with std::int16_t and 'cgfl' with double.
template <typename T>
T Preference(std::uint32_t number, std::uint32_t type)
{
    T value{};
    CPreferenceObjectList::GetValue(number, type, &value);
    return value;
}

bool PreferenceOn(std::uint32_t number)
{
    return Preference<std::uint8_t>(number, 'bool') != 0;
}

// A user-defaults value read as an integer: none when missing or not a
// number.
std::optional<std::int64_t> IntegerValue(std::string_view key)
{
    std::optional<platform::PropertyValue> value = Defaults().ObjectForKey(key);
    if (!value)
        return std::nullopt;
    using Kind = platform::PropertyValue::Kind;
    switch (value->GetKind()) {
    case Kind::kInteger: return value->IntegerValue();
    // The fraction is dropped toward zero: 2.9 becomes 2.
    case Kind::kReal: return std::int64_t(value->RealValue());
    case Kind::kBool: return value->BoolValue() ? 1 : 0;
    // Any other kind, such as text, counts as missing, so callers fall back to what they do on a
    // first launch.
    default: return std::nullopt;
    }
}

// Removes everything inside a private temporary folder.
void EmptyFolder(const fs::path& folder)
{
    std::error_code ec;
    // The folder itself stays. A missing or unreadable folder sets ec and the loop does not run; a
    // failed removal goes into its own error code, so one entry that cannot be deleted does not
    // keep the others.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code removeError;
        fs::remove_all(it->path(), removeError);
    }
}

void SeedRandomGenerator()
{
    // The system entropy source: runs never share a sequence.
    unsigned seed = 0;
    // A failed or short read falls back to the time mixed with the process ID, so that two
    // processes started in the same millisecond still get different seeds.
    if (::getrandom(&seed, sizeof seed, 0) != ssize_t(sizeof seed))
        seed = unsigned(GetCurrentDate_ms()) ^ unsigned(::getpid());
    std::srand(seed);
}

}  // namespace

// ---------------------------------------------------------------------------
// The network engine as the shell uses it

ShellNetwork::~ShellNetwork() = default;

// This and the methods below pass straight on to the shared NetworkManager or to static functions
// of TConnection and TRateTracker. The shell's methods in this file call them through fNetwork
// instead of naming the engine, so another ShellNetwork can be handed to the constructor.
bool ShellNetwork::updateRunning()
{
    return NetworkManager::sharedNetworkManager().updateRunning();
}

void ShellNetwork::stopUpdateConnection()
{
    NetworkManager::sharedNetworkManager().stopUpdateConnection();
}

void ShellNetwork::waitForUpdateThreadToFinish()
{
    NetworkManager::sharedNetworkManager().waitForUpdateThreadToFinish();
}

bool ShellNetwork::connectionRunning()
{
    return NetworkManager::sharedNetworkManager().connectionRunning();
}

void ShellNetwork::resumeAllConnections()
{
    NetworkManager::sharedNetworkManager().resumeAllConnections(nullptr);
}

void ShellNetwork::stopAllConnections()
{
    NetworkManager::sharedNetworkManager().stopAllConnections();
}

void ShellNetwork::waitForThreadsToFinish()
{
    NetworkManager::sharedNetworkManager().waitForThreadsToFinish(nullptr, false);
}

void ShellNetwork::dropAllConnections()
{
    TConnection::DropAllConnections();
}

void ShellNetwork::destroyThreads()
{
    NetworkManager::sharedNetworkManager().safeDestroyThreads();
}

void ShellNetwork::setBandwidthLimits(std::int16_t overall, std::int16_t perConnection)
{
    TConnection::UpdateTracking(overall, perConnection);
}

void ShellNetwork::startBandwidthSchedule(bool on, double start, double end)
{
    TRateTracker::InitSchedule(on, start, end);
}

bool ShellNetwork::postProcessingBusy()
{
    return NetworkManager::sharedNetworkManager().postProcessingThreadIsBusy();
}

bool ShellNetwork::stoppedByHandOrPaused()
{
    const NetworkManager& manager = NetworkManager::sharedNetworkManager();
    return manager.hasStoppedAll() || manager.globalPaused();
}

// ---------------------------------------------------------------------------
// Start-up

ApplicationShell::ApplicationShell(ControllerHooks& controller, ShellServices services, ShellNetwork& network)
    : fController(controller), fServices(std::move(services)), fNetwork(network)
{
    sCurrent = this;
    // Fills in the one service that has a built-in version. Other missing services stay empty and
    // are skipped where they would be called.
    if (!fServices.deleteCachedAvatars)
        fServices.deleteCachedAvatars = DeleteCachedAvatars;
}

// The observers go first, because their callbacks hold a pointer to this shell. Each shared
// pointer is then cleared only if it still names this shell, so that one registered by a later
// shell is left in place.
ApplicationShell::~ApplicationShell()
{
    StopObserving();
    if (gMessageSets != nullptr && gMessageSets->GetAppController() == this)
        gMessageSets->SetAppController(nullptr);
    if (CGroupList::GetAppController() == this)
        CGroupList::SetAppController(nullptr);
    if (sCurrent == this)
        sCurrent = nullptr;
}

ApplicationShell* ApplicationShell::Current()
{
    return sCurrent;
}

void ApplicationShell::ClassSetUp()
{
    // The program keeps the standard allocator: nothing is preallocated.
    RegisterBuiltInDefaults(Defaults());
    Defaults().SetObjectForKey("WebIconDatabaseEnabled", platform::PropertyValue(false));
}

// A clock given with the services takes precedence over the system's, which lets the version check
// below run against a chosen time.
std::uint32_t ApplicationShell::Now() const
{
    return fServices.programDate ? fServices.programDate() : GetCurrentDate();
}

// The order matters. InitDirectories chooses the volume for temporary files, and
// RemoveLeftoverTemporaryFiles then empties the folder on that volume; it must do so before this
// run makes temporary files of its own, as it deletes whatever it finds.
void ApplicationShell::Init()
{
    fOpenedNZBNames.clear();
    InitFiles();
    InitDirectories();
    RemoveLeftoverTemporaryFiles();
    fController.initFontsAndColors();
    InitRARPrograms();
    SeedRandomGenerator();
    if (gMessageSets != nullptr)
        gMessageSets->SetAppController(this);
}

void ApplicationShell::InitFiles()
{
    URLManager::sharedURLManager().initAppFolders(true, true);
    // Each store logs its own read failure and starts empty.
    OpenUserDataStores();
    CArticleRangeObject::Init(UserDataFileURL("ArticleRanges"));
    // A failure here is logged and start-up goes on, so the controller is set below in either
    // case.
    try {
        CGroupList::InitGroupLists();
    } catch (...) {
        LogCurrentException("The newsgroup lists could not be opened");
    }
    CGroupList::SetAppController(this);
}

void ApplicationShell::InitDirectories()
{
    try {
        CPrefObjectNews::UpdateDownloadDirectory();
        CPrefObjectNews::UpdatePartialDirectory();
        CPrefObjectNews::UpdateWatchDirectory();
        CPrefObjectNews::UpdateSearchDirectory();
    } catch (...) {
        // The folders after the failing one keep their stored places.
        LogCurrentException("A download folder could not be set up");
        // Leaving here also skips the choice of the temporary volume below, so
        // TTemporaryFileStream keeps the one it had.
        return;
    }
    // Temporary files then live on the partial folder's filesystem, so that
    // finished files move into place by renaming.
    if (std::optional<fs::path> partial = CPrefObjectNews::GetPartialURL())
        TTemporaryFileStream::UseVolumeForDirectory(*partial);
}

void ApplicationShell::RemoveLeftoverTemporaryFiles()
{
    // Two places are emptied: the default temporary folder and, when a volume was chosen for the
    // partial downloads, the folder on that volume. The variable is used for both, and its path is
    // read only after the call that fills it has succeeded.
    fs::path folder;
    if (GetTemporaryItemsFolder(folder) == kNoErr)
        EmptyFolder(folder);
    const fs::path volume = TTemporaryFileStream::TemporaryVolumeFolder();
    if (!volume.empty() && GetTemporaryItemsFolder(folder, false, volume) == kNoErr)
        EmptyFolder(folder);
}

void ApplicationShell::AwakeFromNib()
{
    // Repeats the registration made in Init, for a set list that did not exist yet at that time.
    if (gMessageSets != nullptr)
        gMessageSets->SetAppController(this);
    fController.loadBrowserWindow();
}

// Tells three cases apart. A missing account list throws 'nilP' from outside the try block, so it
// reaches the caller, which takes it as no usable account; a failure while checking existing
// accounts is caught here and answers true.
bool ApplicationShell::HasUsableNewsAccount()
{
    CAccountObjectList* list = CAccountObject::GetAccountList();
    if (list == nullptr)
        throw OSErr('nilP');
    try {
        const std::int32_t count = list->GetNewsAccountCount();
        // Several accounts count as usable without a look at each one, and are put in the user's
        // order on the way. A single account must pass IsCapable, because it may be one that was
        // never filled in.
        if (count > 1) {
            list->SortBy(kPropAccountSortPosition, 'shor', false);
            return true;
        }
        if (count == 1)
            return CAccountObjectList::IsCapable(list->GetFirstNewsAccount(), kCapabilityLast, 0);
        return false;
    } catch (...) {
        // Accounts exist but could not be checked: start as with a usable
        // one, so that nothing the user set up is skipped.
        LogCurrentException("The news accounts could not be checked");
        return true;
    }
}

void ApplicationShell::ApplicationDidFinishLaunching(const LaunchOptions& options)
{
    // Expired rules go first; a failure changes nothing else.
    try {
        CFilterObject::ExpireFilters();
    } catch (...) {
        LogCurrentException("Expired rules could not be removed");
    }
    // Observing starts before the watch folder and the windows, so notifications posted during the
    // rest of the launch are already handled.
    ObserveNotifications();

    bool usable = false;
    try {
        usable = HasUsableNewsAccount();
    } catch (OSErr) {
        // No account list: there is no usable account.
        usable = false;
    }

    if (AlertPresenter* presenter = fController.alertPresenter())
        AlertManager::sharedAlertManager().SetPresenter(presenter);

    // Bandwidth limits and their daily schedule.
    const std::int16_t overall = PreferenceOn(3253) ? Preference<std::int16_t>(3258, 'shor') : std::int16_t(-1);
    // Both limits work alike: while its switch is off, -1 is passed on in place of the stored
    // number. With 500 stored in 3259, the network gets 500 when 3250 is on and -1 when it is off.
    const std::int16_t perConnection = PreferenceOn(3250) ? Preference<std::int16_t>(3259, 'shor') : std::int16_t(-1);
    fNetwork.setBandwidthLimits(overall, perConnection);
    fNetwork.startBandwidthSchedule(PreferenceOn(3251), Preference<double>(3264, 'cgfl'),
                                    Preference<double>(3265, 'cgfl'));

    if (fServices.setDownloadSchedule)
        fServices.setDownloadSchedule(Defaults().BoolForKey("AutoStartEnabled"), Defaults().DateForKey("AutoDownloadStart"),
                                      Defaults().BoolForKey("AutoEndEnabled"), Defaults().DateForKey("AutoDownloadEnd"));

    // The follow-up prefix in the user's language, when it is still the
    // built-in English one.
    if (std::optional<std::string> prefix = Defaults().StringForKey("PrefixFollowupString");
        prefix && *prefix == "On [SD], [N] wrote[CR](in article [ID]):[CR][CR]") {
        // The text is replaced only by a real translation: an empty result, the key itself or the
        // same English text changes nothing. Without the key test, follow-ups could begin with the
        // words PrefixFollowupString.
        const std::string localized = LocalizedString("PrefixFollowupString");
        if (!localized.empty() && localized != "PrefixFollowupString" && localized != *prefix)
            Defaults().SetObjectForKey("PrefixFollowupString", platform::PropertyValue(localized));
    }

    // The version check, at most every three days.
    if (usable && Defaults().BoolForKey("CheckForUpdates") && !options.noAutoUpdate) {
        const std::optional<std::int64_t> last = IntegerValue("LastUpdateCheck");
        const std::uint32_t now = Now();
        // A missing, unreadable or zero date counts as no check so far. The sum is made in 64
        // bits, since two 32-bit values could wrap around and make the check due too early. When
        // the clock was set back, the check waits until the time passes the stored date plus the
        // interval.
        if (!last || *last == 0 || std::int64_t(now) >= *last + std::int64_t(kVersionCheckInterval)) {
            // The date is stored and written out before the check starts, so a check that fails is
            // not tried again at each launch but waits for the full interval.
            Defaults().SetObjectForKey("LastUpdateCheck", platform::PropertyValue(std::int64_t(now)));
            Defaults().Synchronize();
            try {
                if (fServices.startVersionCheck)
                    fServices.startVersionCheck();
            } catch (...) {
                LogCurrentException("The version check could not start");
            }
        }
    }

    URLManager::sharedURLManager().loadAllSecurityScopedBookmarks();

    fAutoOpen = std::make_unique<CAutoOpenNZB>();
    fAutoOpen->SetController(this);
    // The object is kept when Init throws, so a later UpdateAutoOpen notification still reaches
    // it.
    try {
        fAutoOpen->Init();
    } catch (...) {
        LogCurrentException("The NZB watch folder could not be started");
    }

    if (fServices.startMailCheckTimer)
        fServices.startMailCheckTimer();

    CMessageSet::InitLastViewIndex();

    // False both when no such service was given and when registering failed; only the failure is
    // reported.
    fPowerRegistered = fServices.registerForPowerEvents && fServices.registerForPowerEvents();
    if (!fPowerRegistered && fServices.registerForPowerEvents)
        std::fprintf(stderr, "Registering for system power events failed.\n");

    // Windows.
    const std::optional<std::int64_t> activity = IntegerValue("ActivityShown");
    // Only a stored 0 keeps the window closed, so it opens on a first launch.
    // ApplicationWillTerminate stores this value and BrowserShown as Booleans, which IntegerValue
    // turns into 1 or 0.
    if (!activity || *activity != 0)
        fController.showActivityWindow();
    const std::optional<std::int64_t> browser = IntegerValue("BrowserShown");
    // A set list that is not empty brings up the browser even if it was closed at the last quit.
    if (!browser || *browser != 0 || (gMessageSets != nullptr && gMessageSets->GetCount() > 0))
        fController.showBrowserWindow();

    // A value the user already has is kept, even when it is false.
    if (!Defaults().HasUserValue("CONFIRMEDDLFOLDER"))
        Defaults().SetObjectForKey("CONFIRMEDDLFOLDER", platform::PropertyValue(true));

    if (!usable) {
        // The preset is filled in first, so that the preferences window opens after the account
        // has its server.
        LookupNewsServer();
        fController.showPreferencesWindow();
    }

    if (gMessageSets != nullptr)
        gMessageSets->UpdateBadge(true, false);

    // The same launch option that holds back the version check also holds back this scheduling.
    if (!options.noAutoUpdate && fServices.scheduleAllNow)
        fServices.scheduleAllNow();
    fController.launchFinished();
}

// Fills the preset server into an account only when it is still the untouched placeholder: the
// single news account, not usable yet, and still bearing the localized default name. Without a
// preset host, or with an account the user has renamed, nothing is changed.
void ApplicationShell::LookupNewsServer()
{
    CAccountObjectList* list = CAccountObject::GetAccountList();
    if (list == nullptr || list->GetNewsAccountCount() != 1 || fPreset.host.empty())
        return;
    CAccountObject* account = list->GetFirstNewsAccount();
    if (account == nullptr || CAccountObjectList::IsCapable(account, kCapabilityLast, 0))
        return;
    if (std::string(account->GetName().c_str()) != GetLocalizedCText(6200, 46))
        return;
    // Only what a provider's public settings say: the name, the server, the
    // TLS port.  The user types the login; no stored secret is looked up.
    const std::string name = fPreset.displayName.empty() ? fPreset.host : fPreset.displayName;
    account->setValue(kPropName, 'cstr', name.c_str());
    account->setValue(kPropAccountHost, 'cstr', fPreset.host.c_str());
    const std::int16_t port = 563;
    account->setValue(kPropAccountPort, 'shor', &port);
    const bool tls = true;
    account->setValue(kPropAccountTLS, 'bool', &tls);
    try {
        // A failed save is only logged, and the launch goes on to the preferences window.
        list->CommitChanges(false);
    } catch (...) {
        LogCurrentException("The preset account could not be saved");
    }
}

// ---------------------------------------------------------------------------
// Program-wide notifications

void ApplicationShell::ObserveNotifications()
{
    // A second call would register each observer again, and each notification would then be
    // handled twice. StopObserving empties the list, after which observing can start anew.
    if (!fObservers.empty())
        return;
    platform::UserNotificationHooks notifications;
    // A click on one of the program's desktop notifications.
    notifications.activated = [this](const std::vector<std::pair<std::string, std::string>>& userInfo) {
        DidActivateNotification(userInfo);
    };
    // Notifications sound only while the program is not the active one.
    notifications.applicationActive = [this] { return fController.applicationActive(); };
    platform::SetUserNotificationHooks(std::move(notifications));
    platform::NotificationCenter& center = platform::NotificationCenter::Default();
    fObservers.push_back(center.AddObserver("ShowErrors", nullptr, [this](const platform::Notification&) {
        fController.showErrorsWindow();
    }));
    fObservers.push_back(center.AddObserver("UpdateAutoOpen", nullptr, [this](const platform::Notification&) {
        // Observing begins before the watch folder object is made, and ApplicationWillTerminate
        // destroys it before observing ends, so it can be null here.
        if (fAutoOpen)
            fAutoOpen->Update();
    }));
    fObservers.push_back(center.AddObserver("ServersChanged", nullptr, [this](const platform::Notification&) {
        fController.serversChanged();
    }));
    fObservers.push_back(center.AddObserver("ArchivesChanged", nullptr, [this](const platform::Notification&) {
        fController.archivesChanged();
    }));
    fObservers.push_back(center.AddObserver("OpenDownloadedNZBFile", nullptr, [this](const platform::Notification& note) {
        auto found = note.userInfo.find("FilePath");
        if (found == note.userInfo.end())
            return;
        // The pointer form of any_cast gives null for a value of another type, so such a
        // notification is ignored instead of throwing inside the observer.
        if (const auto* path = std::any_cast<std::string>(&found->second))
            openURL(*path);
    }));
    // An NZB file received by mail (update code 44): opened at the end of
    // the set list without changing the selection.
    fObservers.push_back(center.AddObserver(kDoUIUpdateNotification, nullptr, [this](const platform::Notification& note) {
        // Two observers listen to this notification name, and each picks out its own code from the
        // list the update carries. Leaving at the first match keeps a repeated code from opening
        // the file twice.
        UIUpdate update;
        if (!UThreadUIUpdate::GetUIUpdate(note, update) || update.fileRef.empty())
            return;
        for (std::int16_t code : update.codes)
            if (code == kOpenNZBUpdateCode) {
                // Only a regular file: reading a FIFO would wait for a
                // writer, and folders and dangling links hold no NZB.
                std::error_code error;
                // The form with an error code does not throw for a path that cannot be examined;
                // it answers false, and the file is skipped.
                if (fs::is_regular_file(update.fileRef, error))
                    openNZBFile(update.fileRef, -1, 0);
                return;
            }
    }));
    // The last download job of a set ended with nothing left queued (update
    // code 20): finished NZB sets are announced.
    fObservers.push_back(center.AddObserver(kDoUIUpdateNotification, nullptr, [](const platform::Notification& note) {
        UIUpdate update;
        if (!UThreadUIUpdate::GetUIUpdate(note, update) || update.setID <= 0 || gMessageSets == nullptr)
            return;
        for (std::int16_t code : update.codes)
            if (code == kSetCompleteUpdateCode) {
                UNotify::SetComplete(gMessageSets->GetSetByID(update.setID));
                return;
            }
    }));
    // The result of displayAlert is dropped: the thread that posted the alert went on without
    // waiting for an answer.
    fObservers.push_back(center.AddObserver(kDoUIAlertNotification, nullptr, [](const platform::Notification& note) {
        UIAlert alert;
        if (UThreadUIUpdate::GetUIAlert(note, alert))
            AlertManager::sharedAlertManager().displayAlert(alert.alertNumber, kOKButtonText,
                                                            alert.style == 1 ? 1 : 0, true);
    }));
}

void ApplicationShell::StopObserving()
{
    // A filled list shows that this shell installed the hooks, so a shell that did not observe
    // leaves them alone. That also makes a second call harmless, as when the destructor runs after
    // ApplicationWillTerminate.
    if (!fObservers.empty()) {
        platform::SetUserNotificationHooks({});
    }
    for (std::uint64_t token : fObservers)
        platform::NotificationCenter::Default().RemoveObserver(token);
    fObservers.clear();
}

void ApplicationShell::DidActivateNotification(const std::vector<std::pair<std::string, std::string>>& userInfo)
{
    std::optional<std::string> setText, messageID;
    for (const auto& [key, value] : userInfo) {
        if (key == "SetID")
            setText = value;
        else if (key == "MessageID")
            messageID = value;
    }
    // Both values are needed: a click that lacks the set or the message, or whose Message-ID is
    // not UTF-8, does not even change the selection.
    if (!setText || !messageID || !IsValidUTF8(*messageID) || gMessageSets == nullptr)
        return;
    char* end = nullptr;
    const long long setID = std::strtoll(setText->c_str(), &end, 10);
    // The whole text must be a number: "42" passes, while "" and "42x" do not. A number too large
    // for long long comes back as its maximum, so the range test refuses it too, before the value
    // is narrowed to 32 bits.
    if (end == setText->c_str() || *end != 0 || setID < 0 || setID > std::numeric_limits<std::int32_t>::max())
        return;
    CMessageSetBase* set = gMessageSets->GetSetByID(std::int32_t(setID));
    if (set == nullptr)
        return;
    // The set is selected before the message is looked up, so a click still leads to the set when
    // the message is gone or the set holds no headers.
    fController.selectSet(set);
    auto* headers = dynamic_cast<HeaderMessageSet*>(set);
    if (headers == nullptr)
        return;
    // Holds the set open until the method returns, as the list, the header and the article are
    // used up to the last line.
    SMessageSetOpen open(headers);
    CArticleHeaderList* list = headers->GetHeaderList();
    CArticleHeader* header = nullptr;
    if (list != nullptr) {
        header = list->FindByMessageID(*messageID);
        if (header == nullptr)
            header = list->GetArticleByMessageID(*messageID);
    }
    if (header == nullptr)
        return;
    HeaderStoredArticle* article = header->FindOrCreateArticle();
    if (article == nullptr)
        return;
    // A window that already shows the article is brought up; a new one is opened only when there
    // is none.
    if (!fController.selectWindowForArticle(article))
        fController.openArticleWindow(article);
}

// ---------------------------------------------------------------------------
// Quitting

TerminateReply ApplicationShell::ApplicationShouldTerminate(std::function<void(bool)> quitReply)
{
    // A header update is stopped without asking. The question further down concerns only what
    // connectionRunning still reports once this is done.
    if (fNetwork.updateRunning()) {
        try {
            fNetwork.stopUpdateConnection();
            if (gMessageSets != nullptr)
                gMessageSets->AbortAllLoading();
            fNetwork.waitForUpdateThreadToFinish();
        } catch (...) {
            // The quit goes on: the connections are dropped after it.
            LogCurrentException("Stopping the header update at quit failed");
        }
    }
    if (!fNetwork.connectionRunning()) {
        // The controller takes over quitReply here and must answer it, since kLater leaves the
        // quit pending until then.
        if (fController.preferencesHaveUnsavedChanges()) {
            fController.closePreferencesWindowThenQuit(quitReply);
            return TerminateReply::kLater;
        }
        return TerminateReply::kNow;
    }
    // Running connections: ask first.  The question may answer at once
    // (modal) or later (a sheet on the browser window).
    struct Answer {
        bool given = false;
        bool stop = false;
        bool deferred = false;
    };
    // Shared by this method and the callback, because a sheet may answer long after the method has
    // returned. A modal yes sets given and stop, and the method returns kNow. With a sheet, given
    // is still false, so deferred is set and kLater returned; a later no then calls
    // quitReply(false).
    auto answer = std::make_shared<Answer>();
    fController.askStopBeforeQuit([this, answer, quitReply](bool stop) {
        answer->given = true;
        answer->stop = stop;
        if (stop)
            StopEverything();
        // The reply is sent only when kLater was returned. An answer given at once travels in the
        // return value, and calling quitReply as well would answer the same quit twice.
        if (answer->deferred && quitReply)
            quitReply(stop);
    });
    if (!answer->given) {
        answer->deferred = true;
        return TerminateReply::kLater;
    }
    return answer->stop ? TerminateReply::kNow : TerminateReply::kCancel;
}

// The wait comes last, since the threads end only after they were told to stop. An exception skips
// the steps after it but does not leave this method, so the callback can still answer the quit.
void ApplicationShell::StopEverything()
{
    try {
        fNetwork.resumeAllConnections();
        fNetwork.stopAllConnections();
        if (gMessageSets != nullptr)
            gMessageSets->AbortAllLoading();
        fNetwork.waitForThreadsToFinish();
    } catch (...) {
    }
}

void ApplicationShell::ApplicationWillTerminate()
{
    platform::UserDefaultsStore& defaults = Defaults();
    // Both states are read before closeAllWindows below; after it, both windows would be stored as
    // closed and stay closed at the next launch.
    defaults.SetObjectForKey("BrowserShown", platform::PropertyValue(fController.browserWindowVisible()));
    defaults.SetObjectForKey("ActivityShown", platform::PropertyValue(fController.activityWindowVisible()));

    fController.saveBrowserState();
    if (gMessageSets != nullptr)
        gMessageSets->UpdateBadge(true, false);

    // An exception skips the rest of this block only. The blocks that save follow with a try of
    // their own, so trouble with the network or with one store does not keep the others from being
    // written.
    try {
        fNetwork.stopAllConnections();
        if (gMessageSets != nullptr)
            gMessageSets->AbortAllLoading();
        fNetwork.waitForThreadsToFinish();
        // Every thread is ended before any connection is dropped: a
        // connection is used only by its own thread, and a mail, HTTP or
        // unwinding news thread may still be inside its connection here.
        fNetwork.destroyThreads();
        fNetwork.dropAllConnections();
    } catch (...) {
    }

    fController.closeAllWindows();

    // The watch folder ends before the sets are committed, so it cannot add a set that the commit
    // would miss.
    fAutoOpen.reset();
    StopObserving();

    try {
        if (gMessageSets != nullptr) {
            gMessageSets->CommitCounts();
            gMessageSets->CommitChanges(false);
        }
    } catch (...) {
    }

    try {
        CMessageSet::SaveLastViewIndex(false, false);
        CMessageSet::SaveLastViewIndex(false, true);
    } catch (...) {
    }
    // Comes after the window states were set above, so that they reach the disk in this run.
    defaults.Synchronize();

    try {
        // The stores are closed only after the sets and the view indexes were saved.
        CloseUserDataStores();
    } catch (...) {
    }
    CArticleRangeObject::Dispose();
    CGroupList::DisposeAllLists();

    URLManager::sharedURLManager().stopAllSecurityScopedBookmarks();
    if (fServices.cancelSleepTimer)
        fServices.cancelSleepTimer();
    if (fServices.deleteCachedAvatars)
        fServices.deleteCachedAvatars();
    // Runs last, when everything is saved and closed.
    if (fServices.sleepIfPending)
        fServices.sleepIfPending();
}

// ---------------------------------------------------------------------------
// Posting

void ApplicationShell::newPost()
{
    OutboxCommands::NewPost(fController.composerController(),
                            gMessageSets != nullptr ? gMessageSets->GetSetDisplayedInBrowser() : nullptr);
}

void ApplicationShell::postQueuedArticles()
{
    OutboxCommands::PostQueuedArticles();
}

// ---------------------------------------------------------------------------
// Opening NZB files

bool ApplicationShell::openNZBFile(const fs::path& file, std::int64_t sortID, std::int64_t parentID)
{
    // Only the file name is tested here; whether the content is an NZB document shows when it is
    // parsed.
    if (!AppearsToBeAnNZBFile(file.filename().string()))
        return false;

    // New NZB sets may go into a chosen folder of the set list.
    if (parentID == 0 && Defaults().BoolForKey("NZBFolder") && gMessageSets != nullptr) {
        // Looked up only when the caller named no parent. The range test comes before the cast, so
        // a stored number too large for 32 bits cannot turn into the ID of another set. An ID that
        // no longer names a set leaves the caller's place as it was.
        const std::int64_t folderID = Defaults().IntegerForKey("NZBFolderID");
        if (folderID > 0 && folderID <= std::numeric_limits<std::int32_t>::max()) {
            if (CMessageSetBase* folder = gMessageSets->GetSetByID(std::int32_t(folderID))) {
                parentID = folderID;
                // The new set goes behind the folder's last child: if that has sort ID 7, this one
                // gets 8. An empty folder has no child to count from and lends its own sort ID.
                sortID = folder->NumChildren() > 0 ? folder->LastChildSortID() + 1 : folder->GetSortID();
            }
        }
    }

    bool result = false;
    try {
        CNZBParser reader(file);
        if (sortID == -1)
            reader.SetReveal(false);
        // Clamped before the cast, which would otherwise change the number: 40000 becomes 32767
        // and -1 becomes 0.
        reader.SetPosition(std::int16_t(std::clamp<std::int64_t>(sortID, 0, std::numeric_limits<std::int16_t>::max())));
        reader.SetParentID(std::int32_t(std::clamp<std::int64_t>(parentID, 0, std::numeric_limits<std::int32_t>::max())));
        reader.SetAddToList(true);
        reader.ReadNZB();
        result = reader.ParseNZB();
    } catch (...) {
        result = false;
    }
    if (!result)
        return false;

    // Only a file that was read successfully is noted, so a failed one can be tried again. The
    // path is stored absolute and normalized, the form haveOpenedPath compares: /a/./b.nzb and
    // /a/b.nzb are the same entry. Links are not followed, so a link and its target count as two
    // files.
    fOpenedNZBNames.push_back(fs::absolute(file).lexically_normal().string());
    // Reached only after a successful read, so a file that could not be parsed is not removed
    // here.
    if (PreferenceOn(3418) && Preference<std::int16_t>(3415, 'shor') == 1) {
        const URL url = URL::FileURLWithPath(file);
        CFURL_delete(&url, false);
    }
    return true;
}

void ApplicationShell::openNZBFiles(const std::vector<std::string>& paths)
{
    // Each path stands alone: empty ones and those that are not regular files are skipped, and a
    // file that fails to open does not stop the ones after it.
    for (const std::string& text : paths) {
        if (text.empty())
            continue;
        const fs::path path(text);
        std::error_code ec;
        if (!fs::is_regular_file(path, ec))
            continue;
        openNZBFile(path, 0, 0);
    }
}

void ApplicationShell::openURL(const std::optional<std::string>& path)
{
    if (path)
        openNZBFiles({*path});
}

bool ApplicationShell::haveOpenedPath(const std::string& path) const
{
    // Must build the path exactly as openNZBFile does, or a file already opened would not be
    // found. A relative path is completed from the current directory, so its result depends on
    // that.
    const std::string normal = fs::absolute(fs::path(path)).lexically_normal().string();
    for (const std::string& opened : fOpenedNZBNames)
        if (opened == normal)
            return true;
    return false;
}

// Opens only the first item that holds a path and ignores the rest, even if that file cannot be
// opened: of none, a.nzb and b.nzb, only a.nzb is tried.
void ApplicationShell::handleOpenContents(const std::vector<std::optional<std::string>>& items)
{
    for (const std::optional<std::string>& item : items)
        if (item) {
            openURL(item);
            return;
        }
}

// Widening the two IDs changes no value, so a sort ID of -1 still reaches openNZBFile as -1.
bool ApplicationShell::OpenNZBFile(const fs::path& file, std::int16_t sortID, std::int32_t parentID)
{
    return openNZBFile(file, sortID, parentID);
}

bool ApplicationShell::HaveOpenedPath(const fs::path& file)
{
    return haveOpenedPath(file.string());
}

// Only the name is passed on, without the folder the file was found in.
void ApplicationShell::NZBFileAutoOpened(const fs::path& file)
{
    UNotify::FileAutoOpened(file.filename().string());
}

}  // namespace varn

namespace varn {

ControllerHooks::~ControllerHooks() = default;

}  // namespace varn
