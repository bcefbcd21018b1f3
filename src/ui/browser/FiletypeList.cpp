/*
 * Keeps the user's download file types as one string of entries that each end in a comma, such as
 * "mp3,rar,zip,", and shows them in menus. To add one, addOtherFiletype checks the suffix,
 * AddFiletype puts it at its sorted place in a copy of the list, and the result is saved to the
 * defaults before the menus are rebuilt from it. The saved string is the one source for the menus.
 * The comma after the last entry matters, because text behind the last comma is not read as an
 * entry.
 */
#include "ui/browser/FiletypeList.h"

#include "foundation/LocalizedStrings.h"
#include "ui/base/ActionRouter.h"
#include "ui/common/UserDefaultsExtensions.h"

#include <QAction>
#include <QMenu>

#include <algorithm>

namespace varn::ui::browser {

bool IsValidFiletypeSuffix(std::string_view suffix)
{
    if (suffix.empty() || suffix.size() > kFiletypeSuffixLimit)
        return false;
    // The ranges are spelled out so that the locale has no say. Leaving out the comma keeps one
    // suffix from turning into two entries, and leaving out the dot refuses "tar.gz".
    return std::all_of(suffix.begin(), suffix.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '+' ||
               c == '-';
    });
}

std::vector<std::string> FiletypeEntries(std::string_view list)
{
    // The cut may fall inside an entry. What is left of that entry has no comma behind it, so the
    // loop does not return it.
    list = list.substr(0, kFiletypeListLimit);
    std::vector<std::string> entries;
    std::size_t start = 0;
    // "jpg,mp3,zip" gives jpg and mp3, as zip has no comma after it. "a,,b," gives an empty entry
    // in the middle, which updateFiletypeMenu skips.
    for (std::size_t comma = list.find(','); comma != std::string_view::npos; comma = list.find(',', start)) {
        entries.emplace_back(list.substr(start, comma - start));
        start = comma + 1;
    }
    return entries;
}

FiletypeAddResult AddFiletype(std::string& list, std::string_view suffix)
{
    // One leading dot is dropped, so ".rar" becomes "rar"; "..rar" keeps a dot and is refused
    // below.
    if (!suffix.empty() && suffix.front() == '.')
        suffix.remove_prefix(1);
    if (!IsValidFiletypeSuffix(suffix))
        return FiletypeAddResult::kInvalid;
    // A list without any comma, an empty one included, has no complete entry to sort against and
    // is left as it is.
    if (list.size() > kFiletypeListLimit || list.find(',') == std::string::npos)
        return FiletypeAddResult::kUnchanged;
    // Walk the entries; the first larger one takes the suffix before it.
    std::size_t start = 0;
    std::size_t insertAt = std::string::npos;
    for (std::size_t comma = list.find(','); comma != std::string::npos; comma = list.find(',', start)) {
        const std::string_view entry(list.data() + start, comma - start);
        if (entry == suffix)
            return FiletypeAddResult::kUnchanged;
        // This relies on the list being in ascending order, as the search for a duplicate also
        // ends here. The comparison goes by bytes, so "ZIP" sorts before "mp3". Adding "rar" to
        // "mp3,zip," passes mp3, stops at zip with start at 4 and gives "mp3,rar,zip,".
        if (suffix < entry) {
            insertAt = start;
            break;
        }
        start = comma + 1;
    }
    std::string updated = list;
    const std::string item = std::string(suffix) + ",";
    // No entry was larger, so the suffix goes last. start is just past the last comma, and cutting
    // there keeps unfinished text from running into the new entry. "jpg,mp3," with "zip" has start
    // at 8 and gives "jpg,mp3,zip,".
    if (insertAt == std::string::npos)
        updated = list.substr(0, start) + item;
    else
        updated.insert(insertAt, item);
    // The length is tested on the copy, so the caller's list is unchanged when the result is
    // kTooLong.
    if (updated.size() > kFiletypeListLimit)
        return FiletypeAddResult::kTooLong;
    list = std::move(updated);
    return FiletypeAddResult::kAdded;
}

FiletypeMenus::FiletypeMenus(UserDefaults& defaults) : fDefaults(defaults) {}

void FiletypeMenus::addMenu(QMenu* menu)
{
    if (menu == nullptr)
        return;
    // Adding a menu does not fill it; its rows appear at the next updateFiletypeMenu. The menu is
    // held by a QPointer, which turns null when the menu is destroyed.
    fMenus.emplace_back(menu);
}

std::string FiletypeMenus::list() const
{
    const QVariant value = fDefaults.objectForKey(QString::fromLatin1(kFiletypeListKey));
    const QByteArray bytes = value.toString().toUtf8();
    // The limit is counted in UTF-8 bytes. A missing or overlong value gives the default list, but
    // a stored empty string is valid and stays empty.
    if (!value.isValid() || bytes.size() > static_cast<qsizetype>(kFiletypeListLimit))
        return std::string(kDefaultFiletypeList);
    return bytes.toStdString();
}

void FiletypeMenus::updateFiletypeMenu()
{
    const std::vector<std::string> entries = FiletypeEntries(list());
    for (const QPointer<QMenu>& menu : fMenus) {
        if (menu == nullptr)
            continue;
        QList<QAction*> actions = menu->actions();
        // The last two actions are fixed and stay: of five, the first three are deleted. Deleting
        // an action takes it out of the menu, while this loop goes by a copy of the list, so its
        // indexes hold.
        for (qsizetype i = 0; i + 2 < actions.size(); ++i)
            delete actions[i];
        for (const std::string& suffix : entries) {
            if (!IsValidFiletypeSuffix(suffix))
                continue;
            const QList<QAction*> now = menu->actions();
            auto* action = new QAction(QString::fromStdString(suffix), menu);
            ActionRouter::setAction(action, "downloadType:");
            // The actions are read again for each suffix, so each new one goes above the one
            // before it, and "jpg,mp3,zip," shows as zip, mp3, jpg. A null position appends when
            // the menu is empty.
            menu->insertAction(now.isEmpty() ? nullptr : now.front(), action);
        }
    }
}

FiletypeAddResult FiletypeMenus::addOtherFiletype(std::string_view suffix,
                                                  const std::function<bool(const std::string&)>& known)
{
    // Empty text or a lone dot counts as nothing entered, so no message is shown.
    if (suffix.empty() || suffix == ".")
        return FiletypeAddResult::kUnchanged;
    const std::string_view bare = suffix.front() == '.' ? suffix.substr(1) : suffix;
    // The known check is optional and is given the suffix with its dot, such as ".rar", whichever
    // way it was typed.
    if (!IsValidFiletypeSuffix(bare) || (known && !known("." + std::string(bare)))) {
        if (fRefused)
            fRefused(LocalizedString("A file type is 1 to 31 letters, digits, \"_\", \"+\" or \"-\" that the program "
                                     "knows."));
        return FiletypeAddResult::kInvalid;
    }
    // This is a copy of the list in effect, so the first addition saves the default entries
    // together with the new one.
    std::string stored = list();
    const FiletypeAddResult result = AddFiletype(stored, bare);
    if (result == FiletypeAddResult::kTooLong && fRefused)
        fRefused(LocalizedString("The list of download file types is full."));
    if (result != FiletypeAddResult::kAdded)
        return result;
    // The save has to come first, because updateFiletypeMenu reads the list back from the
    // defaults.
    fDefaults.setObjectForKey(QString::fromLatin1(kFiletypeListKey), QString::fromStdString(stored));
    updateFiletypeMenu();
    return result;
}

}  // namespace varn::ui::browser
