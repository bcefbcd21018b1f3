// The base of every persistent kind: an object with an ID, a state, a name
// and numbered properties read and written by key and four-character type
// code.  An object lives in exactly one CVarnObjectList, is allocated from
// that list's memory pool and is stored as one record of the list's file (or,
// for embedded kinds, as a stretch of its parent's record).
//
// Wrong keys and wrong type codes are programming errors: getValue and
// setValue print a debug message and answer false, never throw.
#pragma once

#include "foundation/CString.h"
#include "foundation/VarnTypes.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <new>
#include <optional>

namespace varn {

class CVarnObjectList;
class RecordParser;

using PropertyKey = std::uint32_t;
using TypeCode = OSType;

// Base properties.
inline constexpr PropertyKey kPropID = 7000;      // 'long'
inline constexpr PropertyKey kPropState = 7001;   // 'TEXT'
inline constexpr PropertyKey kPropName = 7002;    // string codes
inline constexpr PropertyKey kPropColor = 7003;   // 'cRGB'

// Object states.
inline constexpr std::uint8_t kObjectLive = 0;
inline constexpr std::uint8_t kObjectDeleted = 1;

// The class ID of objects whose list has none.
inline constexpr std::uint32_t kDefaultObjectClassID = 20;

// The value of 'cRGB': three 16-bit components.  (The colours of the views
// and the colour store are RGBColor of foundation/ColorValues.h.)
struct RGBColor16 {
    std::uint16_t red;
    std::uint16_t green;
    std::uint16_t blue;
};

class CVarnObject {
public:
    // Objects come from their list's pool: new (list) Kind(list, ...).  A
    // null list throws kNilPointerErr, an exhausted pool kMemFullErr.
    static void* operator new(std::size_t size, CVarnObjectList* list);
    static void operator delete(void* block, CVarnObjectList* list);
    // Deleting an object directly is a programming error: only a debug
    // message is printed; the object stays as it is, in its list.  The list
    // releases objects with DeallocateVarnObject.
    void operator delete(CVarnObject* object, std::destroying_delete_t);

    explicit CVarnObject(CVarnObjectList* list);
    // Runs only when the list deallocates the object; anything else is
    // reported in the debug log.
    virtual ~CVarnObject();

    CVarnObject(const CVarnObject&) = delete;
    CVarnObject& operator=(const CVarnObject&) = delete;

    // --- virtual operations ------------------------------------------------

    // Parses one record from text (cut out of the file and NUL-terminated;
    // the parser writes NULs into it); offset is the file offset of its first
    // byte.  On success stores offset as the file offset, sets next to the
    // offset just past the record, and answers true for a live record and
    // false for a deleted one.  Throws kCorruptErr for a malformed record and
    // kNilPointerErr without a list.  The base reads nothing and answers
    // false.
    virtual bool Read(char* text, std::int64_t offset, std::int64_t& next);
    // Appends the record at the stream's position (see BeginWrite); a
    // deleted object writes nothing and answers false.  The base writes
    // nothing and answers false.
    virtual bool Write(std::FILE* stream);
    // Rewrites the state character in place (file offset + 9 for the usual
    // "%08X\t%c\t" prefix).  False without a file offset or when the seek
    // fails; kWriteErr when the character cannot be printed.  Clears dirty.
    virtual bool WriteState(std::FILE* stream);
    // Writes a deletion in place: WriteState when the object has a file
    // offset, the seek to it succeeds and it is deleted; otherwise false.
    virtual bool CommitChanges(std::FILE* stream);
    // Moves a pending offset (from a compacted copy that has replaced the
    // file) into the file offset and answers the former pending offset.
    virtual std::int64_t UpdateFileOffset();
    virtual void AboutToBeDeleted();
    virtual bool IsInUse();
    virtual bool getDefaultValue(PropertyKey key, TypeCode type, void* value, std::size_t size) const;
    // Reads a property into value, a buffer of size bytes.  Text codes write
    // at most size bytes ('cstr' and 'text' cut the text to size - 1 bytes
    // and a NUL, 'pstr' to size - 1 bytes after the length byte); a
    // fixed-size code needs at least its size and otherwise answers false.
    virtual bool getValue(PropertyKey key, TypeCode type, void* value, std::size_t size) const;
    virtual bool setValue(PropertyKey key, TypeCode type, const void* value);
    // Marks the object deleted (state 1).
    virtual void ObjectDeleted();
    // Releases members not allocated from the pool, before the object goes.
    virtual void DeallocateMembers();

    // --- non-virtual interface ---------------------------------------------

    std::int32_t GetID() const { return fID; }
    void SetID(std::int32_t id) { fID = id; }
    std::uint8_t GetState() const { return fState; }
    bool IsDeleted() const { return fState == kObjectDeleted; }
    const CString& GetName() const { return fName; }
    bool IsSelected() const { return fSelected; }
    void SetSelected(bool selected) { fSelected = selected; }
    bool IsDirty() const { return fDirty.load(std::memory_order_relaxed); }
    std::int64_t GetFileOffset() const { return fFileOffset; }
    std::int64_t GetPendingOffset() const { return fPendingOffset; }
    std::uint32_t GetClassID() const { return fClassID; }
    CVarnObjectList* GetList() const { return fList; }

    // Marks the object changed; the first mark since the last write raises
    // the list's pending-change count by one.
    void SetDirty();
    // Marks the object written: the pending-change count drops with it.
    void ClearDirty();

    // The ID of a line record: the hex digits before its first TAB (the
    // line is not changed).  No TAB, or a bad number, throws kCorruptErr.
    static std::int32_t PeekAtID(const char* line);

    // The natural size of a fixed-size type code, or 0 for codes of
    // variable size ('cstr', 'text', 'pstr') and unknown codes.
    static std::size_t TypeCodeSize(TypeCode type);

    // Helpers for kinds' getValue: store a value of a fixed-size type into a
    // caller's buffer after checking its size; false when it is too small.
    template <typename T>
    static bool PutValue(const T& v, void* value, std::size_t size)
    {
        if (size < sizeof(T))
            return false;
        *static_cast<T*>(value) = v;
        return true;
    }
    // For kinds' getValue: nullopt when type is not the expected code (a
    // wrong type), otherwise whether the value fitted the caller's buffer.
    template <typename T>
    static std::optional<bool> GetTyped(TypeCode expected, TypeCode type, const T& v, void* value, std::size_t size)
    {
        if (type != expected)
            return std::nullopt;
        return PutValue(v, value, size);
    }
    // For kinds' setValue: stores the value into field when type is the
    // expected code; false (field untouched) otherwise.
    template <typename T>
    static bool SetTyped(TypeCode expected, TypeCode type, const void* value, T& field)
    {
        if (type != expected)
            return false;
        field = *static_cast<const T*>(value);
        return true;
    }
    // For kinds' setValue of a text property: any string code except the
    // UTF-16 name records; false (field untouched) otherwise.
    static bool SetStringTyped(TypeCode type, const void* value, CString& field)
    {
        if (!IsStringTypeCode(type) || type == 'stFN' || type == 'strU')
            return false;
        field.SetValue(type, value);
        return true;
    }
    // Reads a string property with any string code into a buffer of size
    // bytes; an unknown code leaves the buffer as it was.  Answers true.
    static bool GetStringValue(const CString& text, TypeCode type, void* value, std::size_t size);
    static bool IsStringTypeCode(TypeCode type);

protected:
    // Record helpers for kinds.
    // The usual record prefix "%08X\t%c\t": ID and state.
    void ReadIDAndState(RecordParser& parser);
    // Checks the record's end, stores offset as the file offset, sets next
    // and answers whether the record is live.
    bool FinishRead(RecordParser& parser, std::int64_t offset, std::int64_t& next);
    // A deleted object answers false and writes nothing.  Otherwise takes
    // the stream's position: the file offset of an object never written, or
    // the pending offset of a copy being compacted.
    bool BeginWrite(std::FILE* stream);
    // Ends the record ('\n', or the second TAB of an embedded record) and
    // clears dirty.
    void EndWrite(std::FILE* stream);
    void WriteIDAndState(std::FILE* stream);
    // Seeks the stream to the file offset plus column and prints the state
    // character there (the shared body of WriteState).
    bool WriteStateAt(std::FILE* stream, std::int64_t column);
    bool IsEmbeddedRecord() const;

    std::int32_t fID = 0;
    std::uint8_t fState = kObjectLive;
    CString fName;
    bool fSelected = false;
    // Set and cleared by whichever thread changes or saves the object while
    // another may read it; the list's count of pending changes follows it.
    std::atomic<bool> fDirty{false};
    std::int64_t fFileOffset = 0;
    std::int64_t fPendingOffset = 0;
    std::uint32_t fClassID;
    CVarnObjectList* fList;

private:
    friend class CVarnObjectList;
    bool fReleasing = false;   // set by the list just before the destructor runs
};

// Reads a property into a typed variable or array: GetProperty(obj, 7000,
// 'long', id) or, with char name[256], GetProperty(obj, 7002, 'cstr', name).
template <typename T>
bool GetProperty(const CVarnObject& object, PropertyKey key, TypeCode type, T& out)
{
    return object.getValue(key, type, &out, sizeof(T));
}

}  // namespace varn
