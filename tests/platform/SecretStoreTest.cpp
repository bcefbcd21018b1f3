/*
 * Checks how password stores find, replace and delete items, and how a session store combines a
 * lasting store with its own memory. The memory store is tried alone first; the session test then
 * drives a lasting double whose refusals are switched on and off between calls, so one session
 * meets both outcomes. Passwords for servers and generic passwords are held in the same store
 * object but must not be counted together. The test of the shared store changes state of the whole
 * process, so it puts the earlier pointer back at its end.
 */
#include "platform/SecretStore.h"

#include <gtest/gtest.h>

using namespace varn::platform;

namespace {

// A lasting store that can be told to refuse what it is given.
class LastingDouble : public SecretStore {
public:
    std::optional<std::string> FindInternetPassword(const InternetPasswordKey& key) override
    {
        return fItems.FindInternetPassword(key);
    }
    bool StoreInternetPassword(const InternetPasswordKey& key, std::string_view password) override
    {
        // The flag is tested first, so a refused password leaves fItems untouched and an older
        // password for the same key stays readable there.
        return !refuse && fItems.StoreInternetPassword(key, password);
    }
    bool DeleteInternetPassword(const InternetPasswordKey& key) override { return fItems.DeleteInternetPassword(key); }
    bool KeepsPasswordsAfterRun() const override { return true; }

    bool refuse = false;
    MemorySecretStore fItems;
};

const InternetPasswordKey kNews{"news.example.org", "reader", InternetProtocol::kNNTP, 119};

}  // namespace

TEST(SecretStore, ItemsAreKeyedByServerUserProtocolAndPort)
{
    MemorySecretStore store;
    EXPECT_FALSE(store.KeepsPasswordsAfterRun());
    EXPECT_TRUE(store.StoreInternetPassword(kNews, "one"));
    // Each key differs from kNews in one field: the server, the case of the user name, the
    // protocol or the port. Finding an item under one of them would mean that this field is left
    // out of the comparison.
    const InternetPasswordKey others[] = {
        {"news.example.net", "reader", InternetProtocol::kNNTP, 119},
        {"news.example.org", "Reader", InternetProtocol::kNNTP, 119},
        {"news.example.org", "reader", InternetProtocol::kPOP3, 119},
        {"news.example.org", "reader", InternetProtocol::kNNTP, 563},
    };
    for (const InternetPasswordKey& key : others)
        EXPECT_FALSE(store.FindInternetPassword(key).has_value()) << key.server << key.user << key.port;
    // Storing under a key already present replaces the item: "two" is read back and the count
    // stays at 1.
    EXPECT_TRUE(store.StoreInternetPassword(kNews, "two"));
    EXPECT_EQ(store.FindInternetPassword(kNews), std::optional<std::string>("two"));
    EXPECT_EQ(store.Count(), 1u);
    EXPECT_TRUE(store.DeleteInternetPassword(kNews));
    // The item is already gone here, and deleting what is absent still counts as success.
    EXPECT_TRUE(store.DeleteInternetPassword(kNews));
    EXPECT_FALSE(store.FindInternetPassword(kNews).has_value());
    EXPECT_STREQ(InternetProtocolName(InternetProtocol::kSMTP), "smtp");
}

TEST(SecretStore, WhatTheLastingStoreRefusesIsKeptForTheRun)
{
    auto lasting = std::make_unique<LastingDouble>();
    // The session takes over the unique_ptr, so the plain pointer has to be fetched before the
    // move. It stays usable as long as the session lives.
    LastingDouble* raw = lasting.get();
    SessionSecretStore session(std::move(lasting));
    EXPECT_TRUE(session.KeepsPasswordsAfterRun());
    EXPECT_TRUE(session.StoreInternetPassword(kNews, "kept"));
    EXPECT_EQ(raw->fItems.FindInternetPassword(kNews), std::optional<std::string>("kept"));

    raw->refuse = true;
    EXPECT_TRUE(session.StoreInternetPassword(kNews, "newer"));
    // The lasting double still accepted "kept" earlier and refused "newer", so an answer of "kept"
    // here would be a stale password.
    EXPECT_EQ(session.FindInternetPassword(kNews), std::optional<std::string>("newer"));
    raw->refuse = false;
    EXPECT_TRUE(session.StoreInternetPassword(kNews, "stored"));
    // Once the lasting store accepts again, the value kept in memory during the refusal must not
    // hide the one just stored.
    EXPECT_EQ(session.FindInternetPassword(kNews), std::optional<std::string>("stored"));
    EXPECT_TRUE(session.DeleteInternetPassword(kNews));
    EXPECT_FALSE(session.FindInternetPassword(kNews).has_value());

    // A null lasting store is allowed: the session then reports that nothing outlives the run and
    // works from memory.
    SessionSecretStore memoryOnly(nullptr);
    EXPECT_FALSE(memoryOnly.KeepsPasswordsAfterRun());
    EXPECT_TRUE(memoryOnly.StoreInternetPassword(kNews, "run"));
    EXPECT_EQ(memoryOnly.FindInternetPassword(kNews), std::optional<std::string>("run"));
}

TEST(SecretStore, TheSharedStoreCanBeReplaced)
{
    MemorySecretStore first, second;
    // SetShared returns the pointer it replaces. Both stores are locals, so the earlier one must
    // be put back before they go out of scope.
    SecretStore* before = SecretStore::SetShared(&first);
    EXPECT_EQ(&SecretStore::Shared(), &first);
    EXPECT_EQ(SecretStore::SetShared(&second), &first);
    EXPECT_EQ(&SecretStore::Shared(), &second);
    SecretStore::SetShared(before);
}

TEST(SecretStore, GenericItemsAreKeptApartFromInternetItems)
{
    const GenericPasswordKey archive{"Varnholt archive password", "set-7"};
    MemorySecretStore store;
    EXPECT_TRUE(store.StoreGenericPassword(archive, "a"));
    EXPECT_FALSE(store.FindGenericPassword({"Varnholt archive password", "set-8"}).has_value());
    // The generic item was stored, yet Count stays at 0, because it counts internet items.
    EXPECT_EQ(store.Count(), 0u);
    EXPECT_EQ(store.FindGenericPassword(archive), std::optional<std::string>("a"));

    // A lasting store without generic items: the session keeps them in memory.
    SessionSecretStore session(std::make_unique<LastingDouble>());
    EXPECT_TRUE(session.StoreGenericPassword(archive, "b"));
    EXPECT_EQ(session.FindGenericPassword(archive), std::optional<std::string>("b"));
    EXPECT_TRUE(session.DeleteGenericPassword(archive));
    EXPECT_FALSE(session.FindGenericPassword(archive).has_value());
}
