/*
 * Decides whether a downloaded file is handed to the desktop or only revealed. OpenDownloadedFile
 * asks LooksRunnable, which tries the suffix, then the permission bits, then the MIME type, and
 * stops at the first match. A file that matches none is opened as a file URL; the others lead to a
 * warning sheet whose first button reveals the file. AlertDownloadedFileGone works apart from
 * these and takes its texts from the numbered alert lists.
 */
#include "ui/lists/files/OpenDownloadedFile.h"

#include "foundation/LocalizedStrings.h"
#include "ui/base/Workspace.h"
#include "ui/kit/Services.h"

#include <QFileInfo>
#include <QMimeDatabase>
#include <QUrl>

#include <filesystem>
#include <string>

namespace varn::ui {

// Files a stranger's download may carry that run code when opened: they
// are shown in the file manager, never opened.
bool LooksRunnable(const std::string& path)
{
    static const char* const kSuffixes[] = {
        "desktop", "sh",  "bash", "zsh", "csh", "ksh", "fish", "py",  "pyw",     "pl",  "rb",  "php",
        "js",      "jar", "exe",  "com", "bat", "cmd", "msi",  "scr", "vbs",     "ps1", "run", "bin",
        "appimage", "command", "app", "deb", "rpm", "so", "lnk", "url", "service", "elf", "x86_64", "apk"};
    const QFileInfo info(QString::fromStdString(path));
    // Only the text after the last dot counts, so "photo.jpg.EXE" is looked up as "exe". Entries
    // in the table must be lower case and without a dot to match.
    const QString suffix = info.suffix().toLower();
    for (const char* known : kSuffixes)
        if (suffix == QLatin1String(known))
            return true;
    // The error_code form reports failure without throwing. A missing file's status carries
    // perms::unknown, which has the execute bits set, so the bits are read only when there was no
    // error.
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(path, error);
    using std::filesystem::perms;
    if (!error && (status.permissions() & (perms::owner_exec | perms::group_exec | perms::others_exec)) != perms::none)
        return true;
    // By content too: a program or script named as something else.
    const QMimeType type = QMimeDatabase().mimeTypeForFile(info);
    // inherits() accepts the listed type itself and types derived from it in the MIME database.
    for (const char* kind : {"application/x-executable", "application/x-sharedlib", "application/x-shellscript",
                             "application/x-desktop", "application/x-ms-dos-executable", "application/x-perl",
                             "text/x-python", "application/x-ruby", "application/javascript", "text/x-script"})
        if (type.inherits(QLatin1String(kind)))
            return true;
    return false;
}

void OpenDownloadedFile(QWidget* window, const std::string& path)
{
    if (!LooksRunnable(path)) {
        Workspace::shared().openURL(QUrl::fromLocalFile(QString::fromStdString(path)).toString());
        return;
    }
    kit::AlertRequest request;
    request.message = "\u201C" + QFileInfo(QString::fromStdString(path)).fileName().toStdString() +
                      "\u201D is a program, script or launcher from a download.";
    request.informative = "Opening it could run it.  Show it in the file manager instead?";
    request.style = kit::AlertStyle::kWarning;
    request.buttons = {"Show in File Manager", LocalizedString("Cancel", kAlertsStringTable)};
    // The path is captured by value because the answer may come after the caller's string is gone.
    // A button other than the first leaves the file alone.
    kit::Services::alerts().beginSheet(window, request, [path](const kit::AlertAnswer& answer) {
        if (answer.button == kit::kAlertFirstButtonReturn)
            Workspace::shared().reveal(QString::fromStdString(path));
    });
}

void AlertDownloadedFileGone(QWidget* window)
{
    constexpr int kFileGoneAlert = 72;
    constexpr int kOKButton = 1;
    // A std::string can't be built from a null pointer, so a text that isn't found becomes an
    // empty string.
    const auto text = [](int list, int number) {
        const char* found = GetAlertCFString(list, number);
        return found != nullptr ? std::string(found) : std::string();
    };
    kit::AlertRequest request;
    request.message = text(kAlertMessageList, kFileGoneAlert);
    request.informative = text(kAlertExplanationList, kFileGoneAlert);
    request.style = kit::AlertStyle::kWarning;
    request.buttons = {text(kAlertButtonList, kOKButton)};
    kit::Services::alerts().beginSheet(window, request, [](const kit::AlertAnswer&) {});
}

}  // namespace varn::ui
