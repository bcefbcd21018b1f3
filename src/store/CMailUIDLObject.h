// The unique IDs of the POP3 messages already fetched, per account, kept in
// the store file "Mail UIDL", so that the mail check never fetches a message
// twice.  Look-ups go through a hash table of 1,024 buckets over the unique
// IDs.
//
// Record (version 1): "%08X\t%c\t%c\t%c\t%08X\t%08X\t%s\t" and '\n': ID,
// state, action and flag byte (each as '0' + value), account ID, date (a
// program date), unique ID.
//
// Unique IDs come from the server: only IDs of 1 to 70 characters from
// 0x21 to 0x7E (the form POP3 allows) are taken, so that no server can
// break or forge a record.
//
// The POP3 worker and the interface (deleting an account) both use the
// store: every operation takes the list's read/write lock.
#pragma once

#include "foundation/ProgramDate.h"
#include "store/CVarnObject.h"
#include "store/CVarnObjectList.h"

#include <filesystem>
#include <string_view>
#include <vector>

namespace varn {

inline constexpr PropertyKey kPropUIDLAccount = 9100;   // 'long'
inline constexpr PropertyKey kPropUIDLAction = 9101;    // 'TEXT'
inline constexpr PropertyKey kPropUIDLFlag = 9102;      // 'TEXT'
inline constexpr PropertyKey kPropUIDLDate = 9103;      // 'magn'
inline constexpr PropertyKey kPropUIDLMessageID = 9104; // 'strp', read only

inline constexpr std::uint32_t kMailUIDLClassID = 45;
inline constexpr std::size_t kUIDLBucketCount = 1024;
inline constexpr std::size_t kMaxUniqueIDLength = 70;
// Deleting more records of one account than this writes nothing in place
// and rewrites the file once instead.
inline constexpr std::size_t kUIDLInPlaceDeleteLimit = 250;

// Whether text is a unique ID the store takes: 1 to 70 bytes, each from
// 0x21 to 0x7E.
bool IsAcceptableUniqueID(std::string_view text);

class CMailUIDLObject : public CVarnObject {
public:
    explicit CMailUIDLObject(CVarnObjectList* list);

    bool Read(char* text, std::int64_t offset, std::int64_t& next) override;
    bool Write(std::FILE* stream) override;
    bool getValue(PropertyKey key, TypeCode type, void* value, std::size_t size) const override;
    bool setValue(PropertyKey key, TypeCode type, const void* value) override;
    void DeallocateMembers() override;

    // Replaces the unique ID (an unacceptable one is refused: false).  A
    // record already written changes length, so the list is asked for a
    // rewrite.
    bool SetMessageID(std::string_view text);

    std::int32_t GetAccountID() const { return fAccountID; }
    const char* GetMessageID() const { return fMessageID; }
    ProgramDate GetDate() const { return fDate; }

private:
    friend class CMailUIDLObjectList;
    void SetMessageIDText(const char* text, std::size_t length);

    std::int32_t fAccountID = 0;
    std::uint8_t fAction = 0;
    std::uint8_t fFlag = 0;
    ProgramDate fDate = 0;
    char* fMessageID = nullptr;   // from the list's pool
};

class CMailUIDLObjectList : public CVarnObjectList {
public:
    explicit CMailUIDLObjectList(CPooledMemoryMgr* pool);
    ~CMailUIDLObjectList() override;

    CVarnObject* NewObject() override;
    std::int32_t GetCurrentVersion() const override { return 1; }
    void ReadFile() override;
    void ReadChunk(char* chunk, std::size_t length, std::int64_t position) override;
    void InternalAdd(CVarnObject* object) override;
    void InternalRemove(ArrayIndexT index, CVarnObject* object, bool writeState) override;
    void PurgeObjects(bool commit) override;

    // Opens the program's list on the file; a failure is logged ("Problem
    // reading Mail UIDL file", 526) and the list stays open and empty.
    static void Init(const std::filesystem::path& url);
    // Closes the list; failures are ignored.
    static void Close();
    static CMailUIDLObjectList* GetUIDLList();

    // The record of the unique ID for the account (account 0: any account);
    // null for no text, no match or a closed list.  The ID is compared
    // exactly.
    CMailUIDLObject* FindByMessageID(const char* messageID, std::int32_t accountID);
    // Appends a record of the unique ID for the account, dated now, and
    // answers it; null for an unacceptable ID.
    CMailUIDLObject* AddMessageID(std::int32_t accountID, std::string_view messageID);
    // Drops every record of the account: marked in place when there are at
    // most 250 of them, otherwise with one rewrite of the file (also when
    // the store becomes empty).
    void DeleteAllForAccount(std::int32_t accountID);

    // The unique ID of a record changed: it moves to its new bucket.
    void Rehash(CMailUIDLObject* object, const char* oldID);

private:
    std::vector<CMailUIDLObject*>* BucketOf(const char* messageID);
    void RemoveFromBucket(CMailUIDLObject* object, const char* messageID);

    // Each bucket holds its objects oldest first; look-ups walk it from the
    // newest.  Present only while the list is open.
    std::vector<std::vector<CMailUIDLObject*>> fBuckets;

    static CMailUIDLObjectList* sUIDLList;
};

}  // namespace varn
