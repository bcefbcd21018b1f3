// The program's store of internet passwords: one item per server, user,
// protocol and port, the way the news, POP3 and SMTP accounts need them.
//
// On a desktop with a Secret Service (GNOME Keyring, KWallet and others) the
// passwords are kept there through libsecret.  Without one they are kept in
// memory for this run only; a password never goes into a file, a
// preferences key or a log text.  Tests install an in-memory store as the
// shared one, so they never talk to D-Bus.
//
// Every operation may be called from any thread.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

namespace varn::platform {

enum class InternetProtocol : std::uint8_t { kNNTP, kPOP3, kSMTP };

// The lower-case name of the protocol ("nntp", "pop3", "smtp").
const char* InternetProtocolName(InternetProtocol protocol);

struct InternetPasswordKey {
    std::string server;
    std::string user;
    InternetProtocol protocol = InternetProtocol::kNNTP;
    std::uint16_t port = 0;

    friend bool operator==(const InternetPasswordKey&, const InternetPasswordKey&) = default;
    friend bool operator<(const InternetPasswordKey& a, const InternetPasswordKey& b)
    {
        return std::tie(a.server, a.user, a.protocol, a.port) < std::tie(b.server, b.user, b.protocol, b.port);
    }
};

// A generic item: a password of the program's own kept under a service
// name and an account name (an archive password of a message set).
struct GenericPasswordKey {
    std::string service;
    std::string account;

    friend bool operator==(const GenericPasswordKey&, const GenericPasswordKey&) = default;
    friend bool operator<(const GenericPasswordKey& a, const GenericPasswordKey& b)
    {
        return std::tie(a.service, a.account) < std::tie(b.service, b.account);
    }
};

class SecretStore {
public:
    virtual ~SecretStore();

    // The password of the item; nothing when there is none or the store
    // cannot be asked.
    virtual std::optional<std::string> FindInternetPassword(const InternetPasswordKey& key) = 0;
    // Adds the item or changes its password; false when it could not be
    // stored.
    virtual bool StoreInternetPassword(const InternetPasswordKey& key, std::string_view password) = 0;
    // Removes the item; true when no such item is left.
    virtual bool DeleteInternetPassword(const InternetPasswordKey& key) = 0;
    // Whether stored items outlive the run.
    virtual bool KeepsPasswordsAfterRun() const = 0;

    // Generic items, with the same answers as the internet items.  A store
    // without generic items keeps none (nothing found, nothing stored).
    virtual std::optional<std::string> FindGenericPassword(const GenericPasswordKey& key);
    virtual bool StoreGenericPassword(const GenericPasswordKey& key, std::string_view password);
    virtual bool DeleteGenericPassword(const GenericPasswordKey& key);

    // The program's store, made on first use: the Secret Service when the
    // session has one, backed by memory for whatever it cannot keep; memory
    // alone otherwise.
    static SecretStore& Shared();
    // Puts another store in the shared one's place (null goes back to the
    // program's own) and answers the one installed before.  The store must
    // outlive its use.
    static SecretStore* SetShared(SecretStore* store);
};

// Passwords kept in memory for the run.
class MemorySecretStore : public SecretStore {
public:
    std::optional<std::string> FindInternetPassword(const InternetPasswordKey& key) override;
    bool StoreInternetPassword(const InternetPasswordKey& key, std::string_view password) override;
    bool DeleteInternetPassword(const InternetPasswordKey& key) override;
    bool KeepsPasswordsAfterRun() const override { return false; }
    std::optional<std::string> FindGenericPassword(const GenericPasswordKey& key) override;
    bool StoreGenericPassword(const GenericPasswordKey& key, std::string_view password) override;
    bool DeleteGenericPassword(const GenericPasswordKey& key) override;

    std::size_t Count() const;

private:
    mutable std::mutex fMutex;
    std::map<InternetPasswordKey, std::string> fItems;
    std::map<GenericPasswordKey, std::string> fGenericItems;
};

// Passwords in the desktop's Secret Service, as items of the schema
// "net.varnholt.InternetPassword" (attributes server, user, protocol,
// port) in the default collection.
class SecretServiceStore : public SecretStore {
public:
    // A store when the session has a Secret Service that answers; null
    // otherwise.
    static std::unique_ptr<SecretServiceStore> Connect();

    std::optional<std::string> FindInternetPassword(const InternetPasswordKey& key) override;
    bool StoreInternetPassword(const InternetPasswordKey& key, std::string_view password) override;
    bool DeleteInternetPassword(const InternetPasswordKey& key) override;
    bool KeepsPasswordsAfterRun() const override { return true; }
    std::optional<std::string> FindGenericPassword(const GenericPasswordKey& key) override;
    bool StoreGenericPassword(const GenericPasswordKey& key, std::string_view password) override;
    bool DeleteGenericPassword(const GenericPasswordKey& key) override;

private:
    SecretServiceStore() = default;
    std::mutex fMutex;
};

// A lasting store (may be null) with memory behind it: a password the
// lasting store cannot take is kept in memory for the run, so it is not
// lost while the program runs.
class SessionSecretStore : public SecretStore {
public:
    explicit SessionSecretStore(std::unique_ptr<SecretStore> lasting);

    std::optional<std::string> FindInternetPassword(const InternetPasswordKey& key) override;
    bool StoreInternetPassword(const InternetPasswordKey& key, std::string_view password) override;
    bool DeleteInternetPassword(const InternetPasswordKey& key) override;
    bool KeepsPasswordsAfterRun() const override;
    std::optional<std::string> FindGenericPassword(const GenericPasswordKey& key) override;
    bool StoreGenericPassword(const GenericPasswordKey& key, std::string_view password) override;
    bool DeleteGenericPassword(const GenericPasswordKey& key) override;

private:
    std::unique_ptr<SecretStore> fLasting;
    MemorySecretStore fMemory;
};

}  // namespace varn::platform
