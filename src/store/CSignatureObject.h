// Signatures: named blocks of text the composer inserts by ID (or picks at
// random), kept in the store file "Signatures".  A signature's text may hold
// line breaks and tabs, so its record stores the length before the raw
// bytes, and the file is read in one piece, record after record.
//
// Record (version 2): "%08X\t%c\t%c\t%s\t%08X\t" ID, state, flag, name,
// text length, then the raw text, a TAB and the line break.  Version 1
// records have no flag field.
#pragma once

#include "store/CVarnObject.h"
#include "store/CVarnObjectList.h"

#include <filesystem>

namespace varn {

inline constexpr PropertyKey kPropSignatureText = 7100;     // 'strp', read only
inline constexpr PropertyKey kPropSignatureLength = 7101;   // 'magn', read only
inline constexpr PropertyKey kPropSignatureFlag = 7102;     // 'bool'

inline constexpr std::uint32_t kSignatureClassID = 21;

class CSignatureObject : public CVarnObject {
public:
    explicit CSignatureObject(CVarnObjectList* list);

    // Reads one record from text, which runs to the end of the file's
    // records (see CSignatureObjectList::ReadChunk).
    bool Read(char* text, std::int64_t offset, std::int64_t& next) override;
    bool Write(std::FILE* stream) override;
    bool getValue(PropertyKey key, TypeCode type, void* value, std::size_t size) const override;
    bool setValue(PropertyKey key, TypeCode type, const void* value) override;
    void DeallocateMembers() override;

    // Replaces the text with a copy of exactly length bytes; nothing for a
    // null text.
    void setSignature(const char* text, std::uint32_t length);
    // Names the signature "New Signature".
    void SetDefaultName();

    const char* GetText() const { return fText; }
    std::uint32_t GetTextLength() const { return fLength; }
    bool GetFlag() const { return fFlag; }

private:
    bool fFlag = false;
    std::uint32_t fLength = 0;
    char* fText = nullptr;   // from the list's pool; null when empty
};

class CSignatureObjectList : public CVarnObjectList {
public:
    explicit CSignatureObjectList(CPooledMemoryMgr* pool);
    ~CSignatureObjectList() override;

    CVarnObject* NewObject() override;
    std::int32_t GetCurrentVersion() const override { return 2; }
    // The whole file after the header: records one after another, each
    // starting where the one before ended.  Any damaged record fails the
    // whole read.
    void ReadChunk(char* chunk, std::size_t length, std::int64_t position) override;

    // The end of the text being read, for the records' Read.
    const char* GetReadEnd() const { return fReadEnd; }

    // Opens the program's list (reading the whole file) and sorts it by
    // name; a failure is logged ("Problem reading Signatures file", 511)
    // and the list stays open and empty.
    static void Init(const std::filesystem::path& url);
    // Closes the list; failures are ignored.
    static void Close();
    static CSignatureObjectList* GetSignatureList();

    // A signature's ID picked at random; 0 without a list or signature.
    static std::int32_t GetRandomSignatureID();

private:
    const char* fReadEnd = nullptr;
    static CSignatureObjectList* sSignatureList;
};

}  // namespace varn
