/*
 * Keeps passwords in the desktop's keyring when it can be reached and in process memory when it
 * cannot. A request to the shared store goes to whatever SetShared installed, or else to a session
 * store made on first use, which pairs one connection attempt to the Secret Service with a memory
 * store. The session store sends both kinds of item through the same three templates: finding asks
 * memory first, storing tries the lasting store first, deleting clears both. The Secret Service
 * calls go through a table of function pointers filled from libsecret at run time, so Connect has
 * to succeed before any of them is used.
 */
#include "platform/SecretStore.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <libsecret/secret.h>

namespace varn::platform {

// These names are also written as the "protocol" attribute of keyring items, so changing one would
// leave the items already stored under it unfindable.
const char* InternetProtocolName(InternetProtocol protocol)
{
    switch (protocol) {
    case InternetProtocol::kNNTP: return "nntp";
    case InternetProtocol::kPOP3: return "pop3";
    case InternetProtocol::kSMTP: return "smtp";
    }
    // Reached only by a value outside the enumeration, which is treated as NNTP.
    return "nntp";
}

// ---------------------------------------------------------------------------
// The shared store

namespace {

// Not owned here: whoever installs a store keeps it alive. Null means that the program's own store
// is in use.
std::atomic<SecretStore*> sInstalled{nullptr};

SecretStore& ProgramStore()
{
    // A function-local static, so the first caller connects and threads arriving meanwhile wait
    // for it. Connect runs once per process; when it answers null, the store works from memory
    // until the program ends.
    static SessionSecretStore store(SecretServiceStore::Connect());
    return store;
}

}  // namespace

SecretStore::~SecretStore() = default;

SecretStore& SecretStore::Shared()
{
    // The pointer is read once into a local, so a SetShared on another thread cannot turn it null
    // between the test and the use. With a store installed, ProgramStore is not reached from here
    // and no connection is tried.
    if (SecretStore* installed = sInstalled.load())
        return *installed;
    return ProgramStore();
}

SecretStore* SecretStore::SetShared(SecretStore* store)
{
    // Swapping in one atomic step hands back exactly the store that was replaced, so a caller can
    // put it back later.
    return sInstalled.exchange(store);
}

// ---------------------------------------------------------------------------
// Memory

std::optional<std::string> MemorySecretStore::FindInternetPassword(const InternetPasswordKey& key)
{
    std::lock_guard lock(fMutex);
    auto it = fItems.find(key);
    if (it == fItems.end())
        return std::nullopt;
    // The password is copied out while the lock is still held, so a later change or removal does
    // not touch the caller's copy.
    return it->second;
}

bool MemorySecretStore::StoreInternetPassword(const InternetPasswordKey& key, std::string_view password)
{
    std::lock_guard lock(fMutex);
    // Adds a missing item and overwrites an existing one; the view is copied, so the caller's
    // buffer need not outlive the call.
    fItems[key] = std::string(password);
    return true;
}

bool MemorySecretStore::DeleteInternetPassword(const InternetPasswordKey& key)
{
    std::lock_guard lock(fMutex);
    // Erasing an absent key does nothing, and the answer is still true because no such item is
    // left.
    fItems.erase(key);
    return true;
}

std::size_t MemorySecretStore::Count() const
{
    std::lock_guard lock(fMutex);
    // Counts the internet items; generic items live in a map of their own and are not included.
    return fItems.size();
}

bool MemorySecretStore::StoreGenericPassword(const GenericPasswordKey& key, std::string_view password)
{
    std::lock_guard lock(fMutex);
    fGenericItems[key] = std::string(password);
    return true;
}

std::optional<std::string> MemorySecretStore::FindGenericPassword(const GenericPasswordKey& key)
{
    std::lock_guard lock(fMutex);
    auto found = fGenericItems.find(key);
    if (found == fGenericItems.end())
        return std::nullopt;
    return found->second;
}

bool MemorySecretStore::DeleteGenericPassword(const GenericPasswordKey& key)
{
    std::lock_guard lock(fMutex);
    fGenericItems.erase(key);
    return true;
}

std::optional<std::string> SecretStore::FindGenericPassword(const GenericPasswordKey&)
{
    return std::nullopt;
}

bool SecretStore::StoreGenericPassword(const GenericPasswordKey&, std::string_view)
{
    // The refusal makes StoreInSession fall back to memory when a store without generic items is
    // the lasting one.
    return false;
}

bool SecretStore::DeleteGenericPassword(const GenericPasswordKey&)
{
    // Nothing can have been stored, so the item is already absent and the removal counts as done.
    return true;
}

// ---------------------------------------------------------------------------
// Secret Service

namespace {

// The schema name and attribute names identify items already in users' keyrings; with
// SECRET_SCHEMA_NONE the name takes part in matching too, so renaming any of them would hide those
// items. The entry with a null name ends the attribute list, and the zero and nulls after it fill
// the structure's reserved fields.
const SecretSchema* InternetPasswordSchema()
{
    static const SecretSchema schema = {
        "net.varnholt.InternetPassword",
        SECRET_SCHEMA_NONE,
        {
            {"server", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"user", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"protocol", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"port", SECRET_SCHEMA_ATTRIBUTE_INTEGER},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    };
    return &schema;
}

// A separate schema name keeps generic items from matching look-ups for internet items.
const SecretSchema* GenericPasswordSchema()
{
    static const SecretSchema schema = {
        "net.varnholt.GenericPassword",
        SECRET_SCHEMA_NONE,
        {
            {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    };
    return &schema;
}

// libsecret is opened when the program's store is first made, not linked:
// a process that never asks for a password (a download without a login, a
// tool) then never loads it, nor GLib's object system, GIO and libgcrypt
// behind it.  It stays open for the rest of the run (GLib cannot be
// unloaded).
struct SecretLibrary {
    // Taking the types with decltype checks each call against the libsecret and GLib headers
    // without creating a link-time reference to the function.
    decltype(&secret_service_get_sync) serviceGetSync = nullptr;
    decltype(&secret_password_lookup_sync) lookupSync = nullptr;
    decltype(&secret_password_store_sync) storeSync = nullptr;
    decltype(&secret_password_clear_sync) clearSync = nullptr;
    decltype(&secret_password_free) passwordFree = nullptr;
    decltype(&g_error_free) errorFree = nullptr;
    decltype(&g_object_unref) objectUnref = nullptr;
};

// Function is deduced from the field passed in, so the cast gives the symbol that field's type. A
// missing symbol leaves the field null and answers false.
template <typename Function>
bool Resolve(void* library, const char* name, Function& function)
{
    function = reinterpret_cast<Function>(dlsym(library, name));
    return function != nullptr;
}

// The library's calls; null when it is not installed.
const SecretLibrary* Secrets()
{
    // The outcome is kept for the whole run, failure included: a library installed while the
    // program runs is noticed at the next start.
    static const SecretLibrary* const loaded = []() -> const SecretLibrary* {
        // RTLD_NOW makes a library with unresolvable functions fail here and not in the middle of
        // a password call; RTLD_LOCAL keeps its symbols from resolving references in libraries
        // loaded later.
        void* library = dlopen("libsecret-1.so.0", RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr)
            return nullptr;
        // Static, because the pointer handed out must outlive this lambda. If any symbol is
        // missing, null is answered and the partly filled table is never seen by callers.
        static SecretLibrary calls;
        // GLib's calls come from the libraries libsecret itself loaded.
        if (!Resolve(library, "secret_service_get_sync", calls.serviceGetSync) ||
            !Resolve(library, "secret_password_lookup_sync", calls.lookupSync) ||
            !Resolve(library, "secret_password_store_sync", calls.storeSync) ||
            !Resolve(library, "secret_password_clear_sync", calls.clearSync) ||
            !Resolve(library, "secret_password_free", calls.passwordFree) ||
            !Resolve(library, "g_error_free", calls.errorFree) || !Resolve(library, "g_object_unref", calls.objectUnref))
            return nullptr;
        return &calls;
    }();
    return loaded;
}

// Reports a failure of the service; the message never holds a password.
void ReportServiceError(const char* what, GError* error)
{
    if (error == nullptr)
        return;
    std::fprintf(stderr, "Varnholt: the Secret Service could not %s: %s\n", what, error->message);
    // Takes ownership of the error, so callers must not touch it afterwards. The table is not null
    // here, since a SecretServiceStore can be made only by Connect, which gives up without the
    // library.
    Secrets()->errorFree(error);
}

// The answer of a look-up: the password (freed here) or nothing.
std::optional<std::string> LookupAnswer(gchar* password, GError* error)
{
    if (error != nullptr) {
        ReportServiceError("look up a password", error);
        return std::nullopt;
    }
    // Null without an error means that the service answered and has no such item, so nothing is
    // reported.
    if (password == nullptr)
        return std::nullopt;
    // The copy must come first: passwordFree wipes and releases libsecret's buffer.
    std::string result(password);
    Secrets()->passwordFree(password);
    return result;
}

// The answer of a store or removal.
bool ChangeAnswer(const char* what, GError* error, bool done)
{
    if (error != nullptr) {
        ReportServiceError(what, error);
        return false;
    }
    return done;
}

}  // namespace

std::unique_ptr<SecretServiceStore> SecretServiceStore::Connect()
{
    const SecretLibrary* secrets = Secrets();
    if (secrets == nullptr)
        return nullptr;
    GError* error = nullptr;
    // Opening a session makes a call to the service, so a bus without one
    // answers here and not at the first password.
    SecretService* service = secrets->serviceGetSync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
    // A session without the service is an ordinary case, so the error is freed without a message
    // and the caller falls back to memory.
    if (service == nullptr) {
        if (error != nullptr)
            secrets->errorFree(error);
        return nullptr;
    }
    // The proxy served only to prove that the service answers; the password calls take no service
    // argument.
    secrets->objectUnref(service);
    // The constructor is private, which std::make_unique could not reach.
    return std::unique_ptr<SecretServiceStore>(new SecretServiceStore());
}

std::optional<std::string> SecretServiceStore::FindInternetPassword(const InternetPasswordKey& key)
{
    // Held across the whole blocking call, so requests to this store run one at a time.
    std::lock_guard lock(fMutex);
    GError* error = nullptr;
    // The attributes are variable arguments: name and value in pairs, each value of the type its
    // schema entry declares (hence int for the port), ended by a null. A wrong type or a missing
    // null would make libsecret misread the list.
    gchar* password = Secrets()->lookupSync(InternetPasswordSchema(), nullptr, &error, "server",
                                                  key.server.c_str(), "user", key.user.c_str(), "protocol",
                                                  InternetProtocolName(key.protocol), "port", int(key.port),
                                                  nullptr);
    return LookupAnswer(password, error);
}

bool SecretServiceStore::StoreInternetPassword(const InternetPasswordKey& key, std::string_view password)
{
    std::lock_guard lock(fMutex);
    // A string_view need not end in a null byte, while libsecret expects a C string.
    const std::string text(password);
    // The label is what a keyring manager shows and plays no part in matching. It leaves out the
    // port, so two items differing only there look alike but stay separate through the "port"
    // attribute.
    const std::string label = std::string("Varnholt ") + InternetProtocolName(key.protocol) + " " + key.user +
                              "@" + key.server;
    GError* error = nullptr;
    // An item with the same attributes in the default collection is updated, not duplicated.
    const gboolean stored = Secrets()->storeSync(
        InternetPasswordSchema(), SECRET_COLLECTION_DEFAULT, label.c_str(), text.c_str(), nullptr, &error, "server",
        key.server.c_str(), "user", key.user.c_str(), "protocol", InternetProtocolName(key.protocol), "port",
        int(key.port), nullptr);
    return ChangeAnswer("store a password", error, stored != FALSE);
}

bool SecretServiceStore::DeleteInternetPassword(const InternetPasswordKey& key)
{
    std::lock_guard lock(fMutex);
    GError* error = nullptr;
    Secrets()->clearSync(InternetPasswordSchema(), nullptr, &error, "server", key.server.c_str(), "user",
                               key.user.c_str(), "protocol", InternetProtocolName(key.protocol), "port",
                               int(key.port), nullptr);
    // The call's own result is dropped, as it is also false when nothing matched; an absent item
    // counts as removed, and only an error answers false.
    return ChangeAnswer("remove a password", error, true);
}

std::optional<std::string> SecretServiceStore::FindGenericPassword(const GenericPasswordKey& key)
{
    std::lock_guard lock(fMutex);
    GError* error = nullptr;
    gchar* password = Secrets()->lookupSync(GenericPasswordSchema(), nullptr, &error, "service",
                                                  key.service.c_str(), "account", key.account.c_str(), nullptr);
    return LookupAnswer(password, error);
}

bool SecretServiceStore::StoreGenericPassword(const GenericPasswordKey& key, std::string_view password)
{
    std::lock_guard lock(fMutex);
    const std::string text(password);
    const std::string label = "Varnholt " + key.service + " " + key.account;
    GError* error = nullptr;
    const gboolean stored =
        Secrets()->storeSync(GenericPasswordSchema(), SECRET_COLLECTION_DEFAULT, label.c_str(), text.c_str(),
                                   nullptr, &error, "service", key.service.c_str(), "account", key.account.c_str(),
                                   nullptr);
    return ChangeAnswer("store a password", error, stored != FALSE);
}

bool SecretServiceStore::DeleteGenericPassword(const GenericPasswordKey& key)
{
    std::lock_guard lock(fMutex);
    GError* error = nullptr;
    Secrets()->clearSync(GenericPasswordSchema(), nullptr, &error, "service", key.service.c_str(), "account",
                               key.account.c_str(), nullptr);
    return ChangeAnswer("remove a password", error, true);
}

// ---------------------------------------------------------------------------
// Lasting store with memory behind it

SessionSecretStore::SessionSecretStore(std::unique_ptr<SecretStore> lasting) : fLasting(std::move(lasting)) {}

namespace {

// The calls of one kind of item, so the session store treats both kinds
// the same way.
template <typename Key>
struct ItemCalls {
    // Pointers to members of the base class still dispatch virtually, so one table serves the
    // memory store and the lasting store alike.
    std::optional<std::string> (SecretStore::*find)(const Key&);
    bool (SecretStore::*store)(const Key&, std::string_view);
    bool (SecretStore::*remove)(const Key&);
};

const ItemCalls<InternetPasswordKey> kInternetCalls{&SecretStore::FindInternetPassword,
                                                    &SecretStore::StoreInternetPassword,
                                                    &SecretStore::DeleteInternetPassword};
const ItemCalls<GenericPasswordKey> kGenericCalls{&SecretStore::FindGenericPassword, &SecretStore::StoreGenericPassword,
                                                  &SecretStore::DeleteGenericPassword};

// Suppose the lasting store holds "old" and refuses "new": StoreInSession leaves "new" in memory,
// and the look-up here answers "new". Asking the lasting store first would bring back "old".
template <typename Key>
std::optional<std::string> FindInSession(SecretStore& memory, SecretStore* lasting, const Key& key,
                                         const ItemCalls<Key>& calls)
{
    // What had to stay in memory is newer than what the lasting store has.
    if (std::optional<std::string> kept = (memory.*calls.find)(key))
        return kept;
    if (lasting)
        return (lasting->*calls.find)(key);
    return std::nullopt;
}

template <typename Key>
bool StoreInSession(SecretStore& memory, SecretStore* lasting, const Key& key, std::string_view password,
                    const ItemCalls<Key>& calls)
{
    // Once the lasting store has taken the password, any memory copy must go, because
    // FindInSession would prefer that older copy. When there is no lasting store or it refuses,
    // the password stays in memory and the lasting store's previous item, if any, is left as it
    // was.
    if (lasting && (lasting->*calls.store)(key, password)) {
        (memory.*calls.remove)(key);
        return true;
    }
    return (memory.*calls.store)(key, password);
}

// Memory is cleared whatever the lasting store answers, but the result is the lasting store's: on
// false its item may remain and be found again.
template <typename Key>
bool DeleteInSession(SecretStore& memory, SecretStore* lasting, const Key& key, const ItemCalls<Key>& calls)
{
    (memory.*calls.remove)(key);
    return lasting ? (lasting->*calls.remove)(key) : true;
}

}  // namespace

std::optional<std::string> SessionSecretStore::FindInternetPassword(const InternetPasswordKey& key)
{
    return FindInSession(fMemory, fLasting.get(), key, kInternetCalls);
}

bool SessionSecretStore::StoreInternetPassword(const InternetPasswordKey& key, std::string_view password)
{
    return StoreInSession(fMemory, fLasting.get(), key, password, kInternetCalls);
}

bool SessionSecretStore::DeleteInternetPassword(const InternetPasswordKey& key)
{
    return DeleteInSession(fMemory, fLasting.get(), key, kInternetCalls);
}

bool SessionSecretStore::KeepsPasswordsAfterRun() const
{
    // Speaks for the store as a whole, not for a single password: one that fell back to memory
    // ends with the run even when this answers true.
    return fLasting && fLasting->KeepsPasswordsAfterRun();
}

std::optional<std::string> SessionSecretStore::FindGenericPassword(const GenericPasswordKey& key)
{
    return FindInSession(fMemory, fLasting.get(), key, kGenericCalls);
}

bool SessionSecretStore::StoreGenericPassword(const GenericPasswordKey& key, std::string_view password)
{
    return StoreInSession(fMemory, fLasting.get(), key, password, kGenericCalls);
}

bool SessionSecretStore::DeleteGenericPassword(const GenericPasswordKey& key)
{
    return DeleteInSession(fMemory, fLasting.get(), key, kGenericCalls);
}

}  // namespace varn::platform
