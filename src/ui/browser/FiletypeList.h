// The download file types: the preference "DLFiletypeList" holds suffixes
// without dots, each followed by a comma, in ascending byte order, at most
// 255 bytes.  The five file-type download menus show one entry per suffix
// (action downloadType:, titled with the suffix) above the two entries
// each menu keeps at its end.
#pragma once

#include <QPointer>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

class QMenu;

namespace varn::ui {
class UserDefaults;
}

namespace varn::ui::browser {

inline constexpr const char* kFiletypeListKey = "DLFiletypeList";
inline constexpr std::string_view kDefaultFiletypeList = "jpg,mp3,nfo,nzb,par2,rar,";
inline constexpr std::size_t kFiletypeListLimit = 255;
inline constexpr std::size_t kFiletypeSuffixLimit = 31;

// 1 to 31 characters of A-Z, a-z, 0-9, "_", "+" and "-".
bool IsValidFiletypeSuffix(std::string_view suffix);

// The comma-terminated entries in order; text after the last comma is
// ignored, as is everything past the first 255 bytes.
std::vector<std::string> FiletypeEntries(std::string_view list);

enum class FiletypeAddResult { kAdded, kUnchanged, kInvalid, kTooLong };

// Puts the suffix (a leading "." dropped) into the list at its place in
// byte order.  Unchanged when it is there already or the list has no
// comma; invalid for a suffix of other characters or length; too long when
// the list would pass 255 bytes.
FiletypeAddResult AddFiletype(std::string& list, std::string_view suffix);

// The list and the menus showing it.
class FiletypeMenus {
public:
    explicit FiletypeMenus(UserDefaults& defaults);

    // The menus rebuilt from the list (each keeps its last two entries).
    void addMenu(QMenu* menu);
    const std::vector<QPointer<QMenu>>& menus() const { return fMenus; }

    // The stored list (the default when absent or unreadable).
    std::string list() const;
    void updateFiletypeMenu();
    // Adds the suffix; known tells whether the type table holds it (with
    // its dot).  Stores and rebuilds only on a change; refused adds are
    // reported through the refusal handler with a message.
    FiletypeAddResult addOtherFiletype(std::string_view suffix, const std::function<bool(const std::string&)>& known);
    void setRefusalHandler(std::function<void(const std::string&)> handler) { fRefused = std::move(handler); }

private:
    UserDefaults& fDefaults;
    std::vector<QPointer<QMenu>> fMenus;
    std::function<void(const std::string&)> fRefused;
};

}  // namespace varn::ui::browser
