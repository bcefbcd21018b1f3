/*
 * Holds the news and mail accounts, reads and writes them as tab-separated records, and answers
 * for their settings through typed property keys. The accounts of the file sit in one process-wide
 * list, while a single mail account is built from the preferences and stays out of the file. Init
 * must run before the lookups, and Close takes both down. Passwords go to the platform's secret
 * store under server, user, protocol and port, so changing one of those through setValue takes the
 * password along after the list lock is released. Small changes are patched into a record in
 * place; others ask for a rewrite.
 */
#include "store/CAccountObject.h"

#include "foundation/AlertManager.h"
#include "foundation/CPooledMemoryMgr.h"
#include "foundation/LocalizedFormat.h"
#include "foundation/LocalizedStrings.h"
#include "foundation/LString.h"
#include "foundation/TextUtilities.h"
#include "platform/UserDefaultsStore.h"
#include "store/ErrorLog.h"
#include "store/ObjectDirectory.h"
#include "store/RecordFields.h"
#include "store/StoreStartUp.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace varn {

namespace {

constexpr OSErr kAccountsCorruptCode = 513;
constexpr int kAccountsProblemText = 1;

// Guards sMailAccount (the pointer, its making and its release).  It comes
// before the account list's own locks: the mail account is allocated from
// the list and released to it with this mutex held.
TMutex& MailAccountMutex()
{
    // A function-local static is made on first use, so the mutex exists however early the first
    // caller comes. The rank records its place in the lock order described above.
    static TMutex mutex(kLockRankMailAccount);
    return mutex;
}

// The servers, users and ports warned about in this run.
TMutex& WarnedMutex()
{
    static TMutex mutex;
    return mutex;
}

// Access needs WarnedMutex. The set grows for as long as the process runs and is never emptied,
// which is what limits the log to one warning per key.
std::set<platform::InternetPasswordKey>& Warned()
{
    static std::set<platform::InternetPasswordKey> warned;
    return warned;
}

// Limits the top end alone: zero and negative counts pass through unchanged. Reading, setting and
// writing all go through here, so a larger count in a file is cut as it is loaded.
std::int16_t CapConnections(std::int16_t count)
{
    return std::min(count, kMaxAccountConnections);
}

char FlagChar(bool flag)
{
    return flag ? '1' : '0';
}

// Widens through a signed 32-bit value so that a negative number survives the eight-digit fields:
// -1 is printed as FFFFFFFF, and Read's cast back to 16 bits gives -1 again.
unsigned SignExtended(std::int16_t value)
{
    return unsigned(std::int32_t(value));
}

// Goes through the unsigned 16-bit type to keep the field four digits wide: -1 is printed as FFFF,
// where sign extension would give eight digits and break the fixed width that WriteConnect relies
// on.
unsigned Hex16(std::int16_t value)
{
    return unsigned(std::uint16_t(value));
}

// The capability table entry of a capability key.
int CapabilityEntry(PropertyKey key)
{
    switch (key) {
    case 7401: return 1;
    case 7402: return 2;
    case 7403: return 3;
    case 7408: return 4;
    // Any other key shares entry 0, which UpdateCapabilities treats like a general need for a
    // server: it fails for a news account without a host.
    default: return 0;
    }
}

// Copies text into a string property's destination in the representation
// named by type.  The texts here are passwords, which have no home in the
// object: 'strp' (a pointer to the object's own text) cannot be answered.
bool PutPasswordValue(const std::string& text, TypeCode type, void* value, std::size_t size)
{
    switch (type) {
    case 'cstr':
    case 'text': {
        if (size == 0)
            return true;
        // One byte is held back for the terminating zero, so a 10-byte buffer takes at most 9
        // bytes of text. The cut is made by a UTF-8 helper rather than at a raw byte count, so the
        // length copied may be smaller still. A buffer of size 0 has been answered above with
        // success and nothing written.
        const std::size_t length = Utf8CutLength(text.data(), text.size(), size - 1);
        std::memcpy(value, text.data(), length);
        static_cast<char*>(value)[length] = 0;
        return true;
    }
    case 'pstr': {
        if (size == 0)
            return true;
        // The first byte holds the length, so the text is limited both by the buffer less that
        // byte and by the 255 a single byte can express: a 300-byte buffer still takes no more
        // than 255 bytes.
        const std::size_t length = Utf8CutLength(text.data(), text.size(), std::min<std::size_t>(size - 1, 255));
        auto* out = static_cast<unsigned char*>(value);
        out[0] = std::uint8_t(length);
        std::memcpy(out + 1, text.data(), length);
        return true;
    }
    case 'strC':
        // The destination must already be a constructed CString, since it is assigned to and not
        // built in place.
        if (size < sizeof(CString))
            return false;
        *static_cast<CString*>(value) = text.c_str();
        return true;
    default:
        return false;
    }
}

bool IsSettableStringCode(TypeCode type)
{
    return type == 'cstr' || type == 'text' || type == 'pstr' || type == 'strC' || type == 'strp';
}

}  // namespace

CAccountObjectList* CAccountObject::sAccountList = nullptr;
CAccountObject* CAccountObject::sMailAccount = nullptr;

// ---------------------------------------------------------------------------
// Construction and records

CAccountObject::CAccountObject(CVarnObjectList* list) : CVarnObject(list) {}

// Overwrites the characters before clearing, because clear() by itself resets the length and
// leaves the old bytes in the string's memory.
void CAccountObject::WipeText(std::string& text)
{
    std::fill(text.begin(), text.end(), '\0');
    text.clear();
}

// Takes the fields strictly in the order Write prints them, so a field added to one must be added
// at the same place in the other. The list must already know its file version, as that decides
// which fields are present. A type other than news or mail ends the read with kCorruptErr.
bool CAccountObject::Read(char* text, std::int64_t offset, std::int64_t& next)
{
    if (fList == nullptr)
        throw OSErr(kNilPointerErr);
    const std::int32_t version = fList->GetFileVersion();
    RecordParser parser(text, false);
    ReadIDAndState(parser);
    const std::int32_t type = parser.Hex32();
    if (type != kNewsAccountType && type != kMailAccountType)
        throw OSErr(kCorruptErr);
    fAccountType = std::int16_t(type);
    const char* name = parser.Text();
    fName = name;
    fSortPosition = parser.Hex16();
    fDownloads = parser.Flag();
    fNoMessageID = parser.Flag();
    fConnectable = parser.Flag();
    fUseOverview = parser.Flag();
    fFlag7303 = parser.Flag();
    fFlag7304 = parser.Flag();
    fFlag7305 = parser.Flag();
    // Later file versions put new fields in the middle of the record, not at its end. A version 1
    // record goes from fFlag7305 straight to the maximum connections, version 2 has the overview
    // mode between them, version 3 adds fUsageThird before that, and version 4 adds fUsageSecond
    // before both. Testing the wrong version here would shift all the fields that follow. A field
    // that is absent keeps the value the object already had.
    if (version >= 4)
        fUsageSecond = parser.Flag();
    if (version >= 3)
        fUsageThird = parser.Flag();
    if (version >= 2)
        fOverviewMode = parser.Hex16();
    fMaxConnections = CapConnections(std::int16_t(parser.Hex32()));
    fConnectionSetting = std::int16_t(parser.Hex32());
    fExpiredHandling = std::int16_t(parser.Hex32());
    fValue7310 = parser.Hex32();
    if (version >= 3)
        fConnectionsToOpen = CapConnections(parser.Hex16());
    // Whatever happens, the shared line buffer keeps no password.
    struct Wipe {
        char* fields[2] = {nullptr, nullptr};
        // Running as a destructor, this also clears the buffer when a later field makes the parser
        // throw. On a normal return it runs after the copies into the two file-password members
        // below, so those must stay inside this function and be made before it returns.
        ~Wipe()
        {
            for (char* field : fields)
                if (field != nullptr)
                    std::memset(field, 0, std::strlen(field));
        }
    } wipe;
    fHost = parser.Text();
    fUser = parser.Text();
    char* password = parser.Text();
    wipe.fields[0] = password;
    fPort = std::int16_t(parser.Hex32());
    fAuthentication = std::int16_t(parser.Hex32());
    fTLS = parser.Flag();
    fSMTPHost = parser.Text();
    fSMTPUser = parser.Text();
    char* smtpPassword = parser.Text();
    wipe.fields[1] = smtpPassword;
    fSMTPPort = std::int16_t(parser.Hex32());
    fSMTPAuthentication = std::int16_t(parser.Hex32());
    fSMTPTLS = parser.Flag();
    fLeaveOnServer = parser.Flag();
    fValue7324 = std::int16_t(parser.Hex32());
    fFlag7325 = parser.Flag();
    fValue7326 = std::int16_t(parser.Hex32());
    fFlag7327 = parser.Flag();
    const bool live = FinishRead(parser, offset, next);

    // A password written by an older version waits here until the secret
    // store has it.
    fFilePassword = password;
    fFileSMTPPassword = smtpPassword;
    // Remembers how long the name is in the file, which WriteConnect later compares with the
    // current name to decide whether the record can be patched in place.
    fWrittenNameLength = std::strlen(name);
    fCapabilitiesStale = true;
    return live;
}

// Prints the newest layout with all of the version-dependent fields, whichever version was read.
// The column order and the digit counts up to fConnectable are repeated in WriteConnect and have
// to be changed together with it.
bool CAccountObject::Write(std::FILE* stream)
{
    if (!BeginWrite(stream))
        return false;
    PrintRecord(stream, "%08X\t%c\t%08X\t", unsigned(fID), char('0' + fState), SignExtended(fAccountType));
    PrintTextField(stream, fName.c_str());
    PrintRecord(stream, "%04X\t%c\t%c\t%c\t%c\t%c\t%c\t%c\t%c\t%c\t%04X\t", Hex16(fSortPosition),
                FlagChar(fDownloads), FlagChar(fNoMessageID), FlagChar(fConnectable), FlagChar(fUseOverview),
                FlagChar(fFlag7303), FlagChar(fFlag7304), FlagChar(fFlag7305), FlagChar(fUsageSecond),
                FlagChar(fUsageThird), Hex16(fOverviewMode));
    PrintRecord(stream, "%08X\t%08X\t%08X\t%08X\t%04X\t", SignExtended(CapConnections(fMaxConnections)),
                SignExtended(fConnectionSetting), SignExtended(fExpiredHandling), unsigned(fValue7310),
                Hex16(CapConnections(fConnectionsToOpen)));
    PrintTextField(stream, fHost.c_str());
    PrintTextField(stream, fUser.c_str());
    // Password fields: always empty; passwords live in the secret store.
    PrintTextField(stream, "");
    PrintRecord(stream, "%08X\t%08X\t%c\t", SignExtended(fPort), SignExtended(fAuthentication), FlagChar(fTLS));
    PrintTextField(stream, fSMTPHost.c_str());
    PrintTextField(stream, fSMTPUser.c_str());
    PrintTextField(stream, "");
    PrintRecord(stream, "%08X\t%08X\t%c\t%c\t%08X\t%c\t%08X\t%c\t", SignExtended(fSMTPPort),
                SignExtended(fSMTPAuthentication), FlagChar(fSMTPTLS), FlagChar(fLeaveOnServer),
                SignExtended(fValue7324), FlagChar(fFlag7325), SignExtended(fValue7326), FlagChar(fFlag7327));
    EndWrite(stream);
    // A copy being compacted counts only once it has replaced the file.
    if (fList != nullptr && fList->IsWritingCompactedCopy()) {
        // Until the copy takes over, the file in use still has the old name width, and
        // WriteConnect must go on comparing with that. The new length therefore waits in a member
        // of its own for UpdateFileOffset.
        fPendingNameLength = std::strlen(fName.c_str());
        fPendingFullWrite = true;
    } else {
        fWrittenNameLength = std::strlen(fName.c_str());
        fFullWriteNeeded = false;
    }
    return true;
}

// Completes what Write began for a compacted copy. When the base class reports a pending offset,
// the record's new place counts, so the name length stored there becomes the one to compare with
// and the need for a full write is over. Without a pending offset the earlier state stays as it
// was.
std::int64_t CAccountObject::UpdateFileOffset()
{
    const std::int64_t pending = CVarnObject::UpdateFileOffset();
    if (pending != 0 && fPendingFullWrite) {
        fWrittenNameLength = fPendingNameLength;
        fFullWriteNeeded = false;
        fPendingFullWrite = false;
    }
    return pending;
}

// Overwrites the start of the existing record, up to fConnectable, and leaves the remaining bytes
// alone. It returns false for a deleted account, one with no place in the file yet, or a failed
// seek, and the account then stays dirty. The caller passes the list's open file and, as
// CommitConnectTo does, holds the write lock.
bool CAccountObject::WriteConnect(std::FILE* file)
{
    if (fState == kObjectDeleted || fFileOffset == 0 || file == nullptr)
        return false;
    // The leading fields keep their width only while the name keeps its
    // length; and only a rewrite stores the other fields.
    if (fFullWriteNeeded || std::strlen(fName.c_str()) != fWrittenNameLength) {
        if (fList != nullptr)
            fList->RequestCompaction();
        return false;
    }
    if (fseeko(file, off_t(fFileOffset), SEEK_SET) != 0)
        return false;
    PrintRecord(file, "%08X\t%c\t%08X\t", unsigned(fID), char('0' + fState), SignExtended(fAccountType));
    PrintTextField(file, fName.c_str());
    PrintRecord(file, "%04X\t%c\t%c\t%c\t", Hex16(fSortPosition), FlagChar(fDownloads), FlagChar(fNoMessageID),
                FlagChar(fConnectable));
    ClearDirty();
    return true;
}

// ---------------------------------------------------------------------------
// Properties

void CAccountObject::MarkChanged(bool connectField)
{
    // The mail account is not in the file: nothing of it waits to be
    // written.
    if (fIsMailAccount)
        return;
    // The argument says whether the field lies in the part that WriteConnect can patch. Passing
    // true for a field outside that part would let the account be marked clean without its new
    // value reaching the file.
    if (!connectField)
        fFullWriteNeeded = true;
    SetDirty();
}

bool CAccountObject::SetTextProperty(CString& field, TypeCode type, const void* value)
{
    if (!IsSettableStringCode(type))
        return false;
    field.SetValue(type, value);
    return true;
}

// Builds the name of the secret-store item from the current fields, so callers that may race with
// a setter hold the list's lock and work on the returned copy. News and mail accounts with the
// same host and user still differ by protocol.
platform::InternetPasswordKey CAccountObject::SecretKey(AccountServer server) const
{
    platform::InternetPasswordKey key;
    if (server == AccountServer::kSMTP) {
        key.server = fSMTPHost.c_str();
        key.user = fSMTPUser.c_str();
        key.protocol = platform::InternetProtocol::kSMTP;
        // Ports are kept in signed 16-bit members, so those above 32767 are negative there: 50000
        // is held as -15536, and this cast turns it back into 50000.
        key.port = std::uint16_t(fSMTPPort);
    } else {
        key.server = fHost.c_str();
        key.user = fUser.c_str();
        key.protocol = fAccountType == kMailAccountType ? platform::InternetProtocol::kPOP3
                                                         : platform::InternetProtocol::kNNTP;
        key.port = std::uint16_t(fPort);
    }
    return key;
}

// Copies the key and the file's password under the read lock, then asks the secret store with the
// lock released. The store's answer wins over a password from the file. The result is empty when
// neither has one, which getValue passes on as an empty text.
std::optional<std::string> CAccountObject::FindPassword(AccountServer server) const
{
    platform::InternetPasswordKey key;
    std::string fromFile;
    {
        SReadLock lock(fList->getReadWriteMutex());
        key = SecretKey(server);
        fromFile = server == AccountServer::kSMTP ? fFileSMTPPassword : fFilePassword;
    }
    if (std::optional<std::string> secret = platform::SecretStore::Shared().FindInternetPassword(key))
        return secret;
    // A password from the file that the secret store could not take yet.
    if (!fromFile.empty())
        return fromFile;
    return std::nullopt;
}

// An empty password means delete the item, not store an empty one. The result is that of the
// store's call, and setValue returns it to its caller.
bool CAccountObject::StorePassword(AccountServer server, std::string_view password)
{
    platform::InternetPasswordKey key;
    {
        SReadLock lock(fList->getReadWriteMutex());
        key = SecretKey(server);
    }
    platform::SecretStore& store = platform::SecretStore::Shared();
    if (password.empty())
        return store.DeleteInternetPassword(key);
    return store.StoreInternetPassword(key, password);
}

// Called after the fields have changed, with keys taken before and after. The password is copied
// to the new key first and the old item is deleted last, so a failed store leaves the old item in
// place. Setting a field to the value it already has gives equal keys and ends at once.
void CAccountObject::MoveSecret(const platform::InternetPasswordKey& from, const platform::InternetPasswordKey& to)
{
    if (from == to)
        return;
    platform::SecretStore& store = platform::SecretStore::Shared();
    std::optional<std::string> password = store.FindInternetPassword(from);
    if (!password)
        return;
    // An item already kept for the new server and user stays as it is.
    if (!store.FindInternetPassword(to) && !store.StoreInternetPassword(to, *password))
        return;
    // The old item goes unless another account still uses it.
    bool inUse = false;
    // This account is left out because its fields already hold the new key. Both servers of each
    // other account are compared, since accounts may share one item and deleting it would take
    // their password away.
    auto usesOld = [&](const CAccountObject* other) {
        return other != nullptr && other != this &&
               (other->SecretKey(AccountServer::kIncoming) == from || other->SecretKey(AccountServer::kSMTP) == from);
    };
    if (CAccountObjectList* list = sAccountList) {
        SReadLock lock(list->getReadWriteMutex());
        for (ArrayIndexT i = 1; i <= list->GetCount() && !inUse; ++i)
            inUse = usesOld(static_cast<CAccountObject*>(list->GetObject(i)));
    }
    // The list's lock has been given up by now. Taking the mail account mutex while holding it
    // would reverse the order laid down at MailAccountMutex and could deadlock with a thread
    // making the mail account.
    if (!inUse) {
        std::lock_guard lock(MailAccountMutex());
        inUse = usesOld(sMailAccount);
    }
    if (!inUse)
        store.DeleteInternetPassword(from);
}

bool CAccountObject::getValue(PropertyKey key, TypeCode type, void* value, std::size_t size) const
{
    if (value == nullptr)
        return false;
    // The caller's type code must match the field exactly, with no conversion between kinds:
    // asking for a 'shor' field as 'long' returns false and does not touch the destination.
    auto getBool = [&](bool flag) { return type == 'bool' && PutValue(flag, value, size); };
    auto getShort = [&](std::int16_t number) { return type == 'shor' && PutValue(number, value, size); };
    auto getText = [&](const CString& text) {
        if (!IsStringTypeCode(type))
            return false;
        // Held while the text is copied out, because a setter on another thread may be replacing
        // the string at that moment.
        SReadLock lock(fList->getReadWriteMutex());
        return GetStringValue(text, type, value, size);
    };
    switch (key) {
    case kPropAccountDownloads: return getBool(fDownloads);
    case kPropAccountConnectable: return getBool(fConnectable);
    case kPropAccountUseOverview: return getBool(fUseOverview);
    case kPropAccountFlag7303: return getBool(fFlag7303);
    case kPropAccountFlag7304: return getBool(fFlag7304);
    case kPropAccountFlag7305: return getBool(fFlag7305);
    case kPropAccountType: return getShort(fAccountType);
    case kPropAccountMaxConnections: return getShort(fMaxConnections);
    case kPropAccountConnectionSetting: return getShort(fConnectionSetting);
    case kPropAccountExpiredHandling: return getShort(fExpiredHandling);
    case kPropAccountValue7310: return type == 'long' && PutValue(fValue7310, value, size);
    case kPropAccountHost: return getText(fHost);
    case kPropAccountUser: return getText(fUser);
    case kPropAccountPort: return getShort(fPort);
    case kPropAccountAuthentication: return getShort(fAuthentication);
    case kPropAccountTLS: return getBool(fTLS);
    case kPropAccountSMTPHost: return getText(fSMTPHost);
    case kPropAccountSMTPUser: return getText(fSMTPUser);
    case kPropAccountSMTPPort: return getShort(fSMTPPort);
    case kPropAccountSMTPAuthentication: return getShort(fSMTPAuthentication);
    case kPropAccountSMTPTLS: return getBool(fSMTPTLS);
    case kPropAccountLeaveOnServer: return getBool(fLeaveOnServer);
    case kPropAccountValue7324: return getShort(fValue7324);
    case kPropAccountFlag7325: return getBool(fFlag7325);
    case kPropAccountValue7326: return getShort(fValue7326);
    case kPropAccountFlag7327: return getBool(fFlag7327);
    case kPropAccountScopeSelect: return getBool(fScopeSelect);
    case kPropAccountNoMessageID: return getBool(fNoMessageID);
    case kPropAccountOverviewMode: return getShort(fOverviewMode);
    case kPropAccountUsageThird: return getBool(fUsageThird);
    case kPropAccountConnectionsToOpen: return getShort(fConnectionsToOpen);
    case kPropAccountUsageSecond: return getBool(fUsageSecond);
    case kPropAccountSortPosition: return getShort(fSortPosition);
    case kPropAccountPassword:
    case kPropAccountSMTPPassword: {
        if (!IsStringTypeCode(type) || type == 'strp')
            return false;
        const AccountServer server = key == kPropAccountSMTPPassword ? AccountServer::kSMTP : AccountServer::kIncoming;
        std::string password = FindPassword(server).value_or(std::string());
        const bool stored = PutPasswordValue(password, type, value, size);
        // The local copy is wiped whether or not it fitted the requested type, so the caller's
        // buffer is the one place this call leaves it.
        WipeText(password);
        return stored;
    }
    default:
        return CVarnObject::getValue(key, type, value, size);
    }
}

// Splits the work in two. Passwords bypass the object and go to the secret store, while other keys
// are changed by SetLockedValue under the write lock. That function hands back through move any
// password that has to follow a changed key.
bool CAccountObject::setValue(PropertyKey key, TypeCode type, const void* value)
{
    if (value == nullptr)
        return false;
    if (key == kPropAccountPassword || key == kPropAccountSMTPPassword) {
        if (!IsSettableStringCode(type))
            return false;
        CString password;
        password.SetValue(type, value);
        const AccountServer server = key == kPropAccountSMTPPassword ? AccountServer::kSMTP : AccountServer::kIncoming;
        return StorePassword(server, password.c_str());
    }

    std::optional<SecretMove> move;
    bool changed;
    {
        SWriteLock lock(fList->getReadWriteMutex());
        changed = SetLockedValue(key, type, value, move);
    }
    // The secret store may be slow (the Secret Service answers over D-Bus):
    // the password follows its host, user or port once the list is free.
    if (move)
        MoveSecret(move->first, move->second);
    return changed;
}

// Expects the write lock to be held and must not call the secret store itself. It returns false
// for a wrong type code, leaving the field and the dirty state untouched. The helpers below keep
// the pairing of a change with MarkChanged in one place.
bool CAccountObject::SetLockedValue(PropertyKey key, TypeCode type, const void* value, std::optional<SecretMove>& move)
{
    auto setBool = [&](bool& field, bool connectField) {
        if (type != 'bool')
            return false;
        field = *static_cast<const bool*>(value);
        MarkChanged(connectField);
        return true;
    };
    auto setShort = [&](std::int16_t& field) {
        if (type != 'shor')
            return false;
        field = *static_cast<const std::int16_t*>(value);
        MarkChanged(false);
        return true;
    };
    // Host, user and port name the secret-store item: the password moves
    // along when they change.
    auto setKeyPart = [&](AccountServer server, auto&& change) {
        // The old key has to be taken before the change runs, as nothing else remembers the former
        // value. Changing a news port from 119 to 563 yields a pair whose keys differ in the port
        // alone, and MoveSecret then works from that pair.
        const platform::InternetPasswordKey before = SecretKey(server);
        if (!change())
            return false;
        MarkChanged(false);
        move.emplace(before, SecretKey(server));
        return true;
    };
    switch (key) {
    case kPropName:
        if (fIsMailAccount) {
            if (IsSettableStringCode(type))
                fName.SetValue(type, value);
            return true;
        }
        return CVarnObject::setValue(key, type, value);
    // These three are passed as connect fields because they lie in the leading part of the record;
    // the flags below them lie beyond it and need a full rewrite.
    case kPropAccountDownloads: return setBool(fDownloads, true);
    case kPropAccountConnectable: return setBool(fConnectable, true);
    case kPropAccountNoMessageID: return setBool(fNoMessageID, true);
    case kPropAccountUseOverview: return setBool(fUseOverview, false);
    case kPropAccountFlag7303: return setBool(fFlag7303, false);
    case kPropAccountFlag7304: return setBool(fFlag7304, false);
    case kPropAccountFlag7305: return setBool(fFlag7305, false);
    case kPropAccountTLS: return setBool(fTLS, false);
    case kPropAccountSMTPTLS: return setBool(fSMTPTLS, false);
    case kPropAccountLeaveOnServer: return setBool(fLeaveOnServer, false);
    case kPropAccountFlag7325: return setBool(fFlag7325, false);
    case kPropAccountFlag7327: return setBool(fFlag7327, false);
    case kPropAccountUsageThird: return setBool(fUsageThird, false);
    case kPropAccountUsageSecond: return setBool(fUsageSecond, false);
    case kPropAccountScopeSelect:
        // A mark of the editors only: not saved, not a change.
        if (type != 'bool')
            return false;
        fScopeSelect = *static_cast<const bool*>(value);
        return true;
    case kPropAccountType: {
        if (type != 'shor')
            return false;
        const std::int16_t accountType = *static_cast<const std::int16_t*>(value);
        // Any other type would be written as a damaged record.
        if (accountType != kNewsAccountType && accountType != kMailAccountType)
            return false;
        fAccountType = accountType;
        // The capability table depends on the account type, so it must be worked out anew at the
        // next question.
        fCapabilitiesStale = true;
        MarkChanged(true);
        return true;
    }
    case kPropAccountSortPosition:
        if (type != 'shor')
            return false;
        fSortPosition = *static_cast<const std::int16_t*>(value);
        MarkChanged(true);
        return true;
    case kPropAccountMaxConnections:
    case kPropAccountConnectionsToOpen:
        if (type != 'shor')
            return false;
        (key == kPropAccountMaxConnections ? fMaxConnections : fConnectionsToOpen) =
            CapConnections(*static_cast<const std::int16_t*>(value));
        MarkChanged(false);
        return true;
    case kPropAccountConnectionSetting: return setShort(fConnectionSetting);
    case kPropAccountExpiredHandling: return setShort(fExpiredHandling);
    case kPropAccountAuthentication: return setShort(fAuthentication);
    case kPropAccountSMTPAuthentication: return setShort(fSMTPAuthentication);
    case kPropAccountValue7324: return setShort(fValue7324);
    case kPropAccountValue7326: return setShort(fValue7326);
    case kPropAccountOverviewMode: return setShort(fOverviewMode);
    case kPropAccountValue7310:
        if (type != 'long')
            return false;
        fValue7310 = *static_cast<const std::int32_t*>(value);
        MarkChanged(false);
        return true;
    case kPropAccountHost:
    case kPropAccountSMTPHost: {
        const bool smtp = key == kPropAccountSMTPHost;
        const bool changed = setKeyPart(smtp ? AccountServer::kSMTP : AccountServer::kIncoming,
                                        [&] { return SetTextProperty(smtp ? fSMTPHost : fHost, type, value); });
        if (changed) {
            // The capability mutex is taken here inside the list's write lock. Code holding the
            // capability mutex must therefore not wait for the list's lock; UpdateCapabilities
            // takes no other lock.
            std::lock_guard capabilityLock(fCapabilityMutex);
            fCapabilitiesStale = true;
        }
        return changed;
    }
    case kPropAccountUser:
        return setKeyPart(AccountServer::kIncoming, [&] { return SetTextProperty(fUser, type, value); });
    case kPropAccountSMTPUser:
        return setKeyPart(AccountServer::kSMTP, [&] { return SetTextProperty(fSMTPUser, type, value); });
    case kPropAccountPort:
    case kPropAccountSMTPPort: {
        const bool smtp = key == kPropAccountSMTPPort;
        return setKeyPart(smtp ? AccountServer::kSMTP : AccountServer::kIncoming, [&] {
            if (type != 'shor')
                return false;
            (smtp ? fSMTPPort : fPort) = *static_cast<const std::int16_t*>(value);
            return true;
        });
    }
    default:
        return CVarnObject::setValue(key, type, value);
    }
}

// Sets the type together with the standard ports, 119 for NNTP, 110 for POP3 and 25 for SMTP,
// replacing whatever ports were there. It takes no list lock and moves no password, unlike setting
// the same fields through setValue; the calls here are made on accounts just created. An unknown
// type throws and changes nothing.
void CAccountObject::SetAccountType(std::int16_t type)
{
    if (type != kNewsAccountType && type != kMailAccountType)
        throw OSErr(kParamErr);
    fAccountType = type;
    if (type == kNewsAccountType) {
        fPort = 119;
        fAuthentication = 3;
    } else {
        fPort = 110;
        fSMTPPort = 25;
        fAuthentication = 2;
    }
    {
        std::lock_guard lock(fCapabilityMutex);
        fCapabilitiesStale = true;
    }
    MarkChanged(false);
}

void CAccountObject::SetDefaultName()
{
    // The name goes through setValue, which takes the list's write lock itself and sends the
    // change down the normal path for names.
    const std::string name = GetLocalizedCText(6200, 46);
    setValue(kPropName, 'cstr', name.c_str());
}

// ---------------------------------------------------------------------------
// Capabilities

void CAccountObject::UpdateCapabilities()
{
    std::lock_guard lock(fCapabilityMutex);
    // Starts from everything allowed and then takes away. A state of 0 on a refused entry lets
    // IsCapable say yes to callers that pass a warning action, while a state of 1 is a refusal for
    // all callers. Accounts of the mail type keep all entries allowed.
    for (Capability& capability : fCapabilities)
        capability = {true, 0};
    if (fAccountType == kNewsAccountType) {
        fCapabilities[2].capable = false;
        fCapabilities[3].capable = false;
        if (fHost.IsEmpty()) {
            for (int entry : {0, 1, 4})
                fCapabilities[entry] = {false, 1};
        }
    }
    fCapabilitiesStale = false;
}

// Answers from the cached table and refreshes it first when a setter has marked it stale. A null
// account is capable of nothing.
bool CAccountObjectList::IsCapable(CAccountObject* account, PropertyKey capability, std::int16_t warningAction)
{
    if (account == nullptr)
        return false;
    bool stale;
    {
        std::lock_guard lock(account->fCapabilityMutex);
        stale = account->fCapabilitiesStale;
    }
    // The mutex is released before this call because UpdateCapabilities takes it itself. Two
    // threads may both refresh, and each then fills the table from the account's current fields.
    if (stale)
        account->UpdateCapabilities();
    CAccountObject::Capability entry;
    {
        std::lock_guard lock(account->fCapabilityMutex);
        entry = account->fCapabilities[CapabilityEntry(capability)];
    }
    if (entry.capable)
        return true;
    // For a news account with a host, key 7402 has capable false and state 0: action 0 gets false,
    // any other action gets true. Without a host, key 7401 has state 1, so the answer is false for
    // all actions, and action 1 also brings up the alert.
    if (warningAction != 0 && entry.state == 0)
        return true;
    if (warningAction == 1) {
        // On the main thread the alert is shown; from a worker it is posted
        // to the main thread, and the worker goes on at once.
        AlertManager::sharedAlertManager().displayAlertWithCancel(kMissingServerSettingsAlert, kSetupButtonText);
    }
    return false;
}

// ---------------------------------------------------------------------------
// Credentials in clear

bool CAccountObject::SendsCredentialsInClear(AccountServer server) const
{
    SReadLock lock(fList->getReadWriteMutex());
    // For sending, a user name alone is not enough: with authentication 0 no credentials count as
    // sent. The incoming server is judged by user name and TLS alone.
    if (server == AccountServer::kSMTP)
        return fSMTPAuthentication != 0 && !fSMTPUser.IsEmpty() && !fSMTPTLS;
    return !fUser.IsEmpty() && !fTLS;
}

// The result says whether the credentials go out unencrypted, not whether a warning was logged: it
// is true on repeated calls too. The log entry is made the first time a key is seen. Since the
// port is part of the key, changing the port brings a new warning.
bool CAccountObject::WarnBeforeSendingCredentials(AccountServer server)
{
    if (!SendsCredentialsInClear(server))
        return false;
    platform::InternetPasswordKey key;
    {
        SReadLock lock(fList->getReadWriteMutex());
        key = SecretKey(server);
    }
    {
        std::lock_guard lock(WarnedMutex());
        // Looking up and adding are one step under the mutex, so of two connections starting
        // together just one writes the entry. The logging below runs after both locks have been
        // released.
        if (!Warned().insert(key).second)
            return true;
    }
    const std::int16_t area = server == AccountServer::kSMTP ? kErrorAreaMailSending
                              : fAccountType == kMailAccountType ? kErrorAreaMailReceiving
                                                                 : kErrorAreaNews;
    const std::string text =
        FormatText(LocalizedString("The password of %s for %s is sent without encryption: TLS is off for this server."),
                   {key.user, key.server});
    LStr255 message(text.c_str());
    LogError(0, area, kNoErr, message.TextPtr(), 0, fID, 0);
    return true;
}

// ---------------------------------------------------------------------------
// Passwords read from an older file

bool CAccountObject::MigrateFilePasswords()
{
    struct Pending {
        // Points at the member the password came from, so that it can be compared and wiped later.
        // Null marks an item the store refused.
        std::string* fromFile;
        platform::InternetPasswordKey key;
        std::string password;
    };
    std::vector<Pending> pending;
    {
        SReadLock lock(fList->getReadWriteMutex());
        if (!fFilePassword.empty())
            pending.push_back({&fFilePassword, SecretKey(AccountServer::kIncoming), fFilePassword});
        if (!fFileSMTPPassword.empty())
            pending.push_back({&fFileSMTPPassword, SecretKey(AccountServer::kSMTP), fFileSMTPPassword});
    }
    // The secret store is asked with the list free; the file keeps each
    // password until the store has it.
    for (Pending& item : pending) {
        if (!platform::SecretStore::Shared().StoreInternetPassword(item.key, item.password))
            item.fromFile = nullptr;
    }
    bool changed = false;
    {
        SWriteLock lock(fList->getReadWriteMutex());
        for (Pending& item : pending) {
            // A password changed meanwhile stays for the next start.
            if (item.fromFile == nullptr || *item.fromFile != item.password)
                continue;
            WipeText(*item.fromFile);
            changed = true;
        }
        // The password fields lie beyond the part that can be patched in place, so the change asks
        // for a full rewrite.
        if (changed)
            MarkChanged(false);
    }
    for (Pending& item : pending)
        WipeText(item.password);
    return changed;
}

// Collects the accounts under the read lock and then works with the list free, because each
// account takes the lock itself and talks to the secret store.
void CAccountObjectList::MigrateFilePasswords()
{
    std::vector<CAccountObject*> accounts;
    {
        SReadLock lock(getReadWriteMutex());
        for (ArrayIndexT i = 1; i <= GetCount(); ++i)
            accounts.push_back(static_cast<CAccountObject*>(GetObject(i)));
    }
    bool changed = false;
    // The call stands to the left of the || on purpose: the other way round, the first account
    // that changed would keep all later ones from being migrated.
    for (CAccountObject* account : accounts)
        changed = account->MigrateFilePasswords() || changed;
    // The passwords leave the file now rather than at the next change.
    if (changed)
        CommitChanges(true);
}

// ---------------------------------------------------------------------------
// Statics

void CAccountObject::Init(const std::filesystem::path& url, std::function<void(CAccountObject*)> groupListMaker)
{
    Close();
    sAccountList = new CAccountObjectList(gDataFileMemory, std::move(groupListMaker));
    sAccountList->SetURL(url);
    ObjectDirectory::SetAccountList(sAccountList);
    RunStoreStartUp(kAccountsProblemText, kAccountsCorruptCode, [] {
        sAccountList->IncrementOpenCount();
        sAccountList->SortBy(kPropAccountSortPosition, 'shor', false);
        sAccountList->MigrateFilePasswords();
        sAccountList->InitNewsAccount();
    });
}

// Does nothing without a list, so repeated calls are fine. Pointers obtained from GetMailAccount
// must not be used afterwards, as the object goes back to the list that is about to be deleted.
void CAccountObject::Close()
{
    CAccountObjectList* list = sAccountList;
    if (list == nullptr)
        return;
    {
        std::lock_guard lock(MailAccountMutex());
        if (sMailAccount != nullptr)
            list->DeallocateVarnObject(sMailAccount);
        sMailAccount = nullptr;
    }
    // The statics are cleared before the file is closed, so lookups made from then on no longer
    // find the list. The directory entry is cleared only if it still names this list.
    sAccountList = nullptr;
    if (ObjectDirectory::GetAccountList() == list)
        ObjectDirectory::SetAccountList(nullptr);
    // An error while closing is logged and goes no further, so the list is deleted in either case
    // and Init can carry on with a new one.
    try {
        list->DecrementOpenCount();
    } catch (...) {
        LogCurrentException("Closing the accounts file failed", list->GetURL().filename().string());
    }
    delete list;
}

// Returns null both for an unknown ID and for an account of the other type, so callers need one
// check. Having no list at all is an error and throws.
CAccountObject* CAccountObject::GetAccountByID(std::int32_t id, std::int16_t type)
{
    CAccountObjectList* list = sAccountList;
    if (list == nullptr)
        throw OSErr(kNilPointerErr);
    auto* account = static_cast<CAccountObject*>(list->GetObjectByID(id));
    return account != nullptr && account->fAccountType == type ? account : nullptr;
}

// The mark lives in memory alone: Write does not print it, and it does not make the account dirty.
// An unknown ID is ignored.
void CAccountObject::SuppressAccountErrors(std::int32_t id)
{
    CAccountObjectList* list = sAccountList;
    if (list == nullptr)
        throw OSErr(kNilPointerErr);
    if (auto* account = static_cast<CAccountObject*>(list->GetObjectByID(id)))
        account->fErrorsSuppressed = true;
}

bool CAccountObject::AccountErrorsSuppressed(std::int32_t id)
{
    CAccountObjectList* list = sAccountList;
    if (list == nullptr)
        throw OSErr(kNilPointerErr);
    auto* account = static_cast<CAccountObject*>(list->GetObjectByID(id));
    return account != nullptr && account->fErrorsSuppressed;
}

void CAccountObject::AllowAccountErrors(std::int32_t id)
{
    // Unlike its counterparts, this one does nothing when the list is already gone, where they
    // throw.
    if (CAccountObjectList* list = sAccountList)
        if (auto* account = static_cast<CAccountObject*>(list->GetObjectByID(id)))
            account->fErrorsSuppressed = false;
}

void CAccountObject::ResetErrorsSuppressed()
{
    CAccountObjectList* list = sAccountList;
    if (list == nullptr)
        throw OSErr(kNilPointerErr);
    SReadLock lock(list->getReadWriteMutex());
    for (ArrayIndexT i = 1; i <= list->GetCount(); ++i)
        static_cast<CAccountObject*>(list->GetObject(i))->fErrorsSuppressed = false;
}

void CAccountObject::UpdateXOver(std::int16_t state)
{
    if (fList == nullptr)
        return;
    {
        SWriteLock lock(fList->getReadWriteMutex());
        // An unchanged mode returns before the commit, which spares a rewrite of the file each
        // time the same state is reported.
        if (state == fOverviewMode)
            return;
        fOverviewMode = state;
        MarkChanged(false);
    }
    try {
        // Runs after the write lock of the block above has been released. If saving fails, the
        // error is logged and the new mode stays in force in memory.
        fList->CommitChanges(true);
    } catch (...) {
        LogCurrentException("Saving the accounts file failed", fList->GetURL().filename().string());
    }
}

CAccountObject* CAccountObject::GetMailAccount(bool refresh)
{
    CAccountObject* account;
    bool made = false;
    {
        std::lock_guard lock(MailAccountMutex());
        if (sMailAccount == nullptr) {
            CAccountObjectList* list = sAccountList;
            if (list == nullptr)
                throw OSErr(kNilPointerErr);
            account = new (list) CAccountObject(list);
            // Must be set before SetAccountType, whose MarkChanged would otherwise mark the
            // account as waiting to be written to a file it does not belong to.
            account->fIsMailAccount = true;
            account->SetAccountType(kMailAccountType);
            sMailAccount = account;
            made = true;
        }
        account = sMailAccount;
    }
    // Reading the preferences may move passwords into the secret store:
    // done without the mutex.
    if (made || refresh)
        account->UpdateMailAccount();
    return account;
}

// Copies the preferences into the mail account through the normal setters. Host, user and port
// come before the passwords, because StorePassword names the item from those fields; moving a
// password earlier would file it under a key about to change. On a refresh with a new host and
// user, the stored password follows in two steps, one for each setter.
void CAccountObject::UpdateMailAccount()
{
    platform::UserDefaultsStore& defaults = platform::UserDefaultsStore::Standard();
    auto text = [&](const char* key, PropertyKey property) {
        if (std::optional<std::string> value = defaults.StringForKey(key))
            setValue(property, 'cstr', value->c_str());
        else if (defaults.ObjectForKey(key))
            setValue(property, 'cstr', "");   // a value that is no text
    };
    // A missing key leaves the field as it was, so a new account keeps the ports from
    // SetAccountType. The narrowing turns a port such as 50000 into -15536, which SecretKey
    // converts back.
    auto number = [&](const char* key, PropertyKey property) {
        if (!defaults.ObjectForKey(key))
            return;
        const std::int16_t value = std::int16_t(defaults.IntegerForKey(key));
        setValue(property, 'shor', &value);
    };
    auto flag = [&](PropertyKey property, bool value) { setValue(property, 'bool', &value); };

    text(kMailServerDescriptionKey, kPropName);
    text(kPOPServerKey, kPropAccountHost);
    text(kSMTPServerKey, kPropAccountSMTPHost);
    text(kPOPUserNameKey, kPropAccountUser);
    text(kSMTPUserNameKey, kPropAccountSMTPUser);
    number(kPOPPortKey, kPropAccountPort);
    if (defaults.ObjectForKey(kSMTPAuthIndexKey)) {
        const std::int64_t index = defaults.IntegerForKey(kSMTPAuthIndexKey);
        // Values outside 0 to 2 become 0: an index of 5 is stored as 0.
        const std::int16_t choice = index == 2 ? 2 : index == 1 ? 1 : 0;
        setValue(kPropAccountSMTPAuthentication, 'shor', &choice);
    }
    number(kSMTPPortKey, kPropAccountSMTPPort);
    flag(kPropAccountSMTPTLS, defaults.BoolForKey(kSMTPSSLKey));
    flag(kPropAccountTLS, defaults.BoolForKey(kPOPSSLKey));
    // The preference says remove and the field says leave, hence the negation. Without the
    // preference, mail is left on the server.
    flag(kPropAccountLeaveOnServer,
         defaults.ObjectForKey(kEmailRemoveKey) ? !defaults.BoolForKey(kEmailRemoveKey) : true);

    // Passwords kept in the preferences by older versions move into the
    // secret store once, and leave the preferences.
    auto movePassword = [&](const char* key, AccountServer server) {
        std::optional<std::string> password = defaults.StringForKey(key);
        if (!password)
            return;
        // An empty password counts as done without calling StorePassword, which would delete an
        // item already in the secret store. If storing fails, the preference stays and the next
        // refresh tries again.
        const bool stored = password->empty() || StorePassword(server, *password);
        WipeText(*password);
        if (stored)
            defaults.RemoveObjectForKey(key);
    };
    movePassword(kPOPPasswordKey, AccountServer::kIncoming);
    movePassword(kSMTPPasswordKey, AccountServer::kSMTP);
}

// ---------------------------------------------------------------------------
// CAccountObjectList

CAccountObjectList::CAccountObjectList(CPooledMemoryMgr* pool, GroupListMaker groupListMaker)
    : CVarnObjectList(pool), fGroupListMaker(std::move(groupListMaker))
{
    SetClassID(kAccountListClassID);
    SetUseTabView(true);
}

CAccountObjectList::~CAccountObjectList()
{
    // Called here and not left to the base class, because once this destructor has ended, virtual
    // calls no longer reach this class's overrides.
    CloseAllOpens();
}

CVarnObject* CAccountObjectList::NewObject()
{
    // Accounts are allocated through the list's own operator new, so they have to be released with
    // DeallocateVarnObject and not with a plain delete.
    return new (this) CAccountObject(this);
}

// Ignores the requested order and uses the sort position whatever the caller asks for.
// GetFirstNewsAccount and GetNextSortID depend on this order, as they look at the start and the
// end of the list.
void CAccountObjectList::SortBy(PropertyKey, TypeCode, bool)
{
    CVarnObjectList::SortBy(kPropAccountSortPosition, 'shor', false);
}

void CAccountObjectList::SetGroupListMaker(GroupListMaker maker)
{
    std::lock_guard lock(fGroupListMakerMutex);
    fGroupListMaker = std::move(maker);
}

// Returns null if no default is set, if its ID is not in the list, or if it names an account that
// is not for news. The const_cast is there because the mutex accessor is not const.
CAccountObject* CAccountObjectList::GetDefaultNewsAccount() const
{
    SReadLock lock(const_cast<CAccountObjectList*>(this)->getReadWriteMutex());
    auto* account = static_cast<CAccountObject*>(GetObjectByID(GetDefaultObjectID()));
    return account != nullptr && account->IsNewsAccount() ? account : nullptr;
}

CAccountObject* CAccountObjectList::GetFirstNewsAccount() const
{
    SReadLock lock(const_cast<CAccountObjectList*>(this)->getReadWriteMutex());
    for (ArrayIndexT i = 1; i <= GetCount(); ++i) {
        auto* account = static_cast<CAccountObject*>(GetObject(i));
        if (account->IsNewsAccount())
            return account;
    }
    return nullptr;
}

std::int32_t CAccountObjectList::GetNewsAccountCount() const
{
    SReadLock lock(const_cast<CAccountObjectList*>(this)->getReadWriteMutex());
    std::int32_t count = 0;
    for (ArrayIndexT i = 1; i <= GetCount(); ++i)
        if (static_cast<CAccountObject*>(GetObject(i))->IsNewsAccount())
            ++count;
    return count;
}

// Returns the default or first news account if there is one and otherwise makes one in three
// stages: create it under the write lock, set it up with the list free, then add it under the lock
// again. An existing account is returned without changing the default ID; UpdateDefaults does
// that.
CAccountObject* CAccountObjectList::InitNewsAccount()
{
    CAccountObject* account;
    {
        SWriteLock lock(getReadWriteMutex());
        // These lookups take the read lock while this thread holds the write lock, so the code
        // depends on the lock letting its writer in again. The setters called inside locked loops
        // further down depend on it too.
        if (CAccountObject* existing = GetDefaultNewsAccount())
            return existing;
        if (CAccountObject* existing = GetFirstNewsAccount())
            return existing;
        account = new (this) CAccountObject(this);
        account->SetID(1);
        UpdateForID(1);
        account->SetAccountType(kNewsAccountType);
    }
    account->SetDefaultName();
    GroupListMaker maker;
    {
        // The function is copied under its own mutex and called after that is released, so
        // SetGroupListMaker can replace it while the old one is still running.
        std::lock_guard makerLock(fGroupListMakerMutex);
        maker = fGroupListMaker;
    }
    // The maker belongs to another subsystem and makes files: it runs with
    // the list free.  The account is not in the list yet, so no other
    // thread sees it.
    try {
        if (maker)
            maker(account);
    } catch (...) {
        // The account has not been added yet, so nobody else will release it.
        DeallocateVarnObject(account);
        throw;
    }
    SWriteLock lock(getReadWriteMutex());
    try {
        BeginAddingObjects();
        AddObject(account);
    } catch (...) {
        // AddObject may fail before or after the account has entered the list. An index of 0 means
        // it is not there and still belongs to this function; otherwise the list owns it, and
        // releasing it here would leave a dangling entry.
        if (GetObjectIndex(account) == 0)
            DeallocateVarnObject(account);
        try {
            EndAddingObjects();
        } catch (...) {
            // The first error is the one thrown on.
        }
        throw;
    }
    EndAddingObjects();
    // The default ID is set before the header is updated, so that the update covers it.
    SetDefaultObjectID(account->GetID());
    UpdateHeader();
    return account;
}

std::int32_t CAccountObjectList::GetDefaultNewsID()
{
    CAccountObjectList* list = CAccountObject::sAccountList;
    if (list == nullptr)
        throw OSErr(kNilPointerErr);
    return list->GetDefaultObjectID();
}

void CAccountObjectList::UpdateDefaults()
{
    CAccountObjectList* list = CAccountObject::sAccountList;
    if (list == nullptr)
        throw OSErr(kNilPointerErr);
    SWriteLock lock(list->getReadWriteMutex());
    const std::int32_t id = list->GetDefaultObjectID();
    if (id != 0 && list->GetObjectByID(id) != nullptr)
        return;
    CAccountObject* first = list->GetFirstNewsAccount();
    if (first == nullptr)
        return;
    list->SetDefaultObjectID(first->GetID());
    list->UpdateHeader();
}

void CAccountObjectList::ResetScopeSelect()
{
    SWriteLock lock(getReadWriteMutex());
    const bool off = false;
    for (ArrayIndexT i = 1; i <= GetCount(); ++i)
        GetObject(i)->setValue(kPropAccountScopeSelect, 'bool', &off);
}

// Adds a mark without removing others, so a caller that wants a single marked account calls
// ResetScopeSelect first. An unknown ID is ignored.
void CAccountObjectList::SetScopeSelect(std::int32_t id)
{
    SWriteLock lock(getReadWriteMutex());
    const bool on = true;
    if (CVarnObject* account = GetObjectByID(id))
        account->setValue(kPropAccountScopeSelect, 'bool', &on);
}

// Looks at the last entry alone and therefore needs the list to be sorted. An empty list gives 1,
// a last position of 7 gives 8, and a missing last entry in a list of 3 gives 53.
std::int16_t CAccountObjectList::GetNextSortID() const
{
    SReadLock lock(const_cast<CAccountObjectList*>(this)->getReadWriteMutex());
    const ArrayIndexT count = GetCount();
    if (count == 0)
        return 1;
    auto* last = static_cast<CAccountObject*>(GetObject(count));
    if (last == nullptr)
        return std::int16_t(count + 50);
    return std::int16_t(last->GetSortPosition() + 1);
}

// Makes room at position by moving each account at or behind it up by one. Accounts whose position
// lies from low to high stay where they are; passing -1 for either bound switches that exception
// off. The list itself is not sorted again here.
void CAccountObjectList::ClearSortID(std::int16_t position, std::int16_t low, std::int16_t high)
{
    SWriteLock lock(getReadWriteMutex());
    for (ArrayIndexT i = 1; i <= GetCount(); ++i) {
        auto* account = static_cast<CAccountObject*>(GetObject(i));
        const std::int16_t current = account->GetSortPosition();
        if (current < position)
            continue;
        if (low != -1 && high != -1 && current >= low && current <= high)
            continue;
        const std::int16_t moved = std::int16_t(current + 1);
        account->setValue(kPropAccountSortPosition, 'shor', &moved);
    }
}

void CAccountObjectList::BumpSortIDsAbove(std::int16_t position)
{
    SWriteLock lock(getReadWriteMutex());
    for (ArrayIndexT i = 1; i <= GetCount(); ++i) {
        auto* account = static_cast<CAccountObject*>(GetObject(i));
        // The comparison is strict, so the account at the given position stays: with 1, 2, 3, 4
        // and position 2 the result is 1, 2, 4, 5, which leaves 3 free.
        if (account->GetSortPosition() > position) {
            const std::int16_t moved = std::int16_t(account->GetSortPosition() + 1);
            account->setValue(kPropAccountSortPosition, 'shor', &moved);
        }
    }
}

// Returns the position actually given, which differs from the requested one when that was
// negative. With A1 B2 C3 D4, moving D to 2 shifts B to 3 and C to 4, skips D, and then puts D at
// 2.
std::int16_t CAccountObjectList::MoveAccount(CAccountObject* account, std::int16_t position)
{
    if (account == nullptr)
        return position;
    SWriteLock lock(getReadWriteMutex());
    // A negative target first lifts all accounts so that it lands on 0. With A0 B1, moving B to -1
    // gives A1 B2, then A2 with B at 0. The value -32768 is kept out because its negation does not
    // fit in 16 bits; it is used as an ordinary position.
    if (position < 0 && position != -32768) {
        for (ArrayIndexT i = 1; i <= GetCount(); ++i) {
            auto* other = static_cast<CAccountObject*>(GetObject(i));
            const std::int16_t moved = std::int16_t(other->GetSortPosition() - position);
            other->setValue(kPropAccountSortPosition, 'shor', &moved);
        }
        position = 0;
    }
    // Has to be read after the lift above, which moves this account as well. Otherwise ClearSortID
    // would spare the wrong position.
    const std::int16_t old = account->GetSortPosition();
    ClearSortID(position, old, old);
    account->setValue(kPropAccountSortPosition, 'shor', &position);
    return position;
}

// Saves pending changes as cheaply as possible: each dirty account is patched in place if it can
// be, and one rewrite covers those that cannot. It throws when the list has no open file.
void CAccountObjectList::CommitConnectTo()
{
    SWriteLock lock(getReadWriteMutex());
    if (GetFile() == nullptr)
        throw OSErr(kNilPointerErr);
    // Comes before the loop, because the loop overwrites parts of the very file this call is
    // concerned with.
    SaveDamagedFileIfNeeded();
    for (ArrayIndexT i = 1; i <= GetCount(); ++i) {
        auto* account = static_cast<CAccountObject*>(GetObject(i));
        if (account->IsDirty())
            account->WriteConnect(GetFile());
    }
    // An account whose change does not fit in place asked for a rewrite.
    if (IsCompactionRequested())
        CommitChanges(true);
    else
        FlushFile();
}

}  // namespace varn
