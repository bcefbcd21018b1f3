// The ground of the tests of the user's stores (colours, accounts,
// signatures, identities, unique IDs, snippets): a home of their own with
// the XDG folders inside it, an in-memory secret store, captured debug and
// error-log messages, and helpers for the store files.
#pragma once

#include "platform/SecretStore.h"
#include "store/StoreTestKinds.h"
#include "store/UserDataFiles.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace varn::test {

// The four header lines of a store file.
inline std::string StoreHeader(int version, unsigned count, unsigned lastID, unsigned defaultID = 0)
{
    char buffer[160];
    std::snprintf(buffer, sizeof buffer, "%d\n%08X\t%08X\n%08X\t00000000\n00000000\t00000000\t00000000\n", version,
                  count, lastID, defaultID);
    return buffer;
}

// The lines of a file after its four header lines.
inline std::vector<std::string> RecordLines(const std::filesystem::path& file)
{
    std::vector<std::string> lines;
    const std::string text = ReadText(file);
    std::size_t start = 0;
    int header = 4;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        if (header > 0)
            --header;
        else
            lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// The TAB-separated fields of a record line (without the empty field after
// its last TAB).
inline std::vector<std::string> Fields(const std::string& line)
{
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (;;) {
        const std::size_t tab = line.find('\t', start);
        if (tab == std::string::npos) {
            if (start < line.size())
                fields.push_back(line.substr(start));
            return fields;
        }
        fields.push_back(line.substr(start, tab - start));
        start = tab + 1;
    }
}

class StoreKindsTest : public ::testing::Test {
protected:
    StoreKindsTest() : fPreviousSecrets(platform::SecretStore::SetShared(&secrets)) {}
    ~StoreKindsTest() override { platform::SecretStore::SetShared(fPreviousSecrets); }

    std::filesystem::path File(const char* name) { return UserDataFileURL(name); }
    bool Logged(OSErr code, const std::string& text) const
    {
        for (const LoggedError& entry : errors.entries)
            if (entry.code == code && entry.message == text && entry.area == kErrorAreaDataFiles)
                return true;
        return false;
    }
    bool AnyDamagedCopy(const char* name) const
    {
        for (const auto& entry : std::filesystem::directory_iterator(home.Path() / "data" / "Varnholt" / "UserData"))
            if (entry.path().filename().string().rfind(std::string(name) + ".damaged-", 0) == 0)
                return true;
        return false;
    }

    IsolatedHome home;
    CapturedErrorLog errors;
    CapturedDebugMessages debug;
    platform::MemorySecretStore secrets;

private:
    platform::SecretStore* fPreviousSecrets;
};

}  // namespace varn::test
