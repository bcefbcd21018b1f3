// The object that stands for one header, or for one series or collection row
// of the file tree, in the interface's outline views and image browser.  The
// interface's models hold wrappers and ask them what to show; a selection in
// the image browser becomes a download through imageSelected.
//
// Wrappers are reference-counted: whoever keeps one holds a reference
// (Retain / Release); a new wrapper starts with one reference, its maker's.
// Neither the header nor the entry is owned: each detaches itself (setHeader
// or setEntry with none) before it goes away.  Used on the main thread.
#pragma once

#include "headers/HeaderTypes.h"

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

namespace varn {

class CArticleHeader;
class CArticleHeaderList;
class CFileTreeEntry;

// The outline kinds of the expansion questions.
inline constexpr int kOutlineThreadTree = 0;
inline constexpr int kOutlineFileTree = 1;

class HeaderWrapper {
public:
    // The image representation type of the image browser: a file path.
    static constexpr const char* kPathRepresentationType = "path";

    // A wrapper for a header (path none, version 0, image 0), and one for a
    // file-tree row.
    static HeaderWrapper* initWithHeader(CArticleHeader* header);
    static HeaderWrapper* initWithEntry(CFileTreeEntry* entry);

    void Retain();
    // Drops one reference; the last one frees the wrapper.
    void Release();
    std::int32_t RetainCount() const { return fReferences.load(); }

    void setHeader(CArticleHeader* header) { fHeader = header; }
    CArticleHeader* getHeader() const { return fHeader; }
    void setEntry(CFileTreeEntry* entry) { fEntry = entry; }
    CFileTreeEntry* getEntry() const { return fEntry; }
    // Sets which image of the stored article the wrapper shows and finds
    // its path again.
    void setImageIndex(std::uint64_t index);
    std::uint64_t imageIndex() const { return fImageIndex; }

    // ---- row questions (the list counts only the headers shown) --------------

    HeaderReadState state(CArticleHeaderList* list) const;
    HeaderReadState state() const { return state(nullptr); }
    HeaderContentState content(CArticleHeaderList* list) const;
    HeaderContentState content() const { return content(nullptr); }
    std::int8_t cacheStatus(CArticleHeaderList* list) const;
    HeaderType type() const;
    bool isCached() const;
    bool isSaved() const;
    bool isDownloadable() const;
    bool isDownloadingNow() const;
    bool isExpired() const { return false; }
    // Texts as UTF-8 (bytes in another encoding are converted); none when
    // the row has none.
    std::optional<std::string> author() const;
    std::optional<std::string> subject() const;
    std::optional<std::string> filename() const;

    // ---- outline expansion (kind 0 thread tree, 1 file tree) -------------------

    bool isExpandable(int kind, CArticleHeaderList* list) const;
    bool expanded(int kind) const;
    void didCollapse(int kind);
    void didExpand(int kind);

    // ---- image browser item ----------------------------------------------------------

    const char* imageRepresentationType() const { return kPathRepresentationType; }
    // The image path (found when missing).
    std::string imageRepresentation();
    std::string imageUID() { return imageRepresentation(); }
    std::uint64_t imageVersion() const { return fVersion; }
    // The stored article's image at the wrapper's index when the header has
    // its body, otherwise the placeholder image.
    void updateImagePath();
    void invalidateImagePath() { fImagePath.reset(); }
    void bumpVersionOnly() { ++fVersion; }
    void bumpVersion();
    // The title under the image: none unless the user default
    // "ImageGalleryFilenames" is on (see the definition).
    std::optional<std::string> imageTitle();
    // The user opened the item: queues the header and schedules the
    // download of its stored article.
    void imageSelected();

private:
    HeaderWrapper() = default;
    ~HeaderWrapper() = default;
    HeaderWrapper(const HeaderWrapper&) = delete;
    HeaderWrapper& operator=(const HeaderWrapper&) = delete;

    CFileTreeEntry* OutlineFileEntry() const;

    std::atomic<std::int32_t> fReferences{1};
    CArticleHeader* fHeader = nullptr;
    CFileTreeEntry* fEntry = nullptr;
    std::optional<std::string> fImagePath;
    std::uint64_t fVersion = 0;
    std::uint64_t fImageIndex = 0;
};

}  // namespace varn
