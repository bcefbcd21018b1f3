/*
 * Reads the engine's account and set lists afresh on each call and copies out the IDs and names,
 * so accounts and archives hold no pointers into those lists. A null list gives an empty vector,
 * no menu or false, so callers need no check of their own. Both listing methods count from 1 up to
 * and including GetCount(), and skip objects of another class.
 */
#include "ui/base/ToolbarMenuSources.h"

#include "foundation/CString.h"
#include "sets/CMessageSetBase.h"
#include "sets/CMessageSetList.h"
#include "store/CAccountObject.h"
#include "store/CVarnObject.h"

#include <QByteArray>
#include <QStringDecoder>

namespace varn::ui {

ToolbarMenuSources::~ToolbarMenuSources() = default;
SetPaneSelection::~SetPaneSelection() = default;

namespace {

constexpr std::int16_t kArchiveSetType = 6;

// A stored name: UTF-8 when it reads as UTF-8, else ISO 8859-1.
QString storedName(const char* text)
{
    const QByteArray bytes(text);
    // Stateless makes a sequence cut off at the end of the name an error, instead of being held
    // back for more input.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString decoded = decoder(bytes);
    // The bytes 63 61 66 E9 73 are not valid UTF-8, since E9 needs continuation bytes after it, so
    // they are read as Latin 1: "cafés".
    return decoder.hasError() ? QString::fromLatin1(bytes) : decoded;
}

}  // namespace

std::vector<ToolbarMenuSources::Account> EngineToolbarMenuSources::newsAccounts()
{
    std::vector<Account> accounts;
    CAccountObjectList* list = CAccountObject::GetAccountList();
    if (list == nullptr)
        return accounts;
    for (ArrayIndexT i = 1; i <= list->GetCount(); ++i) {
        auto* account = dynamic_cast<CAccountObject*>(list->GetObject(i));
        if (account == nullptr || !account->IsNewsAccount())
            continue;
        // Preset to true, so the account counts as active should getValue write nothing.
        bool active = true;
        account->getValue(kPropAccountDownloads, 'bool', &active, sizeof active);
        accounts.push_back({account->GetID(), storedName(account->GetName().c_str()), active});
    }
    return accounts;
}

std::vector<ToolbarMenuSources::Archive> EngineToolbarMenuSources::archives()
{
    std::vector<Archive> archives;
    CMessageSetList* sets = CMessageSetBase::sMessageSetList;
    if (sets == nullptr)
        return archives;
    // This list belongs to the call and is freed on return, unlike the account list above, which
    // is only borrowed.
    const std::unique_ptr<CVarnObjectList> list = sets->GetListByType(kArchiveSetType);
    if (!list)
        return archives;
    for (ArrayIndexT i = 1; i <= list->GetCount(); ++i) {
        auto* set = dynamic_cast<CMessageSetBase*>(list->GetObject(i));
        if (set == nullptr)
            continue;
        CString path;
        set->GetFullPathName(path);
        archives.push_back({set->GetID(), storedName(path.c_str())});
    }
    return archives;
}

std::optional<SetMenu> EngineToolbarMenuSources::setMenu(bool optionDown)
{
    CMessageSetList* sets = CMessageSetBase::sMessageSetList;
    if (sets == nullptr)
        return std::nullopt;
    return sets->GetSetMenu(true, optionDown);
}

bool EngineToolbarMenuSources::setExists(std::int32_t setID)
{
    CMessageSetList* sets = CMessageSetBase::sMessageSetList;
    return sets != nullptr && sets->GetSetByID(setID) != nullptr;
}

}  // namespace varn::ui
