/*
 * Turns a stored article or the fields of a mailto: link into a saved draft shown in a composer
 * window. The three public operations share one path: hold the outbox open, add a header and draft
 * with MakeDraft, fill the addressing, ask the controller for a composer, build the body as a
 * string, save and parse it with SaveAndParse, then load the window, hand it the draft and show
 * it. The order matters, because the window receives the draft only after its text is on disk.
 * Without an outbox or a composer the operation ends early and quietly, while a draft that cannot
 * be made throws.
 */
#include "bodies/Replies.h"

#include "bodies/CArticleObjectList.h"
#include "bodies/CDraftObject.h"
#include "bodies/DraftText.h"
#include "bodies/ReplyText.h"
#include "foundation/LocalizedStrings.h"
#include "foundation/TextUtilities.h"
#include "headers/CArticleHeader.h"
#include "headers/CArticleHeaderList.h"
#include "sets/CMessageSet.h"
#include "sets/CMessageSetList.h"
#include "sets/CNewsSet.h"
#include "sets/StandardBoxes.h"
#include "store/CAccountObject.h"
#include "store/CSnippetObject.h"
#include "store/ErrorLog.h"
#include "subjects/UMessageUtils.h"

#include <strings.h>

#include <vector>

namespace fs = std::filesystem;

namespace varn {

// Both interfaces define their destructors out of line, so this source file has to be linked into
// any program that implements them.
DraftComposer::~DraftComposer() = default;
ComposerController::~ComposerController() = default;

namespace {

constexpr OSErr kOutboxReadErr = 524;
// Applied to the finished subject, prefix included: of an ASCII subject, "Re: " leaves room for
// 251 characters and "Fwd: " for 250.
constexpr std::size_t kSubjectLimit = 255;




// Strips blanks and tabs only. A text of nothing else comes back empty, which Reply relies on to
// tell that a sender has no usable name.
std::string TrimEnd(std::string text)
{
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.pop_back();
    return text;
}

// The Drafts box held open for a reply, or nothing: without a controller,
// or after the failure was logged.
class OutboxHold {
public:
    // A null controller leaves the hold empty without a log entry, while a missing box, a box
    // without a header list, or an exception from OpenSet falls through to the log call at the
    // end. Callers therefore test Get() for null before anything else.
    explicit OutboxHold(const ComposerController* controller)
    {
        if (controller == nullptr)
            return;
        COutgoingSet* outbox = COutgoingSet::sOutbox;
        try {
            if (outbox != nullptr && outbox->GetHeaderList() != nullptr) {
                outbox->OpenSet();
                // Set only after OpenSet has returned, so the destructor never closes a box that
                // failed to open.
                fOutbox = outbox;
                return;
            }
        } catch (...) {
            // Reported below like a missing box.
        }
        LogDataFileError(kOutboxReadErr, GetLocalizedCText(6201, 4).c_str());
    }
    // Runs on every way out of the caller, exceptions included, so each successful OpenSet gets
    // its CloseSet. An exception must not leave a destructor, hence the catch.
    ~OutboxHold()
    {
        if (fOutbox != nullptr) {
            try {
                fOutbox->CloseSet();
            } catch (...) {
                // The box reports its own failures when it is next opened.
            }
        }
    }
    // A copy would close the same box a second time.
    OutboxHold(const OutboxHold&) = delete;
    OutboxHold& operator=(const OutboxHold&) = delete;

    COutgoingSet* Get() const { return fOutbox; }

private:
    COutgoingSet* fOutbox = nullptr;
};

}  // namespace

// The outbox must have a header list, since it is used here without a test; OutboxHold has checked
// that for the callers in this file. The header is filled in completely before it is added to the
// list, and the draft is then obtained from the header.
CDraftObject* MakeDraft(COutgoingSet& outbox, const std::string& subject)
{
    CArticleHeaderList* list = outbox.GetHeaderList();
    list->BeginAddingHeaders();
    CArticleHeader* header = nullptr;
    try {
        header = new (list) CArticleHeader(list);
        header->SetFrom("");
        header->SetSubject(subject.c_str(), false);
        header->SetDate(GetCurrentDate());
        header->SetSetID(outbox.GetID());
        header->SetType(kHeaderTypeOutgoing);
        header->SetState(kStateMarked);
        header->SetContent(kContentDraft);
        header->SetLabel(0);
        list->AddHeader(header, "");
    } catch (...) {
        // The begin and end calls must pair up on the failure path too, so the list is released
        // from its adding state before the exception goes on.
        list->EndAddingHeaders();
        throw;
    }
    list->EndAddingHeaders();
    outbox.SyncObjectCount();
    // A null result and an article of another class both come out of the cast as null, so the one
    // test below covers them.
    auto* draft = dynamic_cast<CDraftObject*>(header->FindOrCreateArticle());
    if (draft == nullptr)
        throw OSErr(kNilPointerErr);
    return draft;
}

namespace {

// The identity of a subscription or search, and the answered header's
// account.
void TakeIdentity(CDraftObject& draft, const CArticleObject& article)
{
    if (CMessageSet* set = article.GetMessageSet()) {
        const std::int16_t type = set->GetSetType();
        // -1 stands for no identity. It is also the starting value, so a set of another type or
        // without the property leaves the draft's own identity in place.
        std::int32_t identity = -1;
        if ((type == kSetTypeSubscription || type == kSetTypeSearch) &&
            set->getValue(kPropIdentityID, 'long', &identity, sizeof identity) && identity != -1)
            draft.setValue(kDraftKeyIdentity, 'long', &identity);
    }
    // Runs whether or not an identity was taken over, and after it was stored, so the options
    // follow the identity the draft ends up with.
    draft.UpdateOptionsForCurrentAlias();
}

void TakeAccount(CDraftObject& draft, const CArticleHeader* answered)
{
    if (answered == nullptr)
        return;
    // When the answered header has no account, the draft keeps the news account it already has.
    if (const CAccountObject* account = answered->GetAccount()) {
        const std::int32_t id = account->GetID();
        draft.setValue(kDraftKeyNewsAccount, 'long', &id);
    }
}

// Text quoted into a draft at its wrap width, followed by a line feed.  The
// draft's text has LF line ends; a stored article's CR LF become LF.
void QuoteText(std::string& body, std::string text, const CDraftObject& draft)
{
    std::string lines;
    lines.reserve(text.size());
    // Drops a CR only when an LF follows: "a\r\nb\rc" becomes "a\nb\rc", with the lone CR kept.
    for (std::size_t i = 0; i < text.size(); ++i)
        if (text[i] != '\r' || i + 1 >= text.size() || text[i + 1] != '\n')
            lines += text[i];
    // The starting width, which stands unless getValue replaces it with the draft's own.
    std::int16_t width = 78;
    draft.getValue(kDraftKeyWrapWidth, 'shor', &width);
    std::string wrapped;
    UMessageUtils::WrapQuotedText(lines.data(), long(lines.size()), wrapped, width, 0);
    ReplyText::PasteQuotation(body, wrapped, false);
    body += '\n';
}

// The whole body of the answered article quoted.
void QuoteBody(std::string& body, const MCOMessageParser& parser, const CDraftObject& draft)
{
    std::string text = parser.plainTextBodyRenderingAndStripWhitespace(false);
    if (text.empty())
        return;
    // Removes one leading line feed at most, so the quotation does not open with a blank quoted
    // line; further ones stay.
    if (text.front() == '\n')
        text.erase(0, 1);
    QuoteText(body, std::move(text), draft);
}

// The header block of the answered article (empty when it has none).
std::vector<char> AnsweredHeaders(const CArticleObject& article)
{
    // The block is handed on as a C string. The zero fill, and the zero written at the front when
    // the read fails, make a missing header look like an empty one, in which field lookups find
    // nothing.
    std::vector<char> block(kArticleHeaderReadSize, 0);
    if (!article.GetFullHeaders(block.data(), block.size(), false))
        block[0] = 0;
    return block;
}

// An empty body is passed on as no text at all rather than as a text of length zero.
std::optional<std::string> BodyText(const std::string& body)
{
    if (body.empty())
        return std::nullopt;
    return body;
}

// The file has to be written before ParseDraftFile can read it back. Errors from these two steps
// reach the caller; only an OSErr from the commit is swallowed.
void SaveAndParse(CDraftObject& draft, const std::string& body, COutgoingSet& outbox)
{
    draft.SaveDraftToDisk(BodyText(body));
    draft.ParseDraftFile();
    // The record (with its text-file number) is written now; the box's list
    // has no commit timer.
    try {
        outbox.CommitArticles(true, false);
    } catch (OSErr) {
        // The list logs its own failure; the record is written with the
        // next commit.
    }
}

// Called as the last step, after the replied or forwarded state was set, so that the list row
// shows the new state.
void RedrawAnswered(const CArticleObject& article, CArticleHeader* answered)
{
    if (answered == nullptr)
        return;
    if (CMessageSet* set = article.GetMessageSet())
        set->UpdateHeader(answered);
}

}  // namespace

bool Replies::FollowupToIsAcceptable(std::string_view followupTo, std::string_view newsgroups)
{
    // Matches anywhere in the text, so one entry of a comma-separated list or a longer group name
    // such as "alt.test.misc" counts as well. Followup-To "alt.test" on an article posted to
    // "comp.lang.c" is refused; on one posted to "comp.lang.c,alt.test" it is accepted.
    for (std::string_view group : {std::string_view("alt.dev.null"), std::string_view("alt.test")})
        if (followupTo.find(group) != std::string_view::npos && newsgroups.find(group) == std::string_view::npos)
            return false;
    return true;
}

std::string Replies::ReplySubject(std::string_view subject)
{
    // Reduced to a single header line before the prefix test. The test is case-sensitive: "Re:
    // Tea" stays as it is, while "RE: Tea" becomes "Re: RE: Tea".
    const std::string clean = HeaderLineValue(subject);
    if (clean.rfind("Re:", 0) == 0)
        return Utf8Prefix(clean, kSubjectLimit);
    return Utf8Prefix("Re: " + clean, kSubjectLimit);
}

void Replies::Reply(CArticleObject& article, ComposerController* controller, bool followup, std::int32_t snippetID,
                    std::optional<std::string> selection)
{
    // Declared first so that the box stays open until the method returns.
    OutboxHold hold(controller);
    COutgoingSet* outbox = hold.Get();
    if (outbox == nullptr)
        return;
    CArticleHeader* answered = article.GetHeader();
    const std::string subject =
        answered != nullptr && answered->GetSubject() != nullptr ? ReplySubject(answered->GetSubject()) : "";
    CDraftObject* draft = MakeDraft(*outbox, subject);

    const std::vector<char> block = AnsweredHeaders(article);
    const DraftTextFile::Fields fields(block.data());

    // A reply by mail starts with mail on, a follow-up with it off. The Mail-Copies-To and
    // Followup-To fields below may change that, so mailCopy is final only after both have been
    // read.
    bool mailCopy = !followup;
    const std::string messageID =
        answered != nullptr && answered->GetMessageID() != nullptr ? Utf8Prefix(answered->GetMessageID(), 511) : "";
    if (!messageID.empty())
        draft->SetInReplyTo(messageID);

    const std::string replyAddress = article.GetReplyAddress().c_str();
    std::string copyAddress;
    bool useCopyAddress = false;
    bool never = false;
    // A value with an "@" names the address to use, for a reply by mail as well as a follow-up.
    // "never" and "nobody" do not stop a reply by mail, only set the flag stored in the draft
    // later. Other values are ignored.
    if (const std::string* mode = fields.Find("Mail-Copies-To")) {
        if (*mode == "always" || *mode == "poster") {
            copyAddress = replyAddress;
            mailCopy = useCopyAddress = true;
        } else if (*mode == "never" || *mode == "nobody") {
            never = true;
            if (followup)
                mailCopy = false;
        } else if (mode->find('@') != std::string::npos) {
            copyAddress = HeaderLineValue(*mode);
            mailCopy = useCopyAddress = true;
        }
    }
    // Tests the address the mail would really go to: the copy address when there is one, else the
    // reply address. The choice of source further down follows the same preference.
    const bool valid = UMessageUtils::IsValidEmailAddress((copyAddress.empty() ? replyAddress : copyAddress).c_str());

    if (followup) {
        if (const std::string* groups = fields.Find("Newsgroups")) {
            const std::string* followupTo = fields.Find("Followup-To");
            // Three outcomes: "poster" in any case keeps the original groups and adds mail if the
            // address is valid; another accepted value replaces the groups; a missing or refused
            // one leaves the article's Newsgroups in force.
            if (followupTo != nullptr && FollowupToIsAcceptable(*followupTo, *groups)) {
                if (::strcasecmp(followupTo->c_str(), "poster") == 0) {
                    draft->SetNewsgroups(*groups, kGroupsNewsgroups);
                    if (valid)
                        mailCopy = true;
                } else {
                    draft->SetNewsgroups(*followupTo, kGroupsNewsgroups);
                }
            } else {
                draft->SetNewsgroups(*groups, kGroupsNewsgroups);
            }
        }
    }

    const std::string from = answered != nullptr && answered->GetFrom() != nullptr
                                 ? Utf8Prefix(HeaderLineValue(answered->GetFrom()), 254)
                                 : std::string();
    // The name comes from the From line, the address from the copy or reply address. They are
    // joined as name and bracketed address, unless the name is empty or merely repeats the
    // address, in which case the address stands alone.
    if (valid && mailCopy) {
        char name[256] = "";
        UMessageUtils::CanonizeSender(from.c_str(), name, sizeof name);
        char address[257] = "";
        const std::string& source = !copyAddress.empty() && useCopyAddress ? copyAddress : replyAddress;
        UMessageUtils::ExtractEmailAddress(source.c_str(), address, sizeof address, 0);
        const std::string nameText = TrimEnd(HeaderLineValue(name));
        const std::string addressText = TrimEnd(HeaderLineValue(address));
        std::string recipient;
        if (nameText.empty() || ::strcasecmp(nameText.c_str(), addressText.c_str()) == 0)
            recipient = addressText;
        else
            recipient = nameText + " <" + addressText + ">";
        draft->AddRecipient(Utf8Prefix(recipient, 255), kRecipientsTo);
    }

    draft->SetReferencesHeader(block.data());
    draft->ConstructToString();
    draft->GenerateUniqueID(true);
    // Has to follow the header rules above, since mailCopy decides between a plain follow-up and
    // one that is also mailed.
    draft->SetKind(followup ? (mailCopy ? kDraftKindFollowupAndMail : kDraftKindFollowup) : kDraftKindReply);
    // The identity comes first because the recipient update for follow-ups works with the identity
    // then current.
    TakeIdentity(*draft, article);
    if (followup)
        draft->UpdateRecipientForCurrentAlias();
    TakeAccount(*draft, answered);
    outbox->RefreshCounts();

    // Asked for before the article is marked, so an article is not shown as replied to when no
    // window can be made.
    DraftComposer* composer = controller->MakeComposer();
    if (composer == nullptr)
        return;

    std::string body;
    ReplyText::InsertAttributionLine(body, answered != nullptr ? answered->GetDate() : 0, messageID, from);
    // Without a parser the body consists of the attribution line alone, and the snippet is left
    // out too.
    if (std::unique_ptr<MCOMessageParser> parser = article.GetMessageParser()) {
        if (selection) {
            if (!selection->empty())
                QuoteText(body, std::move(*selection), *draft);
        } else {
            QuoteBody(body, *parser, *draft);
        }
        if (snippetID >= 1) {
            if (CSnippetObjectList* snippets = CSnippetObjectList::GetSnippetList()) {
                // An ID that is no longer in the list, or belongs to another kind of object, gives
                // null here and adds nothing.
                if (auto* snippet = dynamic_cast<CSnippetObject*>(snippets->GetObjectByID(snippetID)))
                    if (std::optional<std::string> text = snippet->GetRawData())
                        body += *text;
            }
        }
    }

    // The state is set on the header and on the article object, because the article may have no
    // header.
    if (answered != nullptr)
        answered->SetState(kStateReplied);
    article.SetState(kStateReplied);
    // These values are set before SaveAndParse because no later step of this method saves the
    // draft again.
    draft->SetArticleRepliedTo(&article);
    draft->SetNoMailCopies(never);
    SaveAndParse(*draft, body, *outbox);

    composer->LoadWindow();
    composer->SetIsNewObject(true);
    composer->SetDraftObject(draft);
    if (!followup)
        composer->SetFieldValue(true, kRecipientsField);
    composer->ShowWindow();
    RedrawAnswered(article, answered);
}

void Replies::Forward(CArticleObject& article, ComposerController* controller)
{
    OutboxHold hold(controller);
    COutgoingSet* outbox = hold.Get();
    if (outbox == nullptr)
        return;
    CArticleHeader* answered = article.GetHeader();
    const std::string original =
        answered != nullptr && answered->GetSubject() != nullptr ? HeaderLineValue(answered->GetSubject()) : "";
    // The prefix is added even to a subject that already has it: "Fwd: Tea" becomes "Fwd: Fwd:
    // Tea". An article without a header gives an empty subject, without a prefix.
    const std::string subject = answered != nullptr ? Utf8Prefix("Fwd: " + original, kSubjectLimit) : "";
    CDraftObject* draft = MakeDraft(*outbox, subject);

    const std::vector<char> block = AnsweredHeaders(article);

    draft->ConstructToString();
    draft->GenerateUniqueID(true);
    draft->SetKind(kDraftKindForward);
    TakeIdentity(*draft, article);
    TakeAccount(*draft, answered);
    outbox->RefreshCounts();

    DraftComposer* composer = controller->MakeComposer();
    if (composer == nullptr)
        return;

    const std::string from = answered != nullptr && answered->GetFrom() != nullptr
                                 ? Utf8Prefix(HeaderLineValue(answered->GetFrom()), 254)
                                 : std::string();
    std::string body;
    // Takes the original subject without "Fwd: " and with a longer limit than the draft's own, so
    // the quoted header can show more of it.
    ReplyText::InsertForwardedHeader(body, Utf8Prefix(original, 511), from, block.data());
    if (std::unique_ptr<MCOMessageParser> parser = article.GetMessageParser())
        QuoteBody(body, *parser, *draft);

    if (answered != nullptr)
        answered->SetState(kStateForwarded);
    article.SetState(kStateForwarded);
    draft->SetNoMailCopies(false);
    SaveAndParse(*draft, body, *outbox);

    composer->LoadWindow();
    composer->SetIsNewObject(true);
    composer->SetIsForward(true);
    composer->SetDraftObject(draft);
    // Attachments go through the composer, so this loop comes after the window is loaded and has
    // its draft. A file without a usable reference is skipped and the rest still go in.
    for (std::int32_t i = 0; i < article.GetFileCount(); ++i) {
        fs::path file;
        if (!article.GetFileRef(file, i))
            continue;
        // A name with a line break could never be written into the draft's
        // attachment lines.
        const std::string path = file.string();
        // The explicit length of 3 is needed, as a view made from the bare literal would stop
        // before the NUL.
        if (path.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos)
            continue;
        composer->AddAttachment(file);
    }
    composer->SetFieldValue(true, kRecipientsField);
    composer->ShowWindow();
    RedrawAnswered(article, answered);
}

void Replies::MailTo(const MailToFields& fields, ComposerController* controller)
{
    OutboxHold hold(controller);
    COutgoingSet* outbox = hold.Get();
    if (outbox == nullptr)
        return;
    CDraftObject* draft = MakeDraft(*outbox, Utf8Prefix(HeaderLineValue(fields.subject), kSubjectLimit));
    // Pairs each address field with its recipient kind; the loop passes over empty fields, so
    // SetRecipients is not called for them.
    const std::pair<const std::string*, int> recipients[] = {
        {&fields.to, kRecipientsTo}, {&fields.cc, kRecipientsCC}, {&fields.bcc, kRecipientsBCC}};
    for (const auto& [text, kind] : recipients)
        if (!text->empty())
            draft->SetRecipients(*text, kind);
    draft->ConstructToString();
    draft->GenerateUniqueID(true);
    draft->SetKind(kDraftKindNewMail);
    // No article stands behind a link, so there is no identity to take over and the draft's
    // current one is used.
    draft->UpdateOptionsForCurrentAlias();
    draft->UpdateRecipientForCurrentAlias();
    outbox->RefreshCounts();

    DraftComposer* composer = controller->MakeComposer();
    if (composer == nullptr)
        return;
    // The draft's body has LF line ends; a link's body may bring CR LF.
    std::string body;
    body.reserve(fields.body.size());
    // Unlike QuoteText, this turns a lone CR into a line feed too: "a\r\nb\rc" becomes "a\nb\nc".
    // The extra step of i keeps a CR LF pair from giving two line ends.
    for (std::size_t i = 0; i < fields.body.size(); ++i) {
        if (fields.body[i] == '\r') {
            body += '\n';
            if (i + 1 < fields.body.size() && fields.body[i + 1] == '\n')
                ++i;
        } else {
            body += fields.body[i];
        }
    }
    SaveAndParse(*draft, body, *outbox);
    composer->LoadWindow();
    composer->SetIsNewObject(true);
    composer->SetDraftObject(draft);
    composer->SetFieldValue(true, kRecipientsField);
    composer->ShowWindow();
}

}  // namespace varn
