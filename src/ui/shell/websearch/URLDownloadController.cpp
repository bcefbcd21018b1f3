/*
 * Keeps the list of downloads and moves each finished file from a receiving folder into the user's
 * search folder. begin appends a record and returns its index, which the later reports of
 * progress, redirection, completion or failure must pass back. A record leaves the running state
 * through ended, which keeps the active and complete counts in step with the statuses. strip turns
 * the list and the counts into what the interface shows, and changed tells the listener to ask for
 * it again.
 */
#include "ui/shell/websearch/URLDownloadController.h"

#include "platform/NotificationCenter.h"
#include "platform/UserFolders.h"
#include "ui/base/Guarded.h"
#include "ui/base/Workspace.h"
#include "ui/common/PlatformUserDefaults.h"
#include "ui/kit/Dialogs.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <cerrno>
#include <chrono>
#include <system_error>

namespace varn::ui {

namespace fs = std::filesystem;

namespace {

// How far the strip's button and text move left while no download runs.
constexpr int kIdleStripShift = 18;

// A rename, or a copy and removal across volumes.
int MoveDownloadedFile(const fs::path& from, const fs::path& to)
{
    // Returns 0 or an errno value, which finished compares with EACCES and EPERM. Only EXDEV, a
    // target on another volume, leads to the copy; other errors leave the file where it is.
    std::error_code error;
    fs::rename(from, to, error);
    if (!error)
        return 0;
    if (error.value() != EXDEV)
        return error.value();
    fs::copy_file(from, to, fs::copy_options::none, error);
    if (error)
        return error.value();
    // A failed removal is ignored: the copy at the target is complete, so the move still counts as
    // done.
    fs::remove(from, error);
    return 0;
}

double SecondsNow()
{
    // A steady clock keeps the refresh interval in received independent of changes to the system
    // time. Only differences between two readings mean anything.
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

bool PathExists(const fs::path& path)
{
    std::error_code error;
    // symlink_status does not follow links, so a link whose target is gone still counts as taken.
    return fs::symlink_status(path, error).type() != fs::file_type::not_found && !error;
}

fs::path ExpandHome(const std::string& text)
{
    // "~/nzb" drops 2 characters and "~" alone drops 1. A form such as "~name" is returned
    // unchanged.
    if (text == "~" || text.rfind("~/", 0) == 0)
        return fs::path(QDir::homePath().toStdString()) / text.substr(text.size() > 1 ? 2 : 1);
    return text;
}

}  // namespace

URLDownloadController::URLDownloadController() : fClock(SecondsNow), fMove(MoveDownloadedFile) {}

URLDownloadController::~URLDownloadController()
{
    // Transfers still running end with the browser.
    for (SearchDownloadNZB& record : fDownloads)
        if (record.transfer && (record.status == DownloadStatus::kNew || record.status == DownloadStatus::kDownloading))
            record.transfer->cancel();
    // False when receivingFolder fell back to the system's temporary folder, which is not ours to
    // clear.
    if (!fMadeReceiving)
        return;
    // Partial files go with the private receiving folder; a whole file whose
    // move was refused stays, and so does the folder that holds it.
    std::error_code error;
    for (const SearchDownloadNZB& record : fDownloads)
        if (!record.written && record.receivedPath.parent_path() == fReceiving)
            fs::remove(record.receivedPath, error);
    // fs::remove deletes a folder only when it is empty, which is how a remaining whole file keeps
    // its folder.
    fs::remove(fReceiving, error);
}

// A stored folder that is not there at the moment, such as one on an unmounted volume, is passed
// over without touching the setting, so it is used again once it returns.
fs::path URLDownloadController::searchFolder()
{
    PlatformUserDefaults defaults;
    const QString stored = defaults.objectForKey(QStringLiteral("SearchFolder")).toString();
    std::error_code error;
    if (!stored.isEmpty()) {
        const fs::path folder = ExpandHome(stored.toStdString());
        if (fs::is_directory(folder, error))
            return folder;
    }
    if (auto downloads = platform::FindUserFolder(platform::UserFolder::kDownloads))
        return *downloads;
    return QDir::homePath().toStdString();
}

// Made at the first use and made again if it has vanished since, for instance through a cleanup of
// temporary files.
fs::path URLDownloadController::receivingFolder()
{
    std::error_code error;
    if (fReceiving.empty() || !fs::is_directory(fReceiving, error)) {
        QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/varnholt-downloads-XXXXXX"));
        // The QTemporaryDir object ends with this block and would otherwise delete the folder
        // along with it.
        folder.setAutoRemove(false);
        fMadeReceiving = folder.isValid();
        fReceiving = fMadeReceiving ? fs::path(folder.path().toStdString()) : fs::temp_directory_path();
    }
    return fReceiving;
}

// Takes ownership of the transfer in either case. Without a usable name it cancels the transfer,
// adds no record and returns nullopt; otherwise the transfer lives in the record. Records are
// appended here and not removed by the methods below, so an index stays good.
std::optional<std::size_t> URLDownloadController::begin(std::unique_ptr<DownloadTransfer> transfer, const QUrl& url,
                                                        const std::string& suggestedName, bool isNZB)
{
    const std::optional<std::string> name = safeDownloadName(suggestedName);
    if (!name) {
        if (transfer)
            transfer->cancel();
        return std::nullopt;
    }
    SearchDownloadNZB record;
    record.transfer = std::move(transfer);
    record.url = url;
    record.fileName = fileNameOfURL(url);
    record.displayName = QString::fromStdString(*name);
    record.preferredName = record.displayName;
    record.isNZB = isNZB;
    record.status = DownloadStatus::kDownloading;
    const fs::path folder = searchFolder();
    // Provisional: finished uses only the folder of this path and looks for a free name again,
    // because the name may be taken while the data arrives.
    record.plannedPath = uniqueFilePath(folder / *name, PathExists).value_or(folder / *name);
    // The transfer writes under a free name in the receiving folder.
    record.receivedPath = uniqueFilePath(receivingFolder() / *name, PathExists).value_or(receivingFolder() / *name);
    fDownloads.push_back(std::move(record));
    ++fNumActive;
    PlatformUserDefaults defaults;
    if (!defaults.objectForKey(QStringLiteral("CONFIRMEDNZBFOLDER")).toBool())
        defaults.setObjectForKey(QStringLiteral("CONFIRMEDNZBFOLDER"), true);
    changed();
    return fDownloads.size() - 1;
}

void URLDownloadController::redirected(std::size_t index, const QUrl& url)
{
    SearchDownloadNZB& record = fDownloads.at(index);
    record.url = url;
    record.fileName = fileNameOfURL(url);
    // A redirect normally leaves the shown name alone, since begin fills preferredName; the new
    // address supplies it only when that is empty.
    if (record.preferredName.isEmpty())
        record.displayName = record.fileName;
    changed();
}

void URLDownloadController::received(std::size_t index, qint64 loaded, qint64 expected)
{
    SearchDownloadNZB& record = fDownloads.at(index);
    record.loaded = loaded;
    // Zero or a negative length means unknown and is stored as -1, which strip shows as
    // indeterminate progress.
    record.expected = expected > 0 ? expected : -1;
    // While data arrives the strip is refreshed at most once a second.
    const double now = fClock();
    // The byte counts above are stored on every call; only the notification is held back. After a
    // refresh at 10.0, a report at 10.4 is skipped and one at 11.0 passes. fLastUpdate is shared
    // by all downloads, and a negative value lets the next report through.
    if (fLastUpdate < 0 || now - fLastUpdate >= 1.0) {
        fLastUpdate = now;
        changed();
    }
}

void URLDownloadController::finished(std::size_t index)
{
    SearchDownloadNZB& record = fDownloads.at(index);
    // A record that has already ended, for example by cancelling, is left alone, so it is not
    // moved or counted twice.
    if (record.status != DownloadStatus::kDownloading && record.status != DownloadStatus::kNew)
        return;
    // Set before the move, so that the destructor keeps the whole file even if the move fails.
    record.written = true;
    const fs::path folder = record.plannedPath.parent_path();
    std::optional<fs::path> target = uniqueFilePath(folder / record.preferredName.toStdString(), PathExists);
    // No free name is reported as EEXIST. That and other errors besides a refused permission ask
    // nothing: the record ends as done with receivedPath still naming the file in the receiving
    // folder.
    int result = target ? fMove(record.receivedPath, *target) : EEXIST;
    if (result == EACCES || result == EPERM) {
        kit::FolderQuestion question;
        question.prompt = QCoreApplication::translate("SearchController", "Choose folder").toStdString();
        question.message = QCoreApplication::translate("SearchController", "Save nzb files to:").toStdString();
        question.startFolder = folder.string();
        const std::optional<std::string> chosen = kit::Dialogs::shared().chooseFolder(fWindow, question);
        if (chosen) {
            PlatformUserDefaults defaults;
            defaults.setObjectForKey(QStringLiteral("CONFIRMEDNZBFOLDER"), true);
            // The choice becomes the search folder for later downloads too, and is stored before
            // the second move is tried.
            defaults.setObjectForKey(QStringLiteral("SearchFolder"), QString::fromStdString(*chosen));
            target = uniqueFilePath(fs::path(*chosen) / record.preferredName.toStdString(), PathExists);
            result = target ? fMove(record.receivedPath, *target) : EEXIST;
        }
        if (!chosen || result != 0) {
            // The record's file stays where it was received; nothing opens.
            cancelDownloads();
            return;
        }
    }
    if (result == 0)
        record.receivedPath = *target;
    ended(record, DownloadStatus::kDone);
    changed();
    if (record.isNZB) {
        platform::UserInfo info;
        info["FilePath"] = record.receivedPath.string();
        // The engine opens it as a new NZB set.
        guarded([&] { platform::NotificationCenter::Default().Post("OpenDownloadedNZBFile", &record, info); },
                "Opening a downloaded NZB file failed");
    }
}

void URLDownloadController::failed(std::size_t index, const QString& failure)
{
    SearchDownloadNZB& record = fDownloads.at(index);
    if (record.status != DownloadStatus::kDownloading && record.status != DownloadStatus::kNew)
        return;
    record.failure = failure;
    std::error_code error;
    // Drops the partial file at once; the error code is ignored because the file may not exist
    // yet.
    fs::remove(record.receivedPath, error);
    ended(record, DownloadStatus::kFailed);
    changed();
}

// Records that have ended keep their status. No partial file is deleted here; the destructor
// removes those in the private folder. The listener is told once, after the whole loop.
void URLDownloadController::cancelDownloads()
{
    for (SearchDownloadNZB& record : fDownloads) {
        if (record.status != DownloadStatus::kDownloading)
            continue;
        if (record.transfer)
            record.transfer->cancel();
        ended(record, DownloadStatus::kCancelled);
    }
    changed();
}

// Call it once per record, while that record is still running, or the counts drift from the
// statuses and strip picks the wrong case.
void URLDownloadController::ended(SearchDownloadNZB& record, DownloadStatus status)
{
    record.status = status;
    ++fNumComplete;
    --fNumActive;
}

void URLDownloadController::reveal()
{
    if (fDownloads.empty())
        return;
    // receivedPath follows the file: the target after a successful move, the receiving folder
    // before it. If nothing exists there, the call does nothing.
    const fs::path& path = fDownloads.back().receivedPath;
    if (PathExists(path))
        Workspace::shared().reveal(QString::fromStdString(path.string()));
}

std::size_t URLDownloadController::indexOfCurrentDownload() const
{
    // Searches from the newest back; the decrement inside the test lets the unsigned index reach 0
    // and stop. With 3 records it visits 2, 1, 0.
    for (std::size_t index = fDownloads.size(); index-- > 0;)
        if (fDownloads[index].status == DownloadStatus::kNew || fDownloads[index].status == DownloadStatus::kDownloading)
            return index;
    // Also the index of a real record, so ask only while something runs, as strip does by testing
    // fNumActive first.
    return 0;
}

DownloadStrip URLDownloadController::strip() const
{
    DownloadStrip strip;
    strip.shiftLeft = kIdleStripShift;
    if (fDownloads.empty())
        return strip;
    // While anything runs, the newest running record is shown, even if a later one has already
    // ended. Otherwise the newest record of all gives the text, and the button reveals instead of
    // cancelling.
    if (fNumActive > 0) {
        const SearchDownloadNZB& record = fDownloads[indexOfCurrentDownload()];
        strip.textVisible = true;
        strip.text = downloadStatusText(record.status, record.displayName, fNumActive);
        strip.progressVisible = true;
        strip.determinate = progressIsDeterminate(record.expected);
        strip.percent = strip.determinate ? percentComplete(record.loaded, record.expected) : 0;
        strip.button = DownloadStrip::Button::kCancel;
        strip.shiftLeft = 0;
        return strip;
    }
    const SearchDownloadNZB& newest = fDownloads.back();
    strip.textVisible = true;
    strip.text = downloadStatusText(newest.status, newest.displayName, 0, newest.failure);
    strip.button = DownloadStrip::Button::kReveal;
    return strip;
}

void URLDownloadController::changed()
{
    if (fOnChange)
        fOnChange();
}

}  // namespace varn::ui
