/*
 * Gives headers their default answers about preferences, accounts, downloads and redraws, and
 * chooses which object answers when code asks for one of these services. The settings, downloads
 * and redraws getters look in gHeaderContextSlots first, then at the object installed with
 * SetHeaderServices, and last at a built-in default. ScopedHeaderContext replaces chosen slots for
 * its lifetime and puts the earlier ones back when destroyed. The slots are shared by the whole
 * process and hold plain pointers, so an installed object must stay alive until it has been taken
 * out again.
 */
#include "headers/HeaderServices.h"

#include "headers/FileSetServices.h"
#include "headers/HeaderArticleSeams.h"
#include "headers/HeaderContextSlots.h"
#include "headers/HeaderMessageSet.h"
#include "headers/SubscriptionGroups.h"
#include "platform/NotificationCenter.h"
#include "platform/ProgramResources.h"
#include "platform/UserDefaultsStore.h"
#include "store/CAccountObject.h"
#include "store/CAliasObject.h"
#include "store/CPreferenceObjectList.h"
#include "store/CVarnObject.h"
#include "store/CVarnObjectList.h"
#include "store/ObjectDirectory.h"
#include "store/PrefsAccessor.h"
#include "store/QuietDefaults.h"

#include <filesystem>
#include <system_error>
#include <atomic>

namespace varn {

namespace {

HeaderServices gDefaultServices;
// The name property of an account.
constexpr std::uint32_t kAccountNameProperty = 7002;
// The folder of the part files.
constexpr std::uint32_t kPrefPartialFolder = 3134;

// A text property of the mail account; empty without one.
std::string MailAccountText(PropertyKey key)
{
    // An OSErr from the lookup ends here as an empty text, so callers see one result for a failed
    // lookup, a null account and an unreadable property.
    CAccountObject* account = nullptr;
    try {
        account = CAccountObject::GetMailAccount(false);
    } catch (OSErr) {
        return {};
    }
    char text[256] = {};
    if (!account || !account->getValue(key, 'cstr', text, sizeof text))
        return {};
    return text;
}

// Null means nothing is installed and gDefaultServices answers. The pointer is not owned:
// replacing it deletes nothing.
std::atomic<HeaderServices*> gServices{nullptr};
// The collections' services (their base class's bodies are in
// postprocess/FileSetServices.cpp).
FileSetServices gDefaultFileSetServices;

}  // namespace

// A null slot is a valid state. For settings, downloads, redraws and file sets it sends the getter
// on to its fallback.
HeaderContextSlots gHeaderContextSlots;

HeaderSettings::~HeaderSettings() = default;
HeaderDownloads::~HeaderDownloads() = default;
HeaderRedraws::~HeaderRedraws() = default;
HeaderServices::~HeaderServices() = default;

bool HeaderSettings::GetBooleanPreference(std::int32_t number)
{
    // Reads through GetOldValue, whereas PreferenceSwitch asks GetValue for the same kind of
    // value, so the two are not interchangeable. A preference that cannot be read counts as off.
    std::uint8_t value = 0;
    if (!CPreferenceObjectList::GetOldValue(std::uint32_t(number), 'bool', &value))
        return false;
    return value != 0;
}

bool HeaderSettings::CollapseThreadsByDefault()
{
    return platform::UserDefaultsStore::Standard().BoolForKey(kCollapseThreadsByDefaultKey);
}

std::string HeaderSettings::NewsAccountName(std::int32_t accountID)
{
    CVarnObjectList* accounts = ObjectDirectory::GetAccountList();
    // A missing list, an unknown ID and a failed read of the name all give an empty text.
    CVarnObject* account = accounts ? accounts->GetObjectByID(accountID) : nullptr;
    char name[256] = {};
    if (!account || !account->getValue(kAccountNameProperty, 'cstr', name, sizeof name))
        return {};
    return name;
}

std::string HeaderSettings::MailAccountSMTPServer()
{
    return MailAccountText(kPropAccountSMTPHost);
}

std::string HeaderSettings::MailAccountIncomingServer()
{
    return MailAccountText(kPropAccountHost);
}

std::filesystem::path HeaderSettings::PartialFilesFolder()
{
    // The folder the part writer chooses, read from the same setting: the
    // partial folder chosen in the settings, else (or with the sub-folder
    // switch on) the parts folder inside the download folder.  The user
    // default alone names no folder when none was chosen, and the parts
    // written then were never found by the assembly.
    std::filesystem::path folder;
    // With the error code overload, a folder that cannot be examined counts as no directory
    // instead of throwing. Callers get an empty path for that and for an unset preference.
    std::error_code error;
    if (!CPreferenceObjectList::GetValue(kPrefPartialFolder, 'fsrf', &folder) ||
        !std::filesystem::is_directory(folder, error))
        return {};
    return folder;
}

void HeaderRedraws::RefreshThreadTreeEntry(CThreadTreeEntry* entry)
{
    // Nothing is redrawn here: the entry goes out with a notification on the main thread, and the
    // refresh is left to whoever observes it.
    platform::NotificationCenter::Default().PostOnMainThread(kRefreshThreadTreeEntryNotification, entry);
}

bool HeaderSettings::PreferenceSwitch(std::int32_t number)
{
    std::uint8_t value = 0;
    if (!CPreferenceObjectList::GetValue(std::uint32_t(number), 'bool', &value))
        return false;
    return value != 0;
}

std::string HeaderSettings::PreferenceText(std::int32_t number)
{
    // GetValue is given no length here, unlike the account reads that pass sizeof, so the array
    // has to keep the size kPrefTextBufferSize.
    char text[kPrefTextBufferSize] = {};
    if (!CPreferenceObjectList::GetValue(std::uint32_t(number), 'cstr', text))
        return {};
    return text;
}

bool HeaderSettings::UserDefaultSwitch(std::string_view key)
{
    return platform::UserDefaultsStore::Standard().BoolForKey(key);
}

bool HeaderSettings::SubscriptionKnown(std::int32_t setID)
{
    return FindSubscription(setID) != nullptr;
}

bool HeaderSettings::NewsAccountConnectable(std::int32_t accountID)
{
    CAccountObject* account = nullptr;
    try {
        // A lookup that throws is answered like a null account: not connectable.
        account = CAccountObject::GetAccountByID(accountID, kNewsAccountType);
    } catch (OSErr) {
        return false;
    }
    std::uint8_t connectable = 0;
    return account && account->getValue(kPropAccountConnectable, 'bool', &connectable, sizeof connectable) &&
           connectable != 0;
}

std::optional<std::string> HeaderSettings::IdentityName(std::int32_t identityID)
{
    CAliasObjectList* identities = CAliasObjectList::GetAliasList();
    // ID 0 stands for no identity and is not looked up.
    CVarnObject* identity = identities && identityID != 0 ? identities->GetObjectByID(identityID) : nullptr;
    char name[256] = {};
    // A deleted identity still found in the list is treated as absent. Absence is nullopt, which
    // callers can tell from an identity whose name is empty.
    if (!identity || identity->IsDeleted() || !identity->getValue(kPropName, 'cstr', name, sizeof name))
        return std::nullopt;
    return std::string(name);
}

HeaderProgressTracker* HeaderDownloads::MakeProgressTracker(CArticleHeader*)
{
    // These HeaderDownloads bodies do no download work. Code using the defaults must accept a null
    // tracker, a null decoder and the answer that no header is queued.
    VARN_QUIET_DEFAULT("HeaderDownloads::MakeProgressTracker");
    return nullptr;
}

std::unique_ptr<HeaderBodyDecoder> HeaderDownloads::MakeAssemblyDecoder(HeaderStoredArticle*)
{
    VARN_QUIET_DEFAULT("HeaderDownloads::MakeAssemblyDecoder");
    return nullptr;
}

void HeaderDownloads::StopAllForArticle(CArticleHeader*)
{
    VARN_QUIET_DEFAULT("HeaderDownloads::StopAllForArticle");
}

void HeaderDownloads::ArticleTrackerGoingAway(HeaderProgressTracker*)
{
    VARN_QUIET_DEFAULT("HeaderDownloads::ArticleTrackerGoingAway");
}

bool HeaderDownloads::HeaderIsQueued(HeaderMessageSet*, CArticleHeader*)
{
    VARN_QUIET_DEFAULT("HeaderDownloads::HeaderIsQueued");
    return false;
}

void HeaderDownloads::CountCompletedDownload()
{
    VARN_QUIET_DEFAULT("HeaderDownloads::CountCompletedDownload");
}

void HeaderDownloads::CountCompletedUpload()
{
    VARN_QUIET_DEFAULT("HeaderDownloads::CountCompletedUpload");
}

void HeaderDownloads::UpdateGlobalProgressTotals()
{
    VARN_QUIET_DEFAULT("HeaderDownloads::UpdateGlobalProgressTotals");
}

std::filesystem::path HeaderSettings::PlaceholderImagePath()
{
    return platform::ResourcePath(kPlaceholderImageName);
}

HeaderServices& GetHeaderServices()
{
    // The acquire load pairs with the exchange in SetHeaderServices, so a thread that sees a new
    // pointer also sees the object as it was set up before being installed.
    HeaderServices* services = gServices.load(std::memory_order_acquire);
    return services ? *services : gDefaultServices;
}

HeaderServices* SetHeaderServices(HeaderServices* services)
{
    // Returns what was installed before, null if that was the default. Passing that result back
    // later restores the earlier state.
    return gServices.exchange(services, std::memory_order_acq_rel);
}

HeaderSettings& GetHeaderSettings()
{
    // The slot wins over the installed services. With an empty slot and services S installed the
    // answer is S; with neither it is gDefaultServices.
    HeaderSettings* settings = gHeaderContextSlots.settings.load(std::memory_order_acquire);
    return settings ? *settings : GetHeaderServices();
}

HeaderDownloads& GetHeaderDownloads()
{
    HeaderDownloads* downloads = gHeaderContextSlots.downloads.load(std::memory_order_acquire);
    return downloads ? *downloads : GetHeaderServices();
}

HeaderRedraws& GetHeaderRedraws()
{
    HeaderRedraws* redraws = gHeaderContextSlots.redraws.load(std::memory_order_acquire);
    return redraws ? *redraws : GetHeaderServices();
}

FileSetServices& GetFileSetServices()
{
    // This fallback skips SetHeaderServices: only the slot can replace the default file set
    // services.
    FileSetServices* services = gHeaderContextSlots.fileSets.load(std::memory_order_acquire);
    return services ? *services : gDefaultFileSetServices;
}

HeaderContext CurrentHeaderContext()
{
    HeaderContextSlots& slots = gHeaderContextSlots;
    // Each slot is loaded on its own, so a context changed by another thread meanwhile can come
    // back as a mix of old and new pointers.
    return HeaderContext{slots.settings.load(std::memory_order_acquire),
                         slots.downloads.load(std::memory_order_acquire),
                         slots.redraws.load(std::memory_order_acquire),
                         slots.fileSets.load(std::memory_order_acquire),
                         slots.trees.load(std::memory_order_acquire),
                         slots.fileTreeAnalyzer.load(std::memory_order_acquire),
                         slots.collectionCalls.load(std::memory_order_acquire)};
}

HeaderContext UseHeaderContext(const HeaderContext& context)
{
    // Null members are stored too and so clear their slots, unlike in ScopedHeaderContext, where
    // null means keep. The returned context holds the former pointers and can be passed back to
    // undo the change.
    HeaderContextSlots& slots = gHeaderContextSlots;
    HeaderContext previous;
    previous.settings = slots.settings.exchange(context.settings, std::memory_order_acq_rel);
    previous.downloads = slots.downloads.exchange(context.downloads, std::memory_order_acq_rel);
    previous.redraws = slots.redraws.exchange(context.redraws, std::memory_order_acq_rel);
    previous.fileSets = slots.fileSets.exchange(context.fileSets, std::memory_order_acq_rel);
    previous.trees = slots.trees.exchange(context.trees, std::memory_order_acq_rel);
    previous.fileTreeAnalyzer = slots.fileTreeAnalyzer.exchange(context.fileTreeAnalyzer, std::memory_order_acq_rel);
    previous.collectionCalls = slots.collectionCalls.exchange(context.collectionCalls, std::memory_order_acq_rel);
    return previous;
}

ScopedHeaderContext::ScopedHeaderContext(const HeaderContext& replacements) : fPrevious(CurrentHeaderContext())
{
    // Starting from the current context keeps the slots that the caller left null. With only
    // downloads set in replacements, the other six slots are written back with the pointers just
    // read.
    HeaderContext context = fPrevious;
    if (replacements.settings)
        context.settings = replacements.settings;
    if (replacements.downloads)
        context.downloads = replacements.downloads;
    if (replacements.redraws)
        context.redraws = replacements.redraws;
    if (replacements.fileSets)
        context.fileSets = replacements.fileSets;
    if (replacements.trees)
        context.trees = replacements.trees;
    if (replacements.fileTreeAnalyzer)
        context.fileTreeAnalyzer = replacements.fileTreeAnalyzer;
    if (replacements.collectionCalls)
        context.collectionCalls = replacements.collectionCalls;
    UseHeaderContext(context);
}

ScopedHeaderContext::~ScopedHeaderContext()
{
    // Writes back all seven slots, not just the replaced ones, so a UseHeaderContext call made
    // during the scope is undone as well. Nested scopes must therefore end in reverse order, or an
    // outer context's pointers would return after their scope.
    UseHeaderContext(fPrevious);
}

}  // namespace varn
