// The browser window's modes and list state over the program's own
// headers, header lists and sets.
#pragma once

#include "ui/browser/BrowserModel.h"

namespace varn::ui::browser {

// Keeps no fields of its own, so answers are read from the engine's objects when asked and there
// is no copy to refresh. It deletes none of the pointers it is given or hands out.
class EngineBrowserModel final : public BrowserModel {
public:
    std::int32_t headerID(CArticleHeader* header) override;
    std::int32_t listCount(CArticleHeaderList* list) override;
    // Null when the list cannot give an item at index, so test the result before use.
    CArticleHeader* listHeaderAt(CArticleHeaderList* list, std::int32_t index) override;
    std::int32_t listIndexOf(CArticleHeaderList* list, CArticleHeader* header) override;
    bool listIsOpen(CArticleHeaderList* list) override;
    CArticleHeader* entryFirstPresentHeader(CFileTreeEntry* entry, CArticleHeaderList* list) override;
    // Accepts a null header, as collectionOfHeader does; headerID does not, since it calls into
    // the header at once.
    CFileTreeEntry* fileTreeRootOfHeader(CArticleHeader* header) override;
    CArticleHeader* collectionFirstHeader(CFileSet* collection) override;
    CFileSet* collectionOfHeader(CArticleHeader* header) override;

    int setType(CMessageSet* set) override;
    bool setIsLoading(CMessageSet* set) override;
    void tableState(CMessageSet* set, HeaderTableState& state) override;
    void modeAndViewIndex(CMessageSet* set, int& mode, int& viewIndex) override;
    void saveModeAndViewIndex(CMessageSet* set, int mode, int viewIndex) override;
    int lastViewMode(bool nzb) override;
    int lastViewIndex(bool nzb) override;
    void setLastView(bool nzb, int mode, int viewIndex) override;
    void saveBrowserListHeight(int height) override;
};

}  // namespace varn::ui::browser
