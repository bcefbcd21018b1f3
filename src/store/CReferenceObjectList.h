// Embedded lists of references by ID: the message sets (CMessageSetIDObject)
// and the accounts (CAccountIDObject) a rule, a download location or an NZB
// set refers to.  A reference is resolved lazily, through the program's set
// list or account list (ObjectDirectory), and caches what it found.  A
// reference whose target has gone stays in its list, answering an empty
// name, until GetPointers or RemoveObject deletes it.
#pragma once

#include "store/CEmbeddedObjectList.h"

namespace varn {

// Properties of the references.
inline constexpr PropertyKey kPropMessageSetID = 8500;   // 'long'
inline constexpr PropertyKey kPropSetName = 8103;        // string codes (the set's own)
inline constexpr PropertyKey kPropAccountID = 8550;      // 'long'
inline constexpr PropertyKey kPropAccountOrder = 8551;   // 'shor'

inline constexpr std::uint32_t kMessageSetIDClassID = 36;
inline constexpr std::uint32_t kAccountIDClassID = 37;

class CReferenceObject : public CVarnObject {
public:
    using CVarnObject::CVarnObject;

    // Looks the target up unless it is cached; answers whether it exists.
    // Throws kNilPointerErr when the program has no such list.
    virtual bool ResolveID() = 0;
    // The ID of the target.
    virtual std::int32_t GetReferencedID() const = 0;
    // The target (after ResolveID), or null.
    CVarnObject* GetReferencedObject();
    void InvalidatePointer() { fResolved = nullptr; }

protected:
    bool ResolveIn(CVarnObjectList* list, std::int32_t id);

    CVarnObject* fResolved = nullptr;
};

class CReferenceObjectList : public CEmbeddedObjectList {
public:
    using CEmbeddedObjectList::CEmbeddedObjectList;

    // Deletes (with a state write) every reference whose target no longer
    // exists, from the last to the first; afterwards deletions no longer
    // touch the host file.  With notify, DataChangedNoCommit.
    void GetPointers(bool notify);
    // Deletes every reference to id; with writeNow the deletions are marked
    // in the host file even after GetPointers.
    void RemoveObject(std::int32_t id, bool writeNow);
    // Forgets every cached target (after the set or account list changed).
    void InvalidatePointers();

protected:
    bool HasTarget(const CVarnObject* target);
};

class CMessageSetIDObjectList;
class CAccountIDObjectList;

class CMessageSetIDObject : public CReferenceObject {
public:
    // list must be a CMessageSetIDObjectList (kNilPointerErr otherwise).
    explicit CMessageSetIDObject(CVarnObjectList* list);

    bool Read(char* text, std::int64_t offset, std::int64_t& next) override;
    bool Write(std::FILE* stream) override;
    bool getValue(PropertyKey key, TypeCode type, void* value, std::size_t size) const override;
    bool setValue(PropertyKey key, TypeCode type, const void* value) override;
    bool ResolveID() override;
    std::int32_t GetReferencedID() const override { return fMessageSetID; }

    void SetMessageSetID(std::int32_t id);
    CVarnObject* GetMessageSet();

private:
    std::int32_t fMessageSetID = 0;
    CMessageSetIDObjectList* fOwningList;
};

class CAccountIDObject : public CReferenceObject {
public:
    // list must be a CAccountIDObjectList (kNilPointerErr otherwise).
    explicit CAccountIDObject(CVarnObjectList* list);

    bool Read(char* text, std::int64_t offset, std::int64_t& next) override;
    bool Write(std::FILE* stream) override;
    bool getValue(PropertyKey key, TypeCode type, void* value, std::size_t size) const override;
    bool setValue(PropertyKey key, TypeCode type, const void* value) override;
    bool ResolveID() override;
    std::int32_t GetReferencedID() const override { return fAccountID; }

    void SetAccountID(std::int32_t id);
    std::int16_t GetOrder() const { return fOrder; }
    CVarnObject* GetAccount();

private:
    std::int32_t fAccountID = 0;
    std::int16_t fOrder = 0;
    CAccountIDObjectList* fOwningList;
};

class CMessageSetIDObjectList : public CReferenceObjectList {
public:
    explicit CMessageSetIDObjectList(CVarnObjectList* host, CPooledMemoryMgr* pool = nullptr);
    CVarnObject* NewObject() override;
    std::int32_t GetCurrentVersion() const override;
    bool HasMessageSetInList(const CVarnObject* set);
};

class CAccountIDObjectList : public CReferenceObjectList {
public:
    explicit CAccountIDObjectList(CVarnObjectList* host, CPooledMemoryMgr* pool = nullptr);
    CVarnObject* NewObject() override;
    std::int32_t GetCurrentVersion() const override;
    bool HasAccountInList(const CVarnObject* account);
};

}  // namespace varn
