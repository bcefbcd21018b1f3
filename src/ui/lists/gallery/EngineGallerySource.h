// The gallery's source over the program's sets: the set's image list (a
// child list of its full list, owned here while the set is shown), one
// item per image of each header, found by position in logarithmic time.
#pragma once

#include "headers/HeaderMessageSet.h"
#include "ui/lists/files/EngineFileTasks.h"
#include "ui/lists/files/SetTableStateSaver.h"
#include "ui/lists/gallery/GallerySource.h"

#include <memory>
#include <unordered_map>

namespace varn::ui::gallery {

class EngineGallerySource final : public GallerySource {
public:
    // download: where images fetched again go (none: the set downloads
    // them).
    explicit EngineGallerySource(HeaderListDownload download = {});
    ~EngineGallerySource() override;

    bool isLoading(CMessageSet* set) override;
    void holdOpen(CMessageSet* set) override;
    bool bind(CMessageSet* set, bool downloadedOnly) override;
    void drop() override;
    CArticleHeaderList* imageList() override { return fImages.get(); }
    int itemCount() override;
    GalleryItem itemAt(int index, bool withTitle) override;
    int firstItemOfHeader(CArticleHeader* header) override;
    CArticleHeader* headerByID(std::int32_t id) override;
    std::int32_t idOfHeader(CArticleHeader* header) override;
    std::vector<CArticleHeader*> listHeaders() override;
    bool headerSelected(CArticleHeader* header) override;
    void setHeaderSelected(CArticleHeader* header, bool selected) override;
    void imageSelected(int index) override;
    void recount(CMessageSet* set) override;
    void commit(CMessageSet* set) override;
    void saveTableState(CMessageSet* set, const HeaderTableState& state) override;
    int headerState(CArticleHeader* header) override;
    int headerContent(CArticleHeader* header) override;
    int headerStatus(CArticleHeader* header) override;
    void setHeaderState(CArticleHeader* header, int state, bool queueChange) override;
    void setHeaderLabel(CArticleHeader* header, int label) override;
    int activeConnections() override;
    void deleteItem(CArticleHeader* header, const QString& path) override;
    void afterDelete(CMessageSet* set) override;
    void resetHeader(CArticleHeader* header) override;
    void afterReset(CMessageSet* set) override;
    bool headerDownloaded(CArticleHeader* header) override;
    bool moveFiles(CArticleHeader* header, const QString& folder) override;
    FileTaskModel& fileTasks() override { return fTasks; }

private:
    // The item positions, counted again when the list changed size or an
    // item went (stale).
    void index();

    SMessageSetOpen fOpen{nullptr};
    CMessageSet* fSet = nullptr;
    std::unique_ptr<CArticleHeaderList> fImages;
    // The first item of each header of the list, in list order, and the
    // total after the last.
    std::vector<std::int32_t> fStarts;
    std::vector<CArticleHeader*> fHeaders;
    std::unordered_map<CArticleHeader*, std::int32_t> fFirstItem;
    std::int32_t fTotal = 0;
    // Deleting marks the positions stale; they are counted again once, at
    // the next read, however many items went.
    bool fStale = false;
    SetTableStateSaver fStateSaver;
    EngineFileTasks fTasks;
};

}  // namespace varn::ui::gallery
