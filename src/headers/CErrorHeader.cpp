#include "headers/CErrorHeader.h"

#include "foundation/LocalizedFormat.h"
#include "foundation/LocalizedStrings.h"
#include "foundation/TextUtilities.h"
#include "headers/CArticleHeaderList.h"
#include "headers/HeaderMessageSet.h"
#include "headers/HeaderRecordFields.h"
#include "headers/HeaderServices.h"
#include "headers/SubscriptionGroups.h"
#include "store/DebugLog.h"
#include "headers/THeaderFileStream.h"

#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <cstring>
#include <memory>

namespace varn {

namespace {

constexpr int kCaptionList = 6103;
constexpr int kCaptionMail = 11;
constexpr int kCaptionNews = 13;
constexpr int kCaptionNZB = 14;
constexpr int kCaptionNZBParsing = 15;
constexpr OSErr kNZBParsingErr = 'NZBp';

std::string& RecordBuffer()
{
    thread_local std::string buffer;
    buffer.clear();
    return buffer;
}

// The date in the user's locale, short date and short time.
std::string ShortDateTime(ProgramDate date)
{
    std::unique_ptr<icu::DateFormat> format(icu::DateFormat::createDateTimeInstance(
        icu::DateFormat::kShort, icu::DateFormat::kShort, icu::Locale::getDefault()));
    std::string text;
    if (format) {
        icu::UnicodeString formatted;
        format->format(UDate(UnixFromProgramDate(date)) * 1000.0, formatted);
        formatted.toUTF8String(text);
    }
    return text;
}

// Fills a caption format; a format that does not ask for exactly the
// arguments given (a broken string table) gives the arguments joined.
std::string FillCaption(int entry, const char* signature, std::initializer_list<FormatArg> args)
{
    std::string format = GetLocalizedCText(kCaptionList, entry);
    std::optional<std::string> asked = FormatSignature(format);
    if (!format.empty() && asked && *asked == signature)
        return FormatText(format, args);
    std::string joined;
    for (const FormatArg& arg : args) {
        if (!joined.empty())
            joined += "; ";
        joined += arg.Text();
    }
    return joined;
}

}  // namespace

CErrorHeader::CErrorHeader(CArticleHeaderList* list) : CArticleHeader(list)
{
    fType = kHeaderTypeError;
}

CErrorHeader::~CErrorHeader()
{
    DebugMessage("CErrorHeader destructor should never be called");
}

void CErrorHeader::SetLogArgument(std::int16_t value)
{
    fLogArgument = value;
    // The content byte takes the argument's low byte; one that the record's
    // content character cannot carry (16 or more) leaves it 0, since the
    // argument itself is stored in its own field.
    const int low = value & 0xFF;
    fContent = HeaderContentState(low < 16 ? low : 0);
}

void CErrorHeader::SetSubjectFields(const char* subject)
{
    if (!subject)
        throw OSErr(kNilPointerErr);
    FreeString(fSubject);
    FreeSortSubject();
    fSubject = CopyCleanText(subject, std::string_view::npos);
    // The sort subject is the subject itself.
    fSortOffset = 0;
    fStrippedLength = -1;
}

void CErrorHeader::SetAuthor(const char* text)
{
    if (!text)
        throw OSErr(kNilPointerErr);
    HeaderSharedFields shared = Shared();
    shared.from = CopyCleanText(text, std::string_view::npos);
    ReplaceShared(shared, false, Flag(kFlagXrefNumbered));
}

// ---- properties -------------------------------------------------------------------

bool CErrorHeader::getValue(std::int32_t key, OSType type, void* value)
{
    auto wrongTag = [] {
        DebugMessage("CErrorHeader::getValue: Wrong tag");
        return false;
    };
    if (!value)
        return false;
    switch (key) {
    case kKeyErrorArgument:
    case kKeyContent:
    case kKeyErrorArea:
        if (type != kTypeShort)
            return wrongTag();
        *static_cast<std::int16_t*>(value) = key == kKeyErrorArea ? fErrorArea : fLogArgument;
        return true;
    case kKeyErrorCode:
    case kKeyErrorSetID:
    case kKeyErrorAccountID:
    case kKeyErrorGroupID: {
        if (type != kTypeLong)
            return wrongTag();
        std::int32_t v = key == kKeyErrorCode    ? fErrorCode
                         : key == kKeyErrorSetID ? fErrorSetID
                         : key == kKeyErrorAccountID ? fAccountID
                                                     : fErrorGroupID;
        *static_cast<std::int32_t*>(value) = v;
        return true;
    }
    default:
        return CArticleHeader::getValue(key, type, value);
    }
}

bool CErrorHeader::setValue(std::int32_t key, OSType type, const void* value)
{
    auto wrongType = [] {
        DebugMessage("CErrorHeader::setValue: Wrong type");
        return false;
    };
    if (!value)
        return false;
    switch (key) {
    case kKeyErrorArgument:
    case kKeyErrorArea: {
        if (type != kTypeShort)
            return wrongType();
        std::int16_t v = *static_cast<const std::int16_t*>(value);
        if (key == kKeyErrorArgument)
            SetLogArgument(v);
        else
            fErrorArea = v;
        break;
    }
    case kKeyErrorCode:
    case kKeyErrorSetID:
    case kKeyErrorAccountID:
    case kKeyErrorGroupID: {
        if (type != kTypeLong)
            return wrongType();
        std::int32_t v = *static_cast<const std::int32_t*>(value);
        if (key == kKeyErrorCode)
            fErrorCode = v;
        else if (key == kKeyErrorSetID)
            fErrorSetID = v;
        else if (key == kKeyErrorAccountID)
            fAccountID = v;
        else
            fErrorGroupID = v;
        break;
    }
    default:
        return CArticleHeader::setValue(key, type, value);
    }
    MarkDirty();
    return true;
}

// ---- record -------------------------------------------------------------------------

std::string CErrorHeader::FormatPrefix() const
{
    std::string out;
    out.reserve(kErrorRecordPrefixLength);
    AppendHex(out, std::uint32_t(fID), 8);
    out += '\t';
    out += char('0' + fContent);
    out += '\t';
    out += char('0' + fState);
    out += '\t';
    out += char('0' + fType);
    out += '\t';
    AppendHex(out, fDate, 8);
    out += '\t';
    AppendHex(out, std::uint32_t(GetStoredArticleID()), 8);
    out += '\t';
    AppendHex(out, std::uint16_t(fLogArgument), 4);
    out += '\t';
    AppendHex(out, std::uint16_t(fErrorArea), 4);
    out += '\t';
    for (std::int32_t v : {fErrorCode, fErrorSetID, fAccountID, fErrorGroupID}) {
        AppendHex(out, std::uint32_t(v), 8);
        out += '\t';
    }
    return out;
}

void CErrorHeader::WriteRecord(THeaderFileStream& file)
{
    std::string& out = RecordBuffer();
    out += FormatPrefix();
    out += fSubject ? fSubject : "";
    out += '\t';
    out += Shared().from ? Shared().from : "";
    out += '\t';
    out += '\n';
    file.Write(out);
}

bool CErrorHeader::WriteToFile(THeaderFileStream& file, const char*)
{
    SRecordWrite write(*this);
    if (GetRecordOffset() == 0)
        SetRecordOffset(file.Tell());
    WriteRecord(file);
    return write.Written();
}

bool CErrorHeader::WriteFullToFile(THeaderFileStream& file)
{
    SRecordWrite write(*this);
    StorePendingRefsLength(0);
    WriteRecord(file);
    return write.Written();
}

bool CErrorHeader::WriteMost(THeaderFileStream& file)
{
    if (GetRecordOffset() == 0 || !file.Seek(GetRecordOffset()))
        return false;
    SRecordWrite write(*this);
    file.Write(FormatPrefix());
    return write.Written();
}

bool CErrorHeader::WriteStateAndContent(THeaderFileStream& file)
{
    SRecordWrite write(*this);
    std::string prefix = FormatPrefix();
    file.Write(prefix.data(), 13);
    return write.Written();
}

int CErrorHeader::ReadFromBuffer(char* line, CArticleHeaderList* list, std::int64_t recordOffset)
{
    if (!line || !list)
        throw OSErr(kNilPointerErr);
    SetRecordOffset(0);
    RecordCursor cursor(line);
    fID = std::int32_t(cursor.Hex32());
    const unsigned content = unsigned(std::uint8_t(cursor.Char() - '0'));
    const unsigned state = unsigned(std::uint8_t(cursor.Char() - '0'));
    const unsigned type = unsigned(std::uint8_t(cursor.Char() - '0'));
    fDate = cursor.Hex32();
    StoreStoredArticleID(std::int32_t(cursor.Hex32()));
    fLogArgument = std::int16_t(cursor.Hex(4));
    fErrorArea = std::int16_t(cursor.Hex(4));
    fErrorCode = OSErr(cursor.Hex32());
    fErrorSetID = std::int32_t(cursor.Hex32());
    fAccountID = std::int32_t(cursor.Hex32());
    fErrorGroupID = std::int32_t(cursor.Hex32());
    if (state == unsigned(kStateDeleted))
        return 0;
    if (state >= 10 || content >= 16 || type >= 7)
        ThrowCorrupt();
    fContent = HeaderContentState(content);
    fState = HeaderReadState(state);
    fType = HeaderType(type);
    if (cursor.Offset() != kErrorRecordPrefixLength)
        list->SetCompactionNeeded();
    SetSubjectFields(cursor.Field());
    char* from = cursor.Position();
    char* end = from + std::strcspn(from, "\t\r\n");
    if (*end != '\t' && *end != '\r' && *end != '\n' && *end != 0)
        ThrowCorrupt();
    *end = 0;
    SetAuthor(from);
    SetRecordOffset(recordOffset);
    return 1;
}

std::optional<URL> CErrorHeader::GetErrorURL(HeaderMessageSet* set)
{
    if (!set || !GetMessageSet())
        throw OSErr(kNilPointerErr);
    try {
        return set->FindOrCreateArticleTextURL(this);
    } catch (...) {
        // No text file can be made for the entry: it is shown without one.
        return std::nullopt;
    }
}

// ---- caption --------------------------------------------------------------------------

std::string CErrorHeader::CodeText(OSErr code)
{
    if (code <= 0x20000000)
        return std::to_string(code);
    std::string text;
    for (int shift = 24; shift >= 0; shift -= 8)
        text += char((std::uint32_t(code) >> shift) & 0xFF);
    return text;
}

std::string CErrorHeader::GetCaption(HeaderMessageSet* set)
{
    if (!fSubject)
        throw OSErr(kNilPointerErr);
    HeaderSettings& services = GetHeaderSettings();
    const std::string code = CodeText(fErrorCode);
    int entry;
    if (fErrorCode == kNZBParsingErr)
        entry = kCaptionNZBParsing;
    else if (set && set->GetSetType() == kSetTypeNZB)
        entry = kCaptionNZB;
    else if (fErrorArea == 1 || fErrorArea == 4)
        entry = kCaptionMail;
    else
        entry = kCaptionNews;
    const std::string date = ShortDateTime(fDate);

    if (entry == kCaptionNZBParsing)
        return FillCaption(entry, "ssiii", {fSubject, date, int(fErrorArea), int(fAccountID), int(fErrorSetID)});

    std::string account;
    if (fAccountID > 0)
        account = services.NewsAccountName(fAccountID);
    else if (fErrorArea == 4)
        account = services.MailAccountSMTPServer();
    else if (fErrorArea == 1)
        account = services.MailAccountIncomingServer();

    std::string setText;
    std::string groupText;
    if (fErrorSetID > 0) {
        HeaderMessageSet* errorSet = services.FindMessageSet(fErrorSetID);
        if (errorSet) {
            setText = errorSet->GetName();
            CString group;
            if (entry == kCaptionNews && fErrorArea == 2 && fErrorGroupID > 0 &&
                FindSubscriptionGroupName(fErrorSetID, fErrorGroupID, group))
                groupText = group.c_str();
        } else if (const char* from = Shared().from) {
            std::size_t length = Utf8CutLength(from, std::strlen(from), 254);
            setText.assign(from, length);
        }
    }
    switch (entry) {
    case kCaptionNZB: return FillCaption(entry, "sssss", {fSubject, date, code, account, setText});
    case kCaptionNews: return FillCaption(entry, "ssssss", {fSubject, date, code, account, setText, groupText});
    default: return FillCaption(entry, "ssss", {fSubject, date, code, account});
    }
}

}  // namespace varn
