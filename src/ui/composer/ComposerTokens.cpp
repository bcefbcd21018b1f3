// The composer's token fields: Newsgroups and Followup-To hold one token per
// group, the recipients field one per address with its role (To, CC or
// BCC) chosen from the token's menu.  Unknown groups and invalid addresses
// are drawn as plain text; completions come from the subscriptions and
// from addresses the program already holds (nothing outside it is asked).
#include "ui/composer/ComposerTokens.h"
#include "ui/composer/MessageWindowController.h"

#include "bodies/CDraftObject.h"
#include "headers/CArticleHeader.h"
#include "headers/CArticleHeaderList.h"
#include "headers/HeaderMessageSet.h"
#include "sets/CGroupList.h"
#include "sets/CMessageSetList.h"
#include "sets/StandardBoxes.h"
#include "store/CAccountObject.h"
#include "store/CAliasObject.h"
#include "store/ObjectDirectory.h"
#include "subjects/UMessageUtils.h"
#include "ui/base/Guarded.h"
#include "ui/composer/ComposerTextTools.h"
#include "ui/kit/TokenField.h"

#include <QActionGroup>
#include <QComboBox>
#include <QMenu>

#include <array>
#include <set>

namespace varn::ui {

namespace {

// Recipients holding this many bytes or fewer are never addresses.
constexpr std::size_t kTokenPartBytes = 256;
// The stored items read for address completion, per box.
constexpr ArrayIndexT kTokenAddressItems = 2000;

QString TokenDecode(const char* text) { return ComposerTextTools::decode(text); }

// The address and display name of "Name <address>" (256-byte parts).
std::pair<std::string, std::string> TokenNameAndAddress(const QString& recipient)
{
    // Both buffers start zero-filled, so a part the extraction leaves untouched comes back as an
    // empty string. Callers test for that instead of a separate result code.
    const QByteArray bytes = recipient.toUtf8();
    std::array<char, kTokenPartBytes> address{};
    std::array<char, kTokenPartBytes> name{};
    UMessageUtils::ExtractNameAndAddress(bytes.constData(), address.data(), name.data(), kTokenPartBytes);
    return {std::string(address.data()), std::string(name.data())};
}

// The first address of a list summary's text: "Name <address>" up to its
// closing bracket, else the first word holding an "@"; empty unless the
// address is valid.
QString TokenFirstAddress(const QString& text)
{
    QString entry;
    const qsizetype open = text.indexOf(u'<');
    const qsizetype close = open >= 0 ? text.indexOf(u'>', open) : -1;
    if (close > open)
        entry = text.left(close + 1).trimmed();
    else
        for (const QString& word : text.split(u' ', Qt::SkipEmptyParts))
            if (word.contains(u'@')) {
                entry = word;
                break;
            }
    if (entry.isEmpty())
        return {};
    // Only the bare address is validated, but the whole entry is returned, so a name in front of
    // the address survives for the completion list.
    const std::string address = entry.contains(u' ') ? TokenNameAndAddress(entry).first : entry.toStdString();
    return UMessageUtils::IsValidEmailAddress(address.c_str()) ? entry : QString();
}

// A boolean of an archive: a number counts as set when it is not 0.
bool ArchivedFlag(const QVariantMap& archive, const char* key, bool absent)
{
    const auto found = archive.constFind(QString::fromLatin1(key));
    if (found == archive.constEnd())
        return absent;
    // A stored true converts to 1 and counts as a number. Text such as "true" does not convert, so
    // toBool decides it, while the text "0" is a number and reads as false.
    bool number = false;
    const qlonglong value = found->toLongLong(&number);
    return number ? value != 0 : found->toBool();
}

}  // namespace

// ---- the tokens ------------------------------------------------------------------------------

NewsgroupToken NewsgroupToken::forText(const QString& text, bool followUpTo)
{
    // Exactly one of the two flags is set, which AddNewsgroupTokensToDraft relies on to send the
    // group back to the list it came from.
    return {text, !followUpTo, followUpTo};
}

QVariantMap NewsgroupToken::archive() const
{
    // fromArchive looks up these same key strings, so a key changed here must change there as
    // well, and archives already written under the old key would lose that value.
    return {{QStringLiteral("newsgroup"), newsgroup},
            {QStringLiteral("to"), to},
            {QStringLiteral("followupto"), followUpTo}};
}

NewsgroupToken NewsgroupToken::fromArchive(const QVariantMap& archive)
{
    // A missing key never fails: the name becomes empty and the flags false.
    // AddNewsgroupTokensToDraft later skips a token with an empty name.
    NewsgroupToken token;
    token.newsgroup = archive.value(QStringLiteral("newsgroup")).toString();
    token.to = ArchivedFlag(archive, "to", false);
    token.followUpTo = ArchivedFlag(archive, "followupto", false);
    return token;
}

RecipientToken RecipientToken::forText(const QString& text)
{
    RecipientToken token;
    token.address = text.trimmed();
    if (token.address.contains(u' ')) {
        const std::string name = TokenNameAndAddress(token.address).second;
        if (!name.empty())
            token.name = TokenDecode(name.c_str());
    }
    return token;
}

void RecipientToken::setRole(Role role)
{
    // All three flags are written each time, so choosing a role also clears the previous one and
    // at most one is ever set this way.
    to = role == Role::kTo;
    cc = role == Role::kCC;
    bcc = role == Role::kBCC;
}

QVariantMap RecipientToken::archive() const
{
    QVariantMap archive{{QStringLiteral("address"), address},
                        {QStringLiteral("to"), to},
                        {QStringLiteral("cc"), cc},
                        {QStringLiteral("bcc"), bcc}};
    // An unset name is left out of the archive, not written as empty text, so that fromArchive can
    // restore the difference between no name and an empty one.
    if (name)
        archive.insert(QStringLiteral("name"), *name);
    return archive;
}

RecipientToken RecipientToken::fromArchive(const QVariantMap& archive)
{
    RecipientToken token;
    token.address = archive.value(QStringLiteral("address")).toString();
    // A key holding a null value is treated like a missing key, and the name stays unset.
    if (const auto found = archive.constFind(QStringLiteral("name")); found != archive.constEnd() && !found->isNull())
        token.name = found->toString();
    token.to = ArchivedFlag(archive, "to", false);
    token.cc = ArchivedFlag(archive, "cc", false);
    token.bcc = ArchivedFlag(archive, "bcc", false);
    return token;
}

std::vector<NewsgroupToken> NewsgroupTokensFromDraft(const CDraftObject& draft, bool followUpTo)
{
    std::vector<NewsgroupToken> tokens;
    const int kind = followUpTo ? kGroupsFollowupTo : kGroupsNewsgroups;
    // A draft without groups of this kind gives no tokens, and its text is not asked for at all.
    if (draft.NumNewsgroups(kind) <= 0)
        return tokens;
    for (const QString& group : MessageWindowController::groupEntries(TokenDecode(draft.GetNewsgroups(kind))))
        tokens.push_back(NewsgroupToken::forText(group, followUpTo));
    return tokens;
}

std::vector<RecipientToken> RecipientTokensFromDraft(const CDraftObject& draft)
{
    std::vector<RecipientToken> tokens;
    // The tokens come out grouped in this order, To, then CC, then BCC, whatever order they were
    // entered in. Each kind is split into entries separately, so the role follows from the list
    // being read and not from the entry's text.
    for (const auto& [kind, role] : {std::pair{kRecipientsTo, RecipientToken::Role::kTo},
                                     std::pair{kRecipientsCC, RecipientToken::Role::kCC},
                                     std::pair{kRecipientsBCC, RecipientToken::Role::kBCC}}) {
        if (draft.NumRecipients(kind) <= 0)
            continue;
        for (const QString& entry : MessageWindowController::recipientEntries(TokenDecode(draft.GetRecipients(kind)))) {
            RecipientToken token = RecipientToken::forText(entry);
            token.setRole(role);
            tokens.push_back(std::move(token));
        }
    }
    return tokens;
}

void AddNewsgroupTokensToDraft(const std::vector<NewsgroupToken>& tokens, CDraftObject& draft)
{
    // A token goes to Followup-To only when that flag stands alone. With both flags set, or with
    // neither, as an incomplete archive can give, it goes to Newsgroups. Groups are added to the
    // draft and nothing already in it is removed here.
    for (const NewsgroupToken& token : tokens) {
        if (token.newsgroup.isEmpty())
            continue;
        const QByteArray name = token.newsgroup.toUtf8();
        draft.AddNewsgroup(std::string_view(name.constData(), std::size_t(name.size())),
                           token.followUpTo && !token.to ? kGroupsFollowupTo : kGroupsNewsgroups);
    }
}

void AddRecipientTokensToDraft(const std::vector<RecipientToken>& tokens, CDraftObject& draft)
{
    for (const RecipientToken& token : tokens) {
        const QByteArray address = token.address.toUtf8();
        // Entries of three bytes or fewer are dropped, counted in UTF-8 and not in characters:
        // "a@b" is left out, "a@bc" is kept.
        if (address.size() <= 3)
            continue;
        // CC is tested before BCC, and a token with no flag set falls back to To, so a recipient
        // without a role is still added.
        const int kind = token.cc ? kRecipientsCC : token.bcc ? kRecipientsBCC : kRecipientsTo;
        draft.AddRecipient(std::string_view(address.constData(), std::size_t(address.size())), kind);
    }
}

// ---- the fields ------------------------------------------------------------------------------

void MessageWindowController::setUpTokenFields()
{
    // Both group fields share one setup and differ only in the followup flag, which the style
    // callback copies. The callbacks that capture this hold a plain pointer, so the fields must
    // not call them once the controller is gone.
    for (kit::TokenField* field : {fNewsgroups, fFollowupTo}) {
        const bool followup = field == fFollowupTo;
        field->setTokenizingCharacters(QStringLiteral(" ,/\t"));
        field->setCompletionDelay(std::chrono::milliseconds(500));
        field->styleForRepresentedObject = [this, followup](const QString& group) {
            return groupTokenStyle(group, followup);
        };
        field->completionsForSubstring = [](const QString& typed) { return groupCompletions(typed); };
        field->changed = [this] { updateToolbarStatus(); };
    }
    fRecipients->setTokenizingCharacters(QStringLiteral("\t,/"));
    fRecipients->setRespectsQuotes(true);
    fRecipients->setCompletionDelay(std::chrono::milliseconds(500));
    fRecipients->displayStringForRepresentedObject = [](const QString& recipient) {
        return recipientDisplayName(recipient);
    };
    fRecipients->styleForRepresentedObject = [](const QString& recipient) { return recipientTokenStyle(recipient); };
    fRecipients->completionsForSubstring = [](const QString& typed) { return addressCompletions(typed); };
    fRecipients->menuForRepresentedObject = [this](QMenu& menu, const QString& recipient, int index) {
        return fillRecipientMenu(menu, recipient, index);
    };
    fRecipients->changed = [this] { updateToolbarStatus(); };
}

kit::TokenStyle MessageWindowController::groupTokenStyle(const QString& group, bool followupTo) const
{
    // With no server selected, or a tag below 1, there is no group list to check against, so each
    // group is drawn as a proper token.
    const std::optional<std::int32_t> tag = selectedTag(fServerPopup);
    if (!tag || *tag < 1)
        return kit::TokenStyle::kRounded;
    // Starts as true so that only a finished lookup can turn a token plain. Each early return
    // below leaves the group looking known.
    bool known = true;
    guarded([&] {
        const CAccountObject* server = CAccountObject::GetAccountByID(*tag, kNewsAccountType);
        // A server added after start-up has no group list yet: every group
        // counts as known.
        if (server == nullptr || CGroupList::GetGroupList(server) == nullptr)
            return;
        const QByteArray name = group.toUtf8();
        known = CGroupList::GroupNameExists(name.constData(), server);
    }, "A newsgroup could not be looked up for its token");
    // "poster" is no group but the standard Followup-To keyword asking for replies by mail to the
    // author, so it is accepted in that field only.
    if (known || (followupTo && group == QLatin1String("poster")))
        return kit::TokenStyle::kRounded;
    return kit::TokenStyle::kPlain;
}

kit::TokenStyle MessageWindowController::recipientTokenStyle(const QString& recipient)
{
    // Trimming comes before the search for a space; otherwise a stray blank after a bare address
    // would be mistaken for the gap between a name and an address.
    std::string address = recipient.trimmed().toStdString();
    if (address.empty())
        return kit::TokenStyle::kPlain;
    if (address.find(' ') != std::string::npos)
        address = TokenNameAndAddress(recipient.trimmed()).first;
    return UMessageUtils::IsValidEmailAddress(address.c_str()) ? kit::TokenStyle::kRounded : kit::TokenStyle::kPlain;
}

QString MessageWindowController::recipientDisplayName(const QString& recipient)
{
    // Goes through a token so that the field shows the same name that forText extracts for the
    // draft's recipients.
    return RecipientToken::forText(recipient).displayString();
}

QStringList MessageWindowController::groupCompletions(const QString& typed)
{
    QStringList found;
    // An empty prefix returns at once, before the message set list is looked up.
    if (typed.isEmpty())
        return found;
    guarded([&] {
        auto* list = dynamic_cast<CMessageSetList*>(ObjectDirectory::GetMessageSetList());
        if (list == nullptr)
            return;
        const QByteArray prefix = typed.toUtf8();
        for (const std::string& name : list->GetNewsgroupArrayForCompletion(prefix.constData(), 10, true))
            found.push_back(TokenDecode(name.c_str()));
    }, "The newsgroups could not be completed");
    return found;
}

QStringList MessageWindowController::addressCompletions(const QString& typed)
{
    QStringList found;
    if (typed.trimmed().isEmpty())
        return found;
    std::set<QString> seen;
    auto offer = [&](const QString& entry) {
        const QString text = entry.trimmed();
        if (text.isEmpty())
            return;
        const auto [address, name] = TokenNameAndAddress(text);
        const QString bare = address.empty() ? text : TokenDecode(address.c_str());
        if (!bare.startsWith(typed, Qt::CaseInsensitive) &&
            !TokenDecode(name.c_str()).startsWith(typed, Qt::CaseInsensitive))
            return;
        if (seen.insert(text.toLower()).second)
            found.push_back(text);
    };
    guarded([&] {
        // These lists count from 1 and include the last index, as do the headers below; a loop
        // from 0 would ask for an item outside that range.
        if (CAliasObjectList* aliases = CAliasObjectList::GetAliasList())
            for (ArrayIndexT i = 1; i <= aliases->GetCount(); ++i)
                if (auto* alias = dynamic_cast<CAliasObject*>(aliases->GetObject(i)))
                    offer(TokenDecode(alias->GetEmail().c_str()));
    }, "The identities' addresses could not be read for completion");
    // The recipients of sent and waiting items (an outgoing item's From
    // slot holds its recipients).
    for (HeaderMessageSet* box : {static_cast<HeaderMessageSet*>(CSentSet::sSentBox),
                                  static_cast<HeaderMessageSet*>(COutgoingSet::sOutbox)}) {
        // Either box may be null, in which case the other one is still read.
        if (box == nullptr)
            continue;
        guarded([&] {
            // The object lives until the end of the lambda, so it spans each header and draft read
            // below, including the early return.
            SMessageSetOpen open(box);
            CArticleHeaderList* headers = box->GetHeaderList();
            if (headers == nullptr)
                return;
            // Bounds the work done for one completion: in a box of 5000 items only indexes 1 to
            // 2000 are looked at.
            const ArrayIndexT count = std::min<ArrayIndexT>(headers->GetCount(), kTokenAddressItems);
            for (ArrayIndexT i = 1; i <= count; ++i) {
                CArticleHeader* header = headers->GetArticle(i);
                if (header == nullptr)
                    continue;
                // Every recipient of the item's lists, when its draft can
                // be read.
                if (auto* draft = dynamic_cast<CDraftObject*>(header->FindArticle())) {
                    // Entries that would be drawn as plain text are left out, so completion does
                    // not offer an address the field itself would show as invalid.
                    for (const int kind : {kRecipientsTo, kRecipientsCC, kRecipientsBCC})
                        for (const QString& entry : recipientEntries(TokenDecode(draft->GetRecipients(kind))))
                            if (recipientTokenStyle(entry) == kit::TokenStyle::kRounded)
                                offer(entry);
                    // An item whose draft was read never falls back to its summary, even if none
                    // of its recipients matched.
                    continue;
                }
                // Else its summary: the slot reads "groups; recipients" when both are set.
                QString summary = TokenDecode(header->GetFrom());
                if (const qsizetype groups = summary.lastIndexOf(QStringLiteral("; ")); groups >= 0)
                    summary = summary.mid(groups + 2);
                // It names the first recipient, then perhaps how many more
                // (in words): only that first address is taken.
                const std::vector<QString> entries = recipientEntries(summary);
                // The front entry may still carry trailing words, which TokenFirstAddress cuts
                // off. It returns an empty string for anything without a valid address, and
                // nothing is offered then.
                if (!entries.empty())
                    if (const QString first = TokenFirstAddress(entries.front()); !first.isEmpty())
                        offer(first);
            }
        }, "The stored recipients could not be read for completion");
    }
    return found;
}

bool MessageWindowController::fillRecipientMenu(QMenu& menu, const QString& recipient, int index)
{
    // The first item is a disabled heading showing the recipient, limited to 512 characters so
    // that a very long entry cannot stretch the menu without end.
    QAction* address = menu.addAction(recipient.left(512));
    address->setEnabled(false);
    menu.addSeparator();
    // The actions belong to the menu, not to the window, so the guarded pointer is tested before
    // each use in case the window closes first. Editing addresses the token by its position when
    // the menu was filled, while a role change passes the recipient's text.
    QPointer<MessageWindowController> self(this);
    menu.addAction(tr("Edit Address"), &menu, [self, index] {
        if (self)
            self->fRecipients->editToken(index);
    });
    menu.addSeparator();
    // An action group is exclusive by default, so one role at most shows a check mark. Its parent
    // is the menu, which deletes it together with the items.
    auto* roles = new QActionGroup(&menu);
    const RecipientRole current = recipientRole(recipient);
    for (const auto& [title, role] : {std::pair{tr("To"), RecipientRole::kTo}, std::pair{tr("CC"), RecipientRole::kCC},
                                      std::pair{tr("BCC"), RecipientRole::kBCC}}) {
        QAction* item = menu.addAction(title);
        item->setCheckable(true);
        item->setChecked(role == current);
        item->setActionGroup(roles);
        const RecipientRole chosen = role;
        connect(item, &QAction::triggered, &menu, [self, recipient, chosen] {
            if (self)
                self->setRecipientRole(recipient, chosen);
        });
    }
    // This has to stay after the last item is added, because it goes over the actions present at
    // that moment. For a sent message the menu still opens and shows the role, but neither editing
    // nor a role change can be chosen.
    if (fIsSentMessage)
        for (QAction* action : menu.actions())
            action->setEnabled(false);
    return true;
}

}  // namespace varn::ui
