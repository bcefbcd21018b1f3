/*
 * Builds the files pane with everything it depends on and connects it to the browser window.
 * InstallFilesPane creates the parts first, then the pane on top of them, and only then gives the
 * pane back to the host and the set browser, which cannot know it earlier. The parts are stored on
 * the pane as a property, and the functions after it use that property or the pane's gallery to
 * reach the command objects of an installed pane.
 */
#include "ui/lists/files/BrowserFilesPane.h"

#include "ui/browser/BrowserController.h"
#include "ui/common/PlatformUserDefaults.h"
#include "ui/kit/WindowController.h"
#include "ui/lists/files/BrowserFilesPaneHost.h"
#include "ui/lists/files/EngineFilesPaneSource.h"
#include "ui/lists/files/FilesPaneCommands.h"
#include "ui/lists/files/FilesPaneHost.h"
#include "ui/lists/files/FilesPaneSetBrowser.h"
#include "ui/lists/files/HeaderViewController.h"
#include "ui/lists/gallery/EngineGallerySource.h"
#include "ui/lists/gallery/ImageGalleryController.h"

namespace varn::ui {

namespace {

// Keeps the pane's source, host and commands for as long as the pane
// lives.
class FilesPaneParts final : public QObject {
public:
    // Both sources read downloadHeaderList before host takes the wiring by move. Members are
    // initialised in the order they are declared, so host has to stay declared after the two
    // sources.
    FilesPaneParts(browser::BrowserController& browser, FilesPaneWiring wiring)
        : setBrowser(browser), source(nullptr, &setBrowser, wiring.downloadHeaderList),
          gallerySource(wiring.downloadHeaderList), host(browser, std::move(wiring))
    {
    }
    // Declared before the source, which gives it to the sets it shows.
    FilesPaneSetBrowser setBrowser;
    EngineFilesPaneSource source;
    gallery::EngineGallerySource gallerySource;
    BrowserFilesPaneHost host;
    PlatformUserDefaults defaults;
    // Declared last and so destroyed first, ahead of the source it is built on. It is filled in
    // later because it needs the pane.
    std::unique_ptr<FilesPaneCommands> commands;
};

}  // namespace

HeaderViewController* InstallFilesPane(browser::BrowserController& browser, FilesPaneWiring wiring)
{
    // Copied out now, because the wiring is moved into the parts below and must not be read after
    // that.
    auto makeSearchView = wiring.makeSearchView;
    auto makeThreads = wiring.makeThreads;
    auto makeGallery = wiring.makeGallery;
    // The parts outlive the pane: they are deleted after it, by the
    // window that owns both.
    auto* parts = new FilesPaneParts(browser, std::move(wiring));
    auto* pane = new HeaderViewController(parts->source, parts->host, parts->defaults);
    pane->setSearchViewMaker(std::move(makeSearchView));
    // Until this is set the host's establishProgress does nothing.
    parts->host.pane = pane;
    parts->setBrowser.setPane(pane);
    parts->source.followShowCompleteSubject(&parts->defaults);
    parts->commands = std::make_unique<FilesPaneCommands>(*pane, parts->source, parts->source);
    if (makeThreads)
        pane->setThreads(makeThreads(*pane));
    browser::GalleryListController* galleryList = nullptr;
    if (makeGallery) {
        pane->setGallery(makeGallery(*pane));
    } else {
        // The program's gallery: the pane's until it is swapped in.
        auto* gallery = new gallery::ImageGalleryController(parts->gallerySource, parts->defaults, pane);
        // A child that was hidden explicitly stays hidden when its parent is shown.
        gallery->hide();
        pane->setGallery(gallery);
        galleryList = gallery;
    }
    browser.installListPane(pane);
    // The window owns the parts from here on; until this call nothing does.
    parts->setParent(browser.window());
    // Stored as a plain QObject pointer, which FilesPaneResponder casts back to the parts.
    pane->setProperty("filesPaneParts", QVariant::fromValue(static_cast<QObject*>(parts)));
    // Reads the window's lists, changes the entries for this pane and writes them back, so the
    // other lists stay as they were. With a gallery from makeGallery the gallery entry is left
    // alone too.
    browser::BrowserLists lists = browser.lists();
    lists.files = pane;
    if (galleryList != nullptr)
        lists.gallery = galleryList;
    browser.setLists(lists);
    return pane;
}

kit::Responder* FilesPaneResponder(HeaderViewController* pane)
{
    if (pane == nullptr)
        return nullptr;
    // A widget without the property yields a null pointer, which the cast passes on, so the answer
    // is null.
    auto* parts = dynamic_cast<FilesPaneParts*>(pane->property("filesPaneParts").value<QObject*>());
    return parts != nullptr ? parts->commands.get() : nullptr;
}

void SetFilesPaneTextModeCommands(HeaderViewController* pane, kit::Responder* commands)
{
    // A null pane needs no test of its own, since the cast of a null responder is null.
    if (auto* files = dynamic_cast<FilesPaneCommands*>(FilesPaneResponder(pane)))
        files->setTextModeCommands(commands);
}

void SetGalleryWindowCommands(HeaderViewController* pane, kit::Responder* commands)
{
    // Has no effect on a gallery of another type, which makeGallery may have supplied.
    if (pane != nullptr)
        if (auto* gallery = dynamic_cast<gallery::ImageGalleryController*>(pane->gallery()))
            gallery->setWindowCommands(commands);
}

}  // namespace varn::ui
