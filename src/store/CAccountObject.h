// Accounts: the servers the program talks to.  News servers (type 1) are
// records of the store file "Accounts"; the mail account (type 2: a POP3
// server for incoming and an SMTP server for outgoing mail) is built from
// the user-defaults keys of the mail preferences and is not in the file.
//
// Passwords live only in the platform's secret store (one internet-password
// item per server, user, protocol and port); the record's password fields
// are always written empty, and a password still found there (written by an
// older version) is moved into the secret store when the file is read.
//
// Record (version 4): 37 TAB-ended fields and '\n'.  Fields 1 to 8 ("%08X\t%c
// \t%08X\t%s\t%04X\t%c\t%c\t%c\t": ID, state, type, name, sort position and
// three flags) can be rewritten in place; everything else reaches the file
// with a rewrite of the whole file.
#pragma once

#include "foundation/CString.h"
#include "foundation/TMutex.h"
#include "platform/SecretStore.h"
#include "store/CVarnObject.h"
#include "store/CVarnObjectList.h"

#include <atomic>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace varn {

inline constexpr PropertyKey kPropAccountDownloads = 7300;        // 'bool'
inline constexpr PropertyKey kPropAccountConnectable = 7301;      // 'bool'
inline constexpr PropertyKey kPropAccountUseOverview = 7302;      // 'bool'
inline constexpr PropertyKey kPropAccountFlag7303 = 7303;         // 'bool'
inline constexpr PropertyKey kPropAccountFlag7304 = 7304;         // 'bool'
inline constexpr PropertyKey kPropAccountFlag7305 = 7305;         // 'bool'
inline constexpr PropertyKey kPropAccountType = 7306;             // 'shor'
inline constexpr PropertyKey kPropAccountMaxConnections = 7307;   // 'shor'
inline constexpr PropertyKey kPropAccountConnectionSetting = 7308;// 'shor'
inline constexpr PropertyKey kPropAccountExpiredHandling = 7309;  // 'shor'
inline constexpr PropertyKey kPropAccountValue7310 = 7310;        // 'long'
inline constexpr PropertyKey kPropAccountHost = 7311;             // string
inline constexpr PropertyKey kPropAccountUser = 7312;             // string
inline constexpr PropertyKey kPropAccountPassword = 7313;         // string (secret store)
inline constexpr PropertyKey kPropAccountPort = 7314;             // 'shor'
inline constexpr PropertyKey kPropAccountAuthentication = 7315;   // 'shor'
inline constexpr PropertyKey kPropAccountTLS = 7316;              // 'bool'
inline constexpr PropertyKey kPropAccountSMTPHost = 7317;         // string
inline constexpr PropertyKey kPropAccountSMTPUser = 7318;         // string
inline constexpr PropertyKey kPropAccountSMTPPassword = 7319;     // string (secret store)
inline constexpr PropertyKey kPropAccountSMTPPort = 7320;         // 'shor'
inline constexpr PropertyKey kPropAccountSMTPAuthentication = 7321;// 'shor'
inline constexpr PropertyKey kPropAccountSMTPTLS = 7322;          // 'bool'
inline constexpr PropertyKey kPropAccountLeaveOnServer = 7323;    // 'bool'
inline constexpr PropertyKey kPropAccountValue7324 = 7324;        // 'shor'
inline constexpr PropertyKey kPropAccountFlag7325 = 7325;         // 'bool'
inline constexpr PropertyKey kPropAccountValue7326 = 7326;        // 'shor'
inline constexpr PropertyKey kPropAccountFlag7327 = 7327;         // 'bool'
inline constexpr PropertyKey kPropAccountScopeSelect = 7328;      // 'bool', not saved
inline constexpr PropertyKey kPropAccountNoMessageID = 7329;      // 'bool'
inline constexpr PropertyKey kPropAccountOverviewMode = 7330;     // 'shor'
inline constexpr PropertyKey kPropAccountUsageThird = 7331;       // 'bool'
inline constexpr PropertyKey kPropAccountConnectionsToOpen = 7332;// 'shor'
inline constexpr PropertyKey kPropAccountUsageSecond = 7333;      // 'bool'
inline constexpr PropertyKey kPropAccountSortPosition = 7334;     // 'shor'

// Capability keys.
inline constexpr PropertyKey kCapabilityFirst = 7400;
inline constexpr PropertyKey kCapabilityLast = 7408;

inline constexpr std::uint32_t kAccountListClassID = 23;
inline constexpr std::int16_t kNewsAccountType = 1;
inline constexpr std::int16_t kMailAccountType = 2;
inline constexpr std::int16_t kMaxAccountConnections = 100;

// The mail account's user-defaults keys.
inline constexpr const char* kMailServerDescriptionKey = "MailServerDescription";
inline constexpr const char* kPOPServerKey = "POPServer";
inline constexpr const char* kSMTPServerKey = "SMTPServer";
inline constexpr const char* kPOPUserNameKey = "POPUserName";
inline constexpr const char* kSMTPUserNameKey = "SMTPUserName";
inline constexpr const char* kPOPPortKey = "POPPort";
inline constexpr const char* kSMTPAuthIndexKey = "SMTPAuthIndex";
inline constexpr const char* kSMTPPortKey = "SMTPPort";
inline constexpr const char* kSMTPSSLKey = "SMTPSSL";
inline constexpr const char* kPOPSSLKey = "POPSSL";
inline constexpr const char* kEmailRemoveKey = "EmailRemove";
// Written by older versions; moved into the secret store once.
inline constexpr const char* kPOPPasswordKey = "POPPassword";
inline constexpr const char* kSMTPPasswordKey = "SMTPPassword";

class CAccountObjectList;

// Which server of an account credentials go to: the news or POP3 server,
// or the SMTP server of the mail account.
enum class AccountServer { kIncoming, kSMTP };

class CAccountObject : public CVarnObject {
public:
    explicit CAccountObject(CVarnObjectList* list);

    bool Read(char* text, std::int64_t offset, std::int64_t& next) override;
    bool Write(std::FILE* stream) override;
    std::int64_t UpdateFileOffset() override;
    bool getValue(PropertyKey key, TypeCode type, void* value, std::size_t size) const override;
    bool setValue(PropertyKey key, TypeCode type, const void* value) override;

    // Sets the type and its defaults (news: port 119, authentication 3;
    // mail: port 110, SMTP port 25, authentication 2).  Other types throw
    // kParamErr.
    void SetAccountType(std::int16_t type);
    // Names the account "New Server".
    void SetDefaultName();
    // Rewrites fields 1 to 8 of the record in place.  False for a deleted
    // account, one never written, or a failed seek; kWriteErr when the write
    // fails.  When the name's length changed or other fields changed since
    // the record was last written whole, nothing is written: the list is
    // asked for a rewrite instead.
    bool WriteConnect(std::FILE* file);
    // Recomputes the capability table.
    void UpdateCapabilities();
    // Stores the overview command state and rewrites the accounts file.
    void UpdateXOver(std::int16_t state);

    // The secret-store item of a server of this account.
    platform::InternetPasswordKey SecretKey(AccountServer server) const;
    // Whether credentials for the server would cross the network in clear:
    // a user name is set (for SMTP also an authentication choice) and TLS
    // is off.
    bool SendsCredentialsInClear(AccountServer server) const;
    // To be called just before credentials are sent: the first time in a
    // run that they would go to a server, user and port in clear, a warning
    // is logged.  Answers whether they go in clear.
    bool WarnBeforeSendingCredentials(AccountServer server);

    // In memory only: the account has completed a news log-in in this run
    // (the part downloads read it; the server editor clears it).
    void SetConnectedBefore(bool connected) { fConnectedBefore.store(connected); }
    bool HasConnectedBefore() const { return fConnectedBefore.load(); }

    std::int16_t GetAccountType() const { return fAccountType; }
    bool IsNewsAccount() const { return fAccountType == kNewsAccountType; }
    bool IsMailAccount() const { return fIsMailAccount; }
    std::int16_t GetSortPosition() const { return fSortPosition; }
    bool HasPasswordFromFile() const { return !fFilePassword.empty() || !fFileSMTPPassword.empty(); }

    // --- statics -------------------------------------------------------------

    // Opens the program's accounts list on the file, moves passwords still
    // in the file into the secret store and makes sure a default news
    // account exists.  A failure is logged ("Problem reading Accounts file",
    // 513).
    // groupListMaker: see CAccountObjectList (the group lists give theirs
    // once they are set up; a test may give its own here).
    static void Init(const std::filesystem::path& url, std::function<void(CAccountObject*)> groupListMaker = {});
    // Closes the list; failures are ignored.
    static void Close();
    static CAccountObjectList* GetAccountList() { return sAccountList; }

    // The account with that ID when it has that type.  'nilP' without a
    // list.
    static CAccountObject* GetAccountByID(std::int32_t id, std::int16_t type);
    static void SuppressAccountErrors(std::int32_t id);
    static bool AccountErrorsSuppressed(std::int32_t id);
    // Clears the suppressed-error mark of the one account (nothing without
    // an accounts list).
    static void AllowAccountErrors(std::int32_t id);
    static void ResetErrorsSuppressed();
    // The mail account, made on first use and filled from the user-defaults
    // keys; refreshed from them when refresh is set.
    static CAccountObject* GetMailAccount(bool refresh);
    // Refills the mail account from the user-defaults keys.
    void UpdateMailAccount();

private:
    friend class CAccountObjectList;

    struct Capability {
        bool capable = false;
        std::int16_t state = 0;
    };

    void MarkChanged(bool connectField);
    // The keys' item moves when host, user or port of a server change.
    void MoveSecret(const platform::InternetPasswordKey& from, const platform::InternetPasswordKey& to);
    bool SetTextProperty(CString& field, TypeCode type, const void* value);
    // setValue's changes of everything but the passwords, with the list's
    // write lock held; a change of host, user or port names the secret to
    // move (from, to), which setValue moves after releasing the lock.
    using SecretMove = std::pair<platform::InternetPasswordKey, platform::InternetPasswordKey>;
    bool SetLockedValue(PropertyKey key, TypeCode type, const void* value, std::optional<SecretMove>& move);
    std::optional<std::string> FindPassword(AccountServer server) const;
    bool StorePassword(AccountServer server, std::string_view password);
    // Moves passwords read from the file into the secret store; true when
    // the account changed.
    bool MigrateFilePasswords();
    static void WipeText(std::string& text);

    bool fDownloads = true;            // 7300
    bool fConnectable = true;          // 7301
    bool fUseOverview = true;          // 7302
    bool fFlag7303 = false;
    bool fFlag7304 = false;
    bool fFlag7305 = false;
    std::int16_t fAccountType = kNewsAccountType;   // 7306
    std::int16_t fMaxConnections = 4;  // 7307
    std::int16_t fConnectionSetting = 4;   // 7308
    std::int16_t fExpiredHandling = 2; // 7309
    std::int32_t fValue7310 = 90;
    CString fHost;                     // 7311
    CString fUser;                     // 7312
    std::int16_t fPort = 119;          // 7314
    std::int16_t fAuthentication = 3;  // 7315
    bool fTLS = false;                 // 7316
    CString fSMTPHost;                 // 7317
    CString fSMTPUser;                 // 7318
    std::int16_t fSMTPPort = 25;       // 7320
    std::int16_t fSMTPAuthentication = 2;  // 7321
    bool fSMTPTLS = false;             // 7322
    bool fLeaveOnServer = false;       // 7323
    std::int16_t fValue7324 = 0;
    bool fFlag7325 = false;
    std::int16_t fValue7326 = 0;
    bool fFlag7327 = false;
    bool fScopeSelect = false;         // 7328
    bool fNoMessageID = false;         // 7329
    std::int16_t fOverviewMode = 0;    // 7330
    bool fUsageThird = false;          // 7331
    std::int16_t fConnectionsToOpen = 1;   // 7332
    bool fUsageSecond = false;         // 7333
    std::int16_t fSortPosition = 0;    // 7334

    bool fCapabilitiesStale = true;
    Capability fCapabilities[8];
    mutable TMutex fCapabilityMutex;
    bool fErrorsSuppressed = false;
    std::atomic<bool> fConnectedBefore{false};
    bool fIsMailAccount = false;

    // The name's length in the record as last written whole (in the file,
    // and in a compacted copy not yet in place), and whether fields beyond
    // the first eight changed since.
    std::size_t fWrittenNameLength = 0;
    std::size_t fPendingNameLength = 0;
    bool fFullWriteNeeded = false;
    bool fPendingFullWrite = false;

    // Passwords read from an older file, held until they are in the secret
    // store.
    std::string fFilePassword;
    std::string fFileSMTPPassword;

    static CAccountObjectList* sAccountList;
    static CAccountObject* sMailAccount;
};

class CAccountObjectList : public CVarnObjectList {
public:
    // Makes the group lists of a news account this list makes itself (the
    // default one): given by the subsystem that keeps the group lists.
    using GroupListMaker = std::function<void(CAccountObject*)>;
    explicit CAccountObjectList(CPooledMemoryMgr* pool, GroupListMaker groupListMaker = {});
    ~CAccountObjectList() override;

    CVarnObject* NewObject() override;
    std::int32_t GetCurrentVersion() const override { return 4; }
    bool UseTabView() const override { return true; }
    // Sorts by sort position (7334), ascending, whatever is asked.
    void SortBy(PropertyKey key, TypeCode type, bool descending) override;

    // The default news account, made when there is none: ID 1, "New
    // Server", the news defaults, with its group lists, as the default.
    CAccountObject* InitNewsAccount();
    CAccountObject* GetDefaultNewsAccount() const;
    CAccountObject* GetFirstNewsAccount() const;
    std::int32_t GetNewsAccountCount() const;
    static std::int32_t GetDefaultNewsID();
    // Points the default ID at an existing account (the first news account
    // when it names none).
    static void UpdateDefaults();

    // Whether the account has the capability (7400-7408); warningAction 1
    // shows alert 1 ("Setup") when it lacks it.
    static bool IsCapable(CAccountObject* account, PropertyKey capability, std::int16_t warningAction);

    void ResetScopeSelect();
    void SetScopeSelect(std::int32_t id);

    std::int16_t GetNextSortID() const;
    std::int16_t MoveAccount(CAccountObject* account, std::int16_t position);
    void ClearSortID(std::int16_t position, std::int16_t low, std::int16_t high);
    void BumpSortIDsAbove(std::int16_t position);
    // Writes the leading fields of every changed account in place (or the
    // whole file when an account needs that), then flushes.  'nilP' without
    // an open file.
    void CommitConnectTo();

    // Moves passwords read from the file into the secret store and, when
    // any moved, rewrites the file without them.
    void MigrateFilePasswords();

    // The group lists, once set up, give the maker of a new news account's
    // group lists.
    void SetGroupListMaker(GroupListMaker maker);

private:
    TMutex fGroupListMakerMutex;   // leaf: held only to copy or replace the maker
    GroupListMaker fGroupListMaker;
};

}  // namespace varn
