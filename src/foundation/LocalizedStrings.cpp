/*
 * Looks up user-visible texts by key or by list and index, in three tables indexed 0 to 2. The
 * built-in tables are checked once on first use and do not change afterwards; installed
 * translations lie over them behind a shared mutex. The numbered getters turn list and index into
 * a key, and TextOrKey passes it to Find, which tries the translation, then the built-in entry;
 * failing both, the key itself is the text. Returned pointers refer to built-in data or to storage
 * that is not emptied when translations are replaced or removed.
 */
#include "foundation/LocalizedStrings.h"

#include "foundation/TextUtilities.h"

#include "foundation/LocalizedFormat.h"
#include "foundation/LocalizedTables.h"

#include <array>
#include <cstring>
#include <deque>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>

namespace varn {

namespace {

using localized::StringFamily;

// The array sizes, the source order in BuiltIn and the results of TableIndex all depend on this
// numbering.
constexpr int kTableCount = 3;
constexpr int kMaxAlert = 99;

// 0 default, 1 "Errors", 2 "Alerts"; -1 for a table the program lacks.
int TableIndex(std::string_view table)
{
    if (table == kDefaultStringTable)
        return 0;
    if (table == kErrorsStringTable)
        return 1;
    if (table == kAlertsStringTable)
        return 2;
    return -1;
}

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool IsUTF8(std::string_view s)
{
    std::size_t i = 0;
    while (i < s.size()) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        std::size_t extra;
        char32_t cp;
        if (c < 0x80) {
            ++i;
            // C0 and C1 could only begin overlong forms and F5 upwards only values above U+10FFFF,
            // so the ranges leave them out along with stray continuation bytes.
            continue;
        } else if (c >= 0xC2 && c <= 0xDF) {
            extra = 1;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            extra = 2;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            extra = 3;
            cp = c & 0x07;
        } else {
            return false;
        }
        // The last byte of the sequence is at i + extra and must lie inside the text; a sequence
        // cut off at the end is refused.
        if (i + extra >= s.size())
            return false;
        for (std::size_t k = 1; k <= extra; ++k) {
            const unsigned char cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80)
                return false;
            // Each continuation byte adds six bits: E2 82 AC starts with 0x2, becomes 0x82 and
            // ends as 0x20AC.
            cp = (cp << 6) | (cc & 0x3F);
        }
        // The first byte alone cannot rule out the remaining bad forms: E0 80 80 decodes to 0,
        // below the 0x800 that three bytes are meant for, and ED A0 80 decodes to the surrogate
        // D800.
        if ((extra == 2 && cp < 0x800) || (extra == 3 && cp < 0x10000) || cp > 0x10FFFF ||
            (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += extra + 1;
    }
    return true;
}

// An entry is sound when its key is not empty, its text is UTF-8 and the
// text asks for the arguments of reference (a format).
bool EntryIsSound(std::string_view key, std::string_view text, std::string_view reference)
{
    // The reference must be well-formed too. A key such as "Paused at 50%" ends in a lone '%', so
    // its entry is rejected unless it has args.
    return !key.empty() && IsUTF8(text) && FormatsAgree(reference, text);
}

// The built-in tables, loaded and checked once.
struct BuiltInTables {
    // The views and pointers refer to the source entries and copy nothing, so those entries must
    // live as long as the program.
    std::array<std::unordered_map<std::string_view, const LocalizedEntry*>, kTableCount> entries;
    std::vector<std::string> rejected;
    // Keys of lists 5000 and 5003 by alert number; empty for none.
    std::array<std::string, kMaxAlert + 1> messageKeys;
    std::array<std::string, kMaxAlert + 1> explanationKeys;
};

const BuiltInTables& BuiltIn()
{
    // C++ runs a static initializer once even when several threads arrive together, and the result
    // is const, so readers need no lock.
    static const BuiltInTables tables = [] {
        BuiltInTables t;
        const std::span<const LocalizedEntry> sources[kTableCount] = {
            localized::DefaultTableEntries(), localized::ErrorsTableEntries(),
            localized::AlertsTableEntries()};
        const char* names[kTableCount] = {"", "Errors", "Alerts"};
        for (int table = 0; table < kTableCount; ++table) {
            for (const LocalizedEntry& e : sources[table]) {
                // The order matters: null pointers are ruled out before the strings are read, and
                // emplace runs last so that only sound entries get in. For a repeated key emplace
                // reports false, so the first entry stays and the repeat is listed as rejected.
                const bool sound = e.key && e.text &&
                                   EntryIsSound(e.key, e.text, e.args ? e.args : e.key) &&
                                   t.entries[table].emplace(e.key, &e).second;
                if (!sound)
                    t.rejected.push_back(std::string(names[table]) + ":" + (e.key ? e.key : ""));
            }
        }
        for (const auto& alert : localized::AlertNames()) {
            // The number indexes the fixed arrays below, so anything outside 1 to 99 is skipped.
            if (alert.number < 1 || alert.number > kMaxAlert)
                continue;
            if (alert.number == 10) {
                // The data-folder alert has one bare key for both texts.
                t.messageKeys[10] = alert.name;
                t.explanationKeys[10] = alert.name;
                continue;
            }
            t.messageKeys[alert.number] = std::string("ALERTS_") + alert.name;
            // For these three alerts the explanation key stays empty, which AlertKey reports as
            // null.
            if (alert.number != 8 && alert.number != 9 && alert.number != 68)
                t.explanationKeys[alert.number] = std::string("ALERTE_") + alert.name;
        }
        return t;
    }();
    return tables;
}

// Installed translations.  Their texts are kept for the life of the program
// so that the pointers handed out stay valid after a new installation.
struct Translations {
    // Guards both members below: Find takes it shared, while installing and removing take it
    // exclusively.
    std::shared_mutex mutex;
    std::array<std::unordered_map<std::string, const char*>, kTableCount> texts;
    // A deque does not move its elements when one is added at the end, so earlier c_str() pointers
    // hold; a vector could move short strings and break them.
    std::deque<std::string> storage;
};

Translations& Installed()
{
    static Translations translations;
    return translations;
}

// Returns null for an unknown table (-1) or a key found nowhere. The lock covers only the
// translation lookup, and the pointer may be used after it is released because the texts are kept.
const char* Find(int table, std::string_view key)
{
    if (table < 0)
        return nullptr;
    {
        Translations& tr = Installed();
        std::shared_lock lock(tr.mutex);
        const auto& map = tr.texts[std::size_t(table)];
        // This map is keyed by std::string, so a lookup has to copy the key; testing for empty
        // first saves the copy when nothing is installed.
        if (!map.empty()) {
            auto it = map.find(std::string(key));
            if (it != map.end())
                return it->second;
        }
    }
    const auto& map = BuiltIn().entries[std::size_t(table)];
    auto it = map.find(key);
    return it != map.end() ? it->second->text : nullptr;
}

// The text of a static key: the table's text or the key itself.
const char* TextOrKey(int table, const char* key)
{
    // Without a table entry the caller receives this very pointer, so key must live as long as the
    // program. Null passes through, which lets the getters hand over a failed ListKey or AlertKey
    // directly.
    if (!key)
        return nullptr;
    const char* text = Find(table, key);
    return text ? text : key;
}

const localized::NumberedList* FindList(int list)
{
    for (const auto& l : localized::NumberedLists())
        if (l.number == list)
            return &l;
    return nullptr;
}

// Accepts the null that FindList returns for an unknown list. Index 1 is the first key; testing
// for values below 1 first keeps a negative index from becoming huge in the conversion to size_t.
const char* ListKey(const localized::NumberedList* l, int index)
{
    if (!l || index < 1 || std::size_t(index) > l->keys.size())
        return nullptr;
    return l->keys[std::size_t(index - 1)];
}

const char* FamilyString(StringFamily family, int list, int index)
{
    const localized::NumberedList* l = FindList(list);
    // The family test confines each getter to its own lists: a list of another family gives null
    // even though it exists.
    if (!l || l->family != family)
        return nullptr;
    return TextOrKey(0, ListKey(l, index));
}

const char* AlertKey(int list, int alert)
{
    if (alert < 1 || alert > kMaxAlert)
        return nullptr;
    const BuiltInTables& t = BuiltIn();
    // Any list other than the message list is treated as the explanation list, so callers must
    // have checked the number. The pointer is into the static tables and stays valid.
    const std::string& key = list == kAlertMessageList ? t.messageKeys[std::size_t(alert)]
                                                       : t.explanationKeys[std::size_t(alert)];
    return key.empty() ? nullptr : key.c_str();
}

}  // namespace

const char* FindLocalizedText(std::string_view table, std::string_view key)
{
    return Find(TableIndex(table), key);
}

std::string LocalizedString(std::string_view key, std::string_view table)
{
    const char* text = FindLocalizedText(table, key);
    return text ? std::string(text) : std::string(key);
}

std::vector<std::string> InstallLocalizedTexts(std::string_view table,
                                               std::span<const LocalizedEntry> entries)
{
    std::vector<std::string> rejected;
    const int index = TableIndex(table);
    if (index < 0) {
        for (const LocalizedEntry& e : entries)
            rejected.emplace_back(e.key ? e.key : "");
        return rejected;
    }
    // Only entries that passed the built-in check are in here; for a rejected one the key itself
    // becomes the reference below.
    const auto& builtIn = BuiltIn().entries[std::size_t(index)];
    Translations& tr = Installed();
    std::unique_lock lock(tr.mutex);
    // The new map is built apart and moved in at the end, so it replaces the earlier translation
    // as a whole. A key missing from it falls back to the built-in text, not to the previous
    // translation.
    std::unordered_map<std::string, const char*> texts;
    for (const LocalizedEntry& e : entries) {
        if (!e.key || !e.text) {
            rejected.emplace_back(e.key ? e.key : "");
            continue;
        }
        // A translation must take what the program passes: the arguments the
        // built-in entry declares, otherwise those of the key.
        std::string_view reference = e.key;
        // With a built-in args of "%s", a translation must take exactly one text even when the key
        // is a bare name without placeholders.
        auto it = builtIn.find(e.key);
        if (it != builtIn.end() && it->second->args)
            reference = it->second->args;
        // For a repeated key the first sound entry wins and the later ones are reported.
        if (!EntryIsSound(e.key, e.text, reference) || texts.count(e.key)) {
            rejected.emplace_back(e.key);
            continue;
        }
        // The text is stored only once it is accepted, and the map then points at the stored copy,
        // so the caller may release its entries after the call.
        tr.storage.emplace_back(e.text);
        texts.emplace(e.key, tr.storage.back().c_str());
    }
    tr.texts[std::size_t(index)] = std::move(texts);
    return rejected;
}

void RemoveLocalizedTexts()
{
    Translations& tr = Installed();
    std::unique_lock lock(tr.mutex);
    // Only the lookups are emptied. The storage has to stay, since callers may still hold pointers
    // into it.
    for (auto& map : tr.texts)
        map.clear();
}

std::vector<std::string> RejectedBuiltInEntries()
{
    // Loads the tables if nothing has used them yet. A rejected entry of the default table has an
    // empty table name, so it appears as ":" and its key.
    return BuiltIn().rejected;
}

const char* NumberedListKey(int list, int index)
{
    // The keys of these two lists are assembled from the alert names in BuiltIn; those of other
    // lists come straight from their NumberedList.
    if (list == kAlertMessageList || list == kAlertExplanationList)
        return AlertKey(list, index);
    return ListKey(FindList(list), index);
}

const char* GetLocalizedCFString(int list, int index)
{
    const localized::NumberedList* l = FindList(list);
    // Alert lists are refused because their texts are in table 2, while this looks in table 0;
    // GetAlertCFString answers for them.
    if (!l || l->family == StringFamily::kAlert)
        return nullptr;
    return TextOrKey(0, ListKey(l, index));
}

const char* GetNZBString(int list, int index)
{
    return FamilyString(StringFamily::kNZB, list, index);
}

const char* GetPrefString(int list, int index)
{
    return FamilyString(StringFamily::kPref, list, index);
}

const char* GetNNTPString(int list, int index)
{
    return FamilyString(StringFamily::kNNTP, list, index);
}

const char* GetMiscString(int list, int index)
{
    return FamilyString(StringFamily::kMisc, list, index);
}

const char* GetStandardString(int list, int index)
{
    return FamilyString(StringFamily::kStandard, list, index);
}

const char* GetDisplayString(int list, int index)
{
    return FamilyString(StringFamily::kDisplay, list, index);
}

const char* GetStatusString(int list, int index)
{
    return FamilyString(StringFamily::kStatus, list, index);
}

const char* GetPostProcessingString(int list, int index)
{
    return FamilyString(StringFamily::kPostProcessing, list, index);
}

void GetLocalizedPString(Str255 out, int list, int index)
{
    if (!out)
        return;
    // Set before anything can fail, so each later return leaves a valid empty string.
    out[0] = 0;
    const char* text = GetLocalizedCFString(list, index);
    if (!text)
        return;
    const std::size_t length = std::strlen(text);
    // The length must fit in the one byte at out[0]. A text of 256 bytes gives the empty string,
    // not a shortened one as in GetLocalizedCText.
    if (length > 255)
        return;
    out[0] = static_cast<unsigned char>(length);
    // The text starts after the length byte and no terminating NUL is written.
    std::memcpy(out + 1, text, length);
}

std::string GetLocalizedCText(int list, int index)
{
    const char* text = GetLocalizedCFString(list, index);
    if (!text)
        return {};
    std::string_view view(text);
    return std::string(view.substr(0, Utf8CutLength(view.data(), view.size(), 255)));
}

const char* AlertName(int alert)
{
    // Searches the names directly, so the 1 to 99 limit of AlertKey does not apply here.
    for (const auto& a : localized::AlertNames())
        if (a.number == alert)
            return a.name;
    return nullptr;
}

const char* GetAlertCFString(int list, int index)
{
    switch (list) {
    case kAlertMessageList:
    case kAlertExplanationList:
        return TextOrKey(2, AlertKey(list, index));
    // Button titles have ordinary list keys, but they too are looked up in table 2; an unknown
    // index gives null through ListKey.
    case kAlertButtonList:
    case kAlertDontSaveList:
        return TextOrKey(2, ListKey(FindList(list), index));
    default:
        return nullptr;
    }
}

}  // namespace varn
