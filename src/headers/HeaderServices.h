// What the headers and header lists need of the rest of the program beyond
// their own message set, in three concerns: the settings and lookups that
// the program's stores answer (HeaderSettings), the download side that the
// network engine fills in (HeaderDownloads) and the redraws posted to the
// windows (HeaderRedraws).  HeaderServices joins the three for the code and
// the test doubles that install one object for all of them.
#pragma once

#include "foundation/VarnTypes.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace varn {

class CArticleHeader;
class CThreadTreeEntry;
class FileSetServices;
class FileTreeAnalyzer;
class HeaderCollectionCalls;
class HeaderTreeFactory;
class HeaderBodyDecoder;
class HeaderMessageSet;
class HeaderProgressTracker;
class HeaderStoredArticle;

// The numbered preference read by the trees when an entry gets its second
// reply.
inline constexpr std::int32_t kPrefCollapseOnSecondReply = 3107;
// The user-defaults key of the collapse state that lists start with.
inline constexpr const char* kCollapseThreadsByDefaultKey = "CollapseThreadsByDefault";

// What the headers read from the program's stores: numbered preferences and
// user defaults, account and identity names, newsgroups of subscriptions,
// message sets by ID, the partial-files folder and the placeholder image.
// The base class answers from the stores themselves (the settings list, the
// user defaults, the set, account and identity lists).
//
// Took over from HeaderServices: GetBooleanPreference,
// CollapseThreadsByDefault, NewsAccountName, MailAccountSMTPServer,
// MailAccountIncomingServer, FindMessageSet, PartialFilesFolder,
// PreferenceSwitch, PreferenceText, UserDefaultSwitch, NewsgroupName,
// NewsgroupAccountID, SubscriptionKnown, NewsAccountConnectable,
// IdentityName, PlaceholderImagePath.
class HeaderSettings {
public:
    virtual ~HeaderSettings();

    // The stored value of a boolean numbered preference (the settings
    // list's GetOldValue); false when it has none.
    virtual bool GetBooleanPreference(std::int32_t number);
    // The user default "CollapseThreadsByDefault".
    virtual bool CollapseThreadsByDefault();

    // The name (property 7002) of the news account with the ID in the
    // account list; empty when unknown.
    virtual std::string NewsAccountName(std::int32_t accountID);
    // The mail account's SMTP server (property 7317) and incoming server
    // (property 7311); empty when there is no mail account.
    virtual std::string MailAccountSMTPServer();
    virtual std::string MailAccountIncomingServer();

    // The message set with the ID in the message-set list, or none.
    virtual HeaderMessageSet* FindMessageSet(std::int32_t setID);

    // The folder that holds the part files of multi-part downloads
    // (preference 3134 through the preferences bridge); empty when unknown.
    virtual std::filesystem::path PartialFilesFolder();

    // The current value of a numbered preference (the settings list's
    // GetValue, which reads the user-defaults key where the number has one):
    // a switch, and a text (empty when it has none).
    virtual bool PreferenceSwitch(std::int32_t number);
    virtual std::string PreferenceText(std::int32_t number);
    // A switch of the user defaults.
    virtual bool UserDefaultSwitch(std::string_view key);

    // The name (property 8001) and the account ID (property 8002) of
    // newsgroup groupID of subscription setID; nothing when the
    // subscription or the group is unknown.
    virtual std::optional<std::string> NewsgroupName(std::int32_t setID, std::int32_t groupID);
    virtual std::optional<std::int32_t> NewsgroupAccountID(std::int32_t setID, std::int32_t groupID);
    // Whether setID names a subscription.
    virtual bool SubscriptionKnown(std::int32_t setID);
    // Whether the news account with the ID is of the ordinary kind and may
    // connect (property 7301).
    virtual bool NewsAccountConnectable(std::int32_t accountID);
    // The name (property 7002) of the identity with the ID; nothing when
    // it is unknown.
    virtual std::optional<std::string> IdentityName(std::int32_t identityID);

    // The image the image browser shows for an image that is not there:
    // the program's resource "ImagePlaceholderAlt2.png".
    virtual std::filesystem::path PlaceholderImagePath();
};

// The download side of a header: progress trackers, the assembly decoder,
// stopping its tasks and the global download counts.  The network engine
// fills it in; until it is installed, each default answers "nothing" and
// writes one debug message the first time it does, so that a missing
// install shows at once.
//
// Took over from HeaderServices: MakeProgressTracker, MakeAssemblyDecoder,
// StopAllForArticle, ArticleTrackerGoingAway, CountCompletedDownload,
// CountCompletedUpload, UpdateGlobalProgressTotals.
class HeaderDownloads {
public:
    virtual ~HeaderDownloads();

    // Makes the progress tracker of a header's downloads (owned by the
    // header); none when downloads are not tracked.
    virtual HeaderProgressTracker* MakeProgressTracker(CArticleHeader* header);
    // Makes a body decoder in assembly mode for the stored article (the
    // program's body parser); none without an article, and none here.
    virtual std::unique_ptr<HeaderBodyDecoder> MakeAssemblyDecoder(HeaderStoredArticle* article);
    // The network manager: stop every task of the header; forget a tracker
    // that goes away.
    virtual void StopAllForArticle(CArticleHeader* header);
    virtual void ArticleTrackerGoingAway(HeaderProgressTracker* tracker);
    // Whether the running download jobs hold the header in their queue for
    // the set; false here.
    virtual bool HeaderIsQueued(HeaderMessageSet* set, CArticleHeader* header);
    // The global download data: one more download completed (the global
    // download progress is reset once the completed count reaches the
    // queued count); one more outgoing item completed.
    virtual void CountCompletedDownload();
    virtual void CountCompletedUpload();
    // A download completed: the set list has the global download totals
    // recomputed while downloads run (nothing without a set list).
    virtual void UpdateGlobalProgressTotals();
};

// Redraws the headers ask of the windows.  The base class posts each one
// as a notification on the main thread (NotificationCenter::PostOnMainThread,
// name kRefreshThreadTreeEntryNotification, the entry as object), so that a
// worker never waits for the interface.
//
// Took over from HeaderServices: RefreshThreadTreeEntry.
class HeaderRedraws {
public:
    virtual ~HeaderRedraws();

    // Asks the thread-tree window to redraw the entry when it shows it.
    virtual void RefreshThreadTreeEntry(CThreadTreeEntry* entry);
};

inline constexpr const char* kRefreshThreadTreeEntryNotification = "RefreshThreadTreeEntry";

// All three in one object: what a test double or the program installs when
// one object answers every concern.  GetHeaderSettings, GetHeaderDownloads
// and GetHeaderRedraws answer the piece installed on its own, else this
// object's.
class HeaderServices : public HeaderSettings, public HeaderDownloads, public HeaderRedraws {
public:
    ~HeaderServices() override;
};

// The user-defaults keys the header queries read.
inline constexpr const char* kImageGalleryFilenamesKey = "ImageGalleryFilenames";
inline constexpr const char* kExcludeParRecoveryKey = "ExcludeParRecovery";
inline constexpr const char* kExcludeParChecksumKey = "ExcludeParChecksum";
// The resource shown for a missing image.
inline constexpr const char* kPlaceholderImageName = "ImagePlaceholderAlt2.png";

// The installed services (the base class's defaults when none is).
HeaderServices& GetHeaderServices();
// Installs services (null restores the defaults) and returns the previous
// ones.  Install before other threads use headers; the object must outlive
// its use.
HeaderServices* SetHeaderServices(HeaderServices* services);

// Each concern on its own: the piece the header context gives for it,
// else the installed services' (see above).
HeaderSettings& GetHeaderSettings();
HeaderDownloads& GetHeaderDownloads();
HeaderRedraws& GetHeaderRedraws();

// What the headers and their collections call that the layers above (or
// a test) answer, piece by piece: the settings, the downloads, the redraws,
// the collections' services (headers/FileSetServices.h), the trees of a
// header list (headers/HeaderTreeSeams.h), the file tree's subject analysis
// (headers/FileTreeAnalysis.h) and the calls between the trees and the
// collections (headers/HeaderCollectionSeams.h).  A missing piece (null) is
// answered by the installed HeaderServices (the first three) or by the
// headers' own implementation.  The engine context gives its pieces at
// start-up; a test replaces some for a scope (ScopedHeaderContext).  Give
// pieces before other threads use headers; each must outlive its use.
struct HeaderContext {
    HeaderSettings* settings = nullptr;
    HeaderDownloads* downloads = nullptr;
    HeaderRedraws* redraws = nullptr;
    FileSetServices* fileSets = nullptr;
    HeaderTreeFactory* trees = nullptr;
    FileTreeAnalyzer* fileTreeAnalyzer = nullptr;
    HeaderCollectionCalls* collectionCalls = nullptr;
};

// The pieces given, and giving all of them (answers the ones before).
HeaderContext CurrentHeaderContext();
HeaderContext UseHeaderContext(const HeaderContext& context);

// Replaces the pieces given (the non-null ones) for the life of the object,
// then puts back the ones before.
class ScopedHeaderContext {
public:
    explicit ScopedHeaderContext(const HeaderContext& replacements);
    ~ScopedHeaderContext();
    ScopedHeaderContext(const ScopedHeaderContext&) = delete;
    ScopedHeaderContext& operator=(const ScopedHeaderContext&) = delete;

private:
    HeaderContext fPrevious;
};

}  // namespace varn
