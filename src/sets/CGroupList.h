// The server group lists of the news accounts.  Every news account has
// three: the full list of its server's newsgroups (LIST), the groups made
// since the last check (NEWGROUPS) and the groups it subscribes to (made
// from the subscriptions whenever it is needed).
//
// The full and new-groups lists keep a file each in the data folder's
// "Groups" folder, named from the account's name ("%s_GL", "%s_NG", made a
// valid file name).  File: "GLVERSION: %d\r" (version 1), the last-checked
// date "%u\r", then the group lines "name estimate flag\r", nothing between
// them and no line feed anywhere.  A file of length 0 is a list never
// retrieved; a file without the version line has the older layout
// (version 0): its date is kept and its lines are dropped, and the list asks
// to be retrieved again (alert 17 instead of 16).  Every write replaces the
// file whole (a new file beside it, flushed, renamed over it).
//
// A list is loaded on first use as one block of text with a table of line
// starts and unloaded as soon as nothing shows it; an unloaded list costs
// only its name.
//
// Threads: the lists live on the main thread, except that the group list
// task fills one on a news thread; while its retrieving flag is set the
// views neither load nor unload it, and its lines answer as empty.
#pragma once

#include "foundation/ProgramDate.h"
#include "foundation/TMutex.h"
#include "sets/CGroupArray.h"
#include "sets/GroupListTarget.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace varn {

class CAccountObject;
class CNewsSet;
class CNewsgroupObject;

inline constexpr std::int16_t kGroupListVersion = 1;
inline constexpr const char* kGroupsFolderName = "Groups";
// Alerts of the newsgroup view: the list was never retrieved, or it has
// the older layout.
inline constexpr std::int16_t kRetrieveGroupListAskAlert = 16;
inline constexpr std::int16_t kRetrieveGroupListConvertAlert = 17;
// Bytes gathered before each write of a whole list.
inline constexpr std::size_t kGroupListWriteChunk = 31500;

// The application controller and the newsgroup view, as the lists tell
// them that lists go away or the new groups were cleared.  The group list
// task's controller pointer is one of these.
class GroupListObserver {
public:
    virtual ~GroupListObserver() = default;
    virtual void allGroupsWillClearForAccount(CAccountObject* account) = 0;
    virtual void allGroupsClearedForAccount(CAccountObject* account) = 0;
    virtual void newGroupsCleared(class CGroupList* list) = 0;
};

class CGroupList : public GroupListTarget {
public:
    enum GroupListKind : std::int16_t { kFullList = 0, kNewGroups = 1, kSubscribed = 2, kMatchResult = 3 };
    enum NewsgroupField : std::int16_t { kFieldName = 0, kFieldCount = 1, kFieldStatus = 2 };
    enum MatchKind : std::int16_t {
        kContains = 0,
        kDoesNotContain = 1,
        kBeginsWith = 2,
        kEndsWith = 3,
        kIs = 4,
        kRegularExpression = 5,
        kDoesNotBeginWith = 6,
        kDoesNotEndWith = 7,
        kIsNot = 8
    };

    CGroupList(std::int16_t kind, CAccountObject* account);
    ~CGroupList() override;
    CGroupList(const CGroupList&) = delete;
    CGroupList& operator=(const CGroupList&) = delete;

    virtual std::int16_t GetCurrentVersion() const { return kGroupListVersion; }
    virtual void ConvertFromVersion(std::int16_t version);

    // ---- class operations: the lists of the accounts -------------------------------

    // Empties the tables and makes the lists of every news account of the
    // account list, in its order; installs NewListForAccount as the maker
    // of a new account's lists.  'nilP' without the account list.
    static void InitGroupLists();
    // The lists of a news account that has none yet.
    static void NewListForAccount(CAccountObject* account);
    // Tells the application controller that the account's lists go away.
    static void AccountGoingAway(CAccountObject* account);
    // Removes the account's lists and deletes their files, then tells the
    // application controller.
    static void DeleteListForAccount(CAccountObject* account);
    // Moves the files of the account's lists to its current name.
    static void UpdateFileNameForAccount(CAccountObject* account);
    // Closes every list (at quit and in tests): changed lists are written.
    static void DisposeAllLists();
    static CGroupList* GetGroupList(const CAccountObject* account);
    static CGroupList* GetNewGroupsList(const CAccountObject* account);
    static CGroupList* GetSubscribedGroupsList(const CAccountObject* account);
    // By 0-based table index; none outside the table.
    static CGroupList* GetGroupList(std::size_t index);
    static CGroupList* GetNewGroupsList(std::size_t index);
    static CGroupList* GetSubscribedGroupsList(std::size_t index);
    static std::size_t GetNumGroupLists();
    // Whether the account's full list holds the group (loaded first when
    // needed); 'nilP' when the account has no lists.
    static bool GroupNameExists(const char* name, const CAccountObject* account);
    // Regenerates the subscribed list of the account, or of every account
    // for none; errors are swallowed.
    static void UpdateSubscribedList(const CAccountObject* account);
    static void SetAppController(GroupListObserver* controller);
    static GroupListObserver* GetAppController();

    // Makes a subscription to the group (on this list's account, or on every
    // account whose full list holds it); with addToSetList the set list
    // takes it and selects it.  'nilP' without a name or the set list.
    CNewsSet* Subscribe(const char* name, bool allAccounts, bool addToSetList);
    // Adds the group to the subscription once for every account whose full
    // list holds it and on which no subscription holds it yet.
    static void SubscribeAll(CNewsSet* subscription, const char* name);
    // Adds a newsgroup of this list's account to the subscription; a sort
    // ID of 1 or more opens that place for it.  'nilP' without set list or
    // newsgroup list.
    CNewsgroupObject* Subscribe(CNewsSet* subscription, const char* name, std::int16_t sortID, bool refresh);

    // ---- GroupListTarget -------------------------------------------------------------

    CAccountObject* GetAccount() const override { return fAccount; }
    void SetRetrieving(bool retrieving) override { fRetrieving.store(retrieving); }
    void MarkChanged() override { fChanged = true; }
    // One LIST or NEWGROUPS reply line ("name highest lowest flag"); throws
    // kUnreadableLineErr for a line that does not have the four items, whose
    // numbers do not read, or whose name or flag holds a control character.
    // A name of more than 255 bytes is ignored.
    void CreateEntry(const char* line, bool fullList) override;
    // Ends a retrieval: the date (0: now) becomes the last-checked date; a
    // full list is sorted and written whole, a new-groups list writes its
    // changes.  'writ' when the file cannot be written.
    void ProcessList(ProgramDate date) override;
    void DisposeQuietly() override;
    // For a full list: empties the account's new-groups list and tells the
    // controller (a GroupListObserver, or none).  Errors are swallowed.
    void ClearNewGroups(void* controller) override;
    void CleanUpFromError() override { DisposeQuietly(); }

    // ---- the file --------------------------------------------------------------------

    // Takes the file (none: the list has no file) and creates it empty when
    // it does not exist; errors are swallowed and leave the list without
    // file.
    void Init(const std::filesystem::path& file);
    // Creates the file empty when it does not exist; throws the error.
    void OpenFile();
    // Loads the lines; 'corr' for an unreadable date line (the list stays
    // unloaded).
    void ReadGroupsFromFile();
    // Loads when not loaded and not retrieving; a subscribed list is made
    // from the subscriptions instead.
    void ReadGroupsFromFileIfNecessary();
    // When loaded, changed and with a file: writes it (errors swallowed).
    void SaveChanges();
    // Moves the file to the name made from the account's current name; an
    // existing file of that name is taken instead.
    void RenameFile();
    const std::filesystem::path& GetFile() const { return fFile; }
    const std::string& GetFileName() const { return fFileName; }
    void SetFileName(std::string name) { fFileName = std::move(name); }
    // The file name of a list kind for an account name ("%s_GL", "%s_NG").
    static std::string FileNameFor(std::string_view accountName, std::int16_t kind);

    // ---- the lines ---------------------------------------------------------------------

    std::int32_t GetGroupCount() const;
    // By 1-based index; each loads the list when needed.
    std::string GetGroupName(ArrayIndexT index);
    std::int64_t GetGroupEstimate(ArrayIndexT index);
    std::string GetGroupStatus(ArrayIndexT index);
    // The whole line with its CR for a line shorter than 1,025 bytes; does
    // not load.
    std::string GetGroupData(ArrayIndexT index) const;
    std::uint32_t GetItemSize(ArrayIndexT index) const;
    bool GroupExists(std::string_view name);
    ArrayIndexT GetGroupIndex(std::string_view name);
    // Inserts a line (in name order when the lines are kept in order).
    void AddGroup(std::string_view line);
    // Appends a line (length may count a NUL after the CR).
    void AppendGroup(const char* line, std::uint32_t length);
    void RemoveIndex(ArrayIndexT index);
    ProgramDate GetLastCheckedDate();
    void SetLastCheckedDate(ProgramDate date) { fLastChecked = date; }
    // Reorders the lines for the view (by name, by estimate, or as they
    // are), reversed when asked; the file is not rewritten for it.
    void SortBy(std::int16_t field, bool reversed);
    // A new list (kind 3, owned by the caller) of the lines whose group
    // name matches.  A regular expression that does not compile, or whose
    // search of a name reaches the step limit, matches nothing.
    std::unique_ptr<CGroupList> MatchGroups(std::int16_t kind, std::string_view text, bool caseSensitive) const;

    // ---- subscriptions ---------------------------------------------------------------

    // True when no subscription holds the group on this list's account.
    bool VerifyNotSubscribed(const char* name) const;
    void RevealSubscribedGroup(const char* name, std::int32_t accountID) const;
    void GenerateSubscribedIfNecessary();
    void GenerateSubscribedGroupList();

    // ---- life ----------------------------------------------------------------------------

    void IncrementOpenCount()
    {
        if (fOpenCount < INT16_MAX)
            ++fOpenCount;
    }
    void DecrementOpenCount();
    std::int16_t GetOpenCount() const { return fOpenCount; }
    // Writes a changed array and frees it (not while retrieving).
    void Dispose();
    void DisposeIfNecessary();

    // The alert the newsgroup view shows to offer a retrieval: 17 for a
    // list of the older layout, else 16.  AskToRetrieve shows it through
    // the alert manager and answers the user's choice.
    std::int16_t RetrieveAlertNumber() const
    {
        return fConverted ? kRetrieveGroupListConvertAlert : kRetrieveGroupListAskAlert;
    }
    bool AskToRetrieve(std::int16_t buttonText) const;

    std::int16_t GetKind() const { return fKind; }
    bool IsLoaded() const { return fArray != nullptr; }
    bool IsChanged() const { return fChanged; }
    bool HasData() const { return fHasData; }
    bool IsConverted() const { return fConverted; }
    bool IsRetrieving() const { return fRetrieving.load(); }
    std::int16_t GetFileVersion() const { return fFileVersion; }
    CGroupArray* GetArray() const { return fArray.get(); }

    // Tests: called before each move of this list's file by RenameFile.
    using MoveHook = std::function<void(const std::filesystem::path& from, const std::filesystem::path& to)>;
    void SetMoveHookForTesting(MoveHook hook) { fMoveHook = std::move(hook); }

private:
    // Writes the two header lines and every line, replacing the file.
    void WriteArrayToFile();
    void FreeArray() { fArray.reset(); }
    // The array while the list may be read (loaded and not being filled).
    const CGroupArray* ReadableArray() const;
    void LoadForAccess();
    static std::filesystem::path GroupsFolder();

    std::int16_t fOpenCount = 0;
    std::unique_ptr<CGroupArray> fArray;
    std::filesystem::path fFile;
    MoveHook fMoveHook;
    std::int16_t fFileVersion = kGroupListVersion;
    bool fConverted = false;
    TMutex fSortLock;
    std::int16_t fKind;
    CAccountObject* fAccount;
    std::string fFileName;
    bool fChanged = false;
    bool fHasData = false;
    std::atomic<bool> fRetrieving{false};
    ProgramDate fLastChecked = 0;
};

}  // namespace varn
