// The program's one list of web bookmarks: it fills the web browser's
// bookmarks menu and is edited in the preferences window.  Each bookmark
// has an index number (a stable identifier, independent of its place in
// the list), a title ("-" marks a separator) and an address.  The list is
// kept in "Bookmarks.plist" in the UserData folder: a property-list
// dictionary whose "Bookmarks" array holds the bookmarks in row order.
//
// Every change posts "UpdateBookmarks" (the list as object); adding,
// removing and moving also save.  A title or address change is saved when
// the caller asks for saveBookmarks.  A bookmarks file that cannot be read
// (not a property list, entities declared, not a dictionary) gives an
// empty list, and the file is left as it is until the list is changed.
// Saves replace the file atomically.  Main thread only.
#pragma once

#include "platform/PropertyList.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace varn {

inline constexpr const char* kUpdateBookmarksNotification = "UpdateBookmarks";
inline constexpr const char* kBookmarksFileName = "Bookmarks.plist";

class BookmarksController {
public:
    static constexpr const char* kBookmarksKey = "Bookmarks";
    static constexpr const char* kIndexKey = "Index";
    static constexpr const char* kTitleKey = "TitleString";
    static constexpr const char* kURLKey = "URLString";

    // The program's list ("Bookmarks.plist" in the UserData folder), made
    // and loaded on first use.
    static BookmarksController& bookmarks();

    // A list kept in file, loaded from it now.
    explicit BookmarksController(std::filesystem::path file);
    BookmarksController(const BookmarksController&) = delete;
    BookmarksController& operator=(const BookmarksController&) = delete;

    std::int64_t numberOfBookmarks() const { return std::int64_t(fBookmarks.size()); }
    // The index number at the row; 0 for a row outside the list.
    std::int64_t indexForRow(std::int64_t row) const;
    // The row of the first bookmark with the index number; -1 for none
    // (and always for the index number -1).
    std::int64_t rowValueForIndex(std::int64_t index) const;
    std::optional<std::string> titleForIndex(std::int64_t index) const;
    std::optional<std::string> urlForIndex(std::int64_t index) const;
    // Change the bookmark with the index number (nothing when none has it)
    // and post; not saved.
    void setTitle(const std::string& title, std::int64_t index);
    void setUrl(const std::string& url, std::int64_t index);

    // Appends an empty bookmark with the lowest free index number; posts
    // and saves.
    void addBookmark();
    // Removes the bookmark at the row; posts and saves.  A row outside the
    // list is ignored.
    void removeBookmarkWithRowIndex(std::int64_t row);
    // Moves the bookmark at row from to the drop position to, counted in
    // rows before the move (0 to the row count); saves and posts.
    void moveBookmarkAtRow(std::int64_t from, std::int64_t to);
    // Writes the file; false when it could not be written (the error log
    // says why).  A file that could not be read is kept until the list
    // changes.
    bool saveBookmarks();

    const std::filesystem::path& file() const { return fFile; }

private:
    void Load();
    void Changed();
    void SetText(const char* key, const std::string& text, std::int64_t index);
    platform::PropertyValue::Dictionary* Find(std::int64_t index);
    const platform::PropertyValue::Dictionary* Find(std::int64_t index) const;

    std::filesystem::path fFile;
    std::vector<platform::PropertyValue::Dictionary> fBookmarks;
    // The file exists but did not read as a bookmarks list: keep it until
    // the user changes the list.
    bool fKeepUnreadableFile = false;
};

}  // namespace varn
