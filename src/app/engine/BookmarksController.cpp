/*
 * Keeps the bookmarks in memory as whole property-list dictionaries in row order and copies them
 * to and from one file. Load fills the list at construction; title and address access goes through
 * Find by index number, while removing and moving work by row. An edit has to lift the hold that
 * Load puts on an unreadable file before it saves, or saveBookmarks refuses to write. Keys this
 * code does not use stay in each dictionary and are written back with it.
 */
#include "app/engine/BookmarksController.h"

#include "platform/AtomicFile.h"
#include "platform/NotificationCenter.h"
#include "store/ErrorLog.h"
#include "store/UserDataFiles.h"

#include <fstream>
#include <iterator>
#include <system_error>

namespace fs = std::filesystem;

namespace varn {

using platform::PropertyValue;

namespace {

// The longest bookmarks file read; a larger one is not a bookmarks list.
constexpr std::uintmax_t kMaxFileBytes = 16u << 20;

// A bookmark without an index entry counts as number 0, so it can be found under 0 and also
// occupies 0 when addBookmark looks for a free number.
std::int64_t IndexOf(const PropertyValue::Dictionary& bookmark)
{
    const auto found = bookmark.find(BookmarksController::kIndexKey);
    return found != bookmark.end() ? found->second.IntegerValue() : 0;
}

std::string TextOf(const PropertyValue::Dictionary& bookmark, const char* key)
{
    const auto found = bookmark.find(key);
    return found != bookmark.end() ? found->second.StringValue() : std::string();
}

}  // namespace

BookmarksController& BookmarksController::bookmarks()
{
    // Allocated once and never deleted, so the reference stays valid even while other static
    // objects are destroyed at exit.
    static BookmarksController* const shared = new BookmarksController(UserDataFileURL(kBookmarksFileName));
    return *shared;
}

BookmarksController::BookmarksController(fs::path file) : fFile(std::move(file))
{
    Load();
}

void BookmarksController::Load()
{
    fBookmarks.clear();
    // A missing file leaves this false, so that the first save can create the file.
    fKeepUnreadableFile = false;
    std::error_code error;
    if (fFile.empty() || !fs::exists(fFile, error))
        return;
    // From here on the file exists: whatever goes wrong, it is not written
    // over until the list changes.
    fKeepUnreadableFile = true;
    // The size is checked before reading, so an oversized file is never loaded into memory.
    const std::uintmax_t size = fs::file_size(fFile, error);
    if (error || size > kMaxFileBytes)
        return;
    std::ifstream in(fFile, std::ios::binary);
    const std::string xml((std::istreambuf_iterator<char>(in)), {});
    // A file that could not be opened has its fail bit set without end-of-file and returns here,
    // with the hold still in place.
    if (!in.good() && !in.eof())
        return;
    const std::optional<PropertyValue> root = platform::ParsePropertyList(xml);
    if (!root || !root->Is(PropertyValue::Kind::kDictionary))
        return;
    // Any dictionary counts as readable, even one without a bookmarks entry: the list is then
    // empty and saves may replace the file.
    fKeepUnreadableFile = false;
    const auto entries = root->DictionaryValue().find(kBookmarksKey);
    if (entries == root->DictionaryValue().end())
        return;
    for (const PropertyValue& entry : entries->second.ArrayValue())
        if (entry.Is(PropertyValue::Kind::kDictionary))
            fBookmarks.push_back(entry.DictionaryValue());
}

// With duplicate index numbers the first row wins. The pointer leads into the vector, so it must
// not be kept across adding, removing or moving a bookmark.
PropertyValue::Dictionary* BookmarksController::Find(std::int64_t index)
{
    for (PropertyValue::Dictionary& bookmark : fBookmarks)
        if (IndexOf(bookmark) == index)
            return &bookmark;
    return nullptr;
}

const PropertyValue::Dictionary* BookmarksController::Find(std::int64_t index) const
{
    // The cast is sound because the other overload only searches and changes nothing.
    return const_cast<BookmarksController*>(this)->Find(index);
}

std::int64_t BookmarksController::indexForRow(std::int64_t row) const
{
    if (row < 0 || row >= numberOfBookmarks())
        return 0;
    return IndexOf(fBookmarks[std::size_t(row)]);
}

std::int64_t BookmarksController::rowValueForIndex(std::int64_t index) const
{
    // -1 is also the answer for "not found", so it is never looked up, even if a bookmark carries
    // that number.
    if (index == -1)
        return -1;
    for (std::size_t row = 0; row < fBookmarks.size(); ++row)
        if (IndexOf(fBookmarks[row]) == index)
            return std::int64_t(row);
    return -1;
}

std::optional<std::string> BookmarksController::titleForIndex(std::int64_t index) const
{
    const PropertyValue::Dictionary* bookmark = Find(index);
    return bookmark != nullptr ? std::optional(TextOf(*bookmark, kTitleKey)) : std::nullopt;
}

std::optional<std::string> BookmarksController::urlForIndex(std::int64_t index) const
{
    const PropertyValue::Dictionary* bookmark = Find(index);
    return bookmark != nullptr ? std::optional(TextOf(*bookmark, kURLKey)) : std::nullopt;
}

void BookmarksController::SetText(const char* key, const std::string& text, std::int64_t index)
{
    PropertyValue::Dictionary* bookmark = Find(index);
    if (bookmark == nullptr)
        return;
    (*bookmark)[key] = text;
    // Posts even when the new text equals the old one. The file is not written here, but the hold
    // is lifted, so the next saveBookmarks goes through.
    Changed();
}

void BookmarksController::setTitle(const std::string& title, std::int64_t index)
{
    SetText(kTitleKey, title, index);
}

void BookmarksController::setUrl(const std::string& url, std::int64_t index)
{
    SetText(kURLKey, url, index);
}

void BookmarksController::addBookmark()
{
    // The lowest of 0 to n that no bookmark has: n + 1 candidates for n
    // bookmarks, so one is always free.
    const std::size_t count = fBookmarks.size();
    std::vector<bool> used(count + 1, false);
    for (const PropertyValue::Dictionary& bookmark : fBookmarks) {
        // With indexes 0, 1 and 3, count is 3 and used has four places; 0, 1 and 3 are marked and
        // the new bookmark gets 2. Negative numbers and numbers above count cannot block a
        // candidate and are skipped; duplicates mark the same place twice.
        const std::int64_t index = IndexOf(bookmark);
        if (index >= 0 && std::uint64_t(index) <= count)
            used[std::size_t(index)] = true;
    }
    std::int64_t free = 0;
    while (used[std::size_t(free)])
        ++free;
    fBookmarks.push_back({{kIndexKey, PropertyValue(free)}, {kTitleKey, ""}, {kURLKey, ""}});
    Changed();
    saveBookmarks();
}

void BookmarksController::removeBookmarkWithRowIndex(std::int64_t row)
{
    if (row < 0 || row >= numberOfBookmarks())
        return;
    fBookmarks.erase(fBookmarks.begin() + row);
    // Comes before the save because it clears the flag that would make saveBookmarks return false.
    Changed();
    saveBookmarks();
}

void BookmarksController::moveBookmarkAtRow(std::int64_t from, std::int64_t to)
{
    const std::int64_t count = numberOfBookmarks();
    if (from < 0 || from >= count || to < 0 || to > count)
        return;
    // to is a drop position among the rows as they were: below the moved
    // row it shifts up by one once the row is taken out.
    const std::int64_t target = from < to ? to - 1 : to;
    // With rows A, B, C, D, from 1 and to 3, target is 2: taking out B leaves A, C, D, and
    // inserting at 2 gives A, C, B, D. A drop at the row count puts the bookmark last.
    PropertyValue::Dictionary moved = std::move(fBookmarks[std::size_t(from)]);
    fBookmarks.erase(fBookmarks.begin() + from);
    fBookmarks.insert(fBookmarks.begin() + target, std::move(moved));
    // Cleared directly instead of through Changed, so the save runs before observers are told.
    fKeepUnreadableFile = false;
    saveBookmarks();
    platform::NotificationCenter::Default().Post(kUpdateBookmarksNotification, this);
}

void BookmarksController::Changed()
{
    fKeepUnreadableFile = false;
    platform::NotificationCenter::Default().Post(kUpdateBookmarksNotification, this);
}

bool BookmarksController::saveBookmarks()
{
    if (fFile.empty() || fKeepUnreadableFile)
        return false;
    PropertyValue::Array entries;
    entries.reserve(fBookmarks.size());
    for (const PropertyValue::Dictionary& bookmark : fBookmarks)
        entries.emplace_back(bookmark);
    const PropertyValue root(PropertyValue::Dictionary{{kBookmarksKey, PropertyValue(std::move(entries))}});
    const int error = platform::WriteFileAtomically(fFile, platform::FormatPropertyList(root));
    if (error != 0) {
        LogDataFileError(kIOErr, ("The bookmarks could not be saved to " + fFile.string() + ": " +
                                  std::generic_category().message(error))
                                     .c_str());
        return false;
    }
    return true;
}

}  // namespace varn
