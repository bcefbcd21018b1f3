// The article list's commands on the files behind the selected articles:
// assemble parts, open or reveal the file, post-processing, PAR2 check,
// unRAR (with an optional password), unZIP and join, and saving or
// fetching again cached files.  The same file tasks, questions and cache
// walk as the files pane's; the list gives its selected rows through
// FileCommandRows.  The browser window's commands reach it through the
// list's ListCommands; the Save menu as a responder.  Main thread only.
#pragma once

#include "ui/kit/Responder.h"

#include <memory>
#include <string>
#include <vector>

class QObject;
class QWidget;

namespace varn {
class CArticleHeader;
class CFileSet;
class CMessageSet;
}  // namespace varn

namespace varn::ui {

class CachedItems;
class FileTaskModel;

// One selected row: an article, or a series of files.
struct FileCommandRow {
    // The row's index in the list (-1: none to redraw).
    int row = -1;
    // The article's header, or the series' first header shown in the list
    // (none when it shows none).
    CArticleHeader* header = nullptr;
    bool series = false;
    // A series row's collection (none for an article or a series without).
    CFileSet* collection = nullptr;
    // The header's content state (above 3: its decoded file is there).
    int content = 0;
};

// The list the commands act on.
class FileCommandRows {
public:
    virtual ~FileCommandRows();
    virtual CMessageSet* set() = 0;
    // Outgoing sets (drafts, sent) keep no cached files.
    virtual bool outgoing() = 0;
    // The selected rows in ascending order.
    virtual std::vector<FileCommandRow> selectedRows() = 0;
    virtual void redraw(const FileCommandRow& row) = 0;
    // After files were assembled: the shown list writes now, the set
    // recounts and redraws its counts, its stored articles are written.
    virtual void afterAssemble() = 0;
    // The window the questions are sheets on.
    virtual QWidget* window() = 0;
    // The object whose life bounds the questions' answers.
    virtual QObject* owner() = 0;
};

class ArticleFileCommands final : public kit::Responder {
public:
    // rows and model outlive the commands.
    ArticleFileCommands(FileCommandRows& rows, FileTaskModel& model);
    ~ArticleFileCommands() override;
    ArticleFileCommands(const ArticleFileCommands&) = delete;
    ArticleFileCommands& operator=(const ArticleFileCommands&) = delete;

    // Builds the selected articles of content 1 from the parts there are
    // (with ask, after alert 65).  What was assembled before a failure is
    // written; the failure is logged and shown.
    void assemble(bool ask);
    // Opens the first selected article's file (a downloaded program,
    // script or launcher only after asking); an article without its file
    // beeps; a series row does nothing.
    void openFile();
    // Shows the first selected article's file in the file manager, or a
    // series' folder; an article without its file beeps.
    void revealFile();
    // The first selected row whose article belongs to a collection starts
    // that collection's post-processing.
    void doPostProcessing();
    // The first selected row with an article runs its PAR2 check.
    void par2Check();
    // 1 unRAR, 2 unZIP, 3 join, 4 join without the check, 5 unRAR with a
    // password (asked for in a masked sheet; it applies to the first
    // selected row's archive only).
    void doProcess(int kind);

    // ---- cached files (sets that cache their files) ----
    bool hasCachedSelections();
    void saveCachedSelections();
    void downloadMissingCachedSelections();

    // ---- the Save menu ("saveDocument:") ----
    bool respondsTo(const std::string& selector) const override;
    bool perform(const std::string& selector, const kit::Sender& sender) override;
    bool validateMenuItem(const std::string& selector, const kit::Sender& item) override;

private:
    std::unique_ptr<CachedItems> cachedItems();
    void extractWithPassword(const std::string& password);

    FileCommandRows& fRows;
    FileTaskModel& fModel;
};

}  // namespace varn::ui
