// The per-set settings property list "<base>.plist" (the state of the
// article table and the editor frame height), the last view mode and index
// of each kind of set, and the set's archive password.

#include "sets/CMessageSet.h"

#include "platform/AtomicFile.h"
#include "platform/SecretStore.h"
#include "platform/UserDefaultsStore.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>
#include <system_error>

namespace varn {

namespace {

using platform::PropertyValue;

// Slots 0 to 2 belong to the file views and 3 to 5 to the article list, in the order ScrollSlot
// computes and HeaderTableState::scrollPositions uses. Reordering the names would attach stored
// positions to the wrong view.
constexpr const char* kScrollKeys[6] = {"ScrollPosFile",        "ScrollPosSet",      "ScrollPosImage",
                                        "ScrollPosThreadGroup", "ScrollPosFileGroup", "ScrollPosNoGroup"};
constexpr const char* kPasswordKey = "UnRARPassword";
// Part of the lookup key in the secret store, next to the account name. With another text here,
// passwords stored earlier would no longer be found.
constexpr const char* kPasswordService = "Varnholt archive password";

// The last view index and mode: [0] ordinary sets, [1] NZB sets.
std::int16_t sLastViewIndex[2] = {0, 1};
// Both arrays are shared by all sets and indexed directly with the bool "is an NZB set". They
// change in memory only, until SaveLastViewIndex writes them to the user defaults.
std::int16_t sLastViewMode[2] = {0, 1};

// The same key names serve the per-set property list and the user defaults, so a change here
// affects both stores.
const char* ViewIndexKey(bool nzb)
{
    return nzb ? "ViewIndexNZB" : "ViewIndex";
}
const char* ViewModeKey(bool nzb)
{
    return nzb ? "ViewModeNZB" : "ViewMode";
}

// A number of the dictionary, or nothing when the key is missing or holds
// no integer that fits the width.
template <typename T>
std::optional<T> NumberOf(const PropertyValue::Dictionary& dict, const char* key)
{
    auto found = dict.find(key);
    if (found == dict.end() || !found->second.Is(PropertyValue::Kind::kInteger))
        return std::nullopt;
    const std::int64_t value = found->second.IntegerValue();
    // The range is checked in 64 bits before the narrowing cast. A stored 40000 read as int16
    // yields nothing instead of a wrapped negative number, and the caller keeps its default.
    if (value < std::int64_t(std::numeric_limits<T>::min()) || value > std::int64_t(std::numeric_limits<T>::max()))
        return std::nullopt;
    return T(value);
}

// The scroll-position slot of a mode and view index.
int ScrollSlot(std::int16_t mode, std::int16_t index)
{
    // An index outside 0..2 is clamped, so the result always fits the six slots. Mode 0 with index
    // 1 gives 3 + 1 = 4, "ScrollPosFileGroup"; mode 1 with index 7 gives 0 + 2 = 2,
    // "ScrollPosImage".
    const int clamped = index < 0 ? 0 : (index > 2 ? 2 : index);
    return (mode != 0 ? 0 : 3) + clamped;
}

}  // namespace

namespace {

// The account depends on the set ID alone, for example "set-12", so renaming a set does not lose
// its password.
std::string PasswordAccountFor(std::int32_t setID)
{
    return "set-" + std::to_string(setID);
}

void StoreArchivePassword(std::int32_t setID, std::string password)
{
    // Both ways to save a password, the move out of an old settings file and SaveUnRarPassword,
    // pass through here, so the limit of 255 bytes holds for either.
    if (password.size() > 255)
        password.resize(255);
    platform::SecretStore::Shared().StoreGenericPassword({kPasswordService, PasswordAccountFor(setID)}, password);
}

}  // namespace

// ---------------------------------------------------------------------------
// The property list

bool CMessageSet::ReadSettings()
{
    // Answers false when there is no URL, the file cannot be opened, the text does not parse or
    // its root is no dictionary. In these cases fSettings and fSettingsLoaded stay as they were,
    // and InitSettings starts a new list.
    std::optional<URL> url = GetFileURL(kSetFileKindSettings, false, nullptr, nullptr);
    if (!url)
        return false;
    std::ifstream in(url->FilePath(), std::ios::binary);
    if (!in)
        return false;
    std::ostringstream text;
    text << in.rdbuf();
    std::optional<PropertyValue> value = platform::ParsePropertyList(text.str());
    if (!value || !value->Is(PropertyValue::Kind::kDictionary))
        return false;
    fSettings = value->DictionaryValue();
    fSettingsLoaded = true;
    return true;
}

void CMessageSet::WriteSettings()
{
    // Before the settings are loaded, fSettings says nothing about the file; writing it then would
    // replace stored settings with an empty list.
    if (!fSettingsLoaded)
        return;
    std::optional<URL> url = GetFileURL(kSetFileKindSettings, false, nullptr, nullptr);
    if (!url)
        return;
    platform::WriteFileAtomically(url->FilePath(), platform::FormatPropertyList(PropertyValue(fSettings)));
}

void CMessageSet::DeleteSettings()
{
    // Clearing the flag along with the dictionary turns a later WriteSettings into a no-op, so the
    // deleted file does not come back by itself. The error_code form of remove keeps a missing
    // file from throwing.
    fSettings.clear();
    fSettingsLoaded = false;
    if (std::optional<URL> url = GetFileURL(kSetFileKindSettings, false, nullptr, nullptr)) {
        std::error_code ec;
        std::filesystem::remove(url->FilePath(), ec);
    }
}

// Runs once per load: with the flag set it returns at once. Otherwise it reads the file, or, when
// that fails, builds a first list from defaults and writes it.
void CMessageSet::InitSettings()
{
    if (fSettingsLoaded)
        return;
    if (ReadSettings()) {
        // An older list kept the archive password here: it moves to the
        // secret store and leaves the file.
        auto found = fSettings.find(kPasswordKey);
        if (found != fSettings.end()) {
            // The text is copied before erase, which destroys the entry. It goes to the secret
            // store before the file is rewritten without it; an empty password is not stored, but
            // its key leaves the file too.
            const std::string password = found->second.StringValue();
            fSettings.erase(found);
            if (!password.empty())
                StoreArchivePassword(fID, password);
            WriteSettings();
        }
        return;
    }
    fSettings.clear();
    // The flag must be set before the call, because SaveTableState and WriteSettings both return
    // at once without it.
    fSettingsLoaded = true;
    SaveTableState(nullptr);
}

// ---------------------------------------------------------------------------
// Table state

void CMessageSet::SaveTableState(SetBrowser* browser)
{
    // Collects the state from the window if browser is the one showing this set, otherwise from
    // the defaults and the last view of this kind of set, then updates the dictionary and writes
    // the file. Keys not touched here keep their stored values.
    if (!fSettingsLoaded)
        return;
    const bool nzb = fType == kSetTypeNZB;
    HeaderTableState state;
    // Recorded without a window (a new set's first settings), the article
    // pane stays shown, as a missing key reads: a new subscription opens
    // with its reader below the list.
    state.articleViewCollapsed = 0;
    state.viewIndex = sLastViewIndex[nzb];
    state.viewMode = sLastViewMode[nzb];
    state.restriction = 0;
    state.searchTag = 0;
    if (browser != nullptr && browser == GetBrowserController()) {
        // A window that cannot supply its state leaves the stored settings alone, rather than
        // overwriting them with defaults.
        if (!browser->GetTableState(state))
            return;
        state.viewIndex = browser->ViewIndex();
        state.viewMode = browser->ViewMode();
        if (state.viewMode != 0) {
            // The file views have no columns, sort or restriction of their own.
            state.sortColumn = 3;
            state.reversed = 1;
            state.restriction = 0;
            state.columns = 0;
            std::fill(std::begin(state.columnWidths), std::end(state.columnWidths), std::int16_t(0));
        }
    }
    // GetTableState clamps to the same maximum of 16 when it reads the value back.
    state.columns = std::min<std::int16_t>(state.columns, 16);
    // The terminator is forced before the buffer is read as a C string, so the read cannot run
    // past its end.
    state.searchText[sizeof state.searchText - 1] = 0;
    // Search text: at most 254 bytes, without trailing blanks and breaks.
    std::string search(state.searchText);
    if (search.size() > 254)
        search.resize(254);
    while (!search.empty() && std::strchr(" \t\r\n", search.back()) != nullptr)
        search.pop_back();

    fSettings["SelectedRow"] = PropertyValue(long(state.selectedRow));
    fSettings["SelectedID"] = PropertyValue(long(state.selectedID));
    fSettings["SortColumn"] = PropertyValue(int(state.sortColumn));
    fSettings["Reversed"] = PropertyValue(int(state.reversed != 0));
    fSettings["ArticleViewCollapsed"] = PropertyValue(int(state.articleViewCollapsed != 0));
    fSettings[ViewIndexKey(nzb)] = PropertyValue(int(state.viewIndex));
    fSettings[ViewModeKey(nzb)] = PropertyValue(int(state.viewMode));
    // Left out in the file views, so that the restriction last used in the article list survives a
    // visit to them.
    if (state.viewMode == 0)
        fSettings["Restriction"] = PropertyValue(int(state.restriction));
    fSettings["Columns"] = PropertyValue(int(state.columns));
    fSettings["SearchTag"] = PropertyValue(int(state.searchTag));
    // Without a known positive height the key is not written, and an earlier stored value stays.
    if (const std::int16_t height = GetEditFrameHeight(); height > 0)
        fSettings["EditFrameHeight"] = PropertyValue(int(height));
    // Just the slot of the current view is updated; the other five keep their positions. Without a
    // browser the slot is filled if missing, but a stored position is not reset.
    const int slot = ScrollSlot(state.viewMode, state.viewIndex);
    if (browser != nullptr || fSettings.find(kScrollKeys[slot]) == fSettings.end())
        fSettings[kScrollKeys[slot]] = PropertyValue(long(state.scrollPositions[slot]));
    fSettings["SearchStr"] = PropertyValue(search);
    PropertyValue::Array widths;
    for (std::int16_t width : state.columnWidths)
        widths.emplace_back(int(width));
    fSettings["ColumnWidths"] = PropertyValue(std::move(widths));
    WriteSettings();
}

// Layers three sources: the defaults of HeaderTableState, the last view of this kind of set, and
// each stored key that is present and valid. A damaged or missing key therefore costs that one
// value, not the whole state.
void CMessageSet::GetTableState(HeaderTableState& state) const
{
    state = HeaderTableState();
    const bool nzb = fType == kSetTypeNZB;
    state.viewIndex = sLastViewIndex[nzb];
    state.viewMode = sLastViewMode[nzb];
    if (!fSettingsLoaded || fSettings.empty())
        return;
    const auto& dict = fSettings;
    if (auto v = NumberOf<std::int32_t>(dict, "SelectedRow"))
        state.selectedRow = *v;
    if (auto v = NumberOf<std::int32_t>(dict, "SelectedID"))
        state.selectedID = *v;
    for (int i = 0; i < 6; ++i)
        if (auto v = NumberOf<std::int32_t>(dict, kScrollKeys[i]))
            state.scrollPositions[i] = *v;
    if (auto v = NumberOf<std::int16_t>(dict, "SortColumn"))
        state.sortColumn = *v;
    if (auto v = NumberOf<std::int16_t>(dict, "Reversed"))
        state.reversed = *v != 0;
    if (auto v = NumberOf<std::int16_t>(dict, "ArticleViewCollapsed"))
        state.articleViewCollapsed = *v != 0;
    if (auto v = NumberOf<std::int16_t>(dict, ViewIndexKey(nzb)))
        state.viewIndex = *v;
    if (auto v = NumberOf<std::int16_t>(dict, ViewModeKey(nzb)))
        state.viewMode = *v;
    // A stored 0 is turned into 600. A new set that starts in mode 0 is an example:
    // SaveTableState(nullptr) writes 0, and this line reads it as 600.
    if (auto v = NumberOf<std::int16_t>(dict, "Restriction"))
        state.restriction = *v == 0 ? 600 : *v;
    // A damaged count cannot exceed the column arrays: -3 becomes 0 and 40 becomes 16.
    if (auto v = NumberOf<std::int16_t>(dict, "Columns"))
        state.columns = std::clamp<std::int16_t>(*v, 0, 16);
    if (auto found = dict.find("ColumnWidths");
        found != dict.end() && found->second.Is(PropertyValue::Kind::kArray)) {
        const auto& items = found->second.ArrayValue();
        // Stops at 16 entries however long the stored array is; columns without an entry keep
        // their default width.
        for (std::size_t i = 0; i < items.size() && i < 16; ++i)
            state.columnWidths[i] = std::int16_t(items[i].IntegerValue());
    }
    // As with the restriction, a stored 0 is replaced on reading, here by 500.
    if (auto v = NumberOf<std::int16_t>(dict, "SearchTag"))
        state.searchTag = *v == 0 ? 500 : *v;
    if (auto found = dict.find("SearchStr");
        found != dict.end() && found->second.Is(PropertyValue::Kind::kString)) {
        const std::string& text = found->second.StringValue();
        // Leaves one byte for the terminator, whatever the length of the stored text.
        const std::size_t n = std::min(text.size(), sizeof state.searchText - 1);
        std::memcpy(state.searchText, text.data(), n);
        state.searchText[n] = 0;
    }
}

// Stored values win. Without them an NZB set falls back to mode 1 and index 1, whatever the last
// NZB view was, and an ordinary set to the last view of its kind.
void CMessageSet::GetModeAndViewIndex(std::int16_t& mode, std::int16_t& index) const
{
    const bool nzb = fType == kSetTypeNZB;
    mode = sLastViewMode[nzb];
    index = sLastViewIndex[nzb];
    if (nzb) {
        mode = 1;
        index = 1;
    }
    if (!fSettingsLoaded)
        return;
    if (auto v = NumberOf<std::int16_t>(fSettings, ViewModeKey(nzb)))
        mode = *v;
    if (auto v = NumberOf<std::int16_t>(fSettings, ViewIndexKey(nzb)))
        index = *v;
}

void CMessageSet::SaveModeAndViewIndex(std::int16_t mode, std::int16_t index)
{
    SMessageSetOpen open(this);
    const bool nzb = fType == kSetTypeNZB;
    // Every shown set saves its mode and view: the file is written (and
    // synced, on the main thread) only when they changed.
    if (fSettingsLoaded && NumberOf<std::int16_t>(fSettings, ViewIndexKey(nzb)) == index
        && NumberOf<std::int16_t>(fSettings, ViewModeKey(nzb)) == mode)
        return;
    fSettings[ViewIndexKey(nzb)] = PropertyValue(int(index));
    fSettings[ViewModeKey(nzb)] = PropertyValue(int(mode));
    // WriteSettings does nothing while this flag is false, so it is set before the call.
    fSettingsLoaded = true;
    WriteSettings();
}

// The height in memory goes before the stored one; 0 means that none is known.
std::int16_t CMessageSet::GetEditFrameHeight() const
{
    if (fEditFrameHeight > 0)
        return fEditFrameHeight;
    if (fSettingsLoaded)
        if (auto v = NumberOf<std::int16_t>(fSettings, "EditFrameHeight"))
            return *v;
    return 0;
}

// ---------------------------------------------------------------------------
// Last view per kind

void CMessageSet::InitLastViewIndex()
{
    sLastViewIndex[0] = 0;
    sLastViewMode[0] = 0;
    sLastViewIndex[1] = 1;
    sLastViewMode[1] = 1;
    auto& defaults = platform::UserDefaultsStore::Standard();
    for (int nzb = 0; nzb < 2; ++nzb) {
        // Asking for the object first tells a missing key from a stored 0. Without the test an NZB
        // set with no stored mode would get 0 instead of its default 1.
        if (defaults.ObjectForKey(ViewModeKey(nzb)))
            sLastViewMode[nzb] = defaults.IntegerForKey(ViewModeKey(nzb)) != 0 ? 1 : 0;
        if (defaults.ObjectForKey(ViewIndexKey(nzb))) {
            const std::int64_t index = defaults.IntegerForKey(ViewIndexKey(nzb));
            // Values other than 1 and 2 become 0, so a damaged default cannot select a view that
            // does not exist.
            sLastViewIndex[nzb] = index == 2 ? 2 : (index == 1 ? 1 : 0);
        }
    }
}

// Writes both values of one kind of set; the other kind needs a call of its own.
void CMessageSet::SaveLastViewIndex(bool synchronize, bool nzb)
{
    auto& defaults = platform::UserDefaultsStore::Standard();
    defaults.SetObjectForKey(ViewIndexKey(nzb), PropertyValue(int(sLastViewIndex[nzb])));
    defaults.SetObjectForKey(ViewModeKey(nzb), PropertyValue(int(sLastViewMode[nzb])));
    if (synchronize)
        defaults.Synchronize();
}

std::int16_t CMessageSet::GetLastViewIndex(bool nzb)
{
    return sLastViewIndex[nzb];
}
std::int16_t CMessageSet::GetLastViewMode(bool nzb)
{
    return sLastViewMode[nzb];
}
// Stores the index unchecked and in memory only; SaveLastViewIndex has to follow for it to outlast
// the program run.
void CMessageSet::SetLastViewIndex(bool nzb, std::int16_t index)
{
    sLastViewIndex[nzb] = index;
}
void CMessageSet::SetLastViewMode(bool nzb, std::int16_t mode)
{
    sLastViewMode[nzb] = mode;
}

// ---------------------------------------------------------------------------
// Archive password: a generic item of the secret store, per set ID.


std::string CMessageSet::PasswordAccount() const
{
    return PasswordAccountFor(fID);
}

// The result tells whether an item exists, even if the buffer was too small. A password of 12
// bytes in a buffer of 8 arrives as 7 bytes and a NUL; with length 0 the buffer is not touched and
// may be null.
bool CMessageSet::GetUnRarPassword(char* buffer, std::size_t length)
{
    SMessageSetOpen open(this);
    std::optional<std::string> password =
        platform::SecretStore::Shared().FindGenericPassword({kPasswordService, PasswordAccount()});
    if (length > 0) {
        const std::string text = password.value_or(std::string());
        const std::size_t n = std::min(text.size(), length - 1);
        std::memcpy(buffer, text.data(), n);
        buffer[n] = 0;
    }
    return password.has_value();
}

void CMessageSet::SaveUnRarPassword(const char* text)
{
    SMessageSetOpen open(this);
    // A null text is saved as an empty password; removing the item is the task of
    // DeleteUnRarPassword.
    StoreArchivePassword(fID, text ? text : "");
}

void CMessageSet::DeleteUnRarPassword()
{
    platform::SecretStore::Shared().DeleteGenericPassword({kPasswordService, PasswordAccount()});
}

}  // namespace varn
