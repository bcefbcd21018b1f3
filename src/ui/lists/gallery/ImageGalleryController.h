// The image gallery: the shown set's image files as a grid of thumbnails
// in the list pane (files mode, view index 2), with a control bar above
// (all or downloaded images, file names, zoom).  One item per image of
// each header.  Thumbnails are decoded off the main thread; the
// placeholder shows until one is ready, and stays for a file that is not a
// readable raster image.  Choosing one image that is not downloaded queues
// and fetches it while the program is online.
#pragma once

#include "ui/browser/BrowserLists.h"
#include "ui/browser/CommandSeams.h"
#include "ui/kit/IndexSet.h"
#include "ui/kit/Observers.h"
#include "ui/kit/Responder.h"
#include "ui/lists/files/FilesPaneHost.h"

#include <QListView>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QMenu;
class QSlider;

namespace varn::ui {
class UserDefaults;
}

namespace varn::ui::gallery {

class GallerySource;
class GalleryThumbnails;
class GalleryItemModel;
class GalleryGridView;

// The zoom kept under "ImageGalleryZoom": a value outside 0 to 1 (or none)
// reads as kDefaultZoom.
inline constexpr double kDefaultZoom = 0.35;
inline constexpr const char* kGalleryZoomKey = "ImageGalleryZoom";
inline constexpr const char* kGalleryFilenamesKey = "ImageGalleryFilenames";
inline constexpr const char* kImageListMenuKey = "ImageListMenuTag";
double StoredGalleryZoom(const UserDefaults& defaults);
// The side of a grid cell at a zoom (48 at 0, 320 at 1).
int GalleryCellSide(double zoom);

class ImageGalleryController final : public QWidget,
                                     public browser::GalleryListController,
                                     public browser::ListCommands,
                                     public FilesPaneGallery,
                                     public kit::Responder {
public:
    // source and defaults outlive the gallery.
    ImageGalleryController(GallerySource& source, UserDefaults& defaults, QWidget* parent = nullptr);
    ~ImageGalleryController() override;

    // ---- FilesPaneGallery ----
    QWidget* view() override { return this; }
    kit::Responder* responder() override { return this; }

    // ---- the list controller ----
    CMessageSet* getMessageSet() override { return fSet; }
    void setMessageSet(CMessageSet* set, bool reload) override;
    void backgroundLoadBegin(CMessageSet* set);
    void backgroundLoadComplete() { setMessageSet(fSet, true); }
    void clearMessageSet();
    bool hasSelection() override;
    CArticleHeaderList* getCurrentHeaders() override;
    void dataChanged(bool resort, bool commit) override;
    void dataDeleted() override;
    void reRestrict();
    int getViewIndex() override { return 2; }
    void setViewIndex(int, bool) override {}
    browser::ListView* listView() override { return fListView.get(); }
    void saveSelections() override;
    void restoreSelections() override;
    void restoreStateSelection(std::int32_t headerID) override;
    bool autoSelected() override { return false; }
    CArticleHeader* firstSelectedHeader() override;
    CArticleHeader* headerForRow(int row) override;
    int rowIndexForHeader(CArticleHeader* header) override;
    void saveHeaderState() override;
    void groupSelections() override {}
    void contextMenuDismissed() override {}
    // Redraws the header's items.
    void refreshHeader(CArticleHeader* header);
    // The header's download finished ("HeaderDownloaded"): its items show
    // the new image.
    void headerDownloaded(CArticleHeader* header);

    // The headers of the items (the selection when none), each once, in
    // item order.
    std::vector<CArticleHeader*> selectedHeadersForItems(const kit::IndexSet* items);
    std::vector<CArticleHeader*> selectedHeadersForArchive() { return selectedHeadersForItems(nullptr); }
    kit::IndexSet selectedItems() const;
    void selectItems(const kit::IndexSet& items);

    // ---- commands on the selected images ----
    // 0 read, 1 unread, 2 queue, 3 unqueue (a downloading header is left
    // alone); the grid reloads when one changed.
    void markSelections(int code) override;
    void flagSelections(int label) override;
    // Queue and unqueue (the download commands queue the selection first).
    void doMark(int) override { markSelections(2); }
    void unMark(int) override { markSelections(3); }
    // The gallery shows no colours and no groups.
    void colorizeSelections(std::int64_t, std::int32_t) override {}
    void uncolorSelections() override {}
    void expandAllGroups() override {}
    void collapseAllGroups() override {}
    // Post-processing works on the files pane's rows, not on images.
    void assemble(bool) override {}
    void doPostProcessing() override {}
    void par2Check() override {}
    void doProcess(int) override {}
    std::vector<CArticleHeader*> selectedHeadersForArchive(const std::vector<CArticleHeader*>* items) override;
    // The selected headers not downloading now are downloaded again.
    void resetSelected() override;
    // Opens every selected downloaded image (programs and launchers are
    // never opened); files that cannot be reached bring alert 72.
    void openFile() override;
    // Shows the right-clicked image when selected, else the first selected.
    void revealFile() override;
    // Asks first when every item of several goes ("WarnDeleteAll", alert
    // 86 with its suppression box; Alt skips it) or when a selected image
    // downloads while a connection works (alert 82).
    void deleteSelections() override;
    void deleteSelectionsNC();
    // "Delete 1 Image", "Delete %d Images" or "Delete".
    static QString deleteMenuTitle(int selected);
    // Copies one image (the right-clicked one when selected, else the
    // first selected) to the clipboard; an item not downloaded copies
    // nothing.
    void copySelections();
    // Asks for a folder ("Choose folder", as a sheet) and moves the selected
    // images' files there.
    void saveSelectionsTo();
    // Moves the files of the selected images' headers into the folder,
    // each under its own name; a name already taken there gets a number,
    // so no file is replaced.
    void moveSelectionsToFolder(const QString& folder);

    // ---- cached images (sets that cache their files) ----
    bool hasCachedSelections();
    // Saves the selected images' cached files; missing ones are offered
    // for download again (alert 99 for one missing and none present, else
    // 98).
    void saveCachedSelections();
    void downloadMissingCachedSelections();

    // ---- menus ----
    // The gallery's items: open, reveal, copy, move, delete, save, centre.
    bool respondsTo(const std::string& selector) const override;
    bool perform(const std::string& selector, const kit::Sender& sender) override;
    bool validateMenuItem(const std::string& selector, const kit::Sender& item) override;
    // The title a menu item sending the action takes ("Delete %d Images"),
    // empty to keep its own.
    QString menuItemTitle(const std::string& selector);
    // The images' context menu, built anew and validated; its items run
    // the gallery's actions, and the window's (download again, export)
    // through next responder.  The caller owns it.
    QMenu* newContextMenu();
    // Where the window's actions of the context menu go.
    void setWindowCommands(kit::Responder* commands) { fWindowCommands = commands; }

    // ---- background loading ("BeginBackgroundProgress") ----
    void beginProgress(const QString& text);
    void endProgress();
    QLabel* progressText() const { return fProgressText; }

    // The mouse moved to the point (in the grid's viewport; outside: -1,
    // -1): an image still to fetch under it becomes the tracked item and
    // shows the dark download badge.
    void trackMouse(const QPoint& point);
    // The tracked item, -1 for none.
    int trackingItem() const { return fHoverItem; }
    // Where the item follows the mouse: its image frame while it is to be
    // fetched (downloading or downloadable), else empty.
    QRect trackingRect(int item) const;

    // The item last right-clicked (the context menu's target).
    void setRightClickIndex(int item) { fRightClickIndex = item; }
    // Whether Alt is held (tests replace it).
    void setAltHeld(std::function<bool()> altHeld) { fAltHeld = std::move(altHeld); }

    // ---- the control bar ----
    double zoom() const { return fZoom; }
    bool zoomed() const { return fZoomed; }
    bool downloadedOnly() const { return fDownloaded; }
    bool filenamesShown() const { return fFilenames; }
    QSlider* slider() const { return fSlider; }
    QComboBox* imageListPopup() const { return fPopup; }
    QCheckBox* filenameCheckbox() const { return fFilenameBox; }
    QListView* grid() const;
    // Slider moved: the grid takes the zoom, which is kept.
    void zoomSliderDidChange();
    // 0 all images, 1 downloaded ones (the selection of the headers that
    // stay is kept).
    void imageListMenuDidChange();
    void filenameCheckboxDidChange();
    // A double-click toggles between full size and the kept zoom; at full
    // size already it beeps.  Never opens a file.
    void cellWasDoubleClicked(int item);
    void selectionDidChange();
    // The thumbnails (for tests: wait for their decodes).
    GalleryThumbnails& thumbnails() const { return *fThumbnails; }
    // Drops the thumbnail decodes still queued for cells scrolled off
    // screen (the grid calls it before it paints).
    void keepThumbnailsOnScreen();

private:
    // A thumbnail is ready: the cells of the items on screen are redrawn.
    void thumbnailReady(const std::vector<int>& items);
    // The item reveal and copy act on: the right-clicked one when
    // selected, else the first selected; -1 without a selection or list.
    int contextTarget() const;
    // A set and its image list are shown.
    bool showing() const;
    void restoreZoom();
    void applyZoom(double zoom);
    void reloadGrid();
    // Reloads the grid and chooses the same items again.
    void reloadKeepingSelection();
    void bindList();

    GallerySource& fSource;
    UserDefaults& fDefaults;
    std::unique_ptr<GalleryThumbnails> fThumbnails;
    std::unique_ptr<GalleryItemModel> fModel;
    GalleryGridView* fGrid = nullptr;
    std::unique_ptr<browser::ListView> fListView;
    QComboBox* fPopup = nullptr;
    QCheckBox* fFilenameBox = nullptr;
    QSlider* fSlider = nullptr;
    QLabel* fProgressText = nullptr;
    CMessageSet* fSet = nullptr;
    double fZoom = kDefaultZoom;
    bool fZoomed = false;
    bool fDownloaded = false;
    bool fFilenames = false;
    bool fReloading = false;
    int fRightClickIndex = 0;
    int fHoverItem = -1;
    std::function<bool()> fAltHeld;
    kit::Responder* fWindowCommands = nullptr;
    QWidget* fProgressArrows = nullptr;
    kit::Observers fObservers;
};

}  // namespace varn::ui::gallery
