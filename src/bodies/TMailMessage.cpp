/*
 * Adds the mail fields to a MIME message: recipients, sender, subject, ID, date and read status,
 * taken from the parsed header and mostly written back when one is built. Recipients are lists of
 * fixed-size items, while To and CC can instead be verbatim text, with a flag choosing which goes
 * into the header. The date is kept as GMT seconds counted from the start of 2001 and the zone as
 * whole hours beside it; they meet only when BuildDate prints them. ReadyToSend tests sender,
 * recipients and body before mailing.
 */
#include "bodies/TMailMessage.h"

#include "subjects/UInternet.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <strings.h>

namespace varn {

namespace {

// Seconds between 1970-01-01 and 2001-01-01.
constexpr double kReferenceEpoch = 978307200.0;

// Order matters in both tables: BuildDate indexes them with tm_wday, where Sunday is 0, and
// tm_mon, where January is 0.
const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

std::string Joined(const LArray* list)
{
    std::string text;
    if (list)
        UInternet::ListToCommaString(*list, text);
    return text;
}

// A mail date in the C locale: optional day name, day, month name, year,
// time and zone ("+0100", "GMT" or none).  False when unreadable.
bool ParseMailDate(const char* text, double* seconds)
{
    const char* p = text;
    while (*p == ' ' || *p == '\t')
        ++p;
    // A day name is skipped up to its comma and not compared with the date.
    if (const char* comma = std::strchr(p, ','))
        p = comma + 1;
    int day = 0, year = 0, hour = 0, minute = 0, second = 0;
    char month[4] = {0};
    int used = 0;
    // Five values are required; %n is not counted in the result. The separator sets take blanks or
    // hyphens, so "2 Jan 2001" and "2-Jan-2001" both pass. Seconds are optional and read
    // afterwards.
    if (std::sscanf(p, " %d%*[ -]%3[A-Za-z]%*[ -]%d %d:%d%n", &day, month, &year, &hour, &minute, &used) < 5)
        return false;
    p += used;
    if (*p == ':') {
        int n = 0;
        if (std::sscanf(p, ":%d%n", &second, &n) == 1)
            p += n;
    }
    int mon = -1;
    for (int i = 0; i < 12; ++i)
        if (strncasecmp(month, kMonths[i], 3) == 0)
            mon = i;
    // A second of 60 is let through for leap seconds.
    if (mon < 0 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60)
        return false;
    // Two-digit years turn at 50: 49 becomes 2049 and 50 becomes 1950.
    if (year < 50)
        year += 2000;
    else if (year < 100)
        year += 1900;
    while (*p == ' ')
        ++p;
    // The zone is read as one number and split into hours and minutes: +0530 gives 530, so 5 *
    // 3600 + 30 * 60 = 19800 seconds. Without a sign the offset stays 0.
    long offset = 0;
    if (*p == '+' || *p == '-') {
        const long zone = std::strtol(p + 1, nullptr, 10);
        offset = (zone / 100) * 3600 + (zone % 100) * 60;
        if (*p == '-')
            offset = -offset;
    }
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = mon;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    // timegm reads the fields as GMT whatever the local zone, and the offset is then taken off.
    // "Tue, 2 Jan 2001 01:00:00 +0100" is one day and one hour after the reference, less 3600, so
    // the result is 86400.
    const std::time_t t = timegm(&tm);
    *seconds = double(t - offset) - kReferenceEpoch;
    return true;
}

}  // namespace

TMailMessage::TMailMessage()
{
    // InitMembers leaves the date unset, so the two calls after it are what give a new message the
    // current time and zone.
    TMailMessage::InitMembers();
    SetDateTime();
    SetGMTOffset();
}

TMailMessage::TMailMessage(const char* text, std::size_t length) : TMailMessage()
{
    if (text)
        SetMessage(text, length);
}

TMailMessage::~TMailMessage() = default;

void TMailMessage::InitMembers()
{
    TMIMEMessage::InitMembers();
    fTo.reset();
    fCC.reset();
    fBCC.reset();
    fDateTime = 0;
    fDateSet = false;
    fGMTOffset = 0;
    fRead = fVerbatimToFlag = fVerbatimCCFlag = false;
}

// The date, its offset and the read status are left standing.
void TMailMessage::ResetMembers()
{
    TMIMEMessage::ResetMembers();
    fTo.reset();
    fCC.reset();
    fBCC.reset();
    fFrom.clear();
    fSubject.clear();
    fMessageID.clear();
    fVerbatimTo.clear();
    fVerbatimCC.clear();
}

void TMailMessage::InitMessage()
{
    InitMembers();
    SetDateTime();
    SetGMTOffset();
}

// The result is never null; null text gives an empty list.
std::unique_ptr<LArray> TMailMessage::Split(const char* text)
{
    auto list = std::make_unique<LArray>(kAddressItemSize);
    if (text)
        UInternet::CommaStringToList(text, *list);
    return list;
}

void TMailMessage::AddAddress(std::unique_ptr<LArray>& list, const char* address)
{
    if (!address)
        return;
    if (!list)
        list = std::make_unique<LArray>(kAddressItemSize);
    // Items have a fixed size. The zeroed array and the copy of one byte less keep the text
    // terminated, and a longer address is cut to fit.
    char item[kAddressItemSize] = {0};
    std::strncpy(item, address, sizeof item - 1);
    list->AddItem(item, sizeof item);
}

// These three take ownership: the list must come from new, and the one held before is deleted.
void TMailMessage::SetTo(LArray* list) { fTo.reset(list); }
void TMailMessage::SetCC(LArray* list) { fCC.reset(list); }
void TMailMessage::SetBCC(LArray* list) { fBCC.reset(list); }

void TMailMessage::SetTo(const char* text, bool verbatim)
{
    // Verbatim text goes into the header as it stands, without being split. fTo then keeps its
    // recipients, and ReadyToSend still counts those.
    fVerbatimToFlag = verbatim;
    if (verbatim)
        fVerbatimTo = text ? text : "";
    else
        fTo = Split(text);
}

void TMailMessage::SetCC(const char* text, bool verbatim)
{
    fVerbatimCCFlag = verbatim;
    if (verbatim)
        fVerbatimCC = text ? text : "";
    else
        fCC = Split(text);
}

void TMailMessage::SetBCC(const char* text) { fBCC = Split(text); }
void TMailMessage::AddTo(const char* address) { AddAddress(fTo, address); }
void TMailMessage::AddCC(const char* address) { AddAddress(fCC, address); }
void TMailMessage::AddBCC(const char* address) { AddAddress(fBCC, address); }

void TMailMessage::SetDateTime()
{
    fDateTime = double(std::time(nullptr)) - kReferenceEpoch;
    // A flag is needed because 0 is itself a date, the start of 2001.
    fDateSet = true;
}

void TMailMessage::SetDateTime(const char* text)
{
    double seconds = 0;
    // Null or unreadable text changes nothing, so a date set earlier, such as the one from the
    // constructor, stands.
    if (text && ParseMailDate(text, &seconds)) {
        fDateTime = seconds;
        fDateSet = true;
    }
}

void TMailMessage::SetGMTOffset()
{
    fGMTOffset = std::int32_t(UInternet::GetGMTOffset() / 3600);
}

void TMailMessage::SetGMTOffset(const char* text)
{
    if (!text)
        return;
    long value = std::strtol(text, nullptr, 10);
    // Accepts plain hours as well as the four-digit form: "-5" stays -5, while "-0500" reads as
    // -500 and becomes -5.
    if (value < -99 || value > 99)
        value /= 100;
    fGMTOffset = std::int32_t(value);
}

void TMailMessage::SetMessageID(const char* text)
{
    if (!text || !*text) {
        fMessageID.clear();
        return;
    }
    // The ID is kept in angle brackets: abc becomes <abc>, and text that already starts with a
    // bracket is taken as it is.
    fMessageID = text[0] == '<' ? std::string(text) : "<" + std::string(text) + ">";
}

void TMailMessage::SetStatus(const char* text)
{
    // Only the first letter counts; null or any other letter means unread.
    fRead = text && (text[0] == 'r' || text[0] == 'R');
}

// A field missing from the header leaves its member untouched. To and CC are split into lists
// here, which also turns their verbatim flags off.
void TMailMessage::GetDefaultsFromHeader()
{
    TMIMEMessage::GetDefaultsFromHeader();
    THeaderField field;
    if (GetArbitraryField("Message-Id", field))
        SetMessageID(field.GetBody().c_str());
    if (GetArbitraryField("From", field))
        SetFrom(field.GetBody().c_str());
    if (GetArbitraryField("Subject", field))
        SetSubject(field.GetBody().c_str());
    if (GetArbitraryField("Date", field))
        SetDateTime(field.GetBody().c_str());
    if (GetArbitraryField("Status", field))
        SetStatus(field.GetBody().c_str());
    if (GetArbitraryField("To", field))
        SetTo(field.GetBody().c_str(), false);
    if (GetArbitraryField("CC", field))
        SetCC(field.GetBody().c_str(), false);
    if (GetArbitraryField("BCC", field))
        SetBCC(field.GetBody().c_str());
}

void TMailMessage::BuildDate(char* buffer, std::size_t size) const
{
    if (!buffer || size == 0)
        return;
    buffer[0] = 0;
    if (!fDateSet)
        return;
    // The zone is added by hand and the sum broken down with gmtime_r, so the zone of the machine
    // plays no part. With fDateTime 86400 and offset 1 the text is "Tue, 02 Jan 2001 01:00:00
    // +0100". An unset date gives an empty string.
    const std::time_t local = std::time_t(fDateTime + kReferenceEpoch) + std::time_t(fGMTOffset) * 3600;
    std::tm tm{};
    gmtime_r(&local, &tm);
    std::snprintf(buffer, size, "%s, %02d %s %04d %02d:%02d:%02d %c%02d00", kDays[tm.tm_wday], tm.tm_mday,
                  kMonths[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec,
                  fGMTOffset < 0 ? '-' : '+', std::abs(fGMTOffset));
}

void TMailMessage::BuildHeader(TDynamicBuffer& out)
{
    TMIMEMessage::BuildHeader(out);
    if (fCustomHeader)
        return;
    AddFieldToBuffer(out, "Message-Id", fMessageID.c_str());
    char date[64];
    BuildDate(date, sizeof date);
    AddFieldToBuffer(out, "Date", date);
    // BCC is not written at all, so the built header does not show those recipients; they remain
    // in fBCC.
    AddFieldToBuffer(out, "To", (fVerbatimToFlag ? fVerbatimTo : Joined(fTo.get())).c_str());
    AddFieldToBuffer(out, "CC", (fVerbatimCCFlag ? fVerbatimCC : Joined(fCC.get())).c_str());
    AddFieldToBuffer(out, "From", fFrom.c_str());
    AddFieldToBuffer(out, "Subject", fSubject.c_str());
}

// A body of the message's own is tested alone. Otherwise the segments are gone through: an empty
// one passes, the first invalid one fails the message, and having neither body nor segments fails
// too.
bool TMailMessage::CheckBody()
{
    if (BufferLength(fBody) > 0)
        return UInternet::CheckSMTPValid(BufferText(fBody).c_str());
    if (fSegments.GetCount() == 0)
        return false;
    for (ArrayIndexT i = 1; i <= fSegments.GetCount(); ++i) {
        TDynamicBuffer& body = SegmentAt(i)->GetMessageBody();
        if (BufferLength(body) > 0 && !UInternet::CheckSMTPValid(BufferText(body).c_str()))
            return false;
    }
    return true;
}

bool TMailMessage::ReadyToSend()
{
    if (fFrom.empty() || (!fTo && !fCC && !fBCC))
        return false;
    std::size_t count = 0;
    for (const LArray* list : {fTo.get(), fCC.get(), fBCC.get()})
        if (list)
            count += std::size_t(list->GetCount());
    // The limit holds for the three lists together. The body is tested last, so its text is not
    // scanned when the count is already too high.
    return count <= kMaxRecipients && CheckBody();
}

void TMailMessage::Clone(const TMailMessage& other)
{
    TMIMEMessage::Clone(other);
    fVerbatimToFlag = other.fVerbatimToFlag;
    fVerbatimCCFlag = other.fVerbatimCCFlag;
    // The flag picks the path: verbatim text is copied, otherwise the list is joined with commas
    // and split again into a new list, so the two messages never own the same one.
    SetTo((other.fVerbatimToFlag ? other.fVerbatimTo : Joined(other.fTo.get())).c_str(), other.fVerbatimToFlag);
    SetCC((other.fVerbatimCCFlag ? other.fVerbatimCC : Joined(other.fCC.get())).c_str(), other.fVerbatimCCFlag);
    fBCC = other.fBCC ? std::make_unique<LArray>(*other.fBCC) : nullptr;
    fFrom = other.fFrom;
    fSubject = other.fSubject;
    fMessageID = other.fMessageID;
    fDateTime = other.fDateTime;
    fDateSet = other.fDateSet;
    fGMTOffset = other.fGMTOffset;
    fRead = other.fRead;
}

}  // namespace varn
