/*
 * Builds the alert requests for the lists' file commands and turns the password field's text into
 * bytes for the extraction. Nothing is shown from here: each builder returns a filled request for
 * its caller to present, with the action button first and Cancel second. Numbered alerts take
 * their texts through FileAlertText, while the password sheet uses string keys.
 */
#include "ui/lists/files/FileCommandAlerts.h"

#include "foundation/LocalizedStrings.h"

#include <QByteArray>

#include <algorithm>

namespace varn::ui {

namespace {

constexpr int kAssembleButtonText = 17;

}  // namespace

std::string FileAlertText(int list, int number)
{
    // The lookup may give null, which std::string must not be built from, so a missing entry
    // becomes an empty text.
    const char* text = GetAlertCFString(list, number);
    return text != nullptr ? std::string(text) : std::string();
}

kit::AlertRequest AssemblePartsAlert()
{
    kit::AlertRequest request;
    // One alert number indexes both tables, so the message and its explanation must stay under the
    // same number in each.
    request.message = FileAlertText(kAlertMessageList, kAlertForceAssembleParts);
    request.informative = FileAlertText(kAlertExplanationList, kAlertForceAssembleParts);
    request.style = kit::AlertStyle::kWarning;
    request.buttons = {FileAlertText(kAlertButtonList, kAssembleButtonText),
                       LocalizedString("Cancel", kAlertsStringTable)};
    return request;
}

kit::AlertRequest MissingCachedFilesAlert(int number)
{
    kit::AlertRequest request;
    request.message = FileAlertText(kAlertMessageList, number);
    request.informative = FileAlertText(kAlertExplanationList, number);
    request.style = kit::AlertStyle::kWarning;
    request.buttons = {LocalizedString("Download", kAlertsStringTable), LocalizedString("Cancel", kAlertsStringTable)};
    return request;
}

kit::AlertRequest ArchivePasswordAlert()
{
    kit::AlertRequest request;
    request.message = LocalizedString("ALERTS_EnterRARPassword", kAlertsStringTable);
    request.informative = LocalizedString("ALERTE_EnterRARPassword", kAlertsStringTable);
    request.style = kit::AlertStyle::kInformational;
    request.buttons = {LocalizedString("OK", kAlertsStringTable), LocalizedString("Cancel", kAlertsStringTable)};
    // Masked, and the text goes nowhere but to the extraction.
    request.accessory = kit::AlertAccessory::kSecureTextField;
    request.accessoryWidth = 200;
    request.accessoryHeight = 24;
    return request;
}

std::string ArchivePasswordFromField(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    // The limit counts bytes, not characters. For 254 ASCII letters followed by a two-byte
    // character, the text has 256 bytes and length starts at 255; byte 255 is a continuation byte,
    // so the loop drops to 254 and leaves that character out whole.
    std::size_t length = std::min<std::size_t>(static_cast<std::size_t>(bytes.size()), kArchivePasswordBytes);
    // Back off to the start of a character.
    while (length > 0 && length < static_cast<std::size_t>(bytes.size()) &&
           (static_cast<unsigned char>(bytes[static_cast<qsizetype>(length)]) & 0xC0) == 0x80)
        --length;
    return std::string(bytes.constData(), length);
}

}  // namespace varn::ui
