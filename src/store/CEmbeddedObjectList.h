// A list of sub-objects stored inside their parent's record instead of in
// a file of their own (the criteria of a rule, the accounts and sets a rule
// refers to, word-service entries).  It writes through the file of the list
// that holds the parent (the host list) and shares that list's pool and
// read/write mutex.
//
// An embedded record has the fields of a line record but ends with an
// empty field ("\t\t") instead of the line break; the records follow the
// parent's own fields inside the parent's line.  Each embedded object's file
// offset is a position inside the host file, so its state character can be
// rewritten in place like any record's.
#pragma once

#include "store/CVarnObjectList.h"

namespace varn {

class CEmbeddedObjectList : public CVarnObjectList {
public:
    // Without a pool the host's pool is shared (or, without a host, one is
    // made).
    explicit CEmbeddedObjectList(CVarnObjectList* host, CPooledMemoryMgr* pool = nullptr);
    ~CEmbeddedObjectList() override;

    // Asks the host to compact.
    void CompactFile() override;
    // No file is touched.
    void BeginAddingObjects() override;
    void EndAddingObjects() override;
    // The highest ID among the objects or the last ID, whichever is
    // greater, plus one; it becomes the last ID.
    std::int32_t GetNewID() override;
    // Removes the pointer; a state write goes to the host file, unless state
    // writes are suppressed or the object was never written.
    void InternalRemove(ArrayIndexT index, CVarnObject* object, bool writeState) override;
    // Reads the embedded records in text (the part of the parent's line
    // after the parent's own fields, NUL-terminated, length bytes) whose
    // first byte is at offset in the host file.  A damaged record throws
    // kCorruptErr to the parent, keeping the objects read before it.
    void ReadChunk(char* text, std::size_t length, std::int64_t offset) override;
    bool WritesEmbeddedRecords() const override;
    // Changed objects are written with their parent's record.
    void AddPendingChange() override;
    void RemovePendingChange() override;
    bool IsWritingCompactedCopy() const override;

    // For the parent's Write: every object's record, on the parent's
    // stream.  For the parent's UpdateFileOffset: every object's.
    void WriteObjects(std::FILE* stream);
    void UpdateFileOffsets();

    CVarnObjectList* GetHost() const { return fHost; }
    CVarnObject* GetOwner() const { return fOwner; }
    void SetOwner(CVarnObject* owner) { fOwner = owner; }
    bool AreStateWritesSuppressed() const { return fStateWritesSuppressed; }
    void SetStateWritesSuppressed(bool suppressed) { fStateWritesSuppressed = suppressed; }

protected:
    CVarnObjectList* fHost;
    CVarnObject* fOwner = nullptr;
    bool fStateWritesSuppressed = false;
};

}  // namespace varn
