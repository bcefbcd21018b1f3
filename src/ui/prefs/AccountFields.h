// Reading and writing an account's properties as the editors' fields show
// them: texts (UTF-8), numbers, switches and the passwords, which live in
// the secret store behind properties 7313 and 7319.
#pragma once

#include "store/CAccountObject.h"

#include <QString>

#include <optional>

namespace varn::ui::prefs {

// The longest text an account property keeps, in bytes.
inline constexpr int kAccountTextLimit = 255;

QString accountText(const CAccountObject& account, PropertyKey key);
void setAccountText(CAccountObject& account, PropertyKey key, const QString& text);
std::int16_t accountShort(const CAccountObject& account, PropertyKey key);
// The account's port (1 to 65535), kept in a 16-bit field: ports above
// 32767 are stored with the top bit set and read back unsigned.
int accountPort(const CAccountObject& account);
void setAccountShort(CAccountObject& account, PropertyKey key, std::int16_t value);
bool accountFlag(const CAccountObject& account, PropertyKey key);
void setAccountFlag(CAccountObject& account, PropertyKey key, bool value);

// The text with leading white space and trailing spaces, tabs, CR and LF
// removed (how hosts, names and addresses are saved).
QString trimmedField(const QString& text);

// Whether the text fits a property (UTF-8 bytes).
bool fitsAccountText(const QString& text);

// Removes the secret-store item of the account's server (incoming: news or
// POP3; or SMTP) unless another account or the mail account still uses the
// same host, port, user and protocol.  Called when an account goes away.
void forgetUnsharedSecret(const CAccountObject& account, AccountServer server);

}  // namespace varn::ui::prefs
