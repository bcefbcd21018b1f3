// Article windows over the program: the reader of a window (the article
// reader with its download strip, reading the article's progress tracker)
// and the program's sets, downloads, archives and commands.  The shell
// gives the browser-side answers (which set the browser lists, the
// article list's selection, the set pane's row, the composers and the
// preferences' snippet editor).
#pragma once

#include "ui/display/ArticleWindowController.h"

#include <functional>
#include <memory>

namespace varn {
class ComposerController;
}

namespace varn::ui {

class UserDefaults;

class ProgramArticleWindows final : public ArticleWindowWorld {
public:
    struct Hooks {
        std::function<bool(CMessageSet*)> sameSetDisplayedInBrowser;
        std::function<void(std::int32_t headerID)> headerChangedArticleWindow;
        std::function<void(std::int32_t setID)> refreshSetID;
        std::function<ComposerController*()> composer;
        // Opens the preferences at the snippet.
        std::function<void(std::int32_t snippetID)> editSnippet;
        // The thread tree window loses a window's reader.
        std::function<void(ArticleReader*)> readerGoingAway;
        // The application's flag menu of toolbars.
        std::function<QMenu*()> flagMenu;
        // Fills a new window's menu bar with the program's menus.
        std::function<void(QMenuBar*)> buildMenuBar;
    };

    ProgramArticleWindows(UserDefaults& defaults, Hooks hooks);
    ~ProgramArticleWindows() override;
    ProgramArticleWindows(const ProgramArticleWindows&) = delete;
    ProgramArticleWindows& operator=(const ProgramArticleWindows&) = delete;

    // The list's double click: an article window with the article, the
    // shared one or a new one.
    void openArticleWindow(HeaderStoredArticle* article, bool shared);
    static bool selectWindowForArticle(HeaderStoredArticle* article)
    {
        return ArticleWindowController::selectWindowForArticle(article);
    }
    // The shared window's reader (none without it) and whether it is key.
    ArticleReader* mainArticleWindowReader();
    bool mainArticleWindowIsKey();
    // Makes the reader of a window (the article reader with its strip).
    static std::unique_ptr<ArticleWindowReader> makeReader();

    // ---- ArticleWindowWorld ----
    CMessageSet* setOf(HeaderStoredArticle* article) override;
    CArticleHeaderList* fullList(CMessageSet* set) override;
    std::string setName(CMessageSet* set) override;
    HeaderStoredArticle* findOrCreateArticle(CArticleHeader* header) override;
    std::shared_ptr<void> holdSetOpen(CMessageSet* set) override;
    void queued(CMessageSet* set) override;
    void updateGlobalProgressTotals() override;
    bool hasPartsAvailable(CArticleHeader* header) override;
    bool scheduleDownload(HeaderStoredArticle* article) override;
    void stopDownload(HeaderStoredArticle* article) override;
    bool sameSetDisplayedInBrowser(CMessageSet* set) override;
    void headerChangedArticleWindow(std::int32_t headerID) override;
    bool recordState(int action) override;
    void restoreState() override;
    void ignoreState() override;
    void removeHeader(CMessageSet* set, CArticleHeader* header) override;
    bool archiveExists(std::int32_t archiveID) override;
    bool archive(HeaderStoredArticle* article, std::int32_t archiveID, bool move,
                 const std::function<void()>& begin) override;
    void reply(HeaderStoredArticle* article, bool followup, std::int32_t snippetID) override;
    void forward(HeaderStoredArticle* article) override;
    void showRawSource(HeaderStoredArticle* article) override;
    void makeSnippet(const std::string& text) override;
    bool offline() override;
    QMenu* flagMenu() override { return fHooks.flagMenu ? fHooks.flagMenu() : nullptr; }
    ToolbarMenuSources* toolbarMenuSources() override { return fMenuSources.get(); }
    // Kept in the user defaults under the toolbar's identifier.
    std::optional<QStringList> toolbarConfiguration() override;
    void saveToolbarConfiguration(const QStringList& identifiers) override;
    void buildMenuBar(QMenuBar* bar) override
    {
        if (fHooks.buildMenuBar && bar)
            fHooks.buildMenuBar(bar);
    }

private:
    UserDefaults& fDefaults;
    Hooks fHooks;
    std::unique_ptr<ToolbarMenuSources> fMenuSources;
};

}  // namespace varn::ui
