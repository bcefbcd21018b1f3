// Shared pieces of the header benchmarks: quiet header services, a timer,
// the resident size of the process,
// a subscription set whose header file lies in a scratch folder, and the
// scratch folder itself.
#pragma once

#include "foundation/URLUtilities.h"
#include "headers/HeaderMessageSet.h"
#include "headers/HeaderServices.h"
#include "headers/HeaderTypes.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <malloc.h>
#include <unistd.h>

namespace varn::bench {

// Header services with every preference off and threads left open.
class QuietHeaderServices : public HeaderServices {
public:
    bool GetBooleanPreference(std::int32_t) override { return false; }
    bool CollapseThreadsByDefault() override { return false; }
    bool PreferenceSwitch(std::int32_t) override { return false; }
};

// Wall-clock seconds since a moment.
inline double SecondsSince(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Resident bytes of the process, with freed heap given back first.
inline std::int64_t ResidentNow()
{
    ::malloc_trim(0);
    long pages = 0;
    long resident = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(statm);
    }
    return std::int64_t(resident) * ::sysconf(_SC_PAGESIZE);
}

// A subscription set that keeps every header (no expiry).  Without a file
// it answers no file URL.
class BenchSet : public HeaderMessageSet {
public:
    BenchSet() = default;
    explicit BenchSet(std::filesystem::path file) : fFile(std::move(file)) {}
    std::int32_t GetID() const override { return 1; }
    bool IsDeleted() const override { return false; }
    std::int16_t GetSetType() const override { return kSetTypeSubscription; }
    std::string GetName() const override { return "Bench"; }
    std::int16_t GetKeepHeadersDays() const override { return -1; }
    bool GetExpireAlsoWithBody() const override { return false; }
    std::optional<URL> GetFileURL(int, bool, bool*, bool*) override
    {
        if (fFile.empty())
            return std::nullopt;
        return URL::FileURLWithPath(fFile);
    }
    void DetermineFileNameX() override {}
    void CommitSetList() override {}
    CArticleHeaderList* GetHeaderList() override { return nullptr; }
    void ArticleNumberRead(std::int64_t, std::int32_t) override {}
    void SaveCounts() override {}

private:
    std::filesystem::path fFile;
};

// A folder under $TMPDIR removed with everything in it at the end.
class Scratch {
public:
    Scratch()
    {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/varn-bench-XXXXXX";
        if (::mkdtemp(pattern.data()))
            fPath = pattern;
    }
    ~Scratch()
    {
        std::error_code ignored;
        std::filesystem::remove_all(fPath, ignored);
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    const std::filesystem::path& Path() const { return fPath; }

private:
    std::filesystem::path fPath;
};

}  // namespace varn::bench
