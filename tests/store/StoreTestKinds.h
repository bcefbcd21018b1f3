// Doubles for the object-store tests: sinks that record debug messages and
// error-log entries, a small persistent kind with a list, an owner of an
// embedded reference list, and the message sets and accounts references
// resolve to.
#pragma once

#include "store/CReferenceObjectList.h"
#include "store/CVarnObjectList.h"
#include "store/DebugLog.h"
#include "store/ErrorLog.h"
#include "store/ObjectDirectory.h"
#include "store/RecordFields.h"

#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace varn::test {

// Takes the place of the current sink for its lifetime and puts the old one back at the end.
// Nested captures must therefore end in the reverse order of their start, as scopes do.
class CapturedDebugMessages : public DebugLogSink {
public:
    CapturedDebugMessages() : fPrevious(SetDebugLogSink(this)) {}
    ~CapturedDebugMessages() override { SetDebugLogSink(fPrevious); }
    void DebugMessage(std::string_view text) override { messages.emplace_back(text); }
    // Declared before fPrevious, whose initialiser installs the sink, so the vector already exists
    // when the first message can arrive.
    std::vector<std::string> messages;

private:
    DebugLogSink* fPrevious;
};

// The member order matters: LogError fills an entry by position.
struct LoggedError {
    std::int16_t value;
    std::int16_t area;
    OSErr code;
    std::string message;
};

// Keeps the first four arguments of each entry and drops the rest. Like the debug capture, it
// restores the earlier sink, so captures must be nested.
class CapturedErrorLog : public ErrorLogSink {
public:
    CapturedErrorLog() : fPrevious(SetErrorLogSink(this)) {}
    ~CapturedErrorLog() override { SetErrorLogSink(fPrevious); }
    void LogError(std::int16_t value, std::int16_t area, OSErr code, ConstStringPtr message, std::int32_t,
                  std::int32_t, std::int32_t, const char*) override
    {
        // The message is a Pascal string: byte 0 holds the length and the text starts at byte 1.
        // The bytes 3, a, b, c give "abc".
        entries.push_back({value, area, code, std::string(reinterpret_cast<const char*>(message + 1), message[0])});
    }
    std::vector<LoggedError> entries;

private:
    ErrorLogSink* fPrevious;
};

// Properties of the test kind.
inline constexpr PropertyKey kPropOrder = 9000;   // 'shor'
inline constexpr PropertyKey kPropValue = 9001;   // 'long'
inline constexpr PropertyKey kPropMark = 9002;    // 'TEXT'

// Record: ID, state, name, order, then (version 2) value and mark.
class TestItem : public CVarnObject {
public:
    using CVarnObject::CVarnObject;

    // Takes the fields in the order in which Write prints them, so the two must change together.
    bool Read(char* text, std::int64_t offset, std::int64_t& next) override
    {
        // The list is needed below for the file version.
        if (fList == nullptr)
            throw OSErr(kNilPointerErr);
        RecordParser parser(text, false);
        ReadIDAndState(parser);
        fName = parser.Text();
        order = parser.Hex16();
        // A version 1 record ends after the order. Reading on would run past its fields, so value
        // and mark keep their defaults, 0 and 'm'.
        if (fList->GetFileVersion() >= 2) {
            value = parser.Hex32();
            mark = std::uint8_t(parser.Text()[0]);
        }
        return FinishRead(parser, offset, next);
    }
    // Returns false when BeginWrite declines the object, and throws when failWrite is set. Callers
    // must allow for both.
    bool Write(std::FILE* stream) override
    {
        if (!BeginWrite(stream))
            return false;
        WriteIDAndState(stream);
        // Fails on purpose in the middle of a record: ID, state and one text are already in the
        // stream, and EndWrite is not reached.
        if (failWrite) {
            PrintTextField(stream, "partial");
            throw OSErr(kWriteErr);
        }
        PrintTextField(stream, fName.c_str());
        // The order is narrowed to 16 bits before it is widened, so -1 prints as FFFF and not as
        // FFFFFFFF.
        PrintRecord(stream, "%04X\t%08X\t%c\t", unsigned(std::uint16_t(order)), unsigned(value), char(mark));
        EndWrite(stream);
        return true;
    }
    // Refuses a null target or a type that does not suit the key by returning false. Keys of the
    // base class are passed on to it.
    bool getValue(PropertyKey key, TypeCode type, void* out, std::size_t size) const override
    {
        if (out == nullptr)
            return false;
        switch (key) {
        case kPropOrder:
            return type == 'shor' && PutValue(order, out, size);
        case kPropValue:
            // Reading allows both 'long' and 'magn', while setValue takes 'long' alone.
            return (type == 'long' || type == 'magn') && PutValue(value, out, size);
        case kPropMark:
            return type == 'TEXT' && PutValue(mark, out, size);
        default:
            return CVarnObject::getValue(key, type, out, size);
        }
    }
    bool setValue(PropertyKey key, TypeCode type, const void* in) override
    {
        if (in == nullptr)
            return false;
        switch (key) {
        case kPropOrder:
            if (type != 'shor')
                return false;
            order = *static_cast<const std::int16_t*>(in);
            // Marks the object as changed. Assigning to the public field directly skips this.
            SetDirty();
            return true;
        case kPropValue:
            if (type != 'long')
                return false;
            value = *static_cast<const std::int32_t*>(in);
            SetDirty();
            return true;
        // kPropMark has no case here, so an attempt to set it goes to the base class.
        default:
            return CVarnObject::setValue(key, type, in);
        }
    }

    std::int16_t order = 0;
    std::int32_t value = 0;
    std::uint8_t mark = 'm';
    bool failWrite = false;
};

// A list of TestItem objects that lets a test choose the current version, make the file
// replacement fail and see which conversions were asked for.
class TestList : public CVarnObjectList {
public:
    explicit TestList(std::int32_t version = 2) : fVersion(version) { SetClassID(90); }
    ~TestList() override
    {
        // Closed here, while the kind's own operations still answer.
        while (GetOpenCount() > 0)
            DecrementOpenCount();
    }

    CVarnObject* NewObject() override { return new (this) TestItem(this); }
    std::int32_t GetCurrentVersion() const override { return fVersion; }
    // Only notes the version it was given. The items are left as Read made them.
    void ConvertFromVersion(std::int32_t version) override { convertedFrom.push_back(version); }

    // A new object added without a record.
    TestItem* Make(const char* name, std::int16_t order = 0, std::int32_t value = 0)
    {
        auto* item = new (this) TestItem(this);
        item->setValue(kPropName, 'cstr', name);
        // Order and value are set as plain fields, without SetDirty. The name goes through
        // setValue, as fName is not reached from here.
        item->order = order;
        item->value = value;
        return item;
    }
    // The unchecked cast holds because NewObject and Make create nothing but TestItem.
    TestItem* Item(ArrayIndexT index) const { return static_cast<TestItem*>(GetObject(index)); }
    std::vector<std::string> Names() const
    {
        std::vector<std::string> names;
        for (ArrayIndexT i = 1; i <= GetCount(); ++i)
            names.emplace_back(GetObject(i)->GetName().c_str());
        return names;
    }

    std::vector<std::int32_t> convertedFrom;
    // While set, ReplaceFile returns this error and touches neither file. Resetting it brings back
    // the normal replacement.
    std::optional<OSErr> replaceFailure;

protected:
    OSErr ReplaceFile(const std::filesystem::path& newFile, const std::filesystem::path& target) override
    {
        if (replaceFailure)
            return *replaceFailure;
        return CVarnObjectList::ReplaceFile(newFile, target);
    }

private:
    std::int32_t fVersion;
};

// A message set as references see it: its name is property 8103.
class TestSet : public CVarnObject {
public:
    using CVarnObject::CVarnObject;
    bool getValue(PropertyKey key, TypeCode type, void* out, std::size_t size) const override
    {
        // The set name and the ordinary name are one string, fName, asked for under two keys.
        if (key == kPropSetName)
            return GetStringValue(fName, type, out, size);
        return CVarnObject::getValue(key, type, out, size);
    }
};

// An in-memory list of sets or accounts, registered in the directory for
// its lifetime.
class TestTargets : public CVarnObjectList {
public:
    enum Kind { kSets, kAccounts };
    // Registers itself at once, so references can resolve to its objects as soon as they are
    // added.
    explicit TestTargets(Kind kind) : fKind(kind)
    {
        if (fKind == kSets)
            ObjectDirectory::SetMessageSetList(this);
        else
            ObjectDirectory::SetAccountList(this);
    }
    // Sets the directory entry to null instead of restoring an earlier list, so only one list of
    // each kind should be alive at a time.
    ~TestTargets() override
    {
        if (fKind == kSets)
            ObjectDirectory::SetMessageSetList(nullptr);
        else
            ObjectDirectory::SetAccountList(nullptr);
    }
    CVarnObject* Add(std::int32_t id, const char* name)
    {
        CVarnObject* target = fKind == kSets ? new (this) TestSet(this) : new (this) CVarnObject(this);
        // The ID is set before the object is added, so that a test can choose the number its
        // references use.
        target->SetID(id);
        target->setValue(kPropName, 'cstr', name);
        AddObjectNoWrite(target);
        return target;
    }

private:
    Kind fKind;
};

// An object whose record carries an embedded reference list after its own
// fields: "%08X\t%c\t%s\t" + the references + "\n".
class TestOwner : public CVarnObject {
public:
    // The flag decides the kind of the embedded list. That list belongs to this object and is
    // deleted in DeallocateMembers.
    TestOwner(CVarnObjectList* list, bool accounts) : CVarnObject(list)
    {
        if (accounts)
            references = new CAccountIDObjectList(list);
        else
            references = new CMessageSetIDObjectList(list);
        references->SetOwner(this);
    }
    // Reads its own three fields and hands the rest of the record to the reference list. With
    // offset 100 and the fields "00000001\t0\tA\t", 13 bytes long, the references start at 113. If
    // they take 20 bytes, the next record is at 100 + 13 + 20 + 1 = 134.
    bool Read(char* text, std::int64_t offset, std::int64_t& next) override
    {
        RecordParser parser(text, false);
        ReadIDAndState(parser);
        fName = parser.Text();
        char* rest = parser.Position();
        // Measured before ReadChunk, which gets the text as writable memory and could change where
        // it ends.
        const std::size_t length = std::strlen(rest);
        try {
            references->ReadChunk(rest, length, offset + (rest - text));
        } catch (OSErr err) {
            // Damaged references do not cost the owner its record: the flag is set and reading
            // goes on. Any other error is passed up.
            if (err != kCorruptErr)
                throw;
            damagedReferences = true;
        }
        fFileOffset = offset;
        next = offset + std::int64_t(rest - text + length + 1);
        // False for a record whose state is not live, although next has been set so that the
        // caller can go on behind it.
        return fState == kObjectLive;
    }
    bool Write(std::FILE* stream) override
    {
        if (!BeginWrite(stream))
            return false;
        WriteIDAndState(stream);
        PrintTextField(stream, fName.c_str());
        // The references follow the name directly, where Read looks for them, and must be out
        // before EndWrite closes the record.
        references->WriteObjects(stream);
        EndWrite(stream);
        return true;
    }
    std::int64_t UpdateFileOffset() override
    {
        // The embedded references have places in the same file, so their offsets are brought up to
        // date with the owner's.
        references->UpdateFileOffsets();
        return CVarnObject::UpdateFileOffset();
    }
    void DeallocateMembers() override
    {
        delete references;
        // With the pointer cleared, a second call would delete null, which does nothing.
        references = nullptr;
        CVarnObject::DeallocateMembers();
    }

    CReferenceObjectList* references;
    bool damagedReferences = false;
};

class TestOwnerList : public CVarnObjectList {
public:
    explicit TestOwnerList(bool accounts) : fAccounts(accounts) {}
    ~TestOwnerList() override
    {
        // Drops the remaining opens here, since in the base destructor virtual calls no longer
        // reach NewObject and GetCurrentVersion of this class.
        while (GetOpenCount() > 0)
            DecrementOpenCount();
    }
    CVarnObject* NewObject() override { return new (this) TestOwner(this, fAccounts); }
    std::int32_t GetCurrentVersion() const override { return 1; }
    TestOwner* Owner(ArrayIndexT index) const { return static_cast<TestOwner*>(GetObject(index)); }

private:
    bool fAccounts;
};

}  // namespace varn::test
