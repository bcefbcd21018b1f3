#include "platform/SecretStore.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <libsecret/secret.h>

namespace varn::platform {

const char* InternetProtocolName(InternetProtocol protocol)
{
    switch (protocol) {
    case InternetProtocol::kNNTP: return "nntp";
    case InternetProtocol::kPOP3: return "pop3";
    case InternetProtocol::kSMTP: return "smtp";
    }
    return "nntp";
}

// ---------------------------------------------------------------------------
// The shared store

namespace {

std::atomic<SecretStore*> sInstalled{nullptr};

SecretStore& ProgramStore()
{
    static SessionSecretStore store(SecretServiceStore::Connect());
    return store;
}

}  // namespace

SecretStore::~SecretStore() = default;

SecretStore& SecretStore::Shared()
{
    if (SecretStore* installed = sInstalled.load())
        return *installed;
    return ProgramStore();
}

SecretStore* SecretStore::SetShared(SecretStore* store)
{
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
    return it->second;
}

bool MemorySecretStore::StoreInternetPassword(const InternetPasswordKey& key, std::string_view password)
{
    std::lock_guard lock(fMutex);
    fItems[key] = std::string(password);
    return true;
}

bool MemorySecretStore::DeleteInternetPassword(const InternetPasswordKey& key)
{
    std::lock_guard lock(fMutex);
    fItems.erase(key);
    return true;
}

std::size_t MemorySecretStore::Count() const
{
    std::lock_guard lock(fMutex);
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
    return false;
}

bool SecretStore::DeleteGenericPassword(const GenericPasswordKey&)
{
    return true;
}

// ---------------------------------------------------------------------------
// Secret Service

namespace {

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

// Reports a failure of the service; the message never holds a password.
void ReportServiceError(const char* what, GError* error)
{
    if (error == nullptr)
        return;
    std::fprintf(stderr, "Varnholt: the Secret Service could not %s: %s\n", what, error->message);
    g_error_free(error);
}

}  // namespace

std::unique_ptr<SecretServiceStore> SecretServiceStore::Connect()
{
    GError* error = nullptr;
    // Opening a session makes a call to the service, so a bus without one
    // answers here and not at the first password.
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
    if (service == nullptr) {
        if (error != nullptr)
            g_error_free(error);
        return nullptr;
    }
    g_object_unref(service);
    return std::unique_ptr<SecretServiceStore>(new SecretServiceStore());
}

std::optional<std::string> SecretServiceStore::FindInternetPassword(const InternetPasswordKey& key)
{
    std::lock_guard lock(fMutex);
    GError* error = nullptr;
    gchar* password = secret_password_lookup_sync(InternetPasswordSchema(), nullptr, &error, "server",
                                                  key.server.c_str(), "user", key.user.c_str(), "protocol",
                                                  InternetProtocolName(key.protocol), "port", int(key.port),
                                                  nullptr);
    if (error != nullptr) {
        ReportServiceError("look up a password", error);
        return std::nullopt;
    }
    if (password == nullptr)
        return std::nullopt;
    std::string result(password);
    secret_password_free(password);
    return result;
}

bool SecretServiceStore::StoreInternetPassword(const InternetPasswordKey& key, std::string_view password)
{
    std::lock_guard lock(fMutex);
    const std::string text(password);
    const std::string label = std::string("Varnholt ") + InternetProtocolName(key.protocol) + " " + key.user +
                              "@" + key.server;
    GError* error = nullptr;
    const gboolean stored = secret_password_store_sync(
        InternetPasswordSchema(), SECRET_COLLECTION_DEFAULT, label.c_str(), text.c_str(), nullptr, &error, "server",
        key.server.c_str(), "user", key.user.c_str(), "protocol", InternetProtocolName(key.protocol), "port",
        int(key.port), nullptr);
    if (error != nullptr) {
        ReportServiceError("store a password", error);
        return false;
    }
    return stored != FALSE;
}

bool SecretServiceStore::DeleteInternetPassword(const InternetPasswordKey& key)
{
    std::lock_guard lock(fMutex);
    GError* error = nullptr;
    secret_password_clear_sync(InternetPasswordSchema(), nullptr, &error, "server", key.server.c_str(), "user",
                               key.user.c_str(), "protocol", InternetProtocolName(key.protocol), "port",
                               int(key.port), nullptr);
    if (error != nullptr) {
        ReportServiceError("remove a password", error);
        return false;
    }
    return true;
}

std::optional<std::string> SecretServiceStore::FindGenericPassword(const GenericPasswordKey& key)
{
    std::lock_guard lock(fMutex);
    GError* error = nullptr;
    gchar* password = secret_password_lookup_sync(GenericPasswordSchema(), nullptr, &error, "service",
                                                  key.service.c_str(), "account", key.account.c_str(), nullptr);
    if (error != nullptr) {
        ReportServiceError("look up a password", error);
        return std::nullopt;
    }
    if (password == nullptr)
        return std::nullopt;
    std::string result(password);
    secret_password_free(password);
    return result;
}

bool SecretServiceStore::StoreGenericPassword(const GenericPasswordKey& key, std::string_view password)
{
    std::lock_guard lock(fMutex);
    const std::string text(password);
    const std::string label = "Varnholt " + key.service + " " + key.account;
    GError* error = nullptr;
    const gboolean stored =
        secret_password_store_sync(GenericPasswordSchema(), SECRET_COLLECTION_DEFAULT, label.c_str(), text.c_str(),
                                   nullptr, &error, "service", key.service.c_str(), "account", key.account.c_str(),
                                   nullptr);
    if (error != nullptr) {
        ReportServiceError("store a password", error);
        return false;
    }
    return stored != FALSE;
}

bool SecretServiceStore::DeleteGenericPassword(const GenericPasswordKey& key)
{
    std::lock_guard lock(fMutex);
    GError* error = nullptr;
    secret_password_clear_sync(GenericPasswordSchema(), nullptr, &error, "service", key.service.c_str(), "account",
                               key.account.c_str(), nullptr);
    if (error != nullptr) {
        ReportServiceError("remove a password", error);
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Lasting store with memory behind it

SessionSecretStore::SessionSecretStore(std::unique_ptr<SecretStore> lasting) : fLasting(std::move(lasting)) {}

std::optional<std::string> SessionSecretStore::FindInternetPassword(const InternetPasswordKey& key)
{
    // What had to stay in memory is newer than what the lasting store has.
    if (std::optional<std::string> kept = fMemory.FindInternetPassword(key))
        return kept;
    if (fLasting)
        return fLasting->FindInternetPassword(key);
    return std::nullopt;
}

bool SessionSecretStore::StoreInternetPassword(const InternetPasswordKey& key, std::string_view password)
{
    if (fLasting && fLasting->StoreInternetPassword(key, password)) {
        fMemory.DeleteInternetPassword(key);
        return true;
    }
    return fMemory.StoreInternetPassword(key, password);
}

bool SessionSecretStore::DeleteInternetPassword(const InternetPasswordKey& key)
{
    fMemory.DeleteInternetPassword(key);
    return fLasting ? fLasting->DeleteInternetPassword(key) : true;
}

bool SessionSecretStore::KeepsPasswordsAfterRun() const
{
    return fLasting && fLasting->KeepsPasswordsAfterRun();
}

std::optional<std::string> SessionSecretStore::FindGenericPassword(const GenericPasswordKey& key)
{
    if (std::optional<std::string> kept = fMemory.FindGenericPassword(key))
        return kept;
    if (fLasting)
        return fLasting->FindGenericPassword(key);
    return std::nullopt;
}

bool SessionSecretStore::StoreGenericPassword(const GenericPasswordKey& key, std::string_view password)
{
    if (fLasting && fLasting->StoreGenericPassword(key, password)) {
        fMemory.DeleteGenericPassword(key);
        return true;
    }
    return fMemory.StoreGenericPassword(key, password);
}

bool SessionSecretStore::DeleteGenericPassword(const GenericPasswordKey& key)
{
    fMemory.DeleteGenericPassword(key);
    return fLasting ? fLasting->DeleteGenericPassword(key) : true;
}

}  // namespace varn::platform
