// Applying rules: on new headers during a header download, on stored
// articles after their body arrived, and on demand over the headers of a
// message set.  Each rule's actions run in a fixed order (header action,
// notify, colour, mark read, score, download action); the answer tells the
// caller whether to go on and whether the article is gone.
#include "store/CFilterObject.h"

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

namespace varn {

namespace {

// A copy into an archive answers kFilterApplied or kFilterStop, so these three codes are given
// only when the rule took the article out of its set. ApplyFilterToMessageSet relies on that to
// correct its index and to recount.
bool IsRemovalCode(FilterResult code)
{
    return code == kFilterRemoved || code == kFilterArchived || code == kFilterArchivedStop;
}

// Marks a header for download when only its header is known and it is
// unread, marked or read; deleted and expired headers stay as they are.
void QueueHeaderWithoutBody(CArticleHeader* header)
{
    // Both comparisons rest on the order of the enumeration values, so a new content or header
    // state must be placed with them in mind.
    if (header->GetContent() <= kContentComplete && header->GetState() <= kStateRead)
        header->ts_SetState(kStateMarked);
}

// Ends the archiving mode of a set's lists however the archiving went.
class SArchiving {
public:
    // The header list is fetched once and kept, so that the destructor ends the mode on the same
    // list that began it. A set without a header list only gets the article half.
    explicit SArchiving(HeaderMessageSet* set) : fSet(set), fList(set->GetHeaderList())
    {
        if (fList)
            fList->BeginArchivingHeaders();
        fSet->BeginArchivingArticles();
    }
    // Each call has its own try block: a failure on the header list must not leave the set in
    // archiving mode, and an exception leaving a destructor would end the program.
    ~SArchiving()
    {
        try {
            if (fList)
                fList->EndArchivingHeaders();
        } catch (...) {
        }
        try {
            fSet->EndArchivingArticles();
        } catch (...) {
        }
    }
    // A copy would end the archiving mode a second time.
    SArchiving(const SArchiving&) = delete;
    SArchiving& operator=(const SArchiving&) = delete;

private:
    // Neither pointer is owned; both objects must outlive this guard.
    HeaderMessageSet* fSet;
    CArticleHeaderList* fList;
};

}  // namespace

// ---------------------------------------------------------------------------
// One rule on one header

FilterResult CFilterObject::ApplyFilterToArticleHeaderOnly(CArticleHeader* header, HeaderMessageSet* set)
{
    if (header == nullptr)
        return kFilterNotApplied;
    // DoFilterAction takes the same read lock again while this one is held, so these methods
    // depend on one thread being able to nest read locks.
    SReadLock lock(fList->getReadWriteMutex());
    if (!fHeaderRule || !KeyMatchesHeader(fPredicate.get(), *header))
        return kFilterNotApplied;
    return DoFilterAction(header, set);
}

// Runs the actions without testing the criteria, so the caller must have matched the header first.
// The answer is kFilterStop or kFilterApplied according to fStop, unless the header action or the
// download action has something more specific to report.
FilterResult CFilterObject::DoFilterAction(CArticleHeader* header, HeaderMessageSet* set)
{
    if (set == nullptr || header == nullptr)
        return kFilterNotApplied;
    SReadLock lock(fList->getReadWriteMutex());
    const FilterResult code = fStop ? kFilterStop : kFilterApplied;
    switch (fHeaderAction) {
    case kHeaderActionDelete:
        // A deletion ends the work at once: no notification, colour, score or download action
        // follows for a header that has left the set. The answer is kFilterRemoved whether or not
        // fStop is set.
        set->RemoveHeader(header, false);
        return kFilterRemoved;
    case kHeaderActionQueue:
        QueueHeaderWithoutBody(header);
        break;
    case kHeaderActionLabel:
        // Only the low byte of the label is kept: 258 (0x102) is stored as 2.
        header->SetLabel(std::int8_t(fLabel & 0xFF));
        break;
    case kHeaderActionQueueAndLabel:
        QueueHeaderWithoutBody(header);
        header->SetLabel(std::int8_t(fLabel & 0xFF));
        break;
    // A rule without one of these header actions still runs the common actions below.
    default:
        break;
    }
    RunCommonActions(header, set);
    // During a header download there is usually no body yet, so the rule ends here with its plain
    // answer. The download action then has to wait until ApplyFilterToArticle runs on the stored
    // article.
    if (header->GetContent() >= kContentBody)
        return DoDownloadAction(header, set);
    return code;
}

// Shared by the header path (DoFilterAction) and the article path (ApplyFilterToArticle). Both
// call it after the header action and before the download action, because the mark-read step
// depends on what the header action did.
void CFilterObject::RunCommonActions(CArticleHeader* header, HeaderMessageSet* set)
{
    if (fNotify)
        set->SendNotification(header);
    // A place outside 0 to 2 or a colour of 0 or less skips the colouring without an error; the
    // other actions still run.
    if (fColorize && fColorPlace >= 0 && fColorPlace <= 2 && fColor > 0)
        header->Colorize(GetColorMask(), fColor, true);
    if (fMarkRead) {
        // A header just marked for download stays marked until its body
        // arrives.
        const bool queued = fHeaderAction == kHeaderActionQueue || fHeaderAction == kHeaderActionQueueAndLabel;
        if (!(queued && header->GetContent() < kContentBody))
            header->ts_SetState(kStateRead);
    }
    if (fChangeScore) {
        const std::int32_t score = header->GetScore();
        // Computed in 32 bits and narrowed only at the end. With a score of 10 and an amount of 5,
        // operation 0 gives 15, operation 1 gives 5, and any other operation sets the score to 5
        // whatever it was.
        std::int32_t changed;
        if (fScoreOperation == 0)
            changed = score + fScoreAmount;
        else if (fScoreOperation == 1)
            changed = score - fScoreAmount;
        else
            changed = fScoreAmount;
        // 16-bit wraparound: 32,767 + 1 is -32,768.
        header->SetScore(std::int16_t(std::uint16_t(std::uint32_t(changed) & 0xFFFF)));
    }
}

// Finds the stored article of a header and hands it to the overload that does the work. If none is
// found the answer is kFilterApplied, whatever fStop says, since the rule's earlier actions have
// already run.
FilterResult CFilterObject::DoDownloadAction(CArticleHeader* header, HeaderMessageSet* set)
{
    if (header == nullptr || set == nullptr)
        return kFilterNotApplied;
    HeaderStoredArticle* article = header->FindArticle();
    if (article == nullptr)
        return kFilterApplied;
    return DoDownloadAction(article);
}

// Archives the article or moves its files, then translates the outcome into a FilterResult. Where
// an action can't be carried out because its target is missing, the article stays where it is and
// the rule still counts as applied.
FilterResult CFilterObject::DoDownloadAction(HeaderStoredArticle* article)
{
    SReadLock lock(fList->getReadWriteMutex());
    const FilterResult code = fStop ? kFilterStop : kFilterApplied;
    if (article == nullptr)
        return code;
    CArticleHeader* header = article->GetHeader();
    if (header == nullptr)
        return code;
    // The set is taken from the header and not from the caller, because the removal further down
    // must act on the set that holds the article.
    HeaderMessageSet* set = header->GetMessageSet();
    if (set == nullptr)
        return kFilterNotApplied;

    if (fDownloadAction == kDownloadActionArchiveMove || fDownloadAction == kDownloadActionArchiveCopy) {
        // Mail is archived only by a rule that looked at the article's body.
        if (header->GetType() == kHeaderTypeMail && (fMatches == nullptr || !fMatches->HasMessageBodyTag()))
            return kFilterApplied;
        // An ID of 0 means that no archive set has been chosen.
        if (fArchiveSet == 0)
            return code;
        HeaderMessageSet* archive = GetHeaderServices().FindMessageSet(fArchiveSet);
        if (archive == nullptr || archive->IsDeleted())
            return code;
        const bool move = fDownloadAction == kDownloadActionArchiveMove;
        std::int16_t result = 0;
        {
            // The order of these two guards matters. They are destroyed in reverse, so the
            // archiving mode ends while the archive is still open. The outcome is judged after the
            // block, when both have been undone.
            SMessageSetOpen open(archive);
            SArchiving archiving(archive);
            try {
                // Only a move takes the header out of its set; a copy leaves it there, so its
                // clean-up is skipped. ApplyFilterToArticle makes the same call before it removes
                // an article.
                if (move)
                    header->CleanUpRuleKill();
                result = article->TS_Archive(archive, move, false);
            } catch (...) {
                // An archiving error counts as done.
                result = 0;
            }
        }
        // The error passes through the methods that apply rules to articles and sets. Only
        // ApplyHeaderRulesDuringDownload catches it, logs it and goes on with the next rule.
        if (result == 4)
            throw OSErr(kMemFullErr);
        if (result == 0) {
            // A move needs codes of its own, because the caller must learn both that the article
            // is gone and whether to stop. After a copy the article is still there and the plain
            // codes are enough.
            if (move)
                return fStop ? kFilterArchivedStop : kFilterArchived;
            return fStop ? kFilterStop : kFilterApplied;
        }
        if (result == 3)
            return kFilterNotApplied;
        return code;
    }

    if (fDownloadAction == kDownloadActionMoveFiles || fDownloadAction == kDownloadActionMoveFilesAndRemove) {
        if (!fSaveFolderValid)
            return code;
        std::int16_t moved;
        try {
            moved = article->MoveAll(fSaveFolder, true, false);
        } catch (...) {
            // Any value but 1 would do here: the removal below needs exactly 1, so an article
            // whose files failed to move is kept.
            moved = 2;
        }
        // kDownloadActionMoveFiles never gets past this test; its article stays even after a
        // successful move.
        if (moved == 1 && fDownloadAction == kDownloadActionMoveFilesAndRemove) {
            set->TS_RemoveArticle(article, header, true);
            return kFilterRemoved;
        }
        return code;
    }
    return code;
}

// The path for a stored article: it tests content and criteria, then runs the same sequence as
// DoFilterAction but removes through the article. The scope is not tested here; the callers in
// this file do that before they call.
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
    SReadLock lock(fList->getReadWriteMutex());
    // Read once before the actions. The queue actions below use this value, while the test before
    // the download action asks the header again.
    const HeaderContentState content = header->GetContent();
    // Without more than the header at hand, only a header rule can be judged.
    if (content <= kContentComplete && !fHeaderRule)
        return kFilterNotApplied;
    // A rule without a predicate applies to each article that gets this far. With one, only an
    // answer of 2 from compare counts as a match.
    if (fPredicate) {
        std::int16_t detail = 0;
        if (fPredicate->compare(*header, -1, &detail) != 2)
            return kFilterNotApplied;
    }
    const FilterResult code = fStop ? kFilterStop : kFilterApplied;
    switch (fHeaderAction) {
    case kHeaderActionDelete:
        // The clean-up must come first, while the header is still in its set.
        header->CleanUpRuleKill();
        set->TS_RemoveArticle(article, header, true);
        return kFilterRemoved;
    case kHeaderActionQueue:
        if (content <= kContentComplete)
            header->ts_SetState(kStateMarked);
        break;
    case kHeaderActionLabel:
        header->SetLabel(std::int8_t(fLabel & 0xFF));
        break;
    case kHeaderActionQueueAndLabel:
        if (content <= kContentComplete)
            header->ts_SetState(kStateMarked);
        header->SetLabel(std::int8_t(fLabel & 0xFF));
        break;
    default:
        break;
    }
    RunCommonActions(header, set);
    if (header->GetContent() < kContentBody)
        return code;
    return DoDownloadAction(article);
}

// ---------------------------------------------------------------------------
// Scopes

bool CFilterObject::ScopeAppliesToHeader(CArticleHeader* header)
{
    if (header == nullptr)
        return false;
    SReadLock lock(fList->getReadWriteMutex());
    const bool mail = header->GetType() == kHeaderTypeMail;
    const bool news = header->GetType() == kHeaderTypeNews;
    // The two account scopes narrow the mail and news scopes by the account ID of the header; a
    // header of another type fails before any ID is looked up.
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
        // A set ID of 0 or less can't name a subscription, so the lookup is skipped.
        if (!news || header->GetSetID() <= 0)
            return false;
        HeaderMessageSet* set = GetHeaderServices().FindMessageSet(header->GetSetID());
        // The set must still exist and be a subscription. A news article filed in another kind of
        // set does not match, even if the rule refers to that set.
        return set != nullptr && set->GetSetType() == kSetTypeSubscription && ReferencesMessageSetID(set->GetID());
    }
    case kScopeAll:
        return true;
    // An unknown scope value applies to nothing.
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
    SReadLock lock(fList->getReadWriteMutex());
    // The stored article is needed if the rule has no header criterion, or if more than the header
    // is there and the rule also tests the body or files. Otherwise the header is enough. A rule
    // with only a body criterion thus gives kFilterNotApplied for a header whose article can't be
    // found.
    if (fMatches == nullptr || !fMatches->HasHeaderTag() ||
        (header->GetContent() > kContentComplete && fMatches->HasBodyTag(true))) {
        HeaderStoredArticle* article = header->FindArticle();
        return article != nullptr ? ApplyFilterToArticle(article) : kFilterNotApplied;
    }
    if (KeyMatchesHeader(fPredicate.get(), *header))
        return DoFilterAction(header, set);
    return kFilterNotApplied;
}

// Walks the set's headers with this one rule and leaves the view, the counts and the commits until
// the end, so that they are done once and not for each header.
void CFilterObject::ApplyFilterToMessageSet(HeaderMessageSet* set)
{
    if (set == nullptr)
        return;
    // Keeps the set open until the commits at the end are done; the header list is asked for only
    // after this.
    SMessageSetOpen open(set);
    CArticleHeaderList* list = set->GetHeaderList();
    if (list == nullptr)
        return;
    SReadLock lock(fList->getReadWriteMutex());
    bool changed = false;
    bool removed = false;
    // Indexes start at 1, and the count is read again on each pass because the rule may shorten
    // the list.
    for (ArrayIndexT index = 1; index <= list->GetCount(); ++index) {
        CArticleHeader* header = list->GetArticle(index);
        if (header == nullptr || !ScopeAppliesToHeader(header))
            continue;
        // The count before and after tells whether the header really left. With five headers and
        // the second removed, the count falls to 4, the index steps back to 1 and the loop raises
        // it to 2 again, where the former third header now stands.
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
    // When the rule applied to no header, nothing is redrawn or written.
    if (!changed)
        return;
    set->UpdateView();
    // Removals change how many articles the set has, so the object count is synchronised too.
    // Queueing only changes header states: the counts are worked out again and redrawn. Other
    // actions need neither.
    if (removed) {
        set->RecalculateCounts();
        set->SyncObjectCount();
        set->RefreshInSetList();
        set->CommitSetList();
    } else if (fHeaderAction == kHeaderActionQueue || fHeaderAction == kHeaderActionQueueAndLabel) {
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

FilterResult CFilterObject::ApplyAllFiltersToArticle(HeaderStoredArticle* article, bool afterDownload)
{
    // Runs the enabled rules in master list order until one of them stops the walk or takes the
    // article away. The header, set and type are read once, before the first rule.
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
    // Held over the whole walk, so that the rules can't be reordered or removed between two steps.
    SReadLock lock(master->getReadWriteMutex());
    const bool mail = header->GetType() == kHeaderTypeMail;
    const bool news = header->GetType() == kHeaderTypeNews;
    FilterResult last = kFilterNotApplied;
    for (ArrayIndexT i = 1; i <= master->GetCount(); ++i) {
        CFilterObject* rule = master->GetFilter(i);
        if (rule == nullptr || !rule->fEnabled)
            continue;
        // A header rule without a download action and without a body or
        // file criterion already had its say when the header arrived.
        if (afterDownload && rule->fHeaderRule &&
            (rule->fMatches == nullptr || (rule->fDownloadAction == 0 && !rule->fMatches->HasBodyTag(true))))
            continue;
        bool applies = false;
        switch (rule->fScope) {
        case kScopeAllMail: applies = mail; break;
        case kScopeMailAccounts: applies = mail && rule->ReferencesAccountID(header->GetAccountID()); break;
        case kScopeAllNews: applies = news; break;
        case kScopeNewsAccounts: applies = news && rule->ReferencesAccountID(header->GetAccountID()); break;
        case kScopeMessageSets:
            // Either ID will do: that of the set that holds the header now, or the one recorded in
            // the header.
            applies = news && (rule->ReferencesMessageSetID(set->GetID()) ||
                               rule->ReferencesMessageSetID(header->GetSetID()));
            break;
        case kScopeAll: applies = true; break;
        default: break;
        }
        if (!applies)
            continue;
        const FilterResult code = rule->ApplyFilterToArticle(article);
        // Codes above kFilterApplied end the walk, since the article may be gone or the rule asked
        // to stop. This relies on the order of the FilterResult values.
        if (code > kFilterApplied)
            return code;
        if (code != kFilterNotApplied)
            last = code;
    }
    // kFilterNotApplied here means that no rule applied at all.
    return last;
}

// Each rule goes through the whole set before the next one starts, so later rules meet the scores,
// states and removals that earlier ones left behind.
void CFilterObject::ApplyAllFiltersToMessageSet(HeaderMessageSet* set)
{
    if (set == nullptr)
        return;
    CFilterObjectList* master = GetMasterList();
    if (master == nullptr)
        throw OSErr(kNilPointerErr);
    SReadLock lock(master->getReadWriteMutex());
    const std::int16_t type = set->GetSetType();
    for (ArrayIndexT i = 1; i <= master->GetCount(); ++i) {
        CFilterObject* rule = master->GetFilter(i);
        if (rule == nullptr || !rule->fEnabled)
            continue;
        // A coarse test by set type that spares a useless walk. The exact test for each header
        // follows in ScopeAppliesToHeader.
        bool applies = false;
        switch (rule->fScope) {
        case kScopeAllMail:
        // Sets that are neither inbox nor subscription pass both the mail and the news test, as
        // they may hold either kind.
        case kScopeMailAccounts: applies = type != kSetTypeSubscription; break;
        case kScopeAllNews: applies = type != kSetTypeInbox; break;
        case kScopeNewsAccounts:
            // One newsgroup with a referenced account is enough for the set to be walked.
            if (type == kSetTypeSubscription)
                for (std::int32_t account : set->GetNewsgroupAccountIDs())
                    if (rule->ReferencesAccountID(account)) {
                        applies = true;
                        break;
                    }
            break;
        case kScopeMessageSets: applies = rule->ReferencesMessageSetID(set->GetID()); break;
        case kScopeAll: applies = true; break;
        default: break;
        }
        if (applies)
            rule->ApplyFilterToMessageSet(set);
    }
}

// ---------------------------------------------------------------------------
// The header download

bool CFilterObject::ApplyHeaderRulesDuringDownload(CFilterObjectList* view, CArticleHeader* header,
                                                   HeaderMessageSet* set, CArticleHeaderList* list,
                                                   const char* references, bool isNew)
{
    // True means that the caller keeps the header. Without a view there are no rules to apply, so
    // the download goes on; GetNewsFilterList returns null when it fails.
    if (view == nullptr || header == nullptr)
        return true;
    const char* own = header->GetReferencesText();
    // Copied because the pointer leads into the header, whose text is replaced on the next step.
    // The rules are to see the downloaded references; the old text is put back for a header that
    // is kept.
    const std::string previous = own ? own : "";
    header->SetReferencesText(references);
    FilterResult code = kFilterNotApplied;
    {
        // The lock covers only the rules; the work on the header list below runs after it is
        // released.
        SReadLock lock(view->getReadWriteMutex());
        for (ArrayIndexT i = 1; i <= view->GetCount(); ++i) {
            CFilterObject* rule = view->GetFilter(i);
            if (rule == nullptr || !rule->fEnabled)
                continue;
            try {
                // Each rule overwrites the code. A removal breaks out of the loop at once, so
                // kFilterRemoved is still there afterwards.
                code = rule->ApplyFilterToArticleHeaderOnly(header, set);
            } catch (OSErr error) {
                // One failing rule must not cost the user the download.
                const std::string text = FormatText(
                    LocalizedString("The rule \"%s\" could not be applied"), {std::string(rule->fName.c_str())});
                LogDataFileError(error, text.c_str());
                code = kFilterNotApplied;
            } catch (...) {
                code = kFilterNotApplied;
            }
            if (code == kFilterRemoved || code == kFilterStop)
                break;
        }
    }
    if (code == kFilterRemoved) {
        // A new header is released here once the set has let go of it, so after false the caller
        // must not touch it again. Its references are noted first, because that step still reads
        // the header; a failure there must not prevent the release.
        if (isNew) {
            if (list != nullptr) {
                try {
                    list->AddDeletedReferences(header, references);
                } catch (...) {
                }
                list->DeallocateHeader(header);
            }
        } else if (list != nullptr && list->HasOpenFile()) {
            try {
                list->SeekToEndOfFile();
            } catch (...) {
            }
        }
        return false;
    }
    // An empty old text is restored as null, so the header doesn't keep an empty string.
    header->SetReferencesText(previous.empty() ? nullptr : previous.c_str());
    return true;
}

}  // namespace varn
