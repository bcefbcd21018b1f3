// The download list of one web search browser.  Every download the browser
// starts is one record, oldest first, never removed: received into a
// temporary folder, then moved under a free, safe name into the search
// folder ("SearchFolder", else the user's download folder) and, for an NZB
// file, opened as a new NZB set through "OpenDownloadedNZBFile".  A move
// refused for lack of permission asks for another folder.  Other files are
// kept but never handed to the NZB opener.  Main thread only.
#pragma once

#include "ui/shell/websearch/SearchTexts.h"

#include <QString>
#include <QUrl>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QWidget;

namespace varn::ui {

// The running transfer behind a record (Chromium's download request in the
// browser, a double in tests).
class DownloadTransfer {
public:
    virtual ~DownloadTransfer() = default;
    virtual void cancel() = 0;
};

struct SearchDownloadNZB {
    std::unique_ptr<DownloadTransfer> transfer;
    QUrl url;
    QString fileName;           // the address's last component
    QString displayName;        // shown; the address's name until the server's replaces it
    QString preferredName;      // the server's suggested name, made safe
    std::filesystem::path receivedPath;   // where the file is now
    std::filesystem::path plannedPath;    // its planned place in the search folder
    DownloadStatus status = DownloadStatus::kNew;
    qint64 loaded = 0;
    qint64 expected = -1;       // -1: unknown
    QString failure;
    bool isNZB = false;         // opened once done; other files never are
    bool written = false;       // the transfer wrote the whole file
};

// What the strip shows.
struct DownloadStrip {
    enum class Button { kHidden, kCancel, kReveal };
    bool textVisible = false;
    QString text;
    bool progressVisible = false;
    bool determinate = false;
    int percent = 0;
    Button button = Button::kHidden;
    // Points the button and the status text move left from their laid-out
    // places: 18 once no download runs (the bar's room is given up).
    int shiftLeft = 0;
};

class URLDownloadController {
public:
    // Moves a file; answers 0 or the errno of the failure.
    using FileMove = std::function<int(const std::filesystem::path& from, const std::filesystem::path& to)>;

    URLDownloadController();
    ~URLDownloadController();

    // The browser's refresh of its strip, called on every change (while
    // data arrives at most once a second).
    void setOnChange(std::function<void()> onChange) { fOnChange = std::move(onChange); }
    // The window the folder chooser is modal on.
    void setWindow(QWidget* window) { fWindow = window; }
    // Tests replace the move (permission errors) and the clock (seconds).
    void setFileMove(FileMove move) { fMove = std::move(move); }
    void setClock(std::function<double()> clock) { fClock = std::move(clock); }

    // The folder downloads go to: "SearchFolder" when it names a folder,
    // else the user's download folder, else the home folder.
    static std::filesystem::path searchFolder();
    // The folder transfers write into (made on first use, removed with the
    // list when nothing whole is left in it).
    std::filesystem::path receivingFolder();

    // Starts a record for a transfer of url whose server suggests
    // suggestedName; answers its index, or nothing when the name leaves
    // nothing safe (the transfer is then cancelled).  The record's
    // receivedPath is where the transfer must write.
    std::optional<std::size_t> begin(std::unique_ptr<DownloadTransfer> transfer, const QUrl& url,
                                     const std::string& suggestedName, bool isNZB);
    // The transfer was redirected: the name follows the new address until
    // the server suggests one.
    void redirected(std::size_t index, const QUrl& url);
    void received(std::size_t index, qint64 loaded, qint64 expected);
    // The transfer finished writing receivedPath.
    void finished(std::size_t index);
    // The transfer failed (the server broke it off): the record ends with
    // the text, its partial file is removed.
    void failed(std::size_t index, const QString& failure);
    // Ends every running record as cancelled.
    void cancelDownloads();
    // Shows the newest record's file in the file manager.
    void reveal();

    int downloadsInProgress() const { return fNumActive; }
    std::size_t downloadsInHistory() const { return fDownloads.size(); }
    const SearchDownloadNZB& downloadAtIndex(std::size_t index) const { return fDownloads[index]; }
    // The newest record still running; 0 when none is.
    std::size_t indexOfCurrentDownload() const;
    DownloadStrip strip() const;

private:
    void ended(SearchDownloadNZB& record, DownloadStatus status);
    void changed();

    std::vector<SearchDownloadNZB> fDownloads;
    int fNumActive = 0;
    int fNumComplete = 0;
    double fLastUpdate = -1;
    std::function<void()> fOnChange;
    std::function<double()> fClock;
    FileMove fMove;
    QWidget* fWindow = nullptr;
    std::filesystem::path fReceiving;
    bool fMadeReceiving = false;  // fReceiving is ours, to remove when done
};

}  // namespace varn::ui
