/*
 * Converts account properties between their stored form and what the editors' fields hold. The
 * number and flag readers start from zero or false, so a read that writes nothing gives that
 * value. Password bytes are wiped from the local buffers after use, and a password is deleted from
 * the secret store only once no other account's key matches.
 */
#include "ui/prefs/AccountFields.h"

#include "platform/SecretStore.h"

#include <array>

namespace varn::ui::prefs {

QString accountText(const CAccountObject& account, PropertyKey key)
{
    // One byte more than the limit and zeroed, so a text of 255 bytes still ends in a terminator.
    std::array<char, kAccountTextLimit + 1> text{};
    if (!account.getValue(key, 'cstr', text.data(), text.size()))
        return {};
    QString value = QString::fromUtf8(text.data());
    // Wipe the copy of a password held on the stack.
    text.fill(0);
    return value;
}

void setAccountText(CAccountObject& account, PropertyKey key, const QString& text)
{
    QByteArray bytes = text.toUtf8();
    account.setValue(key, 'cstr', bytes.constData());
    bytes.fill('\0');
}

int accountPort(const CAccountObject& account)
{
    // A port of 40000 is kept as -25536; the cast through std::uint16_t gives 40000 again, where a
    // plain int would stay negative.
    return int(std::uint16_t(accountShort(account, kPropAccountPort)));
}

std::int16_t accountShort(const CAccountObject& account, PropertyKey key)
{
    std::int16_t value = 0;
    account.getValue(key, 'shor', &value, sizeof value);
    return value;
}

void setAccountShort(CAccountObject& account, PropertyKey key, std::int16_t value)
{
    account.setValue(key, 'shor', &value);
}

bool accountFlag(const CAccountObject& account, PropertyKey key)
{
    bool value = false;
    account.getValue(key, 'bool', &value, sizeof value);
    return value;
}

void setAccountFlag(CAccountObject& account, PropertyKey key, bool value) { account.setValue(key, 'bool', &value); }

QString trimmedField(const QString& text)
{
    qsizetype first = 0;
    while (first < text.size() && text.at(first).isSpace())
        ++first;
    qsizetype end = text.size();
    // Stopping at first keeps a text of white space alone from running below its start; it gives
    // an empty result. For " abc\r\n" first is 1 and end drops from 6 to 4, leaving "abc".
    while (end > first) {
        const QChar c = text.at(end - 1);
        if (c != u' ' && c != u'\t' && c != u'\r' && c != u'\n')
            break;
        --end;
    }
    return text.mid(first, end - first);
}

bool fitsAccountText(const QString& text) { return text.toUtf8().size() <= kAccountTextLimit; }

void forgetUnsharedSecret(const CAccountObject& account, AccountServer server)
{
    const platform::InternetPasswordKey key = account.SecretKey(server);
    // The account itself is skipped, since its own keys would match and keep the item for good.
    auto uses = [&](const CAccountObject* other) {
        return other != nullptr && other != &account &&
               (other->SecretKey(AccountServer::kIncoming) == key || other->SecretKey(AccountServer::kSMTP) == key);
    };
    // The keys are copied under each account's own reading; the secret
    // store (which may be slow) is asked with no lock held.
    bool shared = false;
    if (CAccountObjectList* list = CAccountObject::GetAccountList()) {
        // The list counts from 1.
        for (ArrayIndexT i = 1; i <= list->GetCount() && !shared; ++i)
            shared = uses(static_cast<CAccountObject*>(list->GetObject(i)));
        if (!shared && !account.IsMailAccount())
            shared = uses(CAccountObject::GetMailAccount(false));
    }
    if (!shared)
        platform::SecretStore::Shared().DeleteInternetPassword(key);
}

}  // namespace varn::ui::prefs
