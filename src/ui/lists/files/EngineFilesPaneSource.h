// The files pane's source over the program's sets: the set's full header
// list, a files child list of it (owned here while the set is bound), the
// full list's collections, and the network manager's view of the set.
#pragma once

#include "headers/HeaderMessageSet.h"
#include "ui/lists/files/EngineFileTasks.h"
#include "ui/lists/files/FilesCommandModel.h"
#include "ui/lists/files/FilesPaneSource.h"
#include "ui/lists/files/SetTableStateSaver.h"

#include <memory>

namespace varn {
class CFileSetList;
class NetworkManager;
class SetBrowser;
}  // namespace varn

namespace varn::ui {

class UserDefaults;

// Downloads the header again (the PAR2 exclusions of the preferences).
void ResetHeaderToDownloadAgain(CArticleHeader* header);
// After queue states changed: recount, redraw the counts and the set's
// entry, write the full list now, refresh the global progress totals.
void RecountAfterQueueChange(CMessageSet* set);

// The file tasks come from EngineFileTasks, which the article list and the
// gallery use too.
class EngineFilesPaneSource final : public FilesPaneSource, public FilesCommandModel, public EngineFileTasks {
public:
    // network: the program's manager unless given.
    // browser: what a shown set reaches the window through (none: the set
    // is given none).  download: where files fetched again go (none: the
    // set downloads them).
    explicit EngineFilesPaneSource(NetworkManager* network = nullptr, SetBrowser* browser = nullptr,
                                   HeaderListDownload download = {});
    ~EngineFilesPaneSource() override;

    int setType(CMessageSet* set) override;
    bool isLoading(CMessageSet* set) override;
    bool bind(CMessageSet* set) override;
    void dropFilesList() override;
    void holdOpen(CMessageSet* set) override;
    void holdOpenForProgress(CMessageSet* set) override;
    void attachBrowser(CMessageSet* set, bool attach) override;
    void takeLoadHandOver(CMessageSet* set) override;
    void sortByQueuePosition() override;
    void setGroupState(int viewIndex) override;
    void noLongerDisplayed(int viewIndex) override;
    void updateProgress() override;

    bool hasFilesList() override { return fFiles != nullptr; }
    CArticleHeaderList* filesList() override { return fFiles.get(); }
    bool hasCollectionList() override { return fCollections != nullptr; }
    int fileCount() override;
    CArticleHeader* fileAt(int row) override;
    int rowOfFile(CArticleHeader* header) override;
    CArticleHeader* fileByID(std::int32_t id) override;
    int collectionCount() override;
    CFileSet* collectionAt(int row) override;
    int rowOfCollection(CFileSet* collection) override;
    CFileSet* collectionByID(std::int32_t id) override;
    std::int32_t idOfFile(CArticleHeader* header) override;
    std::int32_t idOfCollection(CFileSet* collection) override;
    std::vector<CArticleHeader*> filesOfCollection(CFileSet* collection) override;
    FileRowState fileState(CArticleHeader* header) override;
    FileRowState collectionState(CFileSet* collection) override;
    std::string fileKindSuffix(CArticleHeader* header) override;
    std::string fileText(CArticleHeader* header) override;
    std::string collectionText(CFileSet* collection) override;
    int collectionRowHeight(CFileSet* collection) override;
    FileRowFacts fileRowFacts(CArticleHeader* header) override;
    FileRowFacts collectionRowFacts(CFileSet* collection) override;
    // File rows name the file rather than the whole subject unless set
    // (the "ShowCompleteSubject" default).
    void setShowCompleteSubject(bool show) { fShowCompleteSubject = show; }
    // Follows the "ShowCompleteSubject" default of defaults (which outlive
    // the source) instead, as the menu item flips it.
    void followShowCompleteSubject(const UserDefaults* defaults) { fSubjectDefaults = defaults; }
    bool fileSelected(CArticleHeader* header) override;
    void setFileSelected(CArticleHeader* header, bool selected) override;
    bool collectionSelected(CFileSet* collection) override;
    void setCollectionSelected(CFileSet* collection, bool selected) override;

    bool downloading(CMessageSet* set) override;
    bool postProcessing(CMessageSet* set) override;
    void setUpdateProgress(CMessageSet* set) override;
    void recalculateCounts(CMessageSet* set) override;
    void syncObjectCount(CMessageSet* set) override;
    void updateToolbar(CMessageSet* set) override;
    void commitChanges(CMessageSet* set) override;
    void tableState(CMessageSet* set, HeaderTableState& state) override;

    // ---- commands ----
    std::int32_t fileSortID(CArticleHeader* header) override;
    std::int32_t collectionSortID(CFileSet* collection) override;
    void sortDisplayed(int field, bool descending) override;
    void renumberFiles() override;
    void renumberCollections() override;
    void fixFileSortIDs() override;
    void fixCollectionSortIDs() override;
    std::int32_t moveFile(CArticleHeader* header, std::int32_t position) override;
    std::int32_t moveCollection(CFileSet* collection, std::int32_t position) override;
    void sortFilesByQueue() override;
    void sortCollectionsByQueue() override;
    void renumberFilesByCollection() override;
    void orderCollectionsByFiles() override;
    void commitSortIDs(CMessageSet* set) override;
    void resetDownloads(CMessageSet* set) override;
    void stopFile(CArticleHeader* header) override;
    void resumeFile(CArticleHeader* header) override;
    void stopCollection(CFileSet* collection) override;
    void resumeCollection(CFileSet* collection) override;
    void refreshStateColumn(CMessageSet* set, CArticleHeader* header, CFileSet* collection) override;
    int activeConnections(CMessageSet* set) override;
    void setFileState(CArticleHeader* header, int state) override;
    void resetCollectionProgressOf(CArticleHeader* header) override;
    bool queueCollection(CFileSet* collection) override;
    int unqueueCollection(CFileSet* collection) override;
    void resetCollection(CFileSet* collection) override;
    void resetFile(CArticleHeader* header) override;
    void markCollectionRead(CFileSet* collection, bool read) override;
    void setFileLabel(CArticleHeader* header, int label) override;
    void setCollectionLabel(CFileSet* collection, int label) override;
    void afterQueueChange(CMessageSet* set) override;
    void commitNow(CMessageSet* set) override;
    void deleteFile(CArticleHeader* header) override;
    void deleteCollection(CFileSet* collection) override;
    void afterDelete(CMessageSet* set) override;
    void afterAssemble(CMessageSet* set) override;
    bool groupCollections(const std::vector<CFileSet*>& collections) override;
    CFileSet* groupFiles(const std::vector<CArticleHeader*>& headers) override;
    void afterGroup(CMessageSet* set, bool collectionsView) override;
    void saveTableState(CMessageSet* set, const HeaderTableState& state) override;

    CFileSetList* collections() const { return fCollections; }
    CMessageSet* boundSet() const { return fBound; }

private:
    bool showCompleteSubject() const;
    bool fShowCompleteSubject = false;
    const UserDefaults* fSubjectDefaults = nullptr;
    NetworkManager& network();

    NetworkManager* fNetwork = nullptr;
    SetBrowser* fBrowser = nullptr;
    SMessageSetOpen fOpen{nullptr};
    SMessageSetOpen fProgressOpen{nullptr};
    CMessageSet* fBound = nullptr;
    CArticleHeaderList* fFull = nullptr;
    std::unique_ptr<CArticleHeaderList> fFiles;
    CFileSetList* fCollections = nullptr;
    SetTableStateSaver fStateSaver;
};

}  // namespace varn::ui
