/*
 * Declares eight groups of numbered preferences and describes how each is laid out in its record.
 * Each constructor gives its numbers a type and a starting value, and RecordLayout lists those
 * kept in the record, in record order. Where a group has an AfterRead, it then corrects values
 * that came from a record of an older version, so it must run after the fields are filled. A new
 * preference therefore needs a declaration, a layout entry if it belongs in the record, and
 * perhaps a rule for older versions.
 */
#include "store/CPrefObjects.h"

#include "foundation/LocalizedStrings.h"
#include "platform/UserDefaultsStore.h"
#include "store/PrefsAccessor.h"

#include <cstring>
#include <string>

namespace varn {

namespace {

// These helpers keep the layout tables short. A since of 0 marks a field without a version limit;
// a higher one agrees with the AfterRead rules, as with 3416, which has since 6 and is reset for
// versions up to 5.
constexpr PrefRecordField Flag(std::uint32_t n, std::int32_t since = 0)
{
    return {PrefRecordField::kFlag, n, since};
}
constexpr PrefRecordField Hex16(std::uint32_t n, std::int32_t since = 0)
{
    return {PrefRecordField::kHex16, n, since};
}
constexpr PrefRecordField Hex32(std::uint32_t n, std::int32_t since = 0)
{
    return {PrefRecordField::kHex32, n, since};
}
constexpr PrefRecordField Color(std::uint32_t n, std::int32_t since = 0)
{
    return {PrefRecordField::kColor, n, since};
}
constexpr PrefRecordField Text(std::uint32_t n, std::int32_t since = 0)
{
    return {PrefRecordField::kText, n, since};
}

// The string is returned by value, so a c_str() taken from it in a Declare call is valid until
// that call ends and no longer.
std::string Localized(int list, int index)
{
    return GetLocalizedCText(list, index);
}

}  // namespace

// ---------------------------------------------------------------------------
// Applications of file kinds

CPrefObjectDefault::CPrefObjectDefault(CVarnObjectList* list) : CPrefObject(list, 2, 81, 3000, "CPrefObjectDefault")
{
    // Codes and names run in parallel, seven numbers apart: 3000 goes with 3007, and 3005 with
    // 3012. A change to one usually needs a change to the other.
    DeclareCode(3000, 'ttxt');
    DeclareCode(3001, 'prvw');
    DeclareCode(3002, 'hook');
    DeclareCode(3003, 'TVOD');
    DeclareCode(3004, 'SITx');
    DeclareCode(3005, 'sfri');
    DeclareFlag(3006, false);
    DeclareText(3007, "TextEdit.app");
    DeclareText(3008, "Preview.app");
    DeclareText(3009, "iTunes.app");
    DeclareText(3010, "QuickTime Player");
    DeclareText(3011, "StuffIt Expander");
    DeclareText(3012, "Safari.app");
}

bool CPrefObjectDefault::getValue(PropertyKey key, TypeCode type, void* value, std::size_t size) const
{
    // A request for 3006 fails and leaves the caller's value untouched, although the flag is
    // declared and holds the first place in the record.
    if (key == 3006)
        return false;
    return CPrefObject::getValue(key, type, value, size);
}

std::span<const PrefRecordField> CPrefObjectDefault::RecordLayout() const
{
    static constexpr PrefRecordField kLayout[] = {
        Flag(3006),  Hex32(3000), Hex32(3001), Hex32(3002), Hex32(3003), Hex32(3004), Hex32(3005),
        Text(3007),  Text(3008),  Text(3009),  Text(3010),  Text(3011),  Text(3012),
    };
    return kLayout;
}

// ---------------------------------------------------------------------------
// Fonts

CPrefObjectFont::CPrefObjectFont(CVarnObjectList* list) : CPrefObject(list, 11, 82, 3050, "CPrefObjectFont")
{
    DeclareText(3050, Localized(6103, 16).c_str());  // "Helvetica"
    DeclareShort(3051, 12);
    DeclareColor(3052, 0x0000, 0x0000, 0xFFFF);
    DeclareColor(3053, 0xFFFF, 0x0000, 0x0000);
    DeclareFlag(3054, false);
    DeclareText(3055, Localized(6103, 2).c_str());  // "Courier"
    DeclareShort(3056, 9);
    DeclareFlag(3057, true);
    DeclareFlag(3058, false);
    DeclareFlag(3059, false);
    DeclareText(3060, Localized(6103, 9).c_str());  // "Lucida Grande"
    DeclareShort(3061, 12);
    // The even numbers start black and the odd ones white, which gives three pairs: 3062 with
    // 3063, 3064 with 3065 and 3066 with 3067.
    for (std::uint32_t n : {3062u, 3064u, 3066u})
        DeclareColor(n, 0x0000, 0x0000, 0x0000);
    for (std::uint32_t n : {3063u, 3065u, 3067u})
        DeclareColor(n, 0xFFFF, 0xFFFF, 0xFFFF);
    DeclareFlag(3068, true);
    DeclareFlag(3069, true);
    DeclareFlag(3070, true);
    DeclareFlag(3071, true);
    DeclareColor(3072, 0x0000, 0x8C8C, 0x1010);
    DeclareColor(3073, 0xFFFF, 0x0000, 0xFFFF);
    DeclareFlag(3074, true);
}

std::span<const PrefRecordField> CPrefObjectFont::RecordLayout() const
{
    // The order is that of the record and not of the numbers: 3074 follows 3068, and 3060 stands
    // before 3055. Sorting the table would change the layout. The sizes 3051, 3056 and 3061 are
    // declared as shorts but have 32-bit entries here.
    static constexpr PrefRecordField kLayout[] = {
        Flag(3057),  Flag(3058),  Flag(3059),  Flag(3068),  Flag(3074),  Flag(3069),  Flag(3070),
        Flag(3071),  Color(3052), Color(3053), Color(3072), Color(3073), Color(3062), Color(3063),
        Color(3064), Color(3065), Color(3066), Color(3067), Flag(3054),  Text(3050),  Text(3060),
        Text(3055),  Hex32(3051), Hex32(3056), Hex32(3061),
    };
    return kLayout;
}

// ---------------------------------------------------------------------------
// Start-up

CPrefObjectStartup::CPrefObjectStartup(CVarnObjectList* list)
    : CPrefObject(list, 4, 84, 3150, "CPrefObjectStartup")
{
    DeclareShort(3150, 0);
    DeclareFlag(3151, true);
    DeclareFlag(3152, true, false);
    DeclareLong(3153, 0);
}

std::span<const PrefRecordField> CPrefObjectStartup::RecordLayout() const
{
    // 3150 has a 16-bit entry and 3153 a 32-bit one, matching their declarations as short and
    // long, but both follow the flags.
    static constexpr PrefRecordField kLayout[] = {Flag(3151), Flag(3152), Hex16(3150), Hex32(3153)};
    return kLayout;
}

// The flag is set whatever the record held: in a version 3 record a 0 in 3152 becomes 1, while a
// version 4 record keeps its 0.
void CPrefObjectStartup::AfterRead(std::int32_t fileVersion)
{
    // Older files predate the update check: it starts switched on.
    if (fileVersion <= 3)
        SetInteger(3152, 1);
}

// ---------------------------------------------------------------------------
// Sending, dock and playlists

CPrefObjectSending::CPrefObjectSending(CVarnObjectList* list)
    : CPrefObject(list, 5, 85, 3200, "CPrefObjectSending")
{
    DeclareFlag(3200, true);
    DeclareShort(3202, 2);
    DeclareShort(3203, 5);
    DeclareFlag(3206, false, true);
    DeclareFlag(3207, false);
    DeclareShort(3208, 0);
    DeclareLong(3209, 0, 460800);
    DeclareLong(3210, 0, 460800);
    DeclareFlag(3211, true, false);
    DeclareFlag(3212, true, false);
    DeclareShort(3213, 0);
    DeclareFlag(3214, true);
    DeclareFlag(3215, false);
    DeclareText(3216, Localized(1037, 1).c_str(), DefaultRule::kNone);  // "Varnholt Audio"
    DeclareText(3217, Localized(1037, 2).c_str(), DefaultRule::kNone);  // "Varnholt Video"
    DeclareFlag(3218, false, true);
}

std::span<const PrefRecordField> CPrefObjectSending::RecordLayout() const
{
    // Flags come first, then numbers, then texts. 3213 has its place after the two 32-bit entries,
    // so the numbers are not grouped by width.
    static constexpr PrefRecordField kLayout[] = {
        Flag(3200),  Flag(3206),  Flag(3207),  Flag(3211),  Flag(3212),  Flag(3214), Flag(3215),
        Flag(3218),  Hex16(3202), Hex16(3203), Hex16(3208), Hex32(3209), Hex32(3210), Hex16(3213),
        Text(3216),  Text(3217),
    };
    return kLayout;
}

// ---------------------------------------------------------------------------
// Rate limits and search

namespace {

constexpr const char* kSearchPlaceholder = "Search Placeholder";
constexpr const char* kLegacySound = "Legacy Sound";

// The comparison covers just the length of the prefix: "Search Placeholder 2" matches, while
// "Search" does not because it ends too early. Case matters, and an empty prefix would match every
// text.
bool BeginsWith(const CString& text, const char* prefix)
{
    return std::strncmp(text.c_str(), prefix, std::strlen(prefix)) == 0;
}

}  // namespace

CPrefObjectNotify::CPrefObjectNotify(CVarnObjectList* list) : CPrefObject(list, 6, 86, 3250, "CPrefObjectNotify")
{
    DeclareFlag(3250, false);
    DeclareFlag(3251, false);
    DeclareText(3252, "", DefaultRule::kCurrent);
    DeclareFlag(3253, false);
    DeclareFlag(3254, false);
    // The placeholder is only a starting value: once a record has been read, AfterRead turns a
    // text that still begins with it into an empty one.
    DeclareText(3255, kSearchPlaceholder, DefaultRule::kCurrent);
    DeclareFlag(3256, true);
    DeclareFlag(3257, true);
    DeclareShort(3258, 100);
    DeclareShort(3259, 20);
    DeclareShort(3260, 4);
    DeclareFlag(3261, true);
    DeclareShort(3262, 1, 0);
    DeclareShort(3263, 1, 0);
    GregorianDate start;
    start.year = 2000;
    start.hour = 8;
    DeclareDate(3264, start);
    // The end is a copy of the start, so the two dates differ in the hour alone: 8 and 22 on the
    // same day in 2000. Neither has a layout entry; ReadCFPreferences can replace them from the
    // user defaults.
    GregorianDate end = start;
    end.hour = 22;
    DeclareDate(3265, end);
}

bool CPrefObjectNotify::setValue(PropertyKey key, TypeCode type, const void* value)
{
    // The base class stores the value first, so a refused value never reaches the user defaults.
    if (!CPrefObject::setValue(key, type, value))
        return false;
    if (key == 3255) {
        platform::UserDefaultsStore& defaults = platform::UserDefaultsStore::Standard();
        // The text is taken from the object and not from the caller's pointer, so the key receives
        // what was actually stored and the form of the incoming value does not matter here.
        defaults.SetObjectForKey(kNZBSearchEngineKey, std::string(TextOf(3255).c_str()));
        defaults.Synchronize();
    }
    return true;
}

void CPrefObjectNotify::ReadCFPreferences()
{
    platform::UserDefaultsStore& defaults = platform::UserDefaultsStore::Standard();
    // Each date is looked up separately. A missing key leaves that date as it was, so a start time
    // can be replaced while the end stays at 22 hours.
    if (std::optional<double> start = defaults.DateForKey(kTimeStartBandwidthLimitKey))
        SetDate(3264, *start);
    if (std::optional<double> end = defaults.DateForKey(kTimeEndBandwidthLimitKey))
        SetDate(3265, *end);
}

std::span<const PrefRecordField> CPrefObjectNotify::RecordLayout() const
{
    static constexpr PrefRecordField kLayout[] = {
        Flag(3257),  Flag(3253),  Flag(3250),     Flag(3251),     Flag(3256), Flag(3254), Flag(3261),
        Hex16(3258), Hex16(3259), Hex16(3260),    Hex16(3262, 4), Hex16(3263, 4),
        Text(3252),  Text(3255),
    };
    return kLayout;
}

// The version tests add up instead of excluding each other: version 3 gets all four numbers set,
// versions 4 to 6 only 3258 and 3259, and version 7 none. The text checks at the end run for every
// version.
void CPrefObjectNotify::AfterRead(std::int32_t fileVersion)
{
    // Older files kept other units for the limits.
    if (fileVersion <= 6) {
        SetInteger(3258, 100);
        SetInteger(3259, 20);
    }
    // 3262 and 3263 have a since of 4, so these versions come before them. They are set to 0 here
    // and do not keep the declared 1.
    if (fileVersion <= 3) {
        SetInteger(3262, 0);
        SetInteger(3263, 0);
    }
    // Values older versions parked in these texts are not search addresses
    // or file names.
    if (BeginsWith(TextOf(3255), kSearchPlaceholder))
        SetText(3255, "");
    if (BeginsWith(TextOf(3252), kLegacySound))
        SetText(3252, "");
}

// ---------------------------------------------------------------------------
// Labels

CPrefObjectLabel::CPrefObjectLabel(CVarnObjectList* list) : CPrefObject(list, 7, 87, 3300, "CPrefObjectLabel")
{
    // The localized list counts from 1 and the numbers from 3300, so 3300 takes entry 1 and 3309
    // takes entry 10.
    for (int i = 0; i < 10; ++i)
        DeclareText(3300 + std::uint32_t(i), Localized(6105, i + 1).c_str());  // "Label 1" ...
    // Row i is the color of label i: the fifth row goes to 3314, which belongs to the text 3304.
    // Changing the order of the rows would give the labels other colors.
    static constexpr std::uint16_t kColors[10][3] = {
        {0xDC28, 0x07AE, 0x07AE}, {0xFFFF, 0x63D8, 0x07AE}, {0xF332, 0x07AE, 0x828E}, {0x07AE, 0xA684, 0xE665},
        {0x0000, 0x0000, 0xD47A}, {0x0000, 0x63D6, 0x11E6}, {0x63D0, 0x2684, 0x07AE}, {0xFFFF, 0xE665, 0x07AE},
        {0x6FFF, 0x9999, 0xE665}, {0xFFFF, 0x828E, 0x828E},
    };
    for (int i = 0; i < 10; ++i)
        DeclareColor(3310 + std::uint32_t(i), kColors[i][0], kColors[i][1], kColors[i][2]);
}

std::span<const PrefRecordField> CPrefObjectLabel::RecordLayout() const
{
    // The ten colors come before the ten texts here, although the texts have the lower numbers.
    static constexpr PrefRecordField kLayout[] = {
        Color(3310), Color(3311), Color(3312), Color(3313), Color(3314), Color(3315), Color(3316),
        Color(3317), Color(3318), Color(3319), Text(3300),  Text(3301),  Text(3302),  Text(3303),
        Text(3304),  Text(3305),  Text(3306),  Text(3307),  Text(3308),  Text(3309),
    };
    return kLayout;
}

// ---------------------------------------------------------------------------
// Music library and list appearance

CPrefObjectColumn::CPrefObjectColumn(CVarnObjectList* list) : CPrefObject(list, 8, 88, 3350, "CPrefObjectColumn")
{
    DeclareFlag(3350, false, true);
    DeclareFlag(3351, false);
    DeclareFlag(3352, false);
    DeclareFlag(3353, false, true);
    DeclareShort(3354, 1);
    DeclareFlag(3355, false);
    DeclareFlag(3356, false);
    DeclareFlag(3357, false);
    DeclareFlag(3358, true);
    DeclareFlag(3359, true);
    DeclareShort(3360, 1);
    DeclareFlag(3361, false);
    DeclareFlag(3362, false);
    DeclareFlag(3363, false);
    DeclareColor(3364, 0xEEEE, 0xEEEE, 0xEEEE);
    DeclareShort(3365, 14);
    DeclareFlag(3366, false);
    DeclareColor(3367, 0xEEEE, 0xEEEE, 0xEEEE);
    DeclareShort(3368, 14);
    DeclareFlag(3369, true);
    DeclareFlag(3370, true);
    DeclareFlag(3371, true);
}

std::span<const PrefRecordField> CPrefObjectColumn::RecordLayout() const
{
    // 3369 to 3371 have a since of 4 yet stand before the numbers and colors, so they are not
    // simply added at the end of the layout.
    static constexpr PrefRecordField kLayout[] = {
        Flag(3350),  Flag(3351),  Flag(3352),  Flag(3353),  Flag(3355),    Flag(3356),    Flag(3357),
        Flag(3358),  Flag(3359),  Flag(3361),  Flag(3362),  Flag(3363),    Flag(3366),    Flag(3369, 4),
        Flag(3370, 4), Flag(3371, 4), Hex16(3354), Hex16(3360), Hex16(3365), Hex16(3368), Color(3364),
        Color(3367),
    };
    return kLayout;
}

// ---------------------------------------------------------------------------
// Post-processing switches

namespace {

// The separator text of 3417.
constexpr const char* kWarningSeparator = "\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2";  // three bullets

}  // namespace

CPrefObjectWarning::CPrefObjectWarning(CVarnObjectList* list)
    : CPrefObject(list, 9, 89, 3400, "CPrefObjectWarning")
{
    // The bounds of these loops are inclusive: 3400 to 3404 start off, 3405 to 3408 on and 3409 to
    // 3412 off.
    for (std::uint32_t n = 3400; n <= 3404; ++n)
        DeclareFlag(n, false);
    for (std::uint32_t n = 3405; n <= 3408; ++n)
        DeclareFlag(n, true);
    for (std::uint32_t n = 3409; n <= 3412; ++n)
        DeclareFlag(n, false);
    DeclareFlag(3413, true);
    DeclareFlag(3414, false, true);
    DeclareShort(3415, 0);
    DeclareShort(3416, 1);
    // Each bullet takes three bytes in UTF-8, so this text has three characters but nine bytes.
    DeclareText(3417, kWarningSeparator);
}

std::span<const PrefRecordField> CPrefObjectWarning::RecordLayout() const
{
    static constexpr PrefRecordField kLayout[] = {
        Flag(3400),    Flag(3401),    Flag(3402),     Flag(3403),     Flag(3404),   Flag(3405), Flag(3406),
        Flag(3407),    Flag(3408),    Flag(3409),     Flag(3410),     Flag(3411),   Flag(3412), Flag(3413, 5),
        Flag(3414, 5), Hex16(3415, 5), Hex16(3416, 6), Text(3417, 6),
    };
    return kLayout;
}

void CPrefObjectWarning::AfterRead(std::int32_t fileVersion)
{
    // The cases follow the since numbers of the layout. Up to version 4, 3415 to 3417 are all set
    // afresh, and 3409 is switched on even though a new object starts with it off.
    if (fileVersion <= 4) {
        SetInteger(3409, 1);
        SetInteger(3415, 0);
        ResetToDefault(3416);
        ResetToDefault(3417);
    } else if (fileVersion == 5) {
        // Version 5 already had 3415, which keeps the value read; only 3416 and 3417, with a since
        // of 6, go back to their defaults.
        ResetToDefault(3416);
        ResetToDefault(3417);
    }
}

// ---------------------------------------------------------------------------
// Browser

CPrefObjectBrowser::CPrefObjectBrowser(CVarnObjectList* list)
    : CPrefObject(list, 12, 91, 3500, "CPrefObjectBrowser")
{
    // The comparison gives the starting value, so of these twelve flags only 3510 is on.
    for (std::uint32_t n = 3500; n <= 3511; ++n)
        DeclareFlag(n, n == 3510);
    // These four flags are declared apart because 3512 to 3518 between the two ranges are numbers,
    // colors and a text.
    for (std::uint32_t n = 3519; n <= 3522; ++n)
        DeclareFlag(n, false);
    DeclareShort(3512, 12);
    DeclareShort(3513, 14);
    DeclareColor(3514, 0xEEEE, 0xEEEE, 0xEEEE);
    DeclareColor(3515, 0x0000, 0x0000, 0x0000);
    DeclareColor(3516, 0xFFFF, 0xFFFF, 0xFFFF);
    DeclareColor(3517, 0xEEEE, 0xEEEE, 0xEEEE);
    DeclareText(3518, Localized(6103, 9).c_str());  // "Lucida Grande"
}

std::span<const PrefRecordField> CPrefObjectBrowser::RecordLayout() const
{
    // 3519 to 3522 follow 3511 directly, so all flags stand together, and they carry a since of 2.
    // The fields with lower numbers, from 3512 on, come after them.
    static constexpr PrefRecordField kLayout[] = {
        Flag(3500),    Flag(3501),    Flag(3502),    Flag(3503),    Flag(3504),  Flag(3505),  Flag(3506),
        Flag(3507),    Flag(3508),    Flag(3509),    Flag(3510),    Flag(3511),  Flag(3519, 2), Flag(3520, 2),
        Flag(3521, 2), Flag(3522, 2), Hex16(3512), Hex16(3513), Color(3514), Color(3515), Color(3516),
        Color(3517),   Text(3518),
    };
    return kLayout;
}

}  // namespace varn
