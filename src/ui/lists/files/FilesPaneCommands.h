// The commands on the files pane's rows: the queue order (sort by a
// column, move to the top or bottom), queue, unqueue and download again,
// marking and labels, deleting with the right confirmation, saving cached
// files, grouping rows into one collection, and post-processing.  They act
// on the selected rows of the view shown, in ascending row order, and
// change the set through FilesCommandModel.  The browser window's commands
// reach them as the pane's ListCommands; the application's menus (Sort,
// Move to Top or Bottom, Save, Group as Collection) as a responder.
#pragma once

#include "ui/browser/CommandSeams.h"
#include "ui/kit/Responder.h"
#include "ui/kit/Services.h"
#include "ui/lists/files/FileCommandAlerts.h"
#include "ui/lists/files/HeaderViewController.h"

#include <QPointer>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace varn::ui {

class CachedItems;
class FilesCommandModel;
class FilesPaneSource;
class HeaderViewController;

// The numbered alerts the commands show.
enum : int {
    kAlertForceAssemble = 65,
    kAlertStopAndDeleteNZB = 83,
    kAlertNZBClearWarning = 84,
    kAlertNZBClearWithDownloads = 85,
    kAlertDownloadMissingFiles = kAlertMissingCachedFiles,
    kAlertDownloadMissingFile = kAlertMissingCachedFile,
};

// The drag types of the files table: the row under the mouse (read by
// this table's drop) and the dragged rows (read by the set pane, which
// copies or moves their items into an archive set).
inline constexpr const char* kHeaderTableDragType = "HeaderTableViewDataType";
inline constexpr const char* kThreadTableDragType = "ThreadTableViewDataType";

class FilesPaneCommands final : public HeaderTableDrops, public browser::ListCommands, public kit::Responder {
public:
    // Installs itself as the pane's status-click and delete handler and as
    // its commands; all three outlive it.
    FilesPaneCommands(HeaderViewController& pane, FilesPaneSource& source, FilesCommandModel& model);
    ~FilesPaneCommands() override;
    FilesPaneCommands(const FilesPaneCommands&) = delete;
    FilesPaneCommands& operator=(const FilesPaneCommands&) = delete;

    // ---- queue order ----
    // Fields 0 (name), 5 (state), 6 (content), 12 (queue position, which
    // reverses the queue), 13 (file type), 15 (file name); any other is
    // logged and ignored.
    void sortBy(int field, bool saveSelections);
    void moveRow(bool toTop);

    // ---- drag and drop (the table calls these) ----
    QMimeData* dragData(const kit::IndexSet& rows, int rowUnderMouse) override;
    // Only this table's own drags, from this process, are taken.
    Qt::DropAction validateDrop(const QMimeData& data, const QObject* source, const QPoint& point,
                                int& dropRow) override;
    // Puts the dragged rows before row (row 0: before the first).
    bool acceptDrop(const QMimeData& data, int row) override;

    // ---- the application's menus ----
    // "sortBy:saveSelections:" (the sender's tag is the field),
    // "moveRow:" (tag 1 to the top), "saveDocument:", "groupSelections";
    // files mode only.  The group lists' changes ("allGroupsWillClear:",
    // "allGroupsCleared:", "newGroupsCleared:") go to the hosted newsgroup
    // view.
    bool respondsTo(const std::string& selector) const override;
    bool perform(const std::string& selector, const kit::Sender& sender) override;
    // Save is enabled while a selected item has cached files.
    bool validateMenuItem(const std::string& selector, const kit::Sender& item) override;
    // What answers the menus in text mode (the article list's file
    // commands); the gallery's own items go to the gallery while it shows.
    void setTextModeCommands(kit::Responder* commands) { fTextModeCommands = commands; }

    // ---- the browser window's commands (ListCommands) ----
    void doMark(int) override { doMark(); }
    void unMark(int) override { unMark(); }
    // The files pane shows no colours.
    void colorizeSelections(std::int64_t, std::int32_t) override {}
    void uncolorSelections() override {}
    std::vector<CArticleHeader*> selectedHeadersForArchive(const std::vector<CArticleHeader*>* items) override;
    void expandAllGroups() override {}
    void collapseAllGroups() override {}
    bool showsCollections() override { return collectionsView(); }

    // ---- queue states ----
    void doMark();
    void unMark();
    void resetSelected() override;
    void statusClickedForRow(int row);
    // A row's stop-or-resume and reveal buttons; failures are ignored.
    void rowActionClicked(int row);
    void rowRevealClicked(int row);
    // 0 read, 1 unread, 2 queue, 3 unqueue.
    void markSelections(int value) override;
    void flagSelections(int label) override;

    // ---- deletion ----
    // Asks first when every row (of several) goes, or when a selected item
    // downloads while a connection works.
    void deleteSelections() override;
    void deleteSelectionsNC();

    // ---- cached files (sets that cache their files) ----
    bool hasCachedSelections();
    // Saves the selected items' cached files to the download location;
    // missing files are offered for download (alert 99 for one missing and
    // none present, else 98).
    void saveCachedSelections();
    void downloadMissingCachedSelections();

    // ---- Group as Collection ----
    // Collections view: the selected collections (two or more) merge into
    // the first.  Files view: the selected files become one collection of
    // their own.
    void groupSelections();

    // ---- assembly ----
    // Builds the selected incomplete files from the parts there are (files
    // view; with ask, after alert 65).  What was assembled before a failure
    // is written and counted; the failure is logged.
    void assemble(bool ask) override;

    // ---- files ----
    // Opens the first selected file (files view).  Programs, scripts and
    // desktop entries from a download are never opened: the user is asked
    // whether to show them in the file manager instead.
    void openFile() override;
    // Shows the first selected file, or the first selected collection's
    // first downloaded file, in the file manager.
    void revealFile() override;

    // ---- post-processing (every selected collection, or the first
    // selected file) ----
    void doPostProcessing() override;
    void par2Check() override;
    // 1 unRAR, 2 unZIP, 3 join, 4 join without the check, 5 unRAR with a
    // password (asked for in a sheet).
    void doProcess(int kind) override;
    // The password sheet's text as the extraction takes it: UTF-8, at most
    // 255 bytes, never cut inside a character.
    static std::string passwordFromField(const QString& text) { return ArchivePasswordFromField(text); }

private:
    enum class RowChange { kSkipped, kUnchanged, kChanged };

    bool collectionsView() const;
    // Shows the alert as a sheet on the pane's window; its first button
    // runs step (while the pane is there).
    void confirmThen(const kit::AlertRequest& request, std::function<void()> step);
    // Runs a queue command's step on every selected collection or file,
    // redraws the rows it did not skip, and does the bookkeeping when one
    // changed.
    template <class CollectionStep, class HeaderStep>
    void changeQueue(CollectionStep onCollection, HeaderStep onHeader, const char* what);
    // Moves the objects (of the view shown) to the anchor row's position as
    // placed gives it, one after another, and sorts the queue again; false
    // without an anchor.
    template <class Place>
    bool moveToAnchor(int anchorRow, Place placed, const std::vector<CFileSet*>& collections,
                      const std::vector<CArticleHeader*>& headers);
    // The files a per-row command acts on: each selected collection's
    // header (pick), or the first selected file.
    template <class Pick>
    std::vector<CArticleHeader*> rowHeaders(Pick pick);
    void extractWithPassword(const std::string& password);
    void afterQueueChange();
    // The article list in text mode, the gallery while it shows, else none.
    kit::Responder* shownListResponder() const;
    // The selected files or collections as the cache commands walk them.
    std::unique_ptr<CachedItems> cachedItems();

    HeaderViewController& fPane;
    FilesPaneSource& fSource;
    FilesCommandModel& fModel;
    QPointer<HeaderViewController> fAlive;
    kit::Responder* fTextModeCommands = nullptr;
};

}  // namespace varn::ui
