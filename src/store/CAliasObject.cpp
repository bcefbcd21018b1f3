/*
 * Keeps the sender identities of the program, with their names, mail addresses, signature number,
 * switches and extra header texts, as one record of TAB-ended fields per line of a store file.
 * CAliasObject turns a record into fields and back and gives access to them by property key and
 * type code. CAliasObjectList splits the text it is handed into lines, has a new object read each
 * one, and looks after the ID of the default identity. Init has to run first: it puts the one list
 * into sAliasList, through which the list's statics reach it. Those that change the list or its
 * default hold its write lock, and counting holds the read lock.
 */
#include "store/CAliasObject.h"

#include "foundation/CPooledMemoryMgr.h"
#include "foundation/LocalizedStrings.h"
#include "foundation/TextUtilities.h"
#include "store/DebugLog.h"
#include "store/RecordFields.h"
#include "store/StoreStartUp.h"
#include "subjects/UMessageUtils.h"

#include <cstring>
#include <string_view>

namespace varn {

namespace {

constexpr OSErr kAliasesCorruptCode = 512;
constexpr int kAliasesProblemText = 7;
// Eight characters with the space; getValue compares them exactly, so another spelling of the
// prefix stays part of the data.
constexpr std::string_view kXFacePrefix = "X-Face: ";

// Limits a header text to kMaxAliasHeaderText bytes without splitting a UTF-8 character. Read and
// setValue both go through here, so the limit holds for stored and for newly set texts; null gives
// an empty text.
std::string CutHeaderText(const char* text)
{
    if (text == nullptr)
        return {};
    const std::size_t length = std::strlen(text);
    return std::string(text, Utf8CutLength(text, length, kMaxAliasHeaderText));
}

// Writes text into a 'cstr' buffer of size bytes, cut on a character
// boundary.
void PutCText(std::string_view text, void* value, std::size_t size)
{
    if (size == 0)
        return;
    // One byte is kept back for the terminator: with size 256 and a text of 300 bytes, at most 255
    // are copied, fewer when a character would straddle the limit.
    const std::size_t length = Utf8CutLength(text.data(), text.size(), size - 1);
    auto* out = static_cast<char*>(value);
    std::memcpy(out, text.data(), length);
    out[length] = 0;
}

// The string codes setValue accepts for the plain text fields. The X-Face data and the custom
// header don't come through here; they take 'cstr' alone.
bool IsSettableStringCode(TypeCode type)
{
    return type == 'cstr' || type == 'text' || type == 'pstr' || type == 'strC' || type == 'strp';
}

}  // namespace

CAliasObjectList* CAliasObject::sAliasList = nullptr;

// ---------------------------------------------------------------------------
// CAliasObject

CAliasObject::CAliasObject(CVarnObjectList* list) : CVarnObject(list) {}

// Fields are taken strictly in file order, so each call must match the field at that place. A
// field that came with a later version is skipped for older files; reading it anyway would shift
// every field after it. Skipped fields keep the values the object was made with.
bool CAliasObject::Read(char* text, std::int64_t offset, std::int64_t& next)
{
    // The record doesn't carry its own version; it has to come from the list the object belongs
    // to.
    if (fList == nullptr)
        throw OSErr(kNilPointerErr);
    const std::int32_t version = fList->GetFileVersion();
    RecordParser parser(text, false);
    ReadIDAndState(parser);
    fName = parser.Text();
    fSignatureID = parser.Hex32();
    fCopySelf = parser.Flag();
    fFullName = parser.Text();
    fOrganization = parser.Text();
    fEmail = parser.Text();
    fReplyTo = parser.Text();
    if (version >= 3)
        fCopyAddress = parser.Text();
    // Narrowing undoes the widening in Write: -1 is written as FFFFFFFF and comes back as -1.
    fMailCopiesMode = std::int16_t(parser.Hex32());
    fWrapWidth = std::int16_t(parser.Hex32());
    if (version >= 2)
        fUseCustomHeader = parser.Flag();
    fNoArchive = parser.Flag();
    fStored1 = parser.Flag();
    fStored2 = parser.Flag();
    fApproved = parser.Flag();
    fXFace = parser.Flag();
    fApprovedText = parser.Text();
    fMailCopiesTo = parser.Text();
    fXFaceData = CutHeaderText(parser.Text());
    if (version >= 2)
        fCustomHeader = CutHeaderText(parser.Text());
    return FinishRead(parser, offset, next);
}

// Writes the full layout, including the fields Read takes only from version 2 or 3 on, whatever
// version the file was read with. The order must stay that of Read; a new field needs a change in
// both and a version check in Read.
bool CAliasObject::Write(std::FILE* stream)
{
    if (!BeginWrite(stream))
        return false;
    WriteIDAndState(stream);
    PrintTextField(stream, fName.c_str());
    PrintRecord(stream, "%08X\t%c\t", unsigned(fSignatureID), fCopySelf ? '1' : '0');
    PrintTextField(stream, fFullName.c_str());
    PrintTextField(stream, fOrganization.c_str());
    PrintTextField(stream, fEmail.c_str());
    PrintTextField(stream, fReplyTo.c_str());
    PrintTextField(stream, fCopyAddress.c_str());
    // The 16-bit numbers are widened with their sign before printing, so each fills exactly eight
    // hex digits.
    PrintRecord(stream, "%08X\t%08X\t%c\t%c\t%c\t%c\t%c\t%c\t", unsigned(std::int32_t(fMailCopiesMode)),
                unsigned(std::int32_t(fWrapWidth)), fUseCustomHeader ? '1' : '0', fNoArchive ? '1' : '0',
                fStored1 ? '1' : '0', fStored2 ? '1' : '0', fApproved ? '1' : '0', fXFace ? '1' : '0');
    PrintTextField(stream, fApprovedText.c_str());
    PrintTextField(stream, fMailCopiesTo.c_str());
    PrintTextField(stream, fXFaceData.c_str());
    PrintTextField(stream, fCustomHeader.c_str());
    EndWrite(stream);
    return true;
}

// Maps a key to the member that holds it, so that getValue and setValue share one table. At most
// one of the two pointers is set; false means the key is neither a plain text nor a switch and the
// caller has to handle it. The pointers lead into this object and are good only as long as it
// lives.
bool CAliasObject::TextOrSwitchField(PropertyKey key, CString*& text, bool*& flag)
{
    text = nullptr;
    flag = nullptr;
    switch (key) {
    case kPropAliasFullName: text = &fFullName; break;
    case kPropAliasOrganization: text = &fOrganization; break;
    case kPropAliasEmail: text = &fEmail; break;
    case kPropAliasReplyTo: text = &fReplyTo; break;
    case kPropAliasCopyAddress: text = &fCopyAddress; break;
    case kPropAliasApprovedText: text = &fApprovedText; break;
    case kPropAliasMailCopiesTo: text = &fMailCopiesTo; break;
    case kPropAliasCopySelf: flag = &fCopySelf; break;
    case kPropAliasNoArchive: flag = &fNoArchive; break;
    case kPropAliasStored1: flag = &fStored1; break;
    case kPropAliasStored2: flag = &fStored2; break;
    case kPropAliasApproved: flag = &fApproved; break;
    case kPropAliasXFace: flag = &fXFace; break;
    case kPropAliasUseCustomHeader: flag = &fUseCustomHeader; break;
    default:
        break;
    }
    return text != nullptr || flag != nullptr;
}

// A key with a type that doesn't fit leaves the switch with both pointers null, falls past the two
// tests below and ends at the debug message. Keys unknown here go to the base class.
bool CAliasObject::getValue(PropertyKey key, TypeCode type, void* value, std::size_t size) const
{
    if (value == nullptr)
        return false;
    CString* text = nullptr;
    bool* flag = nullptr;
    // Text and switch fields are answered after the switch.
    if (!const_cast<CAliasObject*>(this)->TextOrSwitchField(key, text, flag)) {
        switch (key) {
        case kPropAliasSignature:
            if (type == 'long')
                return PutValue(fSignatureID, value, size);
            break;
        case kPropAliasMailCopiesMode:
            if (type == 'shor')
                return PutValue(fMailCopiesMode, value, size);
            break;
        case kPropAliasWrapWidth:
            if (type == 'shor')
                return PutValue(fWrapWidth, value, size);
            break;
        case kPropAliasXFaceData:
            if (type == 'cstr') {
                // The stored text may carry the header name or not; callers get the bare data
                // either way. "X-Face: abc" and "abc" both come out as "abc", while the stored
                // text and the file keep the prefix.
                std::string_view data = fXFaceData;
                if (data.substr(0, kXFacePrefix.size()) == kXFacePrefix)
                    data.remove_prefix(kXFacePrefix.size());
                PutCText(data, value, size);
                return true;
            }
            break;
        case kPropAliasCustomHeader:
            if (type == 'cstr') {
                PutCText(fCustomHeader, value, size);
                return true;
            }
            break;
        default:
            return CVarnObject::getValue(key, type, value, size);
        }
    }
    if (text != nullptr && IsStringTypeCode(type))
        return GetStringValue(*text, type, value, size);
    if (flag != nullptr && type == 'bool')
        return PutValue(*flag, value, size);
    DebugMessage("CAliasObject::getValue: Wrong type");
    return false;
}

// Each successful change marks the object dirty, even when the new value equals the old one. The
// value is read through a pointer of the type the code names, so the caller's variable must really
// have that type: 'long' is 32 bits, 'shor' 16 bits.
bool CAliasObject::setValue(PropertyKey key, TypeCode type, const void* value)
{
    if (value == nullptr)
        return false;
    CString* text = nullptr;
    bool* flag = nullptr;
    // Text and switch fields are set after the switch.
    if (!TextOrSwitchField(key, text, flag)) {
        switch (key) {
        case kPropAliasSignature:
            if (type != 'long')
                break;
            fSignatureID = *static_cast<const std::int32_t*>(value);
            SetDirty();
            return true;
        case kPropAliasMailCopiesMode:
        case kPropAliasWrapWidth:
            if (type != 'shor')
                break;
            (key == kPropAliasWrapWidth ? fWrapWidth : fMailCopiesMode) = *static_cast<const std::int16_t*>(value);
            SetDirty();
            return true;
        case kPropAliasXFaceData:
        case kPropAliasCustomHeader:
            if (type != 'cstr')
                break;
            (key == kPropAliasXFaceData ? fXFaceData : fCustomHeader) = CutHeaderText(static_cast<const char*>(value));
            SetDirty();
            return true;
        default:
            return CVarnObject::setValue(key, type, value);
        }
    }
    if (text != nullptr && IsSettableStringCode(type)) {
        text->SetValue(type, value);
        SetDirty();
        return true;
    }
    if (flag != nullptr && type == 'bool') {
        *flag = *static_cast<const bool*>(value);
        SetDirty();
        return true;
    }
    DebugMessage("CAliasObject::setValue: Wrong type");
    return false;
}

void CAliasObject::SetDefaultName()
{
    // The local string keeps the characters alive for the call. The name is no field of the table
    // above, so setValue passes it on to the base class.
    const std::string name = GetLocalizedCText(6200, 47);
    setValue(kPropName, 'cstr', name.c_str());
}

// Builds the recipient for the copy to oneself, as "Name <address>" or as the bare address when no
// display name comes out. The buffer must hold at least 256 bytes, since its size isn't passed.
// False means that no copy is to be addressed.
bool CAliasObject::GetCopySelfRecipient(char* buffer) const
{
    constexpr std::size_t kSize = 256;
    if (buffer == nullptr)
        return false;
    // Emptied before the other tests, so that a caller who ignores a false result finds an empty
    // string and not old contents.
    buffer[0] = 0;
    if (!fCopySelf)
        return false;
    const CString* address = nullptr;
    // The first valid address wins, in this order: with an invalid copy address and a valid
    // reply-to address, the reply-to address is taken and the e-mail address isn't looked at.
    for (const CString* candidate : {&fCopyAddress, &fReplyTo, &fEmail}) {
        if (UMessageUtils::IsValidEmailAddress(candidate->c_str())) {
            address = candidate;
            break;
        }
    }
    if (address == nullptr)
        return false;
    char display[kSize];
    UMessageUtils::CanonizeSender(fFullName.c_str(), display, sizeof display);
    if (display[0] != 0) {
        // Cut to the buffer like every text of 255 characters.
        const std::string recipient = std::string(display) + " <" + address->c_str() + ">";
        const std::size_t length = Utf8CutLength(recipient.data(), recipient.size(), kSize - 1);
        std::memcpy(buffer, recipient.data(), length);
        buffer[length] = 0;
    } else {
        const std::size_t length = Utf8CutLength(address->c_str(), address->Length(), kSize - 1);
        std::memcpy(buffer, address->c_str(), length);
        buffer[length] = 0;
    }
    return true;
}

void CAliasObject::Init(const std::filesystem::path& url)
{
    Close();
    // The list must be in sAliasList before the start-up steps run, because CreateDefault and
    // UpdateDefaults fetch it from there and throw when it is null.
    sAliasList = new CAliasObjectList(gDataFileMemory);
    sAliasList->SetURL(url);
    RunStoreStartUp(kAliasesProblemText, kAliasesCorruptCode, [] {
        sAliasList->IncrementOpenCount();
        // The order matters: UpdateDefaults does nothing on an empty list, so the first identity
        // has to be made before it. Sorting comes last, so a replacement default is the first
        // identity in the order before the sort by name.
        if (sAliasList->GetCount() == 0)
            CAliasObjectList::CreateDefault();
        CAliasObjectList::UpdateDefaults();
        sAliasList->SortBy(kPropName, 'strp', false);
    });
}

void CAliasObject::Close()
{
    CVarnObjectList::CloseMasterList(sAliasList);
}

// ---------------------------------------------------------------------------
// CAliasObjectList

CAliasObjectList::CAliasObjectList(CPooledMemoryMgr* pool) : CVarnObjectList(pool)
{
    SetClassID(kAliasClassID);
    SetUseTabView(true);
}

CAliasObjectList::~CAliasObjectList()
{
    // Done here and not left to the base destructor, where virtual calls would no longer reach
    // this class's overrides.
    CloseAllOpens();
}

CVarnObject* CAliasObjectList::NewObject()
{
    // The memory comes from the list, so an object that is not kept must be given back through the
    // list, as ReadChunk and CreateDefault do, and not with a plain delete.
    return new (this) CAliasObject(this);
}

CAliasObjectList* CAliasObjectList::GetAliasList()
{
    return CAliasObject::sAliasList;
}

// Changes the chunk in place: line ends become terminators so that Read can work on C strings. A
// piece without a line feed is read as a complete record, so a chunk must not stop in the middle
// of a line.
void CAliasObjectList::ReadChunk(char* chunk, std::size_t length, std::int64_t position)
{
    char* pos = chunk;
    char* end = chunk + length;
    while (pos < end) {
        auto* lineEnd = static_cast<char*>(std::memchr(pos, '\n', std::size_t(end - pos)));
        // The file's last line may lack its line feed; it is read from a
        // copy, since the chunk has no room for a terminator after it.
        std::string lastLine;
        char* line = pos;
        std::size_t lineLength;
        if (lineEnd != nullptr) {
            *lineEnd = 0;
            lineLength = std::size_t(lineEnd - pos);
        } else {
            lastLine.assign(pos, std::size_t(end - pos));
            line = lastLine.data();
            lineLength = lastLine.size();
        }
        // The file offset of the record, taken before pos moves on: a line starting 10 bytes into
        // a chunk at position 4096 has offset 4106.
        const std::int64_t lineOffset = position + (pos - chunk);
        pos = lineEnd != nullptr ? lineEnd + 1 : end;
        // Files with "\r\n" line ends read the same: "\r\n" alone shrinks from length 1 to 0 and
        // is skipped as a blank line. Since pos has already moved on, skipping can't loop.
        if (lineLength > 0 && line[lineLength - 1] == '\r')
            line[--lineLength] = 0;
        if (lineLength == 0)
            continue;

        CVarnObject* object = NewObject();
        bool live = false;
        try {
            std::int64_t next = 0;
            live = object->Read(line, lineOffset, next);
        } catch (...) {
            // Any damaged identity fails the whole read.
            ReleaseObject(object);
            throw;
        }
        AdoptReadObject(object, live);
    }
}

// Adds one identity with the fixed ID 1, so the list should be empty, as Init makes sure;
// otherwise the ID could be there twice.
void CAliasObjectList::CreateDefault()
{
    CAliasObjectList* list = GetAliasList();
    if (list == nullptr)
        throw OSErr(kNilPointerErr);
    SWriteLock lock(list->getReadWriteMutex());
    auto* alias = new (list) CAliasObject(list);
    alias->SetID(1);
    list->UpdateForID(1);
    try {
        list->BeginAddingObjects();
        list->AddObject(alias);
    } catch (...) {
        // Index 0 means the list never took the object, so it is still ours to free. Once it is in
        // the list, the list owns it and freeing it here would leave a dangling entry.
        if (list->GetObjectIndex(alias) == 0)
            list->DeallocateVarnObject(alias);
        try {
            list->EndAddingObjects();
        } catch (...) {
            // The first error is the one thrown on.
        }
        throw;
    }
    list->EndAddingObjects();
}

// Makes the default ID name an existing identity. A valid ID is left alone; if it is 5, no
// identity 5 exists and the first one has ID 3, it becomes 3. An empty list keeps its ID as it is.
void CAliasObjectList::UpdateDefaults()
{
    CAliasObjectList* list = GetAliasList();
    if (list == nullptr)
        throw OSErr(kNilPointerErr);
    SWriteLock lock(list->getReadWriteMutex());
    if (list->GetCount() == 0)
        return;
    const std::int32_t id = list->GetDefaultObjectID();
    if (id != 0 && list->GetObjectByID(id) != nullptr)
        return;
    // List indexes start at 1, so this is the first identity; the count test above guarantees that
    // there is one.
    list->SetDefaultObjectID(list->GetObject(1)->GetID());
    list->UpdateHeader();
}

// The header is updated only when the ID really changes. The identity should already be in the
// list: an ID not found there is replaced at the next UpdateDefaults.
void CAliasObjectList::SetDefaultAlias(CAliasObject* alias)
{
    CAliasObjectList* list = GetAliasList();
    if (alias == nullptr || list == nullptr)
        return;
    SWriteLock lock(list->getReadWriteMutex());
    if (list->GetDefaultObjectID() == alias->GetID())
        return;
    list->SetDefaultObjectID(alias->GetID());
    list->UpdateHeader();
}

std::int32_t CAliasObjectList::GetDefaultAliasID()
{
    CAliasObjectList* list = GetAliasList();
    if (list == nullptr)
        throw OSErr(kNilPointerErr);
    // The stored ID as it is, without the check GetDefaultAlias makes; it may be 0 or name no
    // identity.
    return list->GetDefaultObjectID();
}

CAliasObject* CAliasObjectList::GetDefaultAlias()
{
    CAliasObjectList* list = GetAliasList();
    if (list == nullptr)
        throw OSErr(kNilPointerErr);
    // A write lock, although this is a getter, since UpdateDefaults may change the default ID.
    // UpdateDefaults takes the same lock again, so the mutex must let its holder lock it more than
    // once.
    SWriteLock lock(list->getReadWriteMutex());
    if (list->GetCount() == 0)
        return nullptr;
    UpdateDefaults();
    return static_cast<CAliasObject*>(list->GetObjectByID(list->GetDefaultObjectID()));
}

// An identity counts as usable for sending when its e-mail address is set and fit for a header;
// the reply-to and copy addresses play no part.
bool CAliasObjectList::IsCapable(const CAliasObject* alias)
{
    if (alias == nullptr)
        return false;
    return !alias->GetEmail().IsEmpty() && UMessageUtils::IsValidEmailForHeader(alias->GetEmail().c_str());
}

// Without a list the answer is 0, where GetDefaultAlias and GetDefaultAliasID throw. An error on
// the way ends the count early and isn't passed on, so the result can be too low but never too
// high.
std::int32_t CAliasObjectList::NumberOfValidAliases()
{
    CAliasObjectList* list = GetAliasList();
    if (list == nullptr)
        return 0;
    SReadLock lock(list->getReadWriteMutex());
    std::int32_t count = 0;
    try {
        for (ArrayIndexT i = 1; i <= list->GetCount(); ++i)
            if (IsCapable(static_cast<CAliasObject*>(list->GetObject(i))))
                ++count;
    } catch (...) {
        // The identities counted before the failure stand.
    }
    return count;
}

}  // namespace varn
