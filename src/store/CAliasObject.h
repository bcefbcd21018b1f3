// Identities: the sender profiles used when the user posts or mails (name
// and address, reply and copy addresses, organisation, signature, optional
// header lines and wrap width), kept in the store file "Aliases".  One
// identity is the default (header line 3 of the file); the list always holds
// at least one after start-up.
//
// Record (version 3), every field followed by a TAB, then '\n':
//   ID, state, name, signature ID, copy-to-self flag, full name,
//   organisation, address, reply-to, copy address (from version 3),
//   Mail-Copies-To mode, wrap width, custom-header flag (from version 2),
//   X-No-Archive, two stored flags, Approved flag, X-Face flag, Approved
//   text, Mail-Copies-To address, X-Face data, custom header (from
//   version 2).
#pragma once

#include "foundation/CString.h"
#include "store/CVarnObject.h"
#include "store/CVarnObjectList.h"

#include <filesystem>
#include <string>

namespace varn {

inline constexpr PropertyKey kPropAliasCopySelf = 7200;        // 'bool'
inline constexpr PropertyKey kPropAliasSignature = 7201;       // 'long'
inline constexpr PropertyKey kPropAliasFullName = 7202;        // string
inline constexpr PropertyKey kPropAliasOrganization = 7203;    // string
inline constexpr PropertyKey kPropAliasEmail = 7204;           // string
inline constexpr PropertyKey kPropAliasReplyTo = 7205;         // string
inline constexpr PropertyKey kPropAliasCopyAddress = 7206;     // string
inline constexpr PropertyKey kPropAliasMailCopiesMode = 7207;  // 'shor'
inline constexpr PropertyKey kPropAliasWrapWidth = 7208;       // 'shor'
inline constexpr PropertyKey kPropAliasNoArchive = 7209;       // 'bool'
inline constexpr PropertyKey kPropAliasStored1 = 7210;         // 'bool'
inline constexpr PropertyKey kPropAliasStored2 = 7211;         // 'bool'
inline constexpr PropertyKey kPropAliasApproved = 7212;        // 'bool'
inline constexpr PropertyKey kPropAliasXFace = 7213;           // 'bool'
inline constexpr PropertyKey kPropAliasApprovedText = 7214;    // string
inline constexpr PropertyKey kPropAliasMailCopiesTo = 7215;    // string
inline constexpr PropertyKey kPropAliasXFaceData = 7216;       // 'cstr' only
inline constexpr PropertyKey kPropAliasCustomHeader = 7217;    // 'cstr' only
inline constexpr PropertyKey kPropAliasUseCustomHeader = 7218; // 'bool'

inline constexpr std::uint32_t kAliasClassID = 22;

class CAliasObjectList;
// X-Face data and the custom header line keep at most this many bytes.
inline constexpr std::size_t kMaxAliasHeaderText = 510;

class CAliasObject : public CVarnObject {
public:
    explicit CAliasObject(CVarnObjectList* list);

    bool Read(char* text, std::int64_t offset, std::int64_t& next) override;
    bool Write(std::FILE* stream) override;
    bool getValue(PropertyKey key, TypeCode type, void* value, std::size_t size) const override;
    bool setValue(PropertyKey key, TypeCode type, const void* value) override;

    // Opens the program's identities list; an empty list gets identity 1,
    // the default is made valid and the list sorted by name.  A failure is
    // logged ("Problem reading Aliases file", 512).
    static void Init(const std::filesystem::path& url);
    // Closes the list; failures are ignored.
    static void Close();

    // Names the identity "New Alias".
    void SetDefaultName();
    // The recipient of the copy to the sender, "display name <address>" or
    // the address alone, in a buffer of 256 bytes; false (and an empty
    // buffer) when no copy is wanted or no address is valid.
    bool GetCopySelfRecipient(char* buffer) const;

    const CString& GetEmail() const { return fEmail; }

    static CAliasObjectList* sAliasList;

private:
    // The text or switch field behind a property key; both null (and false)
    // for the other keys.
    bool TextOrSwitchField(PropertyKey key, CString*& text, bool*& flag);
    bool fCopySelf = false;
    std::int32_t fSignatureID = -1;
    CString fFullName;
    CString fOrganization;
    CString fEmail;
    CString fReplyTo;
    CString fCopyAddress;
    std::int16_t fMailCopiesMode = 0;
    std::int16_t fWrapWidth = 78;
    bool fNoArchive = false;
    bool fStored1 = false;
    bool fStored2 = false;
    bool fApproved = false;
    bool fXFace = false;
    CString fApprovedText;
    CString fMailCopiesTo;
    std::string fXFaceData;
    std::string fCustomHeader;
    bool fUseCustomHeader = false;
};

class CAliasObjectList : public CVarnObjectList {
public:
    explicit CAliasObjectList(CPooledMemoryMgr* pool);
    ~CAliasObjectList() override;

    CVarnObject* NewObject() override;
    std::int32_t GetCurrentVersion() const override { return 3; }
    // Records one after another; any damaged record ends the read with its
    // code, so one damaged identity fails the whole open.
    void ReadChunk(char* chunk, std::size_t length, std::int64_t position) override;

    // Adds identity 1 with the initial values.  'nilP' without a list.
    static void CreateDefault();
    // When the default ID is 0 or names no identity, the first identity
    // becomes the default and the header is rewritten.  'nilP' without a
    // list.
    static void UpdateDefaults();
    // Makes the identity the default (nothing for null).
    static void SetDefaultAlias(CAliasObject* alias);
    static std::int32_t GetDefaultAliasID();
    // Null for an empty list; otherwise the default, made valid first.
    static CAliasObject* GetDefaultAlias();
    // Whether the identity has an address valid for a header.
    static bool IsCapable(const CAliasObject* alias);
    static std::int32_t NumberOfValidAliases();

    static CAliasObjectList* GetAliasList();
};

}  // namespace varn
