// The user's rules.  A rule (CFilterObject) has a scope (which articles it
// looks at), criteria combined with AND or OR (CFilterMatchObject), actions
// (delete, queue, label, score, colour, mark read, notify, archive, move
// files), a stop flag, an enabled flag, an optional expiry and a sort
// position that fixes the order in which rules run.  Every rule lives in
// one master list (CFilterObjectList), read from "Rules" in the UserData
// folder at start-up and kept open until the program quits.
//
// Record (file version 5): one line of 34 tab-terminated fields,
//   "%08X\t%08X\t%c\t%04X\t%08X\t%08X\t%04X\t%c\t%c\t%c\t%c\t%s\t%c\t%c\t
//    %04X\t%04X\t%c\t%c\t%04X\t%04X\t%08X\t%04X\t%04X\t%04X\t%04X\t%04X\t
//    %04X\t%08X\t%04X\t%08X\t%s\t%s\t%s\t%s\t"
// (ID, reserved word, state, sort position, expiry reference date, reserved
// value, expiry days, enabled, header rule, match any, stop, name, mark
// read, change score, score operation, score amount, notify, colourize,
// colour kind, colour place, colour, header action, download action, label,
// kind, scope, reserved short, expiry, criteria count, archive set, old
// text, fallback name, scope description, save folder path), then the
// criteria records, then the account (scopes 1 and 3) or message-set
// (scope 4) reference records, then the line feed.  Older versions lack
// fields: the reserved word and notify..colour (before 5), change score to
// score amount (before 4), name and mark read (before 3), the save folder
// path (before 2); those keep their defaults.
//
// Threads: the master list is changed on the interface thread (editor,
// expiry, rules made from headers) and walked by workers (the header
// download's view, article downloads).  Every operation here takes the
// master list's read/write mutex: shared to walk or match, exclusive to
// change.
#pragma once

#include "foundation/CString.h"
#include "foundation/ProgramDate.h"
#include "rules/CFilterMatchObject.h"
#include "rules/CRuleBaseObject.h"
#include "rules/CVarnSelect.h"
#include "store/CReferenceObjectList.h"
#include "store/CVarnObjectList.h"
#include "store/RuleEditorPredicate.h"

#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace varn {

class CArticleHeader;
class CArticleHeaderList;
class CFilterObjectList;
class HeaderMessageSet;
class HeaderStoredArticle;

// Properties only a rule has (the shared ones are in CRuleBaseObject.h).
inline constexpr PropertyKey kPropFilterNotify = 8626;          // 'bool'
inline constexpr PropertyKey kPropFilterColorize = 8627;        // 'bool'
inline constexpr PropertyKey kPropFilterColorKind = 8628;       // 'shor'
inline constexpr PropertyKey kPropFilterColorPlace = 8629;      // 'shor'
inline constexpr PropertyKey kPropFilterColor = 8630;           // 'long'

inline constexpr std::uint32_t kFilterClassID = 38;
inline constexpr std::int32_t kFilterFileVersion = 5;
inline constexpr const char* kRulesFileName = "Rules";

// Scopes.
inline constexpr std::int16_t kScopeAllMail = 0;
inline constexpr std::int16_t kScopeMailAccounts = 1;
inline constexpr std::int16_t kScopeAllNews = 2;
inline constexpr std::int16_t kScopeNewsAccounts = 3;
inline constexpr std::int16_t kScopeMessageSets = 4;
inline constexpr std::int16_t kScopeAll = 5;

// Kinds.
inline constexpr std::int16_t kFilterKindNews = 1;
inline constexpr std::int16_t kFilterKindMail = 2;
inline constexpr std::int16_t kFilterKindBoth = 3;

// Texts taken from a header for a new rule hold at most this many bytes.
inline constexpr std::size_t kMaxAttributeText = 509;
// Expiry runs at most once in this many seconds (more than 86,399).
inline constexpr std::uint32_t kExpiryCheckInterval = 86399;

// Names of the notifications.
inline constexpr const char* kUpdateRulesNotification = "UpdateRules";

// Header actions (8601) and download actions (8602).
inline constexpr std::int16_t kHeaderActionDelete = 1;
inline constexpr std::int16_t kHeaderActionQueue = 2;
inline constexpr std::int16_t kHeaderActionLabel = 3;
inline constexpr std::int16_t kHeaderActionQueueAndLabel = 4;
inline constexpr std::int16_t kDownloadActionArchiveMove = 1;
inline constexpr std::int16_t kDownloadActionMoveFiles = 2;
inline constexpr std::int16_t kDownloadActionMoveFilesAndRemove = 4;
inline constexpr std::int16_t kDownloadActionArchiveCopy = 6;

// What applying a rule answers: 0 not applied, 1 applied, 2 header (and
// stored article) removed, 3 applied and stop, 4 moved into the archive
// set, 5 moved and stop.  Above 1 ends the caller's walk over the rules.
using FilterResult = std::int16_t;
inline constexpr FilterResult kFilterNotApplied = 0;
inline constexpr FilterResult kFilterApplied = 1;
inline constexpr FilterResult kFilterRemoved = 2;
inline constexpr FilterResult kFilterStop = 3;
inline constexpr FilterResult kFilterArchived = 4;
inline constexpr FilterResult kFilterArchivedStop = 5;

class CFilterObject : public CRuleBaseObject {
public:
    // A rule with the defaults, an empty criteria list and the scope text
    // of "every header".  list is the master list or a view of it.
    explicit CFilterObject(CVarnObjectList* list);

    // ---- records --------------------------------------------------------------
    bool Read(char* text, std::int64_t offset, std::int64_t& next) override;
    bool Write(std::FILE* stream) override;
    // "%08X\t%08X\t%c\t" (ID, reserved word, state) at the file offset.
    bool WriteState(std::FILE* stream) override;
    // "%08X\t%08X\t%c\t%04X\t" (ID, reserved word, state, sort position) at
    // the file offset; live rules only.  Only the sort position is written:
    // a rule with other unwritten changes stays pending for the next full
    // write.
    bool WriteSort(std::FILE* stream) override;
    std::int64_t UpdateFileOffset() override;
    void DeallocateMembers() override;

    bool getValue(PropertyKey key, TypeCode type, void* value, std::size_t size) const override;
    bool setValue(PropertyKey key, TypeCode type, const void* value) override;

    // ---- embedded lists -----------------------------------------------------
    // Stores a scope of 0 to 5 (others are refused) and makes the reference
    // list it needs when missing: accounts for 1 and 3, sets for 4.
    bool SetScope(std::int16_t scope);
    // Frees the set references, or else the account references.
    void DeleteList() override;
    // Add an entry to the list (kNilPointerErr without one); null is
    // ignored, ID 0 gets a new ID.  Entries are written with the rule's
    // record: write marks the rule changed so that the next commit does.
    void AddMatchObject(CFilterMatchObject* match, bool write);
    void AddMessageSet(CMessageSetIDObject* reference, bool write);
    void AddAccount(CAccountIDObject* reference, bool write);
    CMessageSetIDObjectList* GetMessageSetList() const { return fSets; }
    CAccountIDObjectList* GetAccountList() const { return fAccounts; }
    // Whether scope 4 refers to the set (kNilPointerErr for scope 4 without
    // a reference list).
    bool HasMessageSetInList(const CVarnObject* set) const;
    // Whether a reference of the rule names the set or account ID (without
    // resolving it).
    bool ReferencesMessageSetID(std::int32_t setID) const;
    bool ReferencesAccountID(std::int32_t accountID) const;
    void InvalidatePointers();
    void GetPointers();

    // ---- predicate ----------------------------------------------------------
    // Rebuilds the predicate from the criteria when the criteria count is
    // not 0: one criterion gives its own predicate, several an OR (match
    // any) or AND node of those that give one.
    void constructMyKey() override;
    // The editor's compound of the criteria rows; none without criteria.
    std::optional<RuleEditorCompound> GetMatchPredicate() const;
    // Whether the predicate matches the header (a rule without one matches
    // every header).  A criterion that cannot be tested never matches; the
    // first time, the rule is named in the error log.
    bool MatchesHeader(CArticleHeader& header);
    bool MatchesFile(const std::filesystem::path& file);
    bool KeyMatchesHeader(CVarnSelect* predicate, CArticleHeader& header);
    bool KeyMatchesFile(CVarnSelect* predicate, const std::filesystem::path& file);

    // ---- names and copies -----------------------------------------------
    // "Rule n", n the number of rules in the master list (1 without one).
    void SetDefaultName();
    // A copy in list: "Copy of " and the name, the scope with its first
    // reference, the actions, the expiry and the criteria; kind 1.  The
    // caller gives it a sort position and adds it.
    CFilterObject* Clone(CVarnObjectList* list) const;

    // ---- fields -----------------------------------------------------------
    std::uint32_t GetReservedWord() const { return fReservedWord; }
    // The colour kinds the colour settings give a header.
    std::uint8_t GetColorMask() const;
    // Stores the path (tabs and line breaks removed, at most 1,022 bytes)
    // and resolves it.
    void SetSaveFolderPath(std::string_view path);

    std::int16_t GetHeaderAction() const { return fHeaderAction; }
    std::int16_t GetDownloadAction() const { return fDownloadAction; }
    std::int32_t GetArchiveSetID() const { return fArchiveSet; }

    // ---- applying rules (CFilterObjectApply.cpp) ------------------------------
    // Errors of matching and acting reach the caller, except those of
    // archiving, which count as archiving result 0.

    // The rule decided from the header alone: DoFilterAction when it is a
    // header rule and its criteria match, else 0.  The caller tests the
    // enabled flag and the scope.
    FilterResult ApplyFilterToArticleHeaderOnly(CArticleHeader* header, HeaderMessageSet* set);
    // The actions on a header in their fixed order (0 for no set).
    FilterResult DoFilterAction(CArticleHeader* header, HeaderMessageSet* set);
    // The download action on the header's stored article (1 without one).
    FilterResult DoDownloadAction(CArticleHeader* header, HeaderMessageSet* set);
    FilterResult DoDownloadAction(HeaderStoredArticle* article);
    // The rule on a stored article whose body has arrived.
    FilterResult ApplyFilterToArticle(HeaderStoredArticle* article);
    // The rule's scope on a header's type, account and set.
    bool ScopeAppliesToHeader(CArticleHeader* header);
    // The rule on one header of a set, on the header or on its article.
    FilterResult ApplyFilterToArticleViaHeader(CArticleHeader* header, HeaderMessageSet* set);
    // The rule on every header of the set, then recounts and commits.
    void ApplyFilterToMessageSet(HeaderMessageSet* set);

    // Every enabled rule on a stored article, in list order, until one
    // answers above 1 (kNilPointerErr without the master list).  With
    // afterDownload, header rules with neither a download action nor a
    // body or file criterion are skipped.
    static FilterResult ApplyAllFiltersToArticle(HeaderStoredArticle* article, bool afterDownload);
    // Every enabled rule whose scope fits the set, on every header of it
    // (kNilPointerErr without the master list).
    static void ApplyAllFiltersToMessageSet(HeaderMessageSet* set);
    // The header download's walk over the view of a group's header rules
    // for one header (new, or existing with a new part): the References
    // text is attached to the header while the rules look at it.  A rule
    // that fails is logged and the walk goes on.  Answers whether the
    // header stays: a new header removed by a rule is not added; its
    // references are recorded as deleted references in list and the
    // header is freed.
    static bool ApplyHeaderRulesDuringDownload(CFilterObjectList* view, CArticleHeader* header,
                                               HeaderMessageSet* set, CArticleHeaderList* list,
                                               const char* references, bool isNew);

    // ---- the program's rules ------------------------------------------------
    // Opens the master list on the file and sorts it by position.  A read
    // failure is logged ("Problem reading Rules file", 509 for a damaged
    // file); the list stays open and empty and the file unchanged.
    static void Init(const std::filesystem::path& url);
    // Closes and frees the master list; errors are ignored.
    static void Close();
    static CFilterObjectList* GetMasterList();

    // Removes expired rules (see the definition); throws the code of a
    // failed deletion after trying every rule.
    static void ExpireFilters();
    // ExpireFilters when the last run is more than 86,399 s ago.
    static void ExpireFilterCheck();
    static ProgramDate GetLastExpireDate();
    static void SetLastExpireDate(ProgramDate date);

    // A rule on the subject (8817) or the sender (8816) of a header, added
    // to the master list; null for another key or no text.
    static CFilterObject* NewFilterForHeaderAttribute(std::uint32_t key, CArticleHeader* header);
    static CFilterObject* NewFilterForAttributeString(std::uint32_t key, const char* text, CArticleHeader* header);

private:
    // What a rule does once it matched, copied with the rule list's lock
    // held: the actions themselves (which move, archive, remove headers and
    // reach the sets, the views and the main thread) run without that lock,
    // so a rule editor waiting for the write lock never waits on them.
    struct Actions {
        bool stop = false;
        std::int16_t headerAction = 0;
        std::int16_t downloadAction = 0;
        std::int16_t label = 0;
        bool notify = false;
        bool colorize = false;
        std::int16_t colorPlace = 0;
        std::int32_t color = 0;
        std::uint8_t colorMask = 0;
        bool markRead = false;
        bool changeScore = false;
        std::int16_t scoreOperation = 0;
        std::int16_t scoreAmount = 0;
        std::int32_t archiveSet = 0;
        bool archivesMailByBody = false;
        bool saveFolderValid = false;
        std::filesystem::path saveFolder;
    };
    // With the rule list's lock held.
    Actions CopyActions() const;
    // The header actions in their fixed order, then the download action
    // when the body is there.
    static FilterResult ActOnHeader(const Actions& actions, CArticleHeader* header, HeaderMessageSet* set);
    // Notify, colourize, mark read and change score on a header.
    static void RunCommonActions(const Actions& actions, CArticleHeader* header, HeaderMessageSet* set);
    static FilterResult ActOnArticle(const Actions& actions, HeaderStoredArticle* article);
    // The actions of a rule that matched a stored article.
    static FilterResult ActOnMatchedArticle(const Actions& actions, HeaderStoredArticle* article,
                                            CArticleHeader* header, HeaderMessageSet* set,
                                            std::int8_t content);
    // Under the lock: whether the rule matches the stored article's header
    // (content is the header's content when asked).
    bool MatchesArticle(CArticleHeader* header, std::int8_t content) const;
    // Under the lock: whether the rule's scope fits the article for the
    // every-rule walk.
    bool AppliesInWalk(CArticleHeader* header, HeaderMessageSet* set, bool afterDownload) const;
    bool SetScopeApplies(HeaderMessageSet* set) const;

    void ResolveSaveFolder();
    void ReportUnsupportedCriterion();
    void NoteFieldChange();

    std::uint32_t fReservedWord = 0;
    // 8601 and 8602.
    std::int16_t fHeaderAction = 0;
    std::int16_t fDownloadAction = 0;
    bool fNotify = false;
    bool fColorize = false;
    std::int16_t fColorKind = 0;
    std::int16_t fColorPlace = 0;
    std::int32_t fColor = 0;
    CMessageSetIDObjectList* fSets = nullptr;
    CAccountIDObjectList* fAccounts = nullptr;
    // 8615, 8617 and 8621.
    std::uint32_t fExpiryDate = 0;
    std::int16_t fExpiryDays = 0;
    std::int32_t fArchiveSet = 0;
    // Changes other than the sort position not yet written.
    bool fFieldsChanged = false;
    std::atomic<bool> fUnsupportedReported{false};
};

class CFilterObjectList : public CRuleBaseObjectList {
public:
    // The master list (class ID 38).
    explicit CFilterObjectList(CPooledMemoryMgr* pool = nullptr);
    // A view of parent; it shares the parent's rules and order.
    explicit CFilterObjectList(CFilterObjectList* parent);
    ~CFilterObjectList() override;

    CVarnObject* NewObject() override;
    std::int32_t GetCurrentVersion() const override;
    // "DataChangedRule" / "DataChangedNoCommitRule" on the calling thread.
    void DataChanged() override;
    void DataChangedNoCommit() override;

    CFilterObject* GetFilter(ArrayIndexT index) const;

    // Makes room at position (ClearSortID) and moves the rule there;
    // answers position.
    std::int16_t MoveFilter(CFilterObject* rule, std::int16_t position) { return MoveToSortID(rule, position); }

    // A new view (the caller deletes it) of the enabled rules that apply to
    // news of the subscription and newsgroup, in list order; null when it
    // cannot be made.  With headerOnly, only rules decided from the header.
    CFilterObjectList* GetNewsFilterList(const CVarnObject* subscription, const CVarnObject* newsgroup,
                                         bool headerOnly);
};

}  // namespace varn
