// The composer's token fields: Newsgroups and Followup-To hold one token per
// group, the recipients field one per address with its role (To, CC or
// BCC) chosen from the token's menu.  Unknown groups and invalid addresses
// are drawn as plain text; completions come from the subscriptions and
// from addresses the program already holds (nothing outside it is asked).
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
#include "ui/composer/ComposerTextTools.h"
#include "ui/kit/TokenField.h"
#include "ui/shell/Guarded.h"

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
    const std::string address = entry.contains(u' ') ? TokenNameAndAddress(entry).first : entry.toStdString();
    return UMessageUtils::IsValidEmailAddress(address.c_str()) ? entry : QString();
}

}  // namespace

void MessageWindowController::setUpTokenFields()
{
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
    const std::optional<std::int32_t> tag = selectedTag(fServerPopup);
    if (!tag || *tag < 1)
        return kit::TokenStyle::kRounded;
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
    if (known || (followupTo && group == QLatin1String("poster")))
        return kit::TokenStyle::kRounded;
    return kit::TokenStyle::kPlain;
}

kit::TokenStyle MessageWindowController::recipientTokenStyle(const QString& recipient)
{
    std::string address = recipient.trimmed().toStdString();
    if (address.empty())
        return kit::TokenStyle::kPlain;
    if (address.find(' ') != std::string::npos)
        address = TokenNameAndAddress(recipient.trimmed()).first;
    return UMessageUtils::IsValidEmailAddress(address.c_str()) ? kit::TokenStyle::kRounded : kit::TokenStyle::kPlain;
}

QString MessageWindowController::recipientDisplayName(const QString& recipient)
{
    const QString text = recipient.trimmed();
    if (!text.contains(u' '))
        return text;
    const std::string name = TokenNameAndAddress(text).second;
    return name.empty() ? text : TokenDecode(name.c_str());
}

QStringList MessageWindowController::groupCompletions(const QString& typed)
{
    QStringList found;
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
        if (CAliasObjectList* aliases = CAliasObjectList::GetAliasList())
            for (ArrayIndexT i = 1; i <= aliases->GetCount(); ++i)
                if (auto* alias = dynamic_cast<CAliasObject*>(aliases->GetObject(i)))
                    offer(TokenDecode(alias->GetEmail().c_str()));
    }, "The identities' addresses could not be read for completion");
    // The recipients of sent and waiting items (an outgoing item's From
    // slot holds its recipients).
    for (HeaderMessageSet* box : {static_cast<HeaderMessageSet*>(CSentSet::sSentBox),
                                  static_cast<HeaderMessageSet*>(COutgoingSet::sOutbox)}) {
        if (box == nullptr)
            continue;
        guarded([&] {
            SMessageSetOpen open(box);
            CArticleHeaderList* headers = box->GetHeaderList();
            if (headers == nullptr)
                return;
            const ArrayIndexT count = std::min<ArrayIndexT>(headers->GetCount(), kTokenAddressItems);
            for (ArrayIndexT i = 1; i <= count; ++i) {
                CArticleHeader* header = headers->GetArticle(i);
                if (header == nullptr)
                    continue;
                // Every recipient of the item's lists, when its draft can
                // be read.
                if (auto* draft = dynamic_cast<CDraftObject*>(header->FindArticle())) {
                    for (const int kind : {kRecipientsTo, kRecipientsCC, kRecipientsBCC})
                        for (const QString& entry : recipientEntries(TokenDecode(draft->GetRecipients(kind))))
                            if (recipientTokenStyle(entry) == kit::TokenStyle::kRounded)
                                offer(entry);
                    continue;
                }
                // Else its summary: the slot reads "groups; recipients" when both are set.
                QString summary = TokenDecode(header->GetFrom());
                if (const qsizetype groups = summary.lastIndexOf(QStringLiteral("; ")); groups >= 0)
                    summary = summary.mid(groups + 2);
                // It names the first recipient, then perhaps how many more
                // (in words): only that first address is taken.
                const std::vector<QString> entries = recipientEntries(summary);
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
    QAction* address = menu.addAction(recipient.left(512));
    address->setEnabled(false);
    menu.addSeparator();
    QPointer<MessageWindowController> self(this);
    menu.addAction(tr("Edit Address"), &menu, [self, index] {
        if (self)
            self->fRecipients->editToken(index);
    });
    menu.addSeparator();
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
    if (fIsSentMessage)
        for (QAction* action : menu.actions())
            action->setEnabled(false);
    return true;
}

}  // namespace varn::ui
