// Applying rules: on new headers during a header download, on stored
// articles after their body arrived, and on demand over the headers of a
// message set.  Each rule's actions run in a fixed order (header action,
// notify, colour, mark read, score, download action); the answer tells the
// caller whether to go on and whether the article is gone.
#include "rules/CFilterObject.h"

#include "foundation/LString.h"
#include "foundation/LocalizedFormat.h"
#include "foundation/LocalizedStrings.h"
#include "headers/CArticleHeader.h"
#include "headers/CArticleHeaderList.h"
#include "headers/HeaderArticleSeams.h"
#include "headers/HeaderMessageSet.h"
#include "headers/HeaderServices.h"
#include "store/ErrorLog.h"
#include "store/TReadWriteMutex.h"

#include <string>
#include <vector>

namespace varn {

namespace {

// The three codes that say the article was deleted or moved out of its set. A stop code alone is
// not among them, because such a rule leaves the header where it is.
bool IsRemovalCode(FilterResult code)
{
    return code == kFilterRemoved || code == kFilterArchived || code == kFilterArchivedStop;
}

// Marks a header for download when only its header is known and it is
// unread, marked or read; deleted and expired headers stay as they are.
void QueueHeaderWithoutBody(CArticleHeader* header)
{
    // Both tests compare by enum order, so reordering the content or state constants changes which
    // headers get queued. ActOnMatchedArticle queues by content alone and does not use this
    // helper.
    if (header->GetContent() <= kContentComplete && header->GetState() <= kStateRead)
        header->ts_SetState(kStateMarked);
}

// Ends the archiving mode of a set's lists however the archiving went.
class SArchiving {
public:
    // The set may have no header list, so both the constructor and the destructor test the list
    // pointer before using it.
    explicit SArchiving(HeaderMessageSet* set) : fSet(set), fList(set->GetHeaderList())
    {
        if (fList)
            fList->BeginArchivingHeaders();
        fSet->BeginArchivingArticles();
    }
    // Each ending has its own try block, so a failure with the list does not keep the set from
    // leaving its archiving mode. Nothing may escape here: an exception thrown from a destructor
    // during stack unwinding would end the program.
    ~SArchiving()
    {
        try {
            if (fList)
                fList->EndArchivingHeaders();
        } catch (...) {
            LogCurrentException("Ending the archiving of headers failed");
        }
        try {
            fSet->EndArchivingArticles();
        } catch (...) {
            LogCurrentException("Ending the archiving of articles failed");
        }
    }
    // A copy would end the archiving mode a second time when it is destroyed.
    SArchiving(const SArchiving&) = delete;
    SArchiving& operator=(const SArchiving&) = delete;

private:
    // Neither pointer is owned; the set has to outlive this guard.
    HeaderMessageSet* fSet;
    CArticleHeaderList* fList;
};

}  // namespace

// ---------------------------------------------------------------------------
// Copying a rule's actions

CFilterObject::Actions CFilterObject::CopyActions() const
{
    // Takes a snapshot by value, so the actions can run after the lock is released even if the
    // rule is edited or deleted meanwhile. The caller holds the rule list's read lock while this
    // runs; a field read without it could change halfway through the copy.
    Actions actions;
    actions.stop = fStop;
    actions.headerAction = fHeaderAction;
    actions.downloadAction = fDownloadAction;
    actions.label = fLabel;
    actions.notify = fNotify;
    actions.colorize = fColorize;
    actions.colorPlace = fColorPlace;
    actions.color = fColor;
    actions.colorMask = GetColorMask();
    actions.markRead = fMarkRead;
    actions.changeScore = fChangeScore;
    actions.scoreOperation = fScoreOperation;
    actions.scoreAmount = fScoreAmount;
    actions.archiveSet = fArchiveSet;
    // Worked out here because fMatches may only be read under the lock, while ActOnArticle needs
    // the answer later. A rule without criteria gives false and therefore never archives mail.
    actions.archivesMailByBody = fMatches != nullptr && fMatches->HasMessageBodyTag();
    actions.saveFolderValid = fSaveFolderValid;
    actions.saveFolder = fSaveFolder;
    return actions;
}

// ---------------------------------------------------------------------------
// One rule on one header

FilterResult CFilterObject::ApplyFilterToArticleHeaderOnly(CArticleHeader* header, HeaderMessageSet* set)
{
    if (header == nullptr)
        return kFilterNotApplied;
    Actions actions;
    {
        // The inner braces release the lock before ActOnHeader starts. Matching and copying share
        // one locked section, so the copied actions belong to the same version of the rule that
        // matched.
        SReadLock lock(fList->getReadWriteMutex());
        if (!fHeaderRule || !KeyMatchesHeader(fPredicate.get(), *header))
            return kFilterNotApplied;
        actions = CopyActions();
    }
    return ActOnHeader(actions, header, set);
}

// Runs the rule's actions without any test: enabled flag, scope and criteria are not looked at, so
// the caller must already have decided that the rule applies.
FilterResult CFilterObject::DoFilterAction(CArticleHeader* header, HeaderMessageSet* set)
{
    Actions actions;
    {
        SReadLock lock(fList->getReadWriteMutex());
        actions = CopyActions();
    }
    return ActOnHeader(actions, header, set);
}

// Carries out a copied set of actions on a header and needs no lock. The header action comes
// first, then RunCommonActions, and when the body is already stored, ActOnArticle adds the
// download action and its code becomes the answer.
FilterResult CFilterObject::ActOnHeader(const Actions& actions, CArticleHeader* header, HeaderMessageSet* set)
{
    if (set == nullptr || header == nullptr)
        return kFilterNotApplied;
    const FilterResult code = actions.stop ? kFilterStop : kFilterApplied;
    switch (actions.headerAction) {
    case kHeaderActionDelete:
        // A deletion returns at once, so a removed header is not notified, coloured, scored or
        // passed to the download action.
        set->RemoveHeader(header, false);
        return kFilterRemoved;
    case kHeaderActionQueue:
        QueueHeaderWithoutBody(header);
        break;
    case kHeaderActionLabel:
        // Only the low byte of the label survives: 5 stays 5, while 300 becomes 44.
        header->SetLabel(std::int8_t(actions.label & 0xFF));
        break;
    case kHeaderActionQueueAndLabel:
        QueueHeaderWithoutBody(header);
        header->SetLabel(std::int8_t(actions.label & 0xFF));
        break;
    default:
        break;
    }
    RunCommonActions(actions, header, set);
    // The content is read after the common actions have run. With only a header there is nothing
    // to archive or move, and the rule's own stop or applied code is returned.
    if (header->GetContent() >= kContentBody) {
        HeaderStoredArticle* article = header->FindArticle();
        if (article == nullptr)
            return kFilterApplied;
        return ActOnArticle(actions, article);
    }
    return code;
}

// The steps shared by ActOnHeader and ActOnMatchedArticle, run after the header action. The
// notification goes out before the colour, read state and score are changed.
void CFilterObject::RunCommonActions(const Actions& actions, CArticleHeader* header, HeaderMessageSet* set)
{
    if (actions.notify)
        set->SendNotification(header);
    // A place outside 0 to 2, or a colour of zero or less, leaves the header's colour untouched.
    if (actions.colorize && actions.colorPlace >= 0 && actions.colorPlace <= 2 && actions.color > 0)
        header->Colorize(actions.colorMask, actions.color, true);
    if (actions.markRead) {
        // A header just marked for download stays marked until its body
        // arrives.
        const bool queued =
            actions.headerAction == kHeaderActionQueue || actions.headerAction == kHeaderActionQueueAndLabel;
        // For a rule that both queues and marks read, a header without a body keeps its download
        // mark, while one whose body is stored becomes read.
        if (!(queued && header->GetContent() < kContentBody))
            header->ts_SetState(kStateRead);
    }
    if (actions.changeScore) {
        // Operation 0 adds, 1 subtracts and anything else sets the score. With a score of 10 and
        // an amount of 3 the results are 13, 7 and 3. The sum is formed in 32 bits and then cut to
        // 16.
        const std::int32_t score = header->GetScore();
        std::int32_t changed;
        if (actions.scoreOperation == 0)
            changed = score + actions.scoreAmount;
        else if (actions.scoreOperation == 1)
            changed = score - actions.scoreAmount;
        else
            changed = actions.scoreAmount;
        // 16-bit wraparound: 32,767 + 1 is -32,768.
        header->SetScore(std::int16_t(std::uint16_t(std::uint32_t(changed) & 0xFFFF)));
    }
}

FilterResult CFilterObject::DoDownloadAction(CArticleHeader* header, HeaderMessageSet* set)
{
    if (header == nullptr || set == nullptr)
        return kFilterNotApplied;
    // A header whose article cannot be found still counts as applied; kFilterNotApplied is kept
    // for missing arguments.
    HeaderStoredArticle* article = header->FindArticle();
    if (article == nullptr)
        return kFilterApplied;
    return DoDownloadAction(article);
}

// Copies the actions under the lock and hands them on without matching the article against the
// rule. A null article is accepted, since ActOnArticle answers it with the plain code.
FilterResult CFilterObject::DoDownloadAction(HeaderStoredArticle* article)
{
    Actions actions;
    {
        SReadLock lock(fList->getReadWriteMutex());
        actions = CopyActions();
    }
    return ActOnArticle(actions, article);
}

// Runs at most one download action: archiving or moving files. Header and set are taken from the
// article itself, so callers pass only the article. A download action that is neither kind falls
// through to the plain stop or applied code.
FilterResult CFilterObject::ActOnArticle(const Actions& actions, HeaderStoredArticle* article)
{
    const FilterResult code = actions.stop ? kFilterStop : kFilterApplied;
    if (article == nullptr)
        return code;
    CArticleHeader* header = article->GetHeader();
    if (header == nullptr)
        return code;
    HeaderMessageSet* set = header->GetMessageSet();
    if (set == nullptr)
        return kFilterNotApplied;

    if (actions.downloadAction == kDownloadActionArchiveMove || actions.downloadAction == kDownloadActionArchiveCopy) {
        // Mail is archived only by a rule that looked at the article's body.
        if (header->GetType() == kHeaderTypeMail && !actions.archivesMailByBody)
            return kFilterApplied;
        // An archive ID of 0, an unknown ID and a deleted archive set are treated alike: the
        // article stays where it is and the rule still counts as applied.
        if (actions.archiveSet == 0)
            return code;
        HeaderMessageSet* archive = GetHeaderSettings().FindMessageSet(actions.archiveSet);
        if (archive == nullptr || archive->IsDeleted())
            return code;
        const bool move = actions.downloadAction == kDownloadActionArchiveMove;
        std::int16_t result = 0;
        {
            // Destruction runs in reverse order, so the archiving mode ends before the guard on
            // the set is released. The block closes before the result is examined, so the
            // exception thrown for result 4 leaves neither guard active.
            SMessageSetOpen open(archive);
            SArchiving archiving(archive);
            try {
                // Done before the move, just as ActOnMatchedArticle does it before a removal. A
                // copy leaves the header in its set and skips this.
                if (move)
                    header->CleanUpRuleKill();
                result = article->TS_Archive(archive, move, false);
            } catch (const OSErr& error) {
                // An archiving error counts as done; the log keeps it.
                LogError(0, kErrorAreaDataFiles, error,
                         LStr255(LocalizedString("Archiving by a rule failed").c_str()).TextPtr(), archive->GetID());
                result = 0;
            } catch (const std::exception& error) {
                LogError(0, kErrorAreaDataFiles, kIOErr,
                         LStr255(LocalizedString("Archiving by a rule failed").c_str()).TextPtr(), archive->GetID(), 0,
                         0, error.what());
                result = 0;
            }
        }
        // Running out of memory is the one archiving result passed on as an exception. It is
        // raised outside the try block above, whose handlers would otherwise log it and turn it
        // into result 0.
        if (result == 4)
            throw OSErr(kMemFullErr);
        if (result == 0) {
            // A move needs its own pair of codes, because the caller has to learn both that the
            // article left the set and whether later rules may run. After a copy the article is
            // still there, so the ordinary codes are enough.
            if (move)
                return actions.stop ? kFilterArchivedStop : kFilterArchived;
            return actions.stop ? kFilterStop : kFilterApplied;
        }
        if (result == 3)
            return kFilterNotApplied;
        return code;
    }

    if (actions.downloadAction == kDownloadActionMoveFiles ||
        actions.downloadAction == kDownloadActionMoveFilesAndRemove) {
        // Without a valid folder no files are moved, and the removing variant does not remove the
        // article either.
        if (!actions.saveFolderValid)
            return code;
        std::int16_t moved;
        try {
            moved = article->MoveAll(actions.saveFolder, true, false);
        } catch (const OSErr& error) {
            LogError(0, kErrorAreaDataFiles, error,
                     LStr255(LocalizedString("Moving files by a rule failed").c_str()).TextPtr(), set->GetID());
            moved = 2;
        } catch (const std::exception& error) {
            LogError(0, kErrorAreaDataFiles, kIOErr,
                     LStr255(LocalizedString("Moving files by a rule failed").c_str()).TextPtr(), set->GetID(), 0, 0,
                     error.what());
            moved = 2;
        }
        // Only result 1 allows the article to be removed. Both handlers above set 2, so an article
        // whose files could not be moved is kept.
        if (moved == 1 && actions.downloadAction == kDownloadActionMoveFilesAndRemove) {
            set->TS_RemoveArticle(article, header, true);
            return kFilterRemoved;
        }
        return code;
    }
    return code;
}

// Tests one rule against a stored article; the caller holds the rule list's lock. While the body
// is missing, only header rules can match. A rule without a predicate matches every article that
// passes this first test.
bool CFilterObject::MatchesArticle(CArticleHeader* header, std::int8_t content) const
{
    if (content <= kContentComplete && !fHeaderRule)
        return false;
    if (fPredicate) {
        std::int16_t detail = 0;
        // Only the comparison result 2 counts as a match; all other results reject the article.
        if (fPredicate->compare(*header, -1, &detail) != 2)
            return false;
    }
    return true;
}

FilterResult CFilterObject::ApplyFilterToArticle(HeaderStoredArticle* article)
{
    if (article == nullptr)
        return kFilterNotApplied;
    CArticleHeader* header = article->GetHeader();
    if (header == nullptr)
        return kFilterNotApplied;
    HeaderMessageSet* set = header->GetMessageSet();
    if (set == nullptr)
        return kFilterNotApplied;
    // Read once and used for both matching and acting, so the two steps agree on whether the body
    // was there.
    const HeaderContentState content = header->GetContent();
    Actions actions;
    {
        SReadLock lock(fList->getReadWriteMutex());
        if (!MatchesArticle(header, content))
            return kFilterNotApplied;
        actions = CopyActions();
    }
    return ActOnMatchedArticle(actions, article, header, set, content);
}

// The counterpart of ActOnHeader for callers that already hold the article. Deleting removes the
// article together with its header, and queuing depends on the content the rule was matched with,
// not on the header's current state.
FilterResult CFilterObject::ActOnMatchedArticle(const Actions& actions, HeaderStoredArticle* article,
                                                CArticleHeader* header, HeaderMessageSet* set, std::int8_t content)
{
    const FilterResult code = actions.stop ? kFilterStop : kFilterApplied;
    switch (actions.headerAction) {
    case kHeaderActionDelete:
        header->CleanUpRuleKill();
        set->TS_RemoveArticle(article, header, true);
        return kFilterRemoved;
    case kHeaderActionQueue:
        if (content <= kContentComplete)
            header->ts_SetState(kStateMarked);
        break;
    case kHeaderActionLabel:
        header->SetLabel(std::int8_t(actions.label & 0xFF));
        break;
    case kHeaderActionQueueAndLabel:
        if (content <= kContentComplete)
            header->ts_SetState(kStateMarked);
        header->SetLabel(std::int8_t(actions.label & 0xFF));
        break;
    default:
        break;
    }
    RunCommonActions(actions, header, set);
    // Asks the header again instead of using the content parameter, because the actions above may
    // have changed it.
    if (header->GetContent() < kContentBody)
        return code;
    return ActOnArticle(actions, article);
}

// ---------------------------------------------------------------------------
// Scopes

bool CFilterObject::ScopeAppliesToHeader(CArticleHeader* header)
{
    // Takes the lock itself, unlike AppliesInWalk, which relies on its caller holding it. The
    // enabled flag is not tested, so a rule run on demand can work while it is switched off.
    if (header == nullptr)
        return false;
    SReadLock lock(fList->getReadWriteMutex());
    const bool mail = header->GetType() == kHeaderTypeMail;
    const bool news = header->GetType() == kHeaderTypeNews;
    switch (fScope) {
    case kScopeAllMail:
        return mail;
    case kScopeMailAccounts:
        return mail && ReferencesAccountID(header->GetAccountID());
    case kScopeAllNews:
        return news;
    case kScopeNewsAccounts:
        return news && ReferencesAccountID(header->GetAccountID());
    case kScopeMessageSets: {
        // The header must be news and name a set by a positive ID. That set must still exist and
        // be a subscription before its ID is compared with the rule's list.
        if (!news || header->GetSetID() <= 0)
            return false;
        HeaderMessageSet* set = GetHeaderSettings().FindMessageSet(header->GetSetID());
        return set != nullptr && set->GetSetType() == kSetTypeSubscription && ReferencesMessageSetID(set->GetID());
    }
    case kScopeAll:
        return true;
    default:
        return false;
    }
}

// ---------------------------------------------------------------------------
// One rule on a set

FilterResult CFilterObject::ApplyFilterToArticleViaHeader(CArticleHeader* header, HeaderMessageSet* set)
{
    if (header == nullptr)
        return kFilterNotApplied;
    bool viaArticle;
    Actions actions;
    {
        SReadLock lock(fList->getReadWriteMutex());
        // Chooses the route. A rule without criteria or without a header criterion needs the
        // article, as does one with a body criterion once the body is stored. For example, a rule
        // testing header and body goes through the header while only the header is known, and
        // through the article afterwards.
        viaArticle = fMatches == nullptr || !fMatches->HasHeaderTag() ||
                     (header->GetContent() > kContentComplete && fMatches->HasBodyTag(true));
        if (!viaArticle) {
            if (!KeyMatchesHeader(fPredicate.get(), *header))
                return kFilterNotApplied;
            actions = CopyActions();
        }
    }
    if (viaArticle) {
        HeaderStoredArticle* article = header->FindArticle();
        // The lock is already released here, because ApplyFilterToArticle takes it again to match
        // and copy.
        return article != nullptr ? ApplyFilterToArticle(article) : kFilterNotApplied;
    }
    return ActOnHeader(actions, header, set);
}

void CFilterObject::ApplyFilterToMessageSet(HeaderMessageSet* set)
{
    if (set == nullptr)
        return;
    // Guards the set for the whole walk and for the updates and commits after it.
    SMessageSetOpen open(set);
    CArticleHeaderList* list = set->GetHeaderList();
    if (list == nullptr)
        return;
    // Each header is matched with the rule list's lock held and acted on
    // without it (see Actions).
    bool changed = false;
    bool removed = false;
    // Indexes start at 1, and the count is read again on each pass because the rule may shorten
    // the list while it is walked.
    for (ArrayIndexT index = 1; index <= list->GetCount(); ++index) {
        CArticleHeader* header = list->GetArticle(index);
        if (header == nullptr || !ScopeAppliesToHeader(header))
            continue;
        // The count is compared because a removal code does not prove that the list shrank: a move
        // whose archiving error was logged also returns kFilterArchived. If header 3 of 5 goes,
        // the index steps back to 2 and the loop continues at 3, now the former 4. Without the
        // step back that header would be skipped.
        const ArrayIndexT before = list->GetCount();
        const FilterResult code = ApplyFilterToArticleViaHeader(header, set);
        if (IsRemovalCode(code)) {
            removed = true;
            // The header left the list: the next one took its index.
            if (list->GetCount() < before)
                --index;
        }
        if (code != kFilterNotApplied)
            changed = true;
    }
    // When no header was touched, nothing is redrawn, recounted or written.
    if (!changed)
        return;
    std::int16_t headerAction;
    {
        // Read again under the lock, since the rule may have been edited while the walk ran
        // without it.
        SReadLock lock(fList->getReadWriteMutex());
        headerAction = fHeaderAction;
    }
    set->UpdateView();
    // The work grows with the effect. Removals change the number of articles, so counts and object
    // count are renewed; queuing changes only header states and needs the counts alone. Other
    // actions get by with the view update and the commits below.
    if (removed) {
        set->RecalculateCounts();
        set->SyncObjectCount();
        set->RefreshInSetList();
        set->CommitSetList();
    } else if (headerAction == kHeaderActionQueue || headerAction == kHeaderActionQueueAndLabel) {
        set->RecalculateCounts();
        set->RedrawCounts(true, true, false, false);
        set->RefreshInSetList();
        set->CommitSetList();
    }
    set->CommitHeaders(false, false);
    set->CommitArticles(false, true);
}

// ---------------------------------------------------------------------------
// Every rule

bool CFilterObject::AppliesInWalk(CArticleHeader* header, HeaderMessageSet* set, bool afterDownload) const
{
    // Tells whether a rule takes part in the walk over one article, before its criteria are
    // tested. It reads the rule's fields without locking, so the caller must hold the master
    // list's lock.
    if (!fEnabled)
        return false;
    // A header rule without a download action and without a body or file
    // criterion already had its say when the header arrived.
    if (afterDownload && fHeaderRule &&
        (fMatches == nullptr || (fDownloadAction == 0 && !fMatches->HasBodyTag(true))))
        return false;
    const bool mail = header->GetType() == kHeaderTypeMail;
    const bool news = header->GetType() == kHeaderTypeNews;
    switch (fScope) {
    case kScopeAllMail: return mail;
    case kScopeMailAccounts: return mail && ReferencesAccountID(header->GetAccountID());
    case kScopeAllNews: return news;
    case kScopeNewsAccounts: return news && ReferencesAccountID(header->GetAccountID());
    case kScopeMessageSets:
        // Either the set being worked on or the set named in the header may be among the rule's
        // sets.
        return news && (ReferencesMessageSetID(set->GetID()) || ReferencesMessageSetID(header->GetSetID()));
    case kScopeAll: return true;
    default: return false;
    }
}

FilterResult CFilterObject::ApplyAllFiltersToArticle(HeaderStoredArticle* article, bool afterDownload)
{
    if (article == nullptr)
        return kFilterNotApplied;
    CArticleHeader* header = article->GetHeader();
    if (header == nullptr)
        return kFilterNotApplied;
    HeaderMessageSet* set = header->GetMessageSet();
    if (set == nullptr)
        return kFilterNotApplied;
    CFilterObjectList* master = GetMasterList();
    if (master == nullptr)
        throw OSErr(kNilPointerErr);
    // One rule at a time: the next matching rule is found and its actions
    // copied with the lock held; they run after it is released, and the
    // next rule sees what they changed.
    FilterResult last = kFilterNotApplied;
    // The index lives outside the locked section, so each turn resumes behind the rule that just
    // ran instead of starting over.
    for (ArrayIndexT i = 1;; ++i) {
        Actions actions;
        HeaderContentState content;
        {
            SReadLock lock(master->getReadWriteMutex());
            CFilterObject* rule = nullptr;
            // Read anew for each search, because the previous rule's actions may have changed what
            // is stored.
            content = header->GetContent();
            for (; i <= master->GetCount(); ++i) {
                CFilterObject* candidate = master->GetFilter(i);
                if (candidate != nullptr && candidate->AppliesInWalk(header, set, afterDownload) &&
                    candidate->MatchesArticle(header, content)) {
                    rule = candidate;
                    break;
                }
            }
            // No further rule matches. The answer is the last code that was not kFilterNotApplied,
            // so one rule that did nothing does not hide an earlier one that applied.
            if (rule == nullptr)
                return last;
            actions = rule->CopyActions();
        }
        const FilterResult code = ActOnMatchedArticle(actions, article, header, set, content);
        // Relies on the order of the result codes: those above kFilterApplied end the walk, and
        // the article may be gone by then.
        if (code > kFilterApplied)
            return code;
        if (code != kFilterNotApplied)
            last = code;
    }
}

// A coarse test for the whole set, made under the caller's lock. A set that is neither inbox nor
// subscription passes both the all-mail and the all-news scope; ScopeAppliesToHeader then decides
// header by header.
bool CFilterObject::SetScopeApplies(HeaderMessageSet* set) const
{
    if (!fEnabled)
        return false;
    const std::int16_t type = set->GetSetType();
    switch (fScope) {
    case kScopeAllMail:
    case kScopeMailAccounts: return type != kSetTypeSubscription;
    case kScopeAllNews: return type != kSetTypeInbox;
    case kScopeNewsAccounts:
        // One account in common with the subscription is enough.
        if (type == kSetTypeSubscription)
            for (std::int32_t account : set->GetNewsgroupAccountIDs())
                if (ReferencesAccountID(account))
                    return true;
        return false;
    case kScopeMessageSets: return ReferencesMessageSetID(set->GetID());
    case kScopeAll: return true;
    default: return false;
    }
}

void CFilterObject::ApplyAllFiltersToMessageSet(HeaderMessageSet* set)
{
    if (set == nullptr)
        return;
    CFilterObjectList* master = GetMasterList();
    if (master == nullptr)
        throw OSErr(kNilPointerErr);
    // The rules that fit the set, by ID: each is found again with the lock
    // held before it runs, so a rule deleted meanwhile is skipped.
    std::vector<std::int32_t> ruleIDs;
    {
        SReadLock lock(master->getReadWriteMutex());
        for (ArrayIndexT i = 1; i <= master->GetCount(); ++i) {
            CFilterObject* rule = master->GetFilter(i);
            if (rule != nullptr && rule->SetScopeApplies(set))
                ruleIDs.push_back(rule->GetID());
        }
    }
    // Each rule walks the whole set before the next one starts, so later rules see the headers as
    // earlier ones left them.
    for (std::int32_t id : ruleIDs) {
        CFilterObject* rule;
        {
            SReadLock lock(master->getReadWriteMutex());
            rule = static_cast<CFilterObject*>(master->GetObjectByID(id));
        }
        if (rule != nullptr)
            rule->ApplyFilterToMessageSet(set);
    }
}

// ---------------------------------------------------------------------------
// The header download

bool CFilterObject::ApplyHeaderRulesDuringDownload(CFilterObjectList* view, CArticleHeader* header,
                                                   HeaderMessageSet* set, CArticleHeaderList* list,
                                                   const char* references, bool isNew)
{
    // Returns true when the header is to be kept and false when a rule removed it; after false the
    // caller must not use the header again. Without a view there are no rules to run and the
    // header is kept.
    if (view == nullptr || header == nullptr)
        return true;
    // The old text is copied before it is replaced, because the pointer may not outlast the next
    // call. The given references stand in while the rules run, so criteria can look at them.
    const char* own = header->GetReferencesText();
    const std::string previous = own ? own : "";
    header->SetReferencesText(references);
    FilterResult code = kFilterNotApplied;
    // One rule at a time: matched and copied with the view's lock held,
    // acted on without it.  One failing rule must not cost the user the
    // download: its failure is logged and the walk goes on.
    auto logFailure = [](OSErr error, const std::string& name) {
        const std::string text = FormatText(LocalizedString("The rule \"%s\" could not be applied"), {name});
        LogDataFileError(error, text.c_str());
    };
    for (ArrayIndexT i = 1;; ++i) {
        Actions actions;
        // Declared outside the try blocks so that both sets of handlers can name the rule that
        // failed.
        std::string name;
        try {
            SReadLock lock(view->getReadWriteMutex());
            CFilterObject* rule = nullptr;
            for (; i <= view->GetCount(); ++i) {
                CFilterObject* candidate = view->GetFilter(i);
                // Scope is not tested here, so the rules held by the view decide what can apply to
                // this set.
                if (candidate == nullptr || !candidate->fEnabled || !candidate->fHeaderRule)
                    continue;
                name = candidate->fName.c_str();
                if (candidate->KeyMatchesHeader(candidate->fPredicate.get(), *header)) {
                    rule = candidate;
                    break;
                }
            }
            if (rule == nullptr)
                break;
            actions = rule->CopyActions();
        } catch (OSErr error) {
            logFailure(error, name);
            code = kFilterNotApplied;
            // Continuing advances the index, which skips the failing rule; trying the same index
            // again could fail forever.
            continue;
        }
        try {
            code = ActOnHeader(actions, header, set);
        } catch (OSErr error) {
            logFailure(error, name);
            // Resetting the code keeps an earlier result from being taken for this rule's outcome.
            code = kFilterNotApplied;
        } catch (const std::exception&) {
            logFailure(kParamErr, name);
            code = kFilterNotApplied;
        }
        // Both codes end the walk, but only a removal reaches the branch below. After a stop the
        // header is kept and its references are restored.
        if (code == kFilterRemoved || code == kFilterStop)
            break;
    }
    if (code == kFilterRemoved) {
        if (isNew) {
            if (list != nullptr) {
                try {
                    // The references must be saved before the header is deallocated, because the
                    // call still needs it. If saving fails, the error is logged and the header is
                    // released all the same.
                    list->AddDeletedReferences(header, references);
                } catch (...) {
                    LogCurrentException("Keeping the references of a removed header failed");
                }
                list->DeallocateHeader(header);
            }
        } else if (list != nullptr && list->HasOpenFile()) {
            try {
                list->SeekToEndOfFile();
            } catch (...) {
                LogCurrentException("Moving to the end of the header file failed");
            }
        }
        return false;
    }
    // Puts back the text from before the walk; a header that had none, or an empty one, gets null.
    // The removal path returns earlier because its header may already be deallocated.
    header->SetReferencesText(previous.empty() ? nullptr : previous.c_str());
    return true;
}

}  // namespace varn
