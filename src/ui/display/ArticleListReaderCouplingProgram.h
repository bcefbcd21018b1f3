// The program's reader wiring in the browser window: the reader in the
// article pane, the article list driving it (ArticleListReaderCoupling),
// the thread tree window over the program's sets and windows, and the
// "showThreadTree:" command.  Built by the shell after the article list.
#pragma once

#include "ui/lists/ArticleListReaderCoupling.h"
#include "ui/lists/ThreadTreeWindowController.h"
#include "ui/lists/ThreadViewController.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace varn {
class CArticleHeader;
class CMessageSet;
class CThreadTreeEntry;
class HeaderStoredArticle;
}  // namespace varn

namespace varn::ui {

namespace browser {
class BrowserController;
}
namespace kit {
class Responder;
}
class ArticleViewController;
class BrowserArticleList;
class UserDefaults;

class BrowserReaderWiring final {
public:
    // The windows the list opens (the shell's): an article window showing
    // the article comes forward (false: none), one is opened (shared: the
    // main one), a composer on a draft; the main article window's reader
    // and whether that window is key.  Unset ones do nothing.
    struct Openers {
        std::function<bool(HeaderStoredArticle*)> selectWindowForArticle;
        std::function<void(HeaderStoredArticle*, bool shared)> openArticleWindow;
        std::function<void(HeaderStoredArticle*)> openDraft;
        std::function<ArticleReader*()> mainArticleWindowReader;
        std::function<bool()> mainArticleWindowIsKey;
        // The set pane redraws the set's row.
        std::function<void(std::int32_t setID)> refreshSetID;
    };

    // browser, list and defaults outlive the wiring.
    BrowserReaderWiring(browser::BrowserController& browser, BrowserArticleList& list, UserDefaults& defaults,
                        Openers openers);
    ~BrowserReaderWiring();
    BrowserReaderWiring(const BrowserReaderWiring&) = delete;
    BrowserReaderWiring& operator=(const BrowserReaderWiring&) = delete;

    ArticleViewController& reader() { return *fReader; }
    ArticleListReaderCoupling& coupling() { return *fCoupling; }
    ThreadTreeWindowHost& threadTreeHost();
    // The responder of "showThreadTree:"; link it into the browser's chain.
    kit::Responder& commandResponder();
    // The browser's article view goes away (the pane collapsed, or the
    // files pane swapped the article list out).
    void articleViewGoingAway();

    // A header's entry redrawn, a set's tree rebuilt (worker records and
    // the controller's hooks).
    static void refreshThreadTreeEntry(CThreadTreeEntry* entry);
    static void refreshHeaderEntry(CArticleHeader* header);
    static void rebuildThreadTreeForSet(CMessageSet* set);

private:
    class ReaderAdapter;
    class Windows;
    class TreeHost;
    class ListLink;
    class CommandResponder;

    browser::BrowserController& fBrowser;
    BrowserArticleList& fList;
    UserDefaults& fDefaults;
    Openers fOpeners;
    std::unique_ptr<ArticleViewController> fReader;
    std::unique_ptr<ReaderAdapter> fReaderAdapter;
    std::unique_ptr<Windows> fWindows;
    std::unique_ptr<ArticleListReaderCoupling> fCoupling;
    std::unique_ptr<TreeHost> fTreeHost;
    std::unique_ptr<ListLink> fListLink;
    std::unique_ptr<CommandResponder> fCommands;
};

}  // namespace varn::ui
