/*
 * Joins one browser's article list, its reader and the global thread tree window through small
 * adapters, each holding a reference back to the same BrowserReaderWiring. The coupling, built
 * over the list, fills the reader through ReaderAdapter and reaches the windows through Windows;
 * the reader's updateThreadTree hook then tells the tree which article is shown. Calls from the
 * tree come back through TreeHost, which acts on the coupling, the list and the reader. The
 * constructor plugs the adapters into the browser and the list, and the destructor must unplug
 * them before the objects they point to are destroyed.
 */
#include "ui/display/ArticleListReaderCouplingProgram.h"

#include "bodies/CArticleObject.h"
#include "headers/CArticleHeader.h"
#include "headers/CThreadTreeEntry.h"
#include "sets/CMessageSet.h"
#include "ui/base/Guarded.h"
#include "ui/browser/BrowserController.h"
#include "ui/common/UserDefaultsExtensions.h"
#include "ui/display/ArticleViewCommands.h"
#include "ui/display/ArticleViewController.h"
#include "ui/kit/Responder.h"
#include "ui/kit/Sender.h"
#include "ui/kit/WindowController.h"
#include "ui/lists/BrowserArticleList.h"
#include "ui/lists/EngineThreadTreeEntries.h"

#include <QGuiApplication>

namespace varn::ui {

namespace {

// The set a header belongs to, or null when the header is null, has no set, or has one that is not
// a CMessageSet. Callers must test the result before using it.
CMessageSet* WiringSetOf(const CArticleHeader* header)
{
    return header ? dynamic_cast<CMessageSet*>(header->GetMessageSet()) : nullptr;
}

}  // namespace

// The browser's reader as the list fills it and as the window empties it.
class BrowserReaderWiring::ReaderAdapter final : public ArticleListReaderCoupling::Reader,
                                                 public browser::ArticlePane {
public:
    explicit ReaderAdapter(BrowserReaderWiring& owner) : fOwner(owner) {}
    void setArticle(HeaderStoredArticle* article) override
    {
        // An article of another type than CArticleObject becomes null in the cast, and the reader
        // then gets the same call that clearArticle makes to empty it.
        fOwner.fReader->setArticleObject(dynamic_cast<CArticleObject*>(article));
    }
    HeaderStoredArticle* article() const override { return fOwner.fReader->getArticleObject(); }
    void loadEmptyHTML() override { fOwner.fReader->loadEmptyHTML(); }
    void loadExpiredHTML() override { fOwner.fReader->loadExpiredHTML(); }
    CArticleHeader* displayedHeader() override
    {
        CArticleObject* shown = fOwner.fReader->getArticleObject();
        return shown ? shown->GetHeader() : nullptr;
    }
    // The reader is emptied first, and only then is the tree window told that this article view is
    // going away. The reader's own hook cannot do this, because it skips a null article.
    void clearArticle() override
    {
        fOwner.fReader->setArticleObject(nullptr);
        fOwner.articleViewGoingAway();
    }

private:
    BrowserReaderWiring& fOwner;
};

// The coupling's view of the browser and of the windows around it. Each opener may be left empty:
// an action without its opener does nothing, and a question without one is answered with false.
class BrowserReaderWiring::Windows final : public ArticleListReaderCoupling::Windows {
public:
    explicit Windows(BrowserReaderWiring& owner) : fOwner(owner) {}
    ArticleListReaderCoupling::Reader* reader() override { return fOwner.fReaderAdapter.get(); }
    bool articleViewHidden() override { return fOwner.fBrowser.articleViewIsHidden(); }
    bool textMode() override { return fOwner.fBrowser.mode() == browser::BrowserController::kTextMode; }
    void refreshSetID(std::int32_t setID) override
    {
        if (fOwner.fOpeners.refreshSetID)
            fOwner.fOpeners.refreshSetID(setID);
    }
    void updateThreadTree(CThreadTreeEntry* entry, CMessageSet* set) override
    {
        // The view passed is null here because the update comes from the coupling; when the reader
        // itself reports an article, its hook passes the reader's view instead.
        if (ThreadTreeWindowController* tree = ThreadTreeWindowController::getGlobalThreadTreeWindowController())
            tree->updateForArticle(entry, set, nullptr);
    }
    bool selectWindowForArticle(HeaderStoredArticle* article) override
    {
        return fOwner.fOpeners.selectWindowForArticle && fOwner.fOpeners.selectWindowForArticle(article);
    }
    void openArticleWindow(HeaderStoredArticle* article, bool shared) override
    {
        if (fOwner.fOpeners.openArticleWindow)
            fOwner.fOpeners.openArticleWindow(article, shared);
    }
    void openDraft(HeaderStoredArticle* draft) override
    {
        if (fOwner.fOpeners.openDraft)
            fOwner.fOpeners.openDraft(draft);
    }
    QWidget* sheetWindow() override { return fOwner.fBrowser.window(); }
    // queryKeyboardModifiers asks the window system for the keys held at this moment, while
    // keyboardModifiers would give the state as of the last event received.
    bool altKeyDown() override { return QGuiApplication::queryKeyboardModifiers().testFlag(Qt::AltModifier); }

private:
    BrowserReaderWiring& fOwner;
};

// The thread tree window over the program: entries are CThreadTreeEntry,
// sets CMessageSet, headers CArticleHeader.
class BrowserReaderWiring::TreeHost final : public ThreadTreeWindowHost, public ThreadTreeController::Services {
public:
    explicit TreeHost(BrowserReaderWiring& owner) : fOwner(owner) {}

    const ThreadTreeEntries* entries() override { return &fEntries; }
    ThreadTreeController::Services* services() override { return this; }
    ArticleReader* browserReader() override
    {
        // A hidden article view counts as no reader, although the reader object still exists.
        return fOwner.fBrowser.articleViewIsHidden() ? nullptr : fOwner.fReader.get();
    }
    ArticleReader* mainArticleWindowReader() override
    {
        return fOwner.fOpeners.mainArticleWindowReader ? fOwner.fOpeners.mainArticleWindowReader() : nullptr;
    }
    bool mainArticleWindowIsKey() override
    {
        return fOwner.fOpeners.mainArticleWindowIsKey && fOwner.fOpeners.mainArticleWindowIsKey();
    }
    bool browserVisible() override { return fOwner.fBrowser.window() && fOwner.fBrowser.window()->isVisible(); }
    int browserMode() override { return fOwner.fBrowser.mode(); }
    const void* listSet() override { return fOwner.fList.list().getMessageSet(); }
    const void* firstSelectedHeader() override { return fOwner.fList.list().firstSelectedHeader(); }
    const void* filesSet() override
    {
        browser::ListController* visible = fOwner.fBrowser.visibleListController();
        return visible ? visible->getMessageSet() : nullptr;
    }
    Entry entryOfHeader(const void* header) override
    {
        // The pointer arrives untyped, so the cast holds only if it was a CArticleHeader pointer
        // when it became void. Null is passed back as null.
        return header ? static_cast<const CArticleHeader*>(header)->GetThreadTreeEntry() : nullptr;
    }
    const void* setOfHeader(const void* header) override
    {
        // The result must leave here as a CMessageSet pointer, since setTreeShown casts the tree's
        // untyped set straight back to that type.
        return WiringSetOf(static_cast<const CArticleHeader*>(header));
    }

    // ---- the tree's services ----
    bool autoDownloadEnabled() const override { return fOwner.fCoupling->autoDownloadEnabled(); }
    void toggleQueued(Entry entry) override
    {
        CArticleHeader* header = HeaderOf(entry);
        if (!header)
            return;
        // Marked turns to unread, and any other state turns to marked. An article that was neither
        // is therefore marked by the first toggle and unread after the second; its earlier state
        // is not kept.
        header->SetState(header->GetState() == kStateMarked ? kStateUnread : kStateMarked);
        // The row and the set's counts are redrawn after the state has changed, so that both show
        // the new one. A header without a CMessageSet gets only its row redrawn.
        fOwner.fList.list().refreshHeader(header);
        if (CMessageSet* set = WiringSetOf(header))
            set->RedrawCounts(true, true, false, false);
    }
    // Goes ahead when there is no tree window, when the tree follows no reader, or when it follows
    // this browser's reader. The answer is read from the reader after the call: true if it then
    // holds an article.
    bool showInReader(Entry entry) override
    {
        CArticleHeader* header = HeaderOf(entry);
        ThreadTreeWindowController* tree = ThreadTreeWindowController::getGlobalThreadTreeWindowController();
        ArticleReader* followed = tree ? tree->threadTreeController().reader() : nullptr;
        // An article window's reader follows its own window (its commands).
        if (!header || (followed && followed != fOwner.fReader.get()))
            return false;
        fOwner.fCoupling->showHeader(header, *fOwner.fReaderAdapter, false);
        return fOwner.fReader->getArticleObject() != nullptr;
    }
    void selectInList(Entry entry) override
    {
        CArticleHeader* header = HeaderOf(entry);
        // An entry can be selected only while the list shows the set its header belongs to;
        // otherwise the list is left as it is.
        if (!header || WiringSetOf(header) != fOwner.fList.list().getMessageSet())
            return;
        // The coupling's suppress flag is on only while the tree moves the list's selection. The
        // early return stands before it, so that path never has to switch the flag back.
        fOwner.fCoupling->setSuppressSelection(true);
        fOwner.fList.list().selectHeaderWithExpansion(header);
        fOwner.fCoupling->setSuppressSelection(false);
    }
    void setTreeShown(bool shown) override
    {
        ThreadTreeWindowController* tree = ThreadTreeWindowController::getGlobalThreadTreeWindowController();
        const void* set = tree ? tree->threadTreeController().messageSet() : nullptr;
        // The choice is stored as a property of the set the tree shows, and is dropped when there
        // is no tree or no set. The value goes by address, so the 'bool' type code has to match
        // the type of the variable pointed to. The const_cast is needed because the tree hands its
        // set out as a const pointer.
        if (set)
            const_cast<CMessageSet*>(static_cast<const CMessageSet*>(set))->setValue(kPropThreadWindow, 'bool', &shown);
    }

private:
    static CArticleHeader* HeaderOf(Entry entry)
    {
        return entry ? static_cast<const CThreadTreeEntry*>(entry)->GetHeader() : nullptr;
    }

    BrowserReaderWiring& fOwner;
    EngineThreadTreeEntries fEntries;
};

// The article list's calls for the thread tree window and the reader.
class BrowserReaderWiring::ListLink final : public ArticleListWindow {
public:
    explicit ListLink(BrowserReaderWiring& owner) : fOwner(owner) {}
    void rebuildThreadTree(CMessageSet* set) override { ThreadTreeWindowController::rebuildForSet(set); }
    // Unlike the showThreadTree: command, this does not record that the user displayed the window.
    void showThreadTree(bool show) override
    {
        ThreadTreeWindowController::setShownForList(*fOwner.fTreeHost, show);
    }
    ArticleReader* reader() override { return fOwner.fReader.get(); }
    // The reader's commands on the article it shows (a web view exists
    // once an article was shown, so none of these starts one for nothing).
    bool articleIsDisplayed() override { return fOwner.fReader->getArticleObject() != nullptr; }
    void printArticle() override { fOwner.fReader->print(); }
    void saveArticleAs() override { fOwner.fReader->saveDocumentAs(); }
    void scrollPastQuotedText() override { fOwner.fReader->scrollPastQuotedText(0); }
    // The tag travels in a menu item sender, so the reader's commands receive the same selector
    // and sender form as from a menu.
    void findInArticle(int tag) override
    {
        // An empty pane has nothing to find in.
        if (ArticleViewCommands* commands = fOwner.fReader->commands(); commands && articleIsDisplayed())
            commands->perform(std::string(readersel::kPerformFindPanelAction), kit::Sender::menuItem(tag));
    }

private:
    BrowserReaderWiring& fOwner;
};

// "showThreadTree:" from the menu and the toolbar.
class BrowserReaderWiring::CommandResponder final : public kit::Responder {
public:
    static constexpr const char* kShowThreadTree = "showThreadTree:";
    explicit CommandResponder(BrowserReaderWiring& owner) : fOwner(owner) {}
    // Answers for the rest of the responder chain too: a selector unknown here is still accepted
    // if the next responder takes it.
    bool respondsTo(const std::string& selector) const override
    {
        return selector == kShowThreadTree || (nextResponder() != nullptr && nextResponder()->respondsTo(selector));
    }
    bool perform(const std::string& selector, const kit::Sender& sender) override
    {
        if (selector == kShowThreadTree) {
            guarded(
                [this] {
                    // The user's choice is recorded only after the window was shown; if showing
                    // throws, the second call is not reached.
                    ThreadTreeWindowController::showThreadTree(*fOwner.fTreeHost);
                    ThreadTreeWindowController::userDisplayedThreadTreeWindow();
                },
                "Showing the thread tree failed");
            // The command counts as handled here and is not offered to the next responder.
            return true;
        }
        return nextResponder() != nullptr && nextResponder()->perform(selector, sender);
    }

private:
    BrowserReaderWiring& fOwner;
};

// The adapters are created while this object is still being built, so their constructors may only
// store the reference. The coupling is given *fWindows, so fWindows has to be initialised before
// it.
BrowserReaderWiring::BrowserReaderWiring(browser::BrowserController& browser, BrowserArticleList& list,
                                         UserDefaults& defaults, Openers openers)
    : fBrowser(browser), fList(list), fDefaults(defaults), fOpeners(std::move(openers)),
      fReader(std::make_unique<ArticleViewController>()), fReaderAdapter(std::make_unique<ReaderAdapter>(*this)),
      fWindows(std::make_unique<Windows>(*this)),
      fCoupling(std::make_unique<ArticleListReaderCoupling>(list.list(), defaults, *fWindows)),
      fTreeHost(std::make_unique<TreeHost>(*this)), fListLink(std::make_unique<ListLink>(*this)),
      fCommands(std::make_unique<CommandResponder>(*this))
{
    fBrowser.installArticleView(fReader->articleView());
    // The lists are fetched, changed in one field and set again, which keeps the browser's other
    // entries.
    browser::BrowserLists lists = fBrowser.lists();
    lists.articlePane = fReaderAdapter.get();
    fBrowser.setLists(lists);
    fList.setWindowLink(fListLink.get());
    fBrowser.setThreadTreeHooks({&BrowserReaderWiring::refreshHeaderEntry, &BrowserReaderWiring::rebuildThreadTreeForSet});
    // The reader tells the thread tree window what it shows.
    fReader->updateThreadTree = [](CArticleObject* article, ArticleViewController* view) {
        // The tree window is looked up on each call because it may be opened or closed during the
        // reader's life. Without a tree, or for a null article, nothing is updated.
        ThreadTreeWindowController* tree = ThreadTreeWindowController::getGlobalThreadTreeWindowController();
        CArticleHeader* header = article ? article->GetHeader() : nullptr;
        if (tree && header)
            tree->updateForArticle(header->GetThreadTreeEntry(), WiringSetOf(header), view);
    };
}

// Takes the connections down in order: first the tree window lets go of the reader, then the
// browser and the list lose their links, and last the coupling and the reader's hook go.
BrowserReaderWiring::~BrowserReaderWiring()
{
    ThreadTreeWindowController::articleViewGoingAway(fReader.get());
    // The window is global and may have been opened with another host. It is closed only if its
    // host is this object's TreeHost, which is about to be destroyed.
    if (ThreadTreeWindowController* tree = ThreadTreeWindowController::getGlobalThreadTreeWindowController();
        tree && &tree->host() == fTreeHost.get())
        ThreadTreeWindowController::closeThreadTreeWindow();
    fBrowser.setThreadTreeHooks({});
    fList.setWindowLink(nullptr);
    browser::BrowserLists lists = fBrowser.lists();
    // The pane is cleared only if it is still this adapter, so one installed later by someone else
    // stays in place.
    if (lists.articlePane == fReaderAdapter.get()) {
        lists.articlePane = nullptr;
        fBrowser.setLists(lists);
    }
    // The coupling holds on to the adapters it was given, so it goes explicitly while they and the
    // reader still exist.
    fCoupling.reset();
    fReader->updateThreadTree = nullptr;
}

ThreadTreeWindowHost& BrowserReaderWiring::threadTreeHost() { return *fTreeHost; }

kit::Responder& BrowserReaderWiring::commandResponder() { return *fCommands; }

void BrowserReaderWiring::articleViewGoingAway() { ThreadTreeWindowController::articleViewGoingAway(fReader.get()); }

void BrowserReaderWiring::refreshThreadTreeEntry(CThreadTreeEntry* entry)
{
    ThreadTreeWindowController::refreshEntryIfShown(entry);
}

// Installed as a browser hook, so it must work without a wiring object; a null header is ignored,
// and otherwise the header's tree entry is refreshed.
void BrowserReaderWiring::refreshHeaderEntry(CArticleHeader* header)
{
    if (header)
        ThreadTreeWindowController::refreshEntryIfShown(header->GetThreadTreeEntry());
}

void BrowserReaderWiring::rebuildThreadTreeForSet(CMessageSet* set) { ThreadTreeWindowController::rebuildForSet(set); }

}  // namespace varn::ui
