/*
 * Checks the look-up of user-visible texts by list number and index, by alert number and by key,
 * first with the built-in English tables and then with translations installed over them. Installed
 * texts are shared state: a look-up prefers an accepted translation and otherwise falls back to
 * English. Installing returns the keys it refused, which is how a placeholder mismatch shows up at
 * load time instead of when the text is filled.
 */
#include "foundation/LocalizedStrings.h"

#include "foundation/LocalizedFormat.h"
#include "foundation/LocalizedTables.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace varn;

namespace {

// Removes installed translations after each test.
class LocalizedStrings : public ::testing::Test {
protected:
    // The install calls take no object, so without this one test's translations would still answer
    // in the next. It also runs after tests that installed nothing.
    void TearDown() override { RemoveLocalizedTexts(); }
};

// Reads an entry through the call that fills a length-byte string. The buffer starts as 0xAA, so
// if the call wrote nothing the length byte would read 170 and the result could not pass for an
// empty text.
std::string PString(int list, int index)
{
    Str255 p;
    std::memset(p, 0xAA, sizeof p);
    GetLocalizedPString(p, list, index);
    return std::string(reinterpret_cast<const char*>(p + 1), p[0]);
}

}  // namespace

TEST_F(LocalizedStrings, BuiltInTablesAreSoundAndCoverEveryNamedKey)
{
    EXPECT_TRUE(RejectedBuiltInEntries().empty());
    // Every list key is a usable format (it is the fallback text).
    for (const auto& list : localized::NumberedLists()) {
        for (const char* key : list.keys) {
            // A null key marks an index without a text, so there is no format to check.
            if (key) {
                EXPECT_TRUE(FormatSignature(key)) << list.number << ": " << key;
            }
        }
    }
    // Every numbered alert has its texts in the table "Alerts".
    for (const auto& alert : localized::AlertNames()) {
        for (int list : {kAlertMessageList, kAlertExplanationList}) {
            const char* key = NumberedListKey(list, alert.number);
            // An alert may have only one of the two texts: alert 8 has a message but no
            // explanation, and its explanation key is null.
            if (key) {
                EXPECT_NE(FindLocalizedText(kAlertsStringTable, key), nullptr) << key;
            }
        }
    }
}

TEST_F(LocalizedStrings, ListEntriesGiveTheirKeyOrItsTranslation)
{
    struct Case {
        // Indexes count from 1, and two of them may share a text, as 9 and 11 of list 1000 do.
        int list, index;
        const char* text;
    } cases[] = {
        {1000, 9, "Errors"},
        {1000, 11, "Errors"},
        {6216, 15, "unRar failed"},
        {6216, 16, "unRar failed"},
        {1009, 1, "Varnholt"},
        {1037, 2, "Varnholt Video"},
        {6202, 11, "%s (and 1 other)"},
        {6200, 46, "New Server"},
        {6214, 41, " remaining"},
        {6103, 29, "Directory access denied"},
        {3220, 8, "[[ This message was both posted and mailed: see\r   the 'To,' 'Cc,' and 'Newsgroups' "
                  "headers for details. ]]\r\r"},
        // Keys that are names have an English text of their own.
        {1000, 18, "Drafts"},
        {6200, 3, "Date"},
    };
    // The pointer, the length-byte string and the C text must agree. All texts here are short
    // enough that none is dropped or cut.
    for (const Case& c : cases) {
        const char* text = GetLocalizedCFString(c.list, c.index);
        ASSERT_NE(text, nullptr) << c.list << "/" << c.index;
        EXPECT_STREQ(text, c.text);
        EXPECT_EQ(PString(c.list, c.index), c.text);
        EXPECT_EQ(GetLocalizedCText(c.list, c.index), c.text);
    }
    std::string s;
    GetLocalizedCString(s, 6104, 2);
    EXPECT_EQ(s, "untitled.html");
}

TEST_F(LocalizedStrings, UnknownListsAndIndexesGiveNullOrEmpty)
{
    struct Case {
        // Not only numbers beyond the end fail: list 6103 has an entry 29, so its index 7 is a gap
        // inside the list.
        int list, index;
    } cases[] = {{1000, 0}, {1000, 20}, {6103, 7}, {6103, 30}, {9999, 1}, {-1, 1}, {5001, 1}, {5000, 1}};
    for (const Case& c : cases) {
        EXPECT_EQ(GetLocalizedCFString(c.list, c.index), nullptr) << c.list << "/" << c.index;
        EXPECT_EQ(PString(c.list, c.index), "");
        // Starts non-empty to show that a failed look-up clears the string instead of leaving the
        // old text in it.
        std::string s = "old";
        GetLocalizedCString(s, c.list, c.index);
        EXPECT_EQ(s, "");
    }
}

TEST_F(LocalizedStrings, EachLookUpAnswersOnlyItsOwnLists)
{
    using Fn = const char* (*)(int, int);
    struct Family {
        Fn fn;
        std::initializer_list<int> lists;
    };
    // Each function is tried on the lists of all families. Index 1 has to exist in every list
    // named here, because the owning function must find it.
    const Family families[] = {
        {GetNZBString, {1000, 1009, 6101, 6106, 6201, 6215}},
        {GetPrefString, {1037}},
        {GetNNTPString, {3210, 3220, 3221, 3222, 6100}},
        {GetMiscString, {6103}},
        {GetStandardString, {6104, 6105}},
        {GetDisplayString, {6200, 6202}},
        {GetStatusString, {6214}},
        {GetPostProcessingString, {6216, 6217}},
    };
    for (const Family& f : families)
        for (const Family& other : families)
            for (int list : other.lists) {
                // Families are told apart by address, so exactly one function may answer for a
                // list; the others must give null.
                const bool own = &f == &other;
                EXPECT_EQ(f.fn(list, 1) != nullptr, own) << list;
                if (own) {
                    EXPECT_STREQ(f.fn(list, 1), GetLocalizedCFString(list, 1));
                }
            }
}

TEST_F(LocalizedStrings, LongTextsAreDroppedAsLengthByteStringsAndCutOtherwise)
{
    // A length byte counts to 255 at most. A text of 300 bytes comes back empty as a length-byte
    // string, while the C text keeps its first 255 bytes; a text of exactly 255 fits both.
    const std::string ascii300(300, 'x');
    const std::string ascii255(255, 'y');
    // Cutting the 300 bytes at 255 would leave 127 characters and half of the next, so the C text
    // stops at 254.
    std::string accents;  // 150 two-byte characters: byte 255 falls inside one
    for (int i = 0; i < 150; ++i)
        accents += "\xC3\xA9";
    struct Case {
        const char* key;
        int list, index;
        const std::string& text;
        std::string pstring, ctext;
    } cases[] = {
        {"Idle", 6101, 1, ascii300, "", ascii300.substr(0, 255)},
        {"Queued", 6214, 1, accents, "", accents.substr(0, 254)},
        {"Paused", 6214, 3, ascii255, ascii255, ascii255},
    };
    std::vector<LocalizedEntry> entries;
    for (const Case& c : cases)
        entries.push_back({c.key, c.text.c_str()});
    // If a text were refused, the checks below would compare against the English fallback, so the
    // test stops here.
    ASSERT_TRUE(InstallLocalizedTexts(kDefaultStringTable, entries).empty());
    for (const Case& c : cases) {
        // The pointer call has no length limit and gives the whole text.
        EXPECT_EQ(std::string(GetLocalizedCFString(c.list, c.index)), c.text) << c.key;
        EXPECT_EQ(PString(c.list, c.index), c.pstring) << c.key;
        EXPECT_EQ(GetLocalizedCText(c.list, c.index), c.ctext) << c.key;
    }
}

TEST_F(LocalizedStrings, TranslationsWithOtherPlaceholdersAreRejectedWhenTheyLoad)
{
    // A translation must take the same kinds of arguments as its key. Keys that are names contain
    // no placeholders to compare with, so their kinds are declared separately. Order may differ if
    // positions are given: "%2$s mit %1$d" still takes a number first and a text second.
    const LocalizedEntry entries[] = {
        {"Downloading %d of %d", "Lade %d von %d"},
        {"%d connections, %s", "%2$s mit %1$d Verbindungen"},
        {"Downloading %d of %d (part %d of %d)", "Lade %s"},       // wrong kinds
        {"GenericCollectionFormatString", "Dateien von %s"},        // declared: one text
        {"EmojiMissing", "%s fehlt"},                               // declared: two integers
        {"Idle", "Ruhend %d"},                                      // key takes nothing
        {"Connecting to server...", "\xFF\xFE"},                    // not UTF-8
        {"Downloading %d of %d", "Nochmal %d von %d"},              // repeated key
    };
    auto rejected = InstallLocalizedTexts(kDefaultStringTable, entries);
    // Refused keys come back in the order of the entries. The repeated key is listed although its
    // first entry was accepted.
    EXPECT_EQ(rejected, (std::vector<std::string>{"Downloading %d of %d (part %d of %d)", "EmojiMissing", "Idle",
                                                  "Connecting to server...", "Downloading %d of %d"}));
    // The first of two entries for a key stays in force; the second does not replace it.
    EXPECT_STREQ(GetLocalizedCFString(3210, 7), "Lade %d von %d");
    EXPECT_STREQ(GetLocalizedCFString(6214, 16), "%2$s mit %1$d Verbindungen");
    // One refused entry does not spoil the rest: its key keeps the English text while its
    // neighbours are translated.
    EXPECT_STREQ(GetLocalizedCFString(3210, 8), "Downloading %d of %d (part %d of %d)");
    EXPECT_STREQ(GetLocalizedCFString(6101, 1), "Idle");
    EXPECT_EQ(LocalizedString("GenericCollectionFormatString"), "Dateien von %s");
    EXPECT_EQ(LocalizedString("EmojiMissing"), " (%d of %d parts missing)");
    // The caller passes the arguments in the English order, and the positions in the translation
    // swap them.
    EXPECT_EQ(FormatText(GetLocalizedCFString(6214, 16), {3, "1 MB/s"}), "1 MB/s mit 3 Verbindungen");

    // Error texts take no arguments; alerts keep their declared ones.
    const LocalizedEntry errors[] = {{"kNNTPError_430", "Artikel %s fehlt"}};
    EXPECT_EQ(InstallLocalizedTexts(kErrorsStringTable, errors).size(), 1u);
    const LocalizedEntry alerts[] = {{"ALERTE_ArchiveSomeHeaders", "%d von %d nicht archiviert"}};
    EXPECT_TRUE(InstallLocalizedTexts(kAlertsStringTable, alerts).empty());
    EXPECT_EQ(LocalizedString("ALERTE_ArchiveSomeHeaders", kAlertsStringTable), "%d von %d nicht archiviert");

    RemoveLocalizedTexts();
    EXPECT_STREQ(GetLocalizedCFString(3210, 7), "Downloading %d of %d");
}

TEST_F(LocalizedStrings, AlertKeysFollowTheAlertNames)
{
    // Keys here are ALERTS_ for a message or ALERTE_ for an explanation, followed by the alert's
    // name. Alert 10 differs: one key without a prefix serves both lists.
    struct Case {
        int list, alert;
        const char* key;  // null: no text
    } cases[] = {
        {kAlertMessageList, 1, "ALERTS_MissingServerSettings"},
        {kAlertExplanationList, 1, "ALERTE_MissingServerSettings"},
        {kAlertMessageList, 99, "ALERTS_DownloadMissingFile"},
        {kAlertMessageList, 10, "CantCreateDataFolder"},
        {kAlertExplanationList, 10, "CantCreateDataFolder"},
        {kAlertMessageList, 8, "ALERTS_SaveSignature"},
        {kAlertExplanationList, 8, nullptr},
        {kAlertExplanationList, 9, nullptr},
        {kAlertMessageList, 68, "ALERTS_DeleteSignatures"},
        {kAlertExplanationList, 68, nullptr},
        {kAlertMessageList, 3, nullptr},
        {kAlertExplanationList, 38, nullptr},
        {kAlertMessageList, 0, nullptr},
        {kAlertMessageList, 100, nullptr},
    };
    for (const Case& c : cases) {
        const char* key = NumberedListKey(c.list, c.alert);
        const char* text = GetAlertCFString(c.list, c.alert);
        // Without a key there must be no text either, so callers can take null from the text call
        // as "nothing to show".
        if (!c.key) {
            EXPECT_EQ(key, nullptr) << c.list << "/" << c.alert;
            EXPECT_EQ(text, nullptr) << c.list << "/" << c.alert;
            continue;
        }
        ASSERT_NE(key, nullptr) << c.list << "/" << c.alert;
        EXPECT_STREQ(key, c.key);
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(text, LocalizedString(c.key, kAlertsStringTable));
    }
    EXPECT_STREQ(AlertName(72), "AliasNotResolved");
    // Alert numbers have gaps: 53 has no name although 72 does.
    EXPECT_EQ(AlertName(53), nullptr);

    // Button titles are their own text; other lists give nothing.
    EXPECT_STREQ(GetAlertCFString(kAlertButtonList, 2), "Delete");
    EXPECT_STREQ(GetAlertCFString(kAlertButtonList, 20), "Join");
    EXPECT_STREQ(GetAlertCFString(kAlertDontSaveList, 3), "Keep Running");
    // The last button title is number 20, so 21 is just past the end.
    EXPECT_EQ(GetAlertCFString(kAlertButtonList, 21), nullptr);
    EXPECT_EQ(GetAlertCFString(kAlertDontSaveList, 0), nullptr);
    EXPECT_EQ(GetAlertCFString(6100, 1), nullptr);

    // A translated alert text replaces the English one.
    const LocalizedEntry alerts[] = {{"ALERTS_AliasNotResolved", "Datei nicht gefunden."}};
    ASSERT_TRUE(InstallLocalizedTexts(kAlertsStringTable, alerts).empty());
    // Number 72 leads to the name AliasNotResolved and so to the key installed above.
    EXPECT_STREQ(GetAlertCFString(kAlertMessageList, 72), "Datei nicht gefunden.");
}
