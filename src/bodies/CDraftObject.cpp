/*
 * Holds a message that is being written or sent: its recipients and groups, attachments, options,
 * and the state of its mail and news sending. The state and the IDs go into a tab-separated record
 * of fixed length, which can be overwritten in place; ReadFromBuffer and FormatDraftRecord must
 * agree on its fields. fSendMutex guards fMailSent, fNewsSent, fSending and fSentArchiver, and is
 * released before other objects are called. A mail sender takes the draft with ClaimMailSend and
 * gives it back with EndMailSend; RemoveIfDone then archives or removes a draft with nothing left
 * to send.
 */
#include "bodies/CDraftObject.h"
#include "bodies/DraftText.h"

#include "bodies/CArticleObjectList.h"
#include "bodies/MCOMessageBuilder.h"
#include "foundation/LocalizedStrings.h"
#include "foundation/TMutex.h"
#include "foundation/TextUtilities.h"
#include "foundation/UThreadUIUpdate.h"
#include "headers/CArticleHeader.h"
#include "headers/CArticleHeaderList.h"
#include "platform/UserDefaultsStore.h"
#include "sets/CMessageSet.h"
#include "sets/CMessageSetList.h"
#include "sets/CNewsSet.h"
#include "sets/CNewsgroupObject.h"
#include "sets/StandardBoxes.h"
#include "store/CAccountObject.h"
#include "store/CAliasObject.h"
#include "store/DebugLog.h"
#include "subjects/UMessageUtils.h"

#include <sys/random.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>

namespace fs = std::filesystem;

namespace varn {

namespace {

using platform::UserDefaultsStore;

// The list texts are cut to this many bytes before an entry is appended.
constexpr std::size_t kListCutBytes = 1022;



// Strips blanks and TABs at both ends; a text of nothing else gives an empty string, as there is
// then no last character to measure to.
std::string Trimmed(std::string_view text)
{
    const std::size_t start = text.find_first_not_of(" \t");
    if (start == std::string_view::npos)
        return {};
    const std::size_t end = text.find_last_not_of(" \t");
    return std::string(text.substr(start, end - start + 1));
}

// The first entry of a comma-separated list.
std::string FirstEntry(const std::string& list)
{
    // Without a comma, find answers npos and substr takes the whole list, so a single entry needs
    // no case of its own.
    return Trimmed(std::string_view(list).substr(0, list.find(',')));
}

// Counts the commas and adds one, so "a, b, c" gives 3. The empty list must be caught first, or it
// would count as one entry.
std::int32_t EntryCount(const std::string& list)
{
    if (list.empty())
        return 0;
    return std::int32_t(std::count(list.begin(), list.end(), ',')) + 1;
}

// A hexadecimal record field of at most eight digits, either case.
bool ParseHex(std::string_view field, std::uint32_t& value)
{
    // Eight digits are just what 32 bits hold, so this limit also keeps the multiplication below
    // from overflowing.
    if (field.empty() || field.size() > 8)
        return false;
    value = 0;
    for (char c : field) {
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else
            return false;
        // Each digit moves the earlier ones up four bits: "1F" gives 1 and then 1 * 16 + 15 = 31.
        value = value * 16 + std::uint32_t(digit);
    }
    return true;
}

// Reads a text property through a buffer of 1,024 bytes. A missing alias and a failed read both
// give an empty string, so callers test only for emptiness.
std::string AliasText(const CAliasObject* alias, PropertyKey key)
{
    if (alias == nullptr)
        return {};
    char buffer[1024] = "";
    if (!alias->getValue(key, 'cstr', buffer, sizeof buffer))
        return {};
    return buffer;
}

// The caller must pair T with the type code, such as std::int32_t with 'long', because the
// property is written straight into value. A failed read returns the fallback itself, not value,
// which the call might have changed.
template <typename T>
T AliasValue(const CAliasObject* alias, PropertyKey key, TypeCode type, T fallback)
{
    T value = fallback;
    if (alias == nullptr || !alias->getValue(key, type, &value, sizeof value))
        return fallback;
    return value;
}

// The counterpart of AliasText for accounts; GenerateUniqueID relies on the empty answer for a
// missing account to choose its placeholder domain.
std::string AccountText(const CAccountObject* account, PropertyKey key)
{
    if (account == nullptr)
        return {};
    char buffer[1024] = "";
    if (!account->getValue(key, 'cstr', buffer, sizeof buffer))
        return {};
    return buffer;
}

std::uint32_t RandomBits()
{
    std::uint32_t value = 0;
    if (::getrandom(&value, sizeof value, 0) == ssize_t(sizeof value))
        return value;
    // The system random source cannot fail for four bytes once the system
    // has started; should it, the clock keeps the IDs apart.
    return std::uint32_t(std::chrono::high_resolution_clock::now().time_since_epoch().count());
}

std::uint32_t Ticks()
{
    using namespace std::chrono;
    // Sixtieths of a second: 5,000 milliseconds give 5,000 * 60 / 1000 = 300. The cast keeps the
    // low 32 bits, so the count wraps; it serves only as one part of the unique ID.
    return std::uint32_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count() * 60 / 1000);
}

}  // namespace

CDraftObject::CDraftObject(CArticleObjectList* list) : CArticleObject(list) {}

// Defaulted here, where the include above makes MCOMessageBuilder a complete type; std::unique_ptr
// needs that to delete the object in fBuilder.
CDraftObject::~CDraftObject() = default;

void CDraftObject::TakeDefaults(bool identity)
{
    try {
        if (identity && CAliasObjectList::GetAliasList() != nullptr) {
            // The identity must be stored before the signature is read, because GetAlias looks the
            // alias up by fIdentityID.
            fIdentityID = CAliasObjectList::GetDefaultAliasID();
            fSignatureID = AliasValue<std::int32_t>(GetAlias(), kPropAliasSignature, 'long', 0);
        }
    } catch (OSErr) {
        // Without identities the draft has none until the user picks one.
    }
    const std::int64_t encoding = UserDefaultsStore::Standard().IntegerForKey("DefaultFileEncoding");
    // Only 1 to 4 are accepted as encodings; any other stored number, such as 0 or 7, becomes 4.
    fFileEncoding = encoding >= 1 && encoding <= 4 ? std::int16_t(encoding) : 4;
}

// Marks the draft dirty on every call, without comparing anything.
void CDraftObject::SetDirtyIfChanged()
{
    SetDirty();
}

// ---- properties ------------------------------------------------------------------------

bool CDraftObject::getValue(std::int32_t key, OSType type, void* value) const
{
    // Keys outside the draft's own range belong to the base class. They are passed on before the
    // null check, so the base class decides about a null value for them.
    if (key < 0 || key > kDraftKeyMailCopiesMode)
        return CArticleObject::getValue(key, type, value);
    if (value == nullptr)
        return false;
    auto wrongTag = []() {
        DebugMessage("CDraftObject::getValue: Wrong tag");
        return false;
    };
    // The type code must match the field exactly, because it is the only sign of how much memory
    // value points to. On a mismatch nothing is written and the answer is false.
    auto putLong = [&](std::int32_t v) {
        if (type != 'long')
            return wrongTag();
        *static_cast<std::int32_t*>(value) = v;
        return true;
    };
    auto putShort = [&](std::int16_t v) {
        if (type != 'shor')
            return wrongTag();
        *static_cast<std::int16_t*>(value) = v;
        return true;
    };
    auto putBool = [&](bool v) {
        if (type != 'bool')
            return wrongTag();
        *static_cast<bool*>(value) = v;
        return true;
    };
    switch (key) {
    case kDraftKeyIdentity: return putLong(fIdentityID);
    case kDraftKeySignature: return putLong(fSignatureID);
    case kDraftKeyMailSent:
    case kDraftKeyNewsSent: {
        std::int16_t state = 0;
        {
            // The state is copied under the lock and handed out after it, so a sender that changes
            // it in another thread is never read halfway.
            std::lock_guard lock(fSendMutex);
            state = key == kDraftKeyMailSent ? fMailSent : fNewsSent;
        }
        return putShort(state);
    }
    case kDraftKeyInReplyTo:
        // Hands out a pointer into the draft's own string, not a copy. It holds only until
        // fInReplyTo is changed or the draft is destroyed; an empty text is given as a null
        // pointer with the answer true.
        if (type != 'strp')
            return wrongTag();
        *static_cast<const char**>(value) = fInReplyTo.empty() ? nullptr : fInReplyTo.c_str();
        return true;
    case kDraftKeyPostCounter: return putShort(fPostCounter);
    // A width below 1 reads as kDraftLineLimit. The field itself is left alone, so the record
    // keeps the stored number.
    case kDraftKeyWrapWidth: return putShort(fWrapWidth < 1 ? std::int16_t(kDraftLineLimit) : fWrapWidth);
    case kDraftKeyFileEncoding: return putShort(fFileEncoding);
    case kDraftKeyNewsAccount: return putLong(fNewsAccountID);
    case kDraftKeyMailAccount: return putLong(fMailAccountID);
    case kDraftKeyToSummary: {
        if (type != 'cstr' && type != 'text' && type != 'pstr' && type != 'strC' && type != 'strp')
            return wrongTag();
        // Asking for the summary may have to build it, which fills fToSummary and also sets the
        // header's To text. The cast allows this from a const method, so this read can change the
        // draft.
        auto* self = const_cast<CDraftObject*>(this);
        const std::string& summary = self->GetToSummary();
        if (type == 'strp') {
            *static_cast<const char**>(value) = summary.c_str();
            return true;
        }
        CString text(summary.c_str());
        text.GetValue(type, value);
        return true;
    }
    case kDraftKeyRepliedHeader: return putLong(fRepliedHeaderID);
    case kDraftKeyRepliedSet: return putLong(fRepliedSetID);
    case kDraftKeyNoArchive: return putBool(fNoArchive);
    case kDraftKeyApproved: return putBool(fApproved);
    case kDraftKeyCustomHeader: return putBool(fUseCustomHeader);
    case kDraftKeyMailCopiesMode: return putShort(fMailCopiesMode);
    default:
        // 13, 14, 18, 19 and 20 are set only.
        return wrongTag();
    }
}

bool CDraftObject::setValue(std::int32_t key, OSType type, const void* value)
{
    if (key < 0 || key > kDraftKeyMailCopiesMode)
        return CArticleObject::setValue(key, type, value);
    if (value == nullptr)
        return false;
    auto wrongType = []() {
        DebugMessage("CDraftObject::setValue: Wrong type");
        return false;
    };
    // The setters check the type before they touch the field: a wrong type leaves both the field
    // and the dirty mark as they were.
    auto setLong = [&](std::int32_t& field) {
        if (type != 'long')
            return wrongType();
        field = *static_cast<const std::int32_t*>(value);
        SetDirty();
        return true;
    };
    auto setShort = [&](std::int16_t& field) {
        if (type != 'shor')
            return wrongType();
        field = *static_cast<const std::int16_t*>(value);
        SetDirty();
        return true;
    };
    auto setBool = [&](bool& field) {
        if (type != 'bool')
            return wrongType();
        field = *static_cast<const bool*>(value);
        SetDirty();
        return true;
    };
    auto setText = [&](std::string& field) {
        if (type != 'strp')
            return wrongType();
        // For 'strp', value points to a pointer to the text, not to the text. A null text is taken
        // as an empty one, and each text passes through HeaderLineValue before it is kept.
        const char* text = *static_cast<const char* const*>(value);
        field = HeaderLineValue(text != nullptr ? text : "");
        SetDirty();
        return true;
    };
    switch (key) {
    case kDraftKeyIdentity: return setLong(fIdentityID);
    case kDraftKeySignature: return setLong(fSignatureID);
    case kDraftKeyMailSent:
    case kDraftKeyNewsSent: {
        if (type != 'shor')
            return wrongType();
        {
            // Shares fSendMutex with ClaimMailSend, EndMailSend and RemoveIfDone. This stores the
            // state alone and leaves fSending as it is; a mail sender that needs both changed
            // together uses the Claim and End pair.
            std::lock_guard lock(fSendMutex);
            (key == kDraftKeyMailSent ? fMailSent : fNewsSent) = *static_cast<const std::int16_t*>(value);
        }
        SetDirty();
        return true;
    }
    case kDraftKeyInReplyTo: return setText(fInReplyTo);
    case kDraftKeyPostCounter: return setShort(fPostCounter);
    case kDraftKeyWrapWidth: return setShort(fWrapWidth);
    case kDraftKeyFileEncoding: return setShort(fFileEncoding);
    case kDraftKeyNewsAccount: return setLong(fNewsAccountID);
    case kDraftKeyMailAccount: return setLong(fMailAccountID);
    case kDraftKeyRepliedHeader: return setLong(fRepliedHeaderID);
    case kDraftKeyRepliedSet: return setLong(fRepliedSetID);
    case kDraftKeyUniqueID: return setText(fUniqueID);
    case kDraftKeyMessageID: return setText(fMessageID);
    case kDraftKeyNoArchive: return setBool(fNoArchive);
    case kDraftKeyApproved: return setBool(fApproved);
    case kDraftKeyCustomHeader: return setBool(fUseCustomHeader);
    case kDraftKeyApprovedText: return setText(fApprovedText);
    case kDraftKeyCustomLine: return setText(fCustomHeader);
    case kDraftKeyMailCopiesTo: return setText(fMailCopiesTo);
    case kDraftKeyMailCopiesMode: return setShort(fMailCopiesMode);
    default:
        // The To summary (10) is built, never set.
        return wrongType();
    }
}

// ---- record ----------------------------------------------------------------------------

bool CDraftObject::ReadFromBuffer(const char* line, std::int64_t position)
{
    // Stays 0, meaning no place in the file, unless the whole record is accepted. The fields are
    // first read into locals, so a corrupt record throws without changing any other member.
    fRecordOffset = 0;
    const char* end = line + std::strlen(line);
    while (end > line && (end[-1] == '\n' || end[-1] == '\r'))
        --end;
    const char* pos = line;
    auto next = [&]() {
        // Every field must end in a TAB, the last one too, which is why FormatDraftRecord closes
        // the record with one. A missing TAB means a cut-off record and throws.
        const void* tab = std::memchr(pos, '\t', std::size_t(end - pos));
        if (tab == nullptr)
            throw OSErr(kCorruptErr);
        std::string_view field(pos, std::size_t(static_cast<const char*>(tab) - pos));
        pos = static_cast<const char*>(tab) + 1;
        return field;
    };
    bool wide = false;
    auto hex32 = [&]() {
        std::uint32_t value = 0;
        if (!ParseHex(next(), value))
            throw OSErr(kCorruptErr);
        // Negative numbers travel as their 32-bit pattern: "FFFFFFFF" comes back as -1.
        return static_cast<std::int32_t>(value);
    };
    // A 16-bit field: four digits with their sign, or eight digits of an
    // older file (their low half).
    auto hex16 = [&]() {
        const std::string_view field = next();
        std::uint32_t value = 0;
        if ((field.size() != 4 && field.size() != 8) || !ParseHex(field, value))
            throw OSErr(kCorruptErr);
        if (field.size() == 8)
            wide = true;
        // "FFFF" becomes -1 through the 16-bit cast. The eight digits "0000004C" become 76 and
        // mark the record as wide.
        return static_cast<std::int16_t>(static_cast<std::uint16_t>(value & 0xFFFF));
    };
    auto character = [&]() {
        const std::string_view field = next();
        // State and content are single characters counted from '0': 'A' is 65 - 48 = 17. An empty
        // field gives -48, which the range check below rejects.
        return field.empty() ? -48 : static_cast<unsigned char>(field[0]) - 48;
    };
    const std::int32_t id = hex32();
    const ProgramDate date = static_cast<ProgramDate>(hex32());
    const std::int32_t textFile = hex32();
    const int state = character();
    const int content = character();
    // A deleted record ends here with false, before its other fields are read, so they need not be
    // readable.
    if (state == kStateDeleted)
        return false;
    // Files up to version 3 lack the encoding and signature fields. Reading them there would shift
    // every later field by one; the draft keeps the values it already has instead.
    const bool version4 = fList->GetFileVersion() > 3;
    const std::int16_t mailSent = hex16();
    const std::int16_t newsSent = hex16();
    const std::int16_t counter = hex16();
    const std::int16_t wrap = hex16();
    const std::int16_t encoding = version4 ? hex16() : fFileEncoding;
    const std::int32_t mailAccount = hex32();
    const std::int32_t newsAccount = hex32();
    const std::int32_t identity = hex32();
    const std::int32_t signature = version4 ? hex32() : fSignatureID;
    const std::int32_t repliedHeader = hex32();
    const std::int32_t repliedSet = hex32();
    // These ranges guard the casts to the two enumerations and keep both values writable as one
    // character: 39 is '0' + 39 = 'W'.
    if (state < 0 || state > 9 || content < 0 || content > 39)
        throw OSErr(kCorruptErr);

    fID = id;
    fDate = date;
    fTextFile = textFile;
    fState = static_cast<HeaderReadState>(state);
    fContent = static_cast<HeaderContentState>(content);
    {
        // A send that was running when the program last ended (it crashed
        // or was killed) is over: no sender holds the draft now.  A mail is
        // accepted by the server only with its last reply, which is
        // recorded as sent; a post keeps the attachments already sent.  So
        // the draft waits again and the next run sends what is left.
        std::lock_guard lock(fSendMutex);
        fMailSent = mailSent == kDraftSending ? kDraftSendFailed : mailSent;
        fNewsSent = newsSent == kDraftSending ? kDraftSendFailed : newsSent;
        fSending = false;
    }
    fPostCounter = counter;
    fWrapWidth = wrap;
    fFileEncoding = encoding;
    fMailAccountID = mailAccount;
    fNewsAccountID = newsAccount;
    fIdentityID = identity;
    fSignatureID = signature;
    fRepliedHeaderID = repliedHeader;
    fRepliedSetID = repliedSet;
    fDirty = false;
    fRecordOffset = position;
    // A record with eight-digit short fields, or one from before version 4, differs in length from
    // what FormatDraftRecord makes. It must not be overwritten in place, so the list is told to
    // rewrite the whole file.
    fWideRecord = wide || !version4;
    if (fWideRecord)
        fList->SetStringsChanged();
    fList->ArticlesIDRead(fID);
    return true;
}

// The result is always 110 characters: three fields of 9 with their TABs, two of 2, five of 5 and
// six of 9, so 27 + 4 + 25 + 54. WriteMost overwrites records in place and depends on this. A
// change in the order or width of fields must be matched in ReadFromBuffer and in
// WriteStateAndContent.
std::string CDraftObject::FormatDraftRecord() const
{
    std::int16_t mailSent = 0;
    std::int16_t newsSent = 0;
    {
        std::lock_guard lock(fSendMutex);
        mailSent = fMailSent;
        newsSent = fNewsSent;
    }
    char record[256];
    const int length = std::snprintf(
        record, sizeof record,
        "%08X\t%08X\t%08X\t%c\t%c\t%04X\t%04X\t%04X\t%04X\t%04X\t%08X\t%08X\t%08X\t%08X\t%08X\t%08X\t",
        std::uint32_t(fID), std::uint32_t(fDate), std::uint32_t(fTextFile), char('0' + fState),
        char('0' + fContent), unsigned(std::uint16_t(mailSent)), unsigned(std::uint16_t(newsSent)),
        unsigned(std::uint16_t(fPostCounter)), unsigned(std::uint16_t(fWrapWidth)),
        unsigned(std::uint16_t(fFileEncoding)), std::uint32_t(fMailAccountID), std::uint32_t(fNewsAccountID),
        std::uint32_t(fIdentityID), std::uint32_t(fSignatureID), std::uint32_t(fRepliedHeaderID),
        std::uint32_t(fRepliedSetID));
    return std::string(record, std::size_t(length));
}

void CDraftObject::WriteToFile(std::FILE* file)
{
    const std::string record = FormatDraftRecord() + "\n";
    // The position has to be taken before the write, while it still points to the start of the
    // record.
    const long position = std::ftell(file);
    if (std::fwrite(record.data(), 1, record.size(), file) != record.size())
        throw OSErr(kWriteErr);
    // Only a draft without a place in the file takes this one. Offset 0 means none, so a record at
    // the very start of a file is not remembered.
    if (fRecordOffset == 0 && position > 0) {
        fRecordOffset = position;
        fWideRecord = false;
    }
    fDirty = false;
}

void CDraftObject::WriteFullToFile(std::FILE* file)
{
    const std::string record = FormatDraftRecord() + "\n";
    const long position = std::ftell(file);
    if (std::fwrite(record.data(), 1, record.size(), file) != record.size())
        throw OSErr(kWriteErr);
    // The new position is kept apart from fRecordOffset, which still describes the present file,
    // until UpdateFileOffset is called.
    fNewRecordOffset = position;
    fDirty = false;
}

void CDraftObject::UpdateFileOffset()
{
    // A new offset shows that WriteFullToFile has written this record in the current form, so from
    // now on it may be overwritten in place.
    if (fNewRecordOffset != 0)
        fWideRecord = false;
    CArticleObject::UpdateFileOffset();
}

void CDraftObject::WriteMost(std::FILE* file)
{
    if (fWideRecord) {
        // Only a rewrite of the whole file may change the record's length.
        fList->SetStringsChanged();
        return;
    }
    if (fRecordOffset <= 0 || std::fseek(file, long(fRecordOffset), SEEK_SET) != 0) {
        fDirty = false;
        return;
    }
    // No line end is written: the one already in the file stays behind the 110 characters, and the
    // next record is not touched.
    const std::string record = FormatDraftRecord();
    if (std::fwrite(record.data(), 1, record.size(), file) != record.size())
        throw OSErr(kWriteErr);
    fDirty = false;
}

// The file must stand at the start of this draft's record, because the seek is relative. Three
// fields of eight digits and a TAB make the 27 bytes that are skipped.
void CDraftObject::WriteStateAndContent(std::FILE* file)
{
    // ID, date and text-file number with their TABs.
    constexpr long kStateOffset = 27;
    if (std::fseek(file, kStateOffset, SEEK_CUR) != 0)
        throw OSErr(kWriteErr);
    std::int16_t mailSent = 0;
    std::int16_t newsSent = 0;
    {
        std::lock_guard lock(fSendMutex);
        mailSent = fMailSent;
        newsSent = fNewsSent;
    }
    char bytes[32];
    int length = 0;
    // In a wide record the send states may take eight digits, so four written there would break
    // the field. Only state and content, one character in either form, are replaced.
    if (fWideRecord)
        length = std::snprintf(bytes, sizeof bytes, "%c\t%c\t", char('0' + fState), char('0' + fContent));
    else
        length = std::snprintf(bytes, sizeof bytes, "%c\t%c\t%04X\t%04X\t", char('0' + fState), char('0' + fContent),
                               unsigned(std::uint16_t(mailSent)), unsigned(std::uint16_t(newsSent)));
    if (std::fwrite(bytes, 1, std::size_t(length), file) != std::size_t(length))
        throw OSErr(kWriteErr);
    // The send states were not written for a wide record, so a full rewrite must bring them in. A
    // deleted record needs none, as ReadFromBuffer stops at its state.
    if (fWideRecord && fState != kStateDeleted)
        fList->SetStringsChanged();
    fDirty = false;
}

// Releases what the draft itself holds before the base class does its own part. References from
// GetMessageBuilder are invalid afterwards.
void CDraftObject::CleanUp(bool deleteText)
{
    fAttachments.clear();
    fBuilder.reset();
    fParser.reset();
    CArticleObject::CleanUp(deleteText);
}

// Made at the first request and owned by the draft; later calls give the same builder until
// CleanUp drops it.
MCOMessageBuilder& CDraftObject::GetMessageBuilder()
{
    if (!fBuilder)
        fBuilder = std::make_unique<MCOMessageBuilder>();
    return *fBuilder;
}

// ---- recipients and groups -----------------------------------------------------------

std::string* CDraftObject::ListOf(int kind, bool groups)
{
    // The search is written once, in the const version. Casting the const away is sound here
    // because this overload is called only on a draft that is not const.
    return const_cast<std::string*>(static_cast<const CDraftObject*>(this)->ListOf(kind, groups));
}

// The flag chooses the family first, because kind is read as a recipient kind or a group kind
// depending on it. An unknown kind is logged and gives null, which the helpers below accept as a
// list that is not there.
const std::string* CDraftObject::ListOf(int kind, bool groups) const
{
    if (groups) {
        if (kind == kGroupsNewsgroups)
            return &fNewsgroups;
        if (kind == kGroupsFollowupTo)
            return &fFollowupTo;
    } else {
        if (kind == kRecipientsTo)
            return &fTo;
        if (kind == kRecipientsCC)
            return &fCC;
        if (kind == kRecipientsBCC)
            return &fBCC;
    }
    DebugMessage(groups ? "CDraftObject: unknown group list" : "CDraftObject: unknown recipient list");
    return nullptr;
}

namespace {

void SetEntries(std::string* list, std::string_view text)
{
    if (list != nullptr)
        *list = HeaderLineValue(text);
}

// Appends ", " and the entry (the first without the separator); the list is
// cut to 1,022 bytes first.
void AppendEntry(std::string* list, std::string_view text)
{
    if (list == nullptr)
        return;
    if (list->empty())
        *list = HeaderLineValue(text);
    else
        *list = Utf8Prefix(*list, kListCutBytes) + ", " + HeaderLineValue(text);
}

void ClearEntries(std::string* list)
{
    if (list != nullptr)
        list->clear();
}

// Callers get null both for an empty list and for an unknown kind. Otherwise the pointer leads
// into the draft's own string and is good only until that list changes.
const char* EntriesText(const std::string* list)
{
    return list == nullptr || list->empty() ? nullptr : list->c_str();
}

}  // namespace

// The list texts are not among the fields of the record, and these edits do not call SetDirty.
// They also leave fToSummary as it is, so ConstructToString must run before a changed list shows
// there.
void CDraftObject::SetRecipients(std::string_view text, int kind) { SetEntries(ListOf(kind, false), text); }
void CDraftObject::AddRecipient(std::string_view text, int kind) { AppendEntry(ListOf(kind, false), text); }
void CDraftObject::DeleteAllRecipients(int kind) { ClearEntries(ListOf(kind, false)); }
const char* CDraftObject::GetRecipients(int kind) const { return EntriesText(ListOf(kind, false)); }
std::int32_t CDraftObject::NumRecipients(int kind) const
{
    const std::string* list = ListOf(kind, false);
    return list == nullptr ? 0 : EntryCount(*list);
}

bool CDraftObject::HasRecipient() const
{
    return !fTo.empty() || !fCC.empty() || !fBCC.empty();
}

void CDraftObject::SetNewsgroups(std::string_view text, int kind) { SetEntries(ListOf(kind, true), text); }
void CDraftObject::AddNewsgroup(std::string_view text, int kind) { AppendEntry(ListOf(kind, true), text); }
void CDraftObject::DeleteAllNewsgroups(int kind) { ClearEntries(ListOf(kind, true)); }
const char* CDraftObject::GetNewsgroups(int kind) const { return EntriesText(ListOf(kind, true)); }
std::int32_t CDraftObject::NumNewsgroups(int kind) const
{
    const std::string* list = ListOf(kind, true);
    return list == nullptr ? 0 : EntryCount(*list);
}

namespace {

// One part of the To summary: the entry alone, or the first entry with the
// count of the others.
std::string SummaryPart(const std::string& list, std::size_t singleLimit)
{
    const std::int32_t count = EntryCount(list);
    if (count == 0)
        return {};
    const std::string first = FirstEntry(list);
    if (count == 1)
        return Utf8Prefix(first, singleLimit);
    char text[1024];
    // The localized texts serve as printf formats: item 11 has to take one string, item 12 a
    // string and then an int. For three entries item 12 gets the first entry and 2. A translation
    // with other placeholders would read wrong arguments.
    if (count == 2)
        std::snprintf(text, sizeof text, GetLocalizedCText(6202, 11).c_str(), Utf8Prefix(first, 255).c_str());
    else
        std::snprintf(text, sizeof text, GetLocalizedCText(6202, 12).c_str(), Utf8Prefix(first, 255).c_str(),
                      int(count - 1));
    return text;
}

}  // namespace

// Puts the groups before the recipients, joined by "; ", and falls back on a localized text when
// both are empty. Only To recipients count; CC and BCC do not appear. The result is also copied to
// the header when there is one.
void CDraftObject::ConstructToString()
{
    const std::string groups = SummaryPart(fNewsgroups, 219);
    const std::string recipients = SummaryPart(fTo, 254);
    std::string summary;
    if (!groups.empty() && !recipients.empty())
        summary = groups + "; " + recipients;
    else if (!groups.empty())
        summary = groups;
    else if (!recipients.empty())
        summary = recipients;
    else
        summary = GetLocalizedCText(6202, 10);
    // Two single entries need at most 219 + 2 + 254 = 475 bytes, but the localized forms for
    // several entries can be longer, so the whole is cut again.
    fToSummary = Utf8Prefix(summary, 511);
    if (CArticleHeader* header = GetHeader())
        header->SetTo(fToSummary.c_str());
}

const std::string& CDraftObject::GetToSummary()
{
    // The summary is built once and then kept; a text that is already there is returned without a
    // look at the lists.
    if (fToSummary.empty())
        ConstructToString();
    return fToSummary;
}

// ---- identity, accounts, options -------------------------------------------------------

CAliasObject* CDraftObject::GetAlias() const
{
    // A negative ID stands for no identity. Callers must also expect null when there is no alias
    // list.
    if (fIdentityID < 0)
        return nullptr;
    CAliasObjectList* list = CAliasObjectList::GetAliasList();
    if (list == nullptr)
        return nullptr;
    return static_cast<CAliasObject*>(list->GetObjectByID(fIdentityID));
}

const CAccountObject* CDraftObject::GetMailAccount() const
{
    // The choice is left to CAccountObject; fMailAccountID plays no part in it.
    return CAccountObject::GetMailAccount(false);
}

const CAccountObject* CDraftObject::GetNewsAccount() const
{
    // A missing account list throws, while a draft without a news account gives null. Callers have
    // to handle both, as GenerateUniqueID does.
    if (CAccountObject::GetAccountList() == nullptr)
        throw OSErr(kNilPointerErr);
    if (fNewsAccountID == 0)
        return nullptr;
    return CAccountObject::GetAccountByID(fNewsAccountID, kNewsAccountType);
}

// Copies the identity's options into the draft, replacing those set there before. With identity 0
// or an unknown alias nothing changes, not even the dirty mark.
void CDraftObject::UpdateOptionsForCurrentAlias()
{
    if (fIdentityID == 0)
        return;
    const CAliasObject* alias = GetAlias();
    if (alias == nullptr)
        return;
    // Signature and wrap width keep their present values when the alias cannot supply them; the
    // other options fall back to off.
    fSignatureID = AliasValue<std::int32_t>(alias, kPropAliasSignature, 'long', fSignatureID);
    fNoArchive = AliasValue<bool>(alias, kPropAliasNoArchive, 'bool', false);
    fUseCustomHeader = AliasValue<bool>(alias, kPropAliasUseCustomHeader, 'bool', false);
    if (fUseCustomHeader) {
        fCustomHeader = HeaderLineValue(AliasText(alias, kPropAliasCustomHeader));
        // An option without its text is switched off again. The same is done for the approved text
        // and the mail-copies address below, so that after this method a set option has a text
        // that is not empty.
        if (fCustomHeader.empty())
            fUseCustomHeader = false;
    }
    fApproved = AliasValue<bool>(alias, kPropAliasApproved, 'bool', false);
    if (fApproved) {
        fApprovedText = HeaderLineValue(AliasText(alias, kPropAliasApprovedText));
        if (fApprovedText.empty())
            fApproved = false;
    }
    fWrapWidth = AliasValue<std::int16_t>(alias, kPropAliasWrapWidth, 'shor', fWrapWidth);
    fMailCopiesMode = AliasValue<std::int16_t>(alias, kPropAliasMailCopiesMode, 'shor', kMailCopiesNone);
    if (fMailCopiesMode == kMailCopiesAddress) {
        fMailCopiesTo = HeaderLineValue(AliasText(alias, kPropAliasMailCopiesTo));
        if (fMailCopiesTo.empty())
            fMailCopiesMode = kMailCopiesNone;
    }
    SetDirty();
}

void CDraftObject::UpdateRecipientForCurrentAlias()
{
    const CAliasObject* alias = GetAlias();
    if (alias == nullptr || !AliasValue<bool>(alias, kPropAliasCopySelf, 'bool', false))
        return;
    char recipient[256] = "";
    // The address joins the To list behind the entries already there. AppendEntry does not look
    // for duplicates, so a second call adds it again.
    if (alias->GetCopySelfRecipient(recipient) && recipient[0] != 0)
        AddRecipient(recipient, kRecipientsTo);
}

void CDraftObject::EstablishTestAddress()
{
    // Recipients that are already present win: the stored address is used only for the test
    // identity and an empty To list.
    if (!fTo.empty() || fIdentityID != kTestIdentityID)
        return;
    const std::string address = UserDefaultsStore::Standard().StringForKey("SMTPToAddress").value_or("");
    SetRecipients(Utf8Prefix(address, 255), kRecipientsTo);
}

void CDraftObject::LoadGroupsFromSubscription(CMessageSet* subscription)
{
    auto* news = dynamic_cast<CNewsSet*>(subscription);
    // Any other kind of set, or null, leaves the draft untouched.
    if (news == nullptr)
        return;
    std::int32_t account = 0;
    bool first = true;
    CNewsgroupObjectList* groups = news->GetNewsgroupList();
    const std::int32_t count = groups != nullptr ? news->GetNewsGroupCount() : 0;
    for (ArrayIndexT i = 1; i <= count; ++i) {
        CNewsgroupObject* group = groups->GetGroup(i);
        if (group == nullptr)
            continue;
        const std::int32_t groupAccount = group->GetAccountID();
        // A draft posts through one news account, so the first group found decides and groups of
        // other accounts are passed over. With accounts 3, 3 and 7 the first two groups are added
        // and fNewsAccountID becomes 3. Without any group it becomes 0.
        if (first) {
            account = groupAccount;
            first = false;
        } else if (groupAccount != account) {
            continue;
        }
        char name[512] = "";
        if (group->getValue(8001, 'cstr', name, sizeof name) && name[0] != 0)
            AddNewsgroup(name, kGroupsNewsgroups);
    }
    fNewsAccountID = account;
    SetDirty();
}

CharSetCode CDraftObject::GetCharSet(bool mail) const
{
    return OutgoingHeaders::GetHeaderCharSet(mail);
}

// ---- attachments -----------------------------------------------------------------------

void CDraftObject::AddAttachments(const std::vector<DraftAttachment>& entries)
{
    for (const DraftAttachment& entry : entries) {
        const std::string path = entry.file.string();
        // An explicit length of 3 is needed to make the NUL part of the search set; a plain C
        // string would end before it. Entries with such a path, or with none, are dropped without
        // notice.
        if (path.empty() || path.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos)
            continue;
        fAttachments.push_back(entry);
    }
    // Case-insensitive by name; std::stable_sort keeps entries whose names
    // compare equal in the order they were given.
    std::stable_sort(fAttachments.begin(), fAttachments.end(), [](const DraftAttachment& a, const DraftAttachment& b) {
        const std::string left = a.file.filename().string();
        const std::string right = b.file.filename().string();
        return ::strcasecmp(left.c_str(), right.c_str()) < 0;
    });
    SetDirty();
}

void CDraftObject::RemoveAttachments(const std::vector<std::size_t>& indexes)
{
    std::vector<std::size_t> sorted = indexes;
    // Erasing runs from the highest index down. With 1 and 3, erasing 1 first would move the old
    // entry 3 to place 2 and the wrong file would go. Sorting also brings duplicates together for
    // std::unique, so no index is erased twice.
    std::sort(sorted.rbegin(), sorted.rend());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    for (std::size_t index : sorted)
        if (index < fAttachments.size())
            fAttachments.erase(fAttachments.begin() + std::ptrdiff_t(index));
    SetDirty();
}

void CDraftObject::RemoveAllAttachments()
{
    fAttachments.clear();
    SetDirty();
}

std::optional<fs::path> CDraftObject::GetAttachmentNSURL(std::size_t index) const
{
    if (index >= fAttachments.size() || fAttachments[index].file.empty())
        return std::nullopt;
    return fAttachments[index].file;
}

std::int16_t CDraftObject::GetAttachmentStatus(std::size_t index) const
{
    if (index >= fAttachments.size())
        return 0;
    const std::int16_t status = fAttachments[index].sentStatus;
    // SetAttachmentSentStatus stores any number, so a value outside 0 to 2 is read back here as 0.
    return status >= 0 && status <= 2 ? status : 0;
}

void CDraftObject::SetAttachmentSentStatus(std::size_t index, std::int16_t status)
{
    if (index < fAttachments.size())
        fAttachments[index].sentStatus = status;
}

// Answers the number of attachments when none is unsent, so the result is an index only while it
// is below that number; an empty list gives 0.
std::int32_t CDraftObject::GetFirstUnsentAttachmentIndex() const
{
    for (std::size_t i = 0; i < fAttachments.size(); ++i)
        if (fAttachments[i].sentStatus == kAttachmentNotSent)
            return std::int32_t(i);
    return std::int32_t(fAttachments.size());
}

std::int64_t CDraftObject::GetTotalAttachmentSize() const
{
    std::int64_t total = 0;
    for (const DraftAttachment& entry : fAttachments) {
        std::error_code ec;
        // The form with an error code does not throw. A file that is gone or cannot be read adds
        // nothing, so the total may be lower than what was attached.
        const auto size = fs::file_size(entry.file, ec);
        if (!ec)
            total += std::int64_t(size);
    }
    return total;
}

// ---- Message-ID, replies, completion ------------------------------------------------------

void CDraftObject::GenerateUniqueID(bool mail)
{
    char unique[64];
    // "VH." and three times eight digits make 27 characters, well within the buffer. Date, ticks
    // and random bits together keep two IDs made in the same second apart.
    std::snprintf(unique, sizeof unique, "VH.%08X%08X%08X", std::uint32_t(GetCurrentDate()), Ticks(), RandomBits());
    std::string domain;
    try {
        domain = mail ? AccountText(GetMailAccount(), kPropAccountSMTPHost)
                      : AccountText(GetNewsAccount(), kPropAccountHost);
    } catch (OSErr) {
        domain.clear();
    }
    // Only the characters a Message-ID may carry; anything else (a host
    // typed with blanks) gives the placeholder.
    const bool usable = !domain.empty() && std::all_of(domain.begin(), domain.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
    });
    if (!usable)
        domain = kPlaceholderMessageDomain;
    // fMessageID is kept without angle brackets; only the header's copy gets them.
    fUniqueID = unique;
    fMessageID = fUniqueID + "@" + domain;
    SetDirty();
    // The header keeps Message-IDs in angle brackets.
    if (CArticleHeader* header = GetHeader())
        header->SetMessageID(("<" + fMessageID + ">").c_str());
}

void CDraftObject::SetInReplyTo(std::string_view messageID)
{
    fInReplyTo = HeaderLineValue(Utf8Prefix(messageID, 511));
    SetDirty();
}

void CDraftObject::SetArticleRepliedTo(const CArticleObject* article)
{
    const CArticleHeader* header = article != nullptr ? article->GetHeader() : nullptr;
    // The replied article is remembered by the IDs of its header and set, not by pointer, so it
    // may go away later. A null article, or one without a header, clears both.
    fRepliedHeaderID = header != nullptr ? header->GetID() : 0;
    fRepliedSetID = header != nullptr ? header->GetSetID() : 0;
    SetDirty();
}

void CDraftObject::MakeClone(CDraftObject& other) const
{
    other.fIdentityID = fIdentityID;
    other.fSignatureID = fSignatureID;
    other.fNewsAccountID = fNewsAccountID;
    other.fMailAccountID = fMailAccountID;
    other.fRepliedHeaderID = fRepliedHeaderID;
    other.fRepliedSetID = fRepliedSetID;
    // The two locks are taken one after the other and never together, so two drafts being cloned
    // into each other in two threads cannot deadlock. fSending is not copied: a running send
    // belongs to this draft, not to the clone.
    std::int16_t mailSent = 0;
    std::int16_t newsSent = 0;
    {
        std::lock_guard lock(fSendMutex);
        mailSent = fMailSent;
        newsSent = fNewsSent;
    }
    {
        std::lock_guard lock(other.fSendMutex);
        other.fMailSent = mailSent;
        other.fNewsSent = newsSent;
    }
    other.fWrapWidth = fWrapWidth;
    other.fFileEncoding = fFileEncoding;
    other.fPostCounter = fPostCounter;
    // An empty text here does not erase what the other draft already has.
    if (!fInReplyTo.empty())
        other.fInReplyTo = fInReplyTo;
    if (!fUniqueID.empty())
        other.fUniqueID = fUniqueID;
    other.SetDirty();
}

bool CDraftObject::GetSending() const
{
    std::lock_guard lock(fSendMutex);
    return fSending;
}

void CDraftObject::SetSending(bool sending)
{
    std::lock_guard lock(fSendMutex);
    fSending = sending;
}

// Test and change happen under one lock, so of two threads only one can get the draft: the second
// finds kDraftSending and gets false. Only a mail in state kDraftSendFailed can be claimed.
// heldByCaller is for a caller that has already set fSending itself and would otherwise be refused
// by its own mark.
bool CDraftObject::ClaimMailSend(bool heldByCaller)
{
    {
        std::lock_guard lock(fSendMutex);
        if (fMailSent != kDraftSendFailed || (fSending && !heldByCaller))
            return false;
        fMailSent = kDraftSending;
        fSending = true;
    }
    SetDirty();
    return true;
}

// Ends what ClaimMailSend began: the final state and the release of the draft are set together, so
// no other thread sees a free draft whose mail still counts as sending.
void CDraftObject::EndMailSend(std::int16_t state)
{
    {
        std::lock_guard lock(fSendMutex);
        fMailSent = state;
        fSending = false;
    }
    SetDirty();
}

void CDraftObject::CopyDraftFieldsTo(CArticleObject* copy) const
{
    // A copy that is not a draft has no such fields and is left as it is.
    if (auto* draft = dynamic_cast<CDraftObject*>(copy))
        MakeClone(*draft);
}

void CDraftObject::SetDate(ProgramDate date)
{
    CArticleObject::SetDate(date);
    SetDirty();
    // The header keeps its own date, so both must be set or they would differ.
    if (CArticleHeader* header = GetHeader())
        header->SetDate(date);
}

void CDraftObject::SetSentArchiver(SentArchiver archiver)
{
    // RemoveIfDone may copy the archiver in another thread, so the replacement needs the same
    // lock.
    std::lock_guard lock(fSendMutex);
    fSentArchiver = std::move(archiver);
}

namespace {

void PostRecountAndRedraw(std::int32_t setID)
{
    UIUpdate update;
    UThreadUIUpdate::InitUIUpdateStruct(update);
    update.setID = setID;
    update.codes[0] = 10;
    update.codes[1] = 9;
    UThreadUIUpdate::DoUIUpdate(update, 0);
}

}  // namespace

void CDraftObject::RemoveIfDone()
{
    std::int16_t mailSent = 0;
    std::int16_t newsSent = 0;
    {
        std::lock_guard lock(fSendMutex);
        // While mail or news is still being sent the draft stays claimed, and nothing is done.
        // Otherwise the claim is released even if the draft turns out not to be done.
        if (fMailSent == kDraftSending || fNewsSent == kDraftSending)
            return;
        fSending = false;
        mailSent = fMailSent;
        newsSent = fNewsSent;
    }
    // Each side is done when it was sent, or when nothing was sent and there is nobody to send to.
    // A sent mail without newsgroups is therefore done, while a failed post keeps the draft.
    const bool newsDone = newsSent == kDraftSent || (newsSent == kDraftNothingSent && fNewsgroups.empty());
    const bool mailDone = mailSent == kDraftSent || (mailSent == kDraftNothingSent && !HasRecipient());
    if (!newsDone || !mailDone)
        return;

    CArticleHeader* header = GetHeader();
    SetContent(kContentSent);
    if (header != nullptr)
        header->SetContent(kContentSent);
    CMessageSet* outgoing = GetMessageSet();
    // The guard is declared before both ways of leaving the set, so it stays in place until the
    // method returns.
    SMessageSetOpen open(outgoing);
    CSentSet* sent = CSentSet::sSentBox;
    if (UserDefaultsStore::Standard().BoolForKey("SaveSentMessages") && sent != nullptr) {
        SentArchiver archiver;
        {
            std::lock_guard lock(fSendMutex);
            // The archiver is copied so that it can run without the lock. It receives this draft,
            // and a call from it to a method such as GetSending would otherwise wait for a lock
            // its own thread holds.
            archiver = fSentArchiver;
        }
        // The draft leaves its set when it is moved: nothing of it is used
        // after the archiving call.
        CArticleHeaderList* sentHeaders = sent->GetHeaderList();
        sent->BeginArchivingArticles();
        if (sentHeaders != nullptr)
            sentHeaders->BeginArchivingHeaders();
        try {
            if (archiver)
                archiver(*this, sent);
            else
                TS_Archive(sent, true, false);
        } catch (...) {
            // The draft stays where it is, sent; the brackets close below.
        }
        if (sentHeaders != nullptr)
            sentHeaders->EndArchivingHeaders();
        sent->EndArchivingArticles();
        // The set was looked up before the move, because the draft must not be asked for it now.
        if (outgoing != nullptr) {
            outgoing->UpdateView();
            PostRecountAndRedraw(outgoing->GetID());
        }
        sent->UpdateView();
        PostRecountAndRedraw(sent->GetID());
        return;
    }
    if (outgoing == nullptr)
        return;
    // Without archiving, a finished draft is simply taken out of its set through its header.
    if (header != nullptr)
        outgoing->RemoveHeader(header, false);
    outgoing->FlushHeaders();
    outgoing->UpdateView();
}

// ---- OutgoingDraft -------------------------------------------------------------------------

const OutgoingDraftFields& CDraftObject::GetOutgoingFields() const
{
    // One member is filled anew at each call and returned by reference, so a later call changes
    // what an earlier caller still holds. Calls from two threads at once would write to the same
    // fields.
    OutgoingDraftFields& f = fFields;
    const CArticleHeader* header = GetHeader();
    f.subject = header != nullptr && header->GetSubject() != nullptr ? HeaderLineValue(header->GetSubject()) : "";
    f.newsgroups = fNewsgroups;
    f.followupTo = fFollowupTo;
    // Only To and CC are handed over. The BCC list has no field here, so header text made from
    // these fields cannot show the blind recipients.
    f.to = fTo;
    f.cc = fCC;
    f.inReplyTo = fInReplyTo;
    f.referencesLine = fReferences;
    f.noArchive = fNoArchive;
    f.approved = fApproved;
    f.approvedText = fApprovedText;
    f.useCustomHeader = fUseCustomHeader;
    f.customHeader = fCustomHeader;
    f.mailCopiesMode = fMailCopiesMode;
    f.mailCopiesTo = fMailCopiesTo;
    f.postCounter = fPostCounter;
    f.hasBodyText = fHasBodyText;
    // The list must be emptied first, or each call would add the files again. Files already sent
    // are included, so positions match the indexes of fAttachments.
    f.attachments.clear();
    for (const DraftAttachment& entry : fAttachments)
        f.attachments.push_back(entry.file);
    return f;
}

}  // namespace varn
