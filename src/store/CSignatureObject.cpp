/*
 * Keeps text blocks as records with a length ahead of the raw bytes, because a text may hold the
 * same TABs and line breaks that end fields. ReadChunk publishes where its buffer ends, makes an
 * object for each record, and lets Read cut the fields in place and report where the next record
 * begins. Text lives in the list's pool, and setSignature replaces text and length as a pair under
 * the write lock. The static functions share one list, which Init has to create first.
 */
#include "store/CSignatureObject.h"

#include "foundation/CPooledMemoryMgr.h"
#include "foundation/LocalizedStrings.h"
#include "foundation/ThreadOwn.h"
#include "store/DebugLog.h"
#include "store/RecordFields.h"
#include "store/StoreStartUp.h"

#include <cstring>
#include <random>

namespace varn {

namespace {

constexpr OSErr kSignaturesCorruptCode = 511;
constexpr int kSignaturesProblemText = 6;

// Cuts the next TAB-ended field out of [pos, end); no TAB is damage.
char* NextField(char*& pos, const char* end)
{
    char* field = pos;
    // The search stops at end, not at a NUL, so an empty rest throws. For "AB\tCD\t" the result is
    // "AB", pointing into the caller's buffer, and pos moves to the "C".
    auto* tab = static_cast<char*>(std::memchr(pos, '\t', std::size_t(end - pos)));
    if (tab == nullptr)
        throw OSErr(kCorruptErr);
    *tab = 0;
    pos = tab + 1;
    return field;
}

}  // namespace

CSignatureObjectList* CSignatureObjectList::sSignatureList = nullptr;

// ---------------------------------------------------------------------------
// CSignatureObject

CSignatureObject::CSignatureObject(CVarnObjectList* list) : CVarnObject(list) {}

void CSignatureObject::DeallocateMembers()
{
    if (fText != nullptr && fList != nullptr)
        fList->DeallocateObject(fText);
    fText = nullptr;
    fLength = 0;
    CVarnObject::DeallocateMembers();
}

bool CSignatureObject::Read(char* text, std::int64_t offset, std::int64_t& next)
{
    auto* list = dynamic_cast<CSignatureObjectList*>(fList);
    if (list == nullptr)
        throw OSErr(kNilPointerErr);
    const char* end = list->GetReadEnd();
    if (end == nullptr)
        end = text + std::strlen(text);
    char* pos = text;

    fID = std::int32_t(std::uint32_t(hexstring(NextField(pos, end))));
    const char* state = NextField(pos, end);
    if ((state[0] != '0' && state[0] != '1') || state[1] != 0)
        throw OSErr(kCorruptErr);
    fState = std::uint8_t(state[0] - '0');
    // Version 1 records go straight from state to name, so asking for a flag there would take the
    // name as the flag. In later versions a flag other than exactly "1" reads as false.
    if (list->GetFileVersion() > 1) {
        const char* flag = NextField(pos, end);
        fFlag = flag[0] == '1' && flag[1] == 0;
    }
    fName = NextField(pos, end);
    const std::uint32_t length = std::uint32_t(hexstring(NextField(pos, end)));

    // The text, its closing TAB and the line break must all be there.
    const std::size_t remaining = std::size_t(end - pos);
    // The order of the tests keeps the reads inside the buffer: length is compared first, so the
    // subtraction cannot wrap, and pos[length + 1] is touched only when two bytes follow the text.
    // A length of 5 needs at least 7 bytes left.
    if (length > remaining || remaining - length < 2 || pos[length] != '\t' ||
        (pos[length + 1] != '\n' && pos[length + 1] != '\r'))
        throw OSErr(kCorruptErr);
    char* after = pos + length + 2;
    if (pos[length + 1] == '\r' && after < end && *after == '\n')
        ++after;

    if (length > 0) {
        auto* copy = static_cast<char*>(fList->Allocate(std::size_t(length) + 1));
        std::memcpy(copy, pos, length);
        copy[length] = 0;
        if (fText != nullptr)
            fList->DeallocateObject(fText);
        fText = copy;
    }
    fLength = length;
    fFileOffset = offset;
    next = offset + (after - text);
    return fState == kObjectLive;
}

bool CSignatureObject::Write(std::FILE* stream)
{
    // Refused before BeginWrite, so a length without text leaves no half-written record behind.
    if (fLength > 0 && fText == nullptr)
        return false;
    if (!BeginWrite(stream))
        return false;
    PrintRecord(stream, "%08X\t%c\t%c\t", unsigned(fID), char('0' + fState), fFlag ? '1' : '0');
    PrintTextField(stream, fName.c_str());
    PrintRecord(stream, "%08X\t", unsigned(fLength));
    // The bytes go out by count, since the text may hold a NUL, at which a %s would stop.
    if (fLength > 0 && std::fwrite(fText, 1, fLength, stream) != fLength)
        throw OSErr(kWriteErr);
    PrintChar(stream, '\t');
    EndWrite(stream);
    return true;
}

bool CSignatureObject::getValue(PropertyKey key, TypeCode type, void* value, std::size_t size) const
{
    if (value == nullptr)
        return false;
    switch (key) {
    case kPropSignatureText:
        if (type != 'strp')
            break;
        // A pointer obtained here is good only until the text is replaced, since setSignature
        // gives the old block back to the pool.
        return PutValue(static_cast<const char*>(fText), value, size);
    case kPropSignatureLength:
        if (type != 'magn')
            break;
        return PutValue(fLength, value, size);
    case kPropSignatureFlag:
        if (type != 'bool')
            break;
        return PutValue(fFlag, value, size);
    default:
        return CVarnObject::getValue(key, type, value, size);
    }
    DebugMessage("CSignatureObject::getValue: Wrong type");
    return false;
}

bool CSignatureObject::setValue(PropertyKey key, TypeCode type, const void* value)
{
    if (value == nullptr)
        return false;
    switch (key) {
    case kPropSignatureText:
    case kPropSignatureLength:
        // Text and length change together, through setSignature: a length
        // without its text would drop the record at the next write.
        break;
    case kPropSignatureFlag:
        if (type != 'bool')
            break;
        fFlag = *static_cast<const bool*>(value);
        SetDirty();
        return true;
    default:
        return CVarnObject::setValue(key, type, value);
    }
    DebugMessage("CSignatureObject::setValue: Wrong type");
    return false;
}

void CSignatureObject::setSignature(const char* text, std::uint32_t length)
{
    if (text == nullptr || fList == nullptr)
        return;
    SWriteLock lock(fList->getReadWriteMutex());
    char* copy = nullptr;
    if (length > 0) {
        // The new block is filled before the old one is released, so text may point into the
        // current signature, and a throwing Allocate leaves the old text and length as they were.
        // Widening length before adding one keeps the sum from wrapping in 32 bits.
        copy = static_cast<char*>(fList->Allocate(std::size_t(length) + 1));
        std::memcpy(copy, text, length);
        copy[length] = 0;
    }
    if (fText != nullptr)
        fList->DeallocateObject(fText);
    fText = copy;
    fLength = length;
    SetDirty();
}

void CSignatureObject::SetDefaultName()
{
    const std::string name = GetLocalizedCText(6200, 48);
    setValue(kPropName, 'cstr', name.c_str());
}

// ---------------------------------------------------------------------------
// CSignatureObjectList

CSignatureObjectList::CSignatureObjectList(CPooledMemoryMgr* pool) : CVarnObjectList(pool)
{
    SetClassID(kSignatureClassID);
    SetReadWholeFile(true);
}

CSignatureObjectList::~CSignatureObjectList()
{
    CloseAllOpens();
}

CVarnObject* CSignatureObjectList::NewObject()
{
    return new (this) CSignatureObject(this);
}

void CSignatureObjectList::ReadChunk(char* chunk, std::size_t length, std::int64_t position)
{
    // The guard holds fReadEnd by reference and nulls it on return and on a throw alike, so no
    // later Read sees the end of a buffer that is gone.
    struct ReadEnd {
        const char*& end;
        ~ReadEnd() { end = nullptr; }
    } readEnd{fReadEnd};
    fReadEnd = chunk + length;
    char* pos = chunk;
    char* end = chunk + length;
    for (;;) {
        // Blank lines between records hold nothing.
        while (pos < end && (*pos == '\n' || *pos == '\r'))
            ++pos;
        if (pos >= end)
            break;
        CVarnObject* object = NewObject();
        bool live = false;
        std::int64_t next = 0;
        try {
            live = object->Read(pos, position + (pos - chunk), next);
        } catch (...) {
            // One damaged signature fails the whole read: its text could
            // run into the records after it.
            ReleaseObject(object);
            throw;
        }
        // next is a file offset and has to be turned back into a place in the buffer. With
        // position 100, a record 40 bytes in is read at offset 140; if it is 30 bytes long, next
        // is 170 and pos becomes chunk + 70.
        pos = chunk + (next - position);
        AdoptReadObject(object, live);
    }
}

void CSignatureObjectList::Init(const std::filesystem::path& url)
{
    Close();
    sSignatureList = new CSignatureObjectList(gDataFileMemory);
    sSignatureList->SetURL(url);
    RunStoreStartUp(kSignaturesProblemText, kSignaturesCorruptCode, [] {
        sSignatureList->IncrementOpenCount();
        sSignatureList->SortBy(kPropName, 'strp', false);
    });
}

void CSignatureObjectList::Close()
{
    CVarnObjectList::CloseMasterList(sSignatureList);
}

CSignatureObjectList* CSignatureObjectList::GetSignatureList()
{
    return sSignatureList;
}

std::int32_t CSignatureObjectList::GetRandomSignatureID()
{
    CSignatureObjectList* list = sSignatureList;
    if (list == nullptr)
        return 0;
    // The lock covers both the count and the lookup, so the index drawn cannot fall outside a list
    // that shrinks in between.
    SReadLock lock(list->getReadWriteMutex());
    const ArrayIndexT count = list->GetCount();
    if (count <= 0)
        return 0;
    if (count == 1)
        return list->GetObject(1)->GetID();
    struct SeededGenerator {
        std::mt19937 engine{std::random_device{}()};
    };
    std::mt19937& generator = ThreadOwn<SeededGenerator>().engine;
    std::uint64_t draw = generator();
    if (draw < std::uint64_t(count))
        draw += generator();
    // List positions start at 1, hence the added one. With 3 signatures a draw of 10 gives 10 % 3
    // + 1, the second signature.
    const ArrayIndexT index = ArrayIndexT(draw % std::uint64_t(count)) + 1;
    return list->GetObject(index)->GetID();
}

}  // namespace varn
