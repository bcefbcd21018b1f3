// Every user-visible text of the model and worker code comes from here.
//
// A text is fetched by a numbered string list and a 1-based index; the list
// entry is an English key, which is looked up in one of the program's
// localized string tables: the default table, "Alerts" or "Errors".  The key
// itself is the text when no table has an entry for it, so most English
// keys are their own text and only keys that are names ("DisplayDateString",
// "ALERTS_SaveServer", "kNNTPError_430") need an entry.
//
// The tables are built into the program (English).  A translation can be
// installed over them; every entry, built-in or installed, must be UTF-8 and
// must ask for exactly the arguments its key asks for (see
// LocalizedFormat.h), otherwise it is rejected when it loads and the English
// text stays in use.
//
// Texts returned as const char* live as long as the program and are never
// freed by the caller.
#pragma once

#include "foundation/VarnTypes.h"

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace varn {

// Table names.
inline constexpr std::string_view kDefaultStringTable = "";
inline constexpr std::string_view kErrorsStringTable = "Errors";
inline constexpr std::string_view kAlertsStringTable = "Alerts";

// The numbered lists of alert texts (GetAlertCFString).
inline constexpr int kAlertMessageList = 5000;
inline constexpr int kAlertButtonList = 5001;
inline constexpr int kAlertDontSaveList = 5002;
inline constexpr int kAlertExplanationList = 5003;

// One entry of a string table.  args, when given, is a format whose
// placeholders tell which arguments the text takes ("%s", "%d%d"); without
// it the text must take the arguments its key takes (none for a key that is
// a name).
struct LocalizedEntry {
    const char* key;
    const char* text;
    const char* args = nullptr;
};

// The text of key in the table (with any installed translation), or null
// when the table has no entry for it.
const char* FindLocalizedText(std::string_view table, std::string_view key);

// The text of key in the table, or the key itself when the table has none.
std::string LocalizedString(std::string_view key, std::string_view table = kDefaultStringTable);

// Installs a translation of the table over the built-in texts, replacing any
// translation installed before for that table.  Entries that are not UTF-8,
// whose placeholders do not match, that repeat a key or whose key is empty are
// left out; their keys are returned.  The texts are copied.
std::vector<std::string> InstallLocalizedTexts(std::string_view table,
                                               std::span<const LocalizedEntry> entries);

// Removes every installed translation; the built-in texts remain.
void RemoveLocalizedTexts();

// Keys of built-in entries that were rejected when the tables loaded
// (table name, a colon and the key); empty when all are sound.
std::vector<std::string> RejectedBuiltInEntries();

// Numbered string lists ---------------------------------------------------

// The English key of a list entry, or null when the list or index is
// unknown.  Lists 5000 and 5003 are keys made from the alert names.
const char* NumberedListKey(int list, int index);

// The localized text of a list entry, or null when the list or index is
// unknown.  Lists 1000, 1009, 6101, 6106, 6201 and 6215 are answered by
// GetNZBString; 1037 by GetPrefString; 3210, 3220, 3221, 3222 and 6100 by
// GetNNTPString; 6103 by GetMiscString; 6104 and 6105 by GetStandardString;
// 6200 and 6202 by GetDisplayString; 6214 by GetStatusString; 6216 and 6217
// by GetPostProcessingString.  Each of those answers null for any other list.
const char* GetLocalizedCFString(int list, int index);
const char* GetNZBString(int list, int index);
const char* GetPrefString(int list, int index);
const char* GetNNTPString(int list, int index);
const char* GetMiscString(int list, int index);
const char* GetStandardString(int list, int index);
const char* GetDisplayString(int list, int index);
const char* GetStatusString(int list, int index);
const char* GetPostProcessingString(int list, int index);

// The text of a list entry as a length-byte string in UTF-8; the empty
// string when the list or index is unknown or the text needs more than 255
// bytes.
void GetLocalizedPString(Str255 out, int list, int index);

// The text of a list entry cut to at most 255 bytes (never inside a UTF-8
// sequence); the empty text when the list or index is unknown.
std::string GetLocalizedCText(int list, int index);

// Stores GetLocalizedCText into any string type that can be assigned a
// NUL-terminated text (CString, std::string).
template <class String>
void GetLocalizedCString(String& out, int list, int index)
{
    out = GetLocalizedCText(list, index).c_str();
}

// Alerts ---------------------------------------------------------------

// The name of numbered alert n ("SaveServer"), or null when n has none.
const char* AlertName(int alert);

// Alert texts from the table "Alerts": list 5000 the message of alert
// index (key "ALERTS_" + name), 5003 its explanation (key "ALERTE_" + name;
// null for alerts 8, 9 and 68), 5001 the title of button index, 5002 the
// title of don't-save button index.  Alert 10 uses the key
// "CantCreateDataFolder" for both texts.  Null for any other list, and for
// an alert or button without a name.
const char* GetAlertCFString(int list, int index);

}  // namespace varn
