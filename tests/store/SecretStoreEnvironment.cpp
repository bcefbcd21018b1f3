// The engine tests never reach the desktop's Secret Service: before any test
// runs, the shared secret store is one kept in memory.
#include "platform/SecretStore.h"

#include <gtest/gtest.h>

namespace {

class InMemorySecrets : public ::testing::Environment {
public:
    void SetUp() override { varn::platform::SecretStore::SetShared(&fStore); }
    void TearDown() override { varn::platform::SecretStore::SetShared(nullptr); }

private:
    varn::platform::MemorySecretStore fStore;
};

[[maybe_unused]] ::testing::Environment* const kSecrets = ::testing::AddGlobalTestEnvironment(new InMemorySecrets);

}  // namespace
