// The ground of the post-processing runs over INN: the program's download
// engine, its built-in defaults, a location rule that files extracted
// files into their own folder, and posting files to INN in yEnc parts that
// an NZB file then names.  Shared by the chain's test over INN and the
// end-to-end benchmark.
#pragma once

#include "app/engine/EngineContext.h"
#include "headers/CArticleHeaderList.h"
#include "headers/CFileSet.h"
#include "headers/FileSetServices.h"
#include "headers/HeaderServices.h"
#include "network/DownloadTestSupport.h"
#include "network/NetworkManager.h"
#include "platform/MainThreadQueue.h"
#include "postprocess/PostProcessChain.h"
#include "postprocess/ToolRunner.h"
#include "rules/CLocationObject.h"
#include "sets/CNZBSet.h"
#include "sets/SetDownloadSpreader.h"
#include "store/PreferenceDefaults.h"
#include "support/InnServer.h"
#include "support/LocalServerTools.h"
#include "support/NewsPoster.h"
#include "support/StoredRarWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <optional>
#include <thread>

namespace varn::test {


inline std::string ReadFile(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A yEnc body made ready for POST: dots at line starts doubled.
inline std::string Stuffed(const std::string& body)
{
    std::string out;
    out.reserve(body.size() + 64);
    bool lineStart = true;
    for (char c : body) {
        if (lineStart && c == '.')
            out += '.';
        out += c;
        lineStart = c == '\n';
    }
    return out;
}

// One yEnc part of a file to post: its subject, its Message-ID (without
// angle brackets) and its body, dot-stuffed for sending.
struct PostedPart {
    std::string subject, id, body;
};

// Hands every yEnc part of the files, in order, to send (the files form the
// series "<label> [nn/NN] - "; the Message-IDs are unique to the run, in
// idDomain) and answers the NZB entries of the files; none as soon as send
// refuses a part.
inline std::vector<NZBFileSpec> PartsOfFiles(const std::vector<fs::path>& files, std::size_t partSize,
                                             const std::string& label, const std::string& idDomain,
                                             const std::function<bool(const PostedPart&)>& send)
{
    const std::string run = std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
    std::vector<NZBFileSpec> specs;
    int number = 0;
    for (const fs::path& file : files) {
        ++number;
        const std::string name = file.filename().string();
        const std::string data = ReadFile(file);
        const int total = int((data.size() + partSize - 1) / partSize);
        char series[96];
        std::snprintf(series, sizeof series, "%s [%02d/%02zu] - ", label.c_str(), number, files.size());
        NZBFileSpec spec;
        spec.subject = std::string(series) + "\"" + name + "\" yEnc (1/" + std::to_string(total) + ")";
        for (int i = 1; i <= total; ++i) {
            PostedPart part;
            part.id = "e2e-" + run + "-" + name + "-" + std::to_string(i) + "@" + idDomain;
            part.subject = std::string(series) + "\"" + name + "\" yEnc (" + std::to_string(i) + "/" +
                           std::to_string(total) + ")";
            part.body = Stuffed(YEncPart(name, data, i, total, partSize));
            if (!send(part))
                return {};
            const std::size_t bytes = std::min(partSize, data.size() - std::size_t(i - 1) * partSize);
            spec.segments.push_back({std::to_string(bytes), "", part.id});
        }
        specs.push_back(spec);
    }
    return specs;
}

// The chain's switches: clean-up of archives and PAR2 files on, deleted
// rather than moved to the Trash.
class ChainSettings : public TaskSettings {
public:
    bool PreferenceSwitch(std::int32_t number) override
    {
        if (number == PostProcessChain::kPrefCleanUpArchives || number == PostProcessChain::kPrefCleanUpPar2)
            return true;
        if (number == PostProcessChain::kPrefCleanUpToTrash)
            return false;
        return TaskSettings::PreferenceSwitch(number);
    }
};

class ChainOverINNBase : public DownloadTasks {
protected:
    void SetUp() override
    {
        std::string why;
        inn = InnServer::Get(&why);
        if (!inn)
            GTEST_SKIP() << why;
        if (!fs::exists("/usr/bin/par2") || !fs::exists("/usr/bin/unar"))
            GTEST_SKIP() << "par2 or unar is not installed";
        // The program finds its tools at start-up.
        ASSERT_TRUE(InitRARPrograms());
        ASSERT_TRUE(inn->CreateGroups({"alt.binaries.test"}));
        chainSettings.partial = partial;
        settingsScope.emplace(HeaderContext{.settings = &chainSettings});
        // The program's built-in defaults, as at start-up: every step on.
        ASSERT_TRUE(RegisterBuiltInDefaults(defaults));
        // A location rule files extracted files in their own folder.
        extracted = home.Path() / "extracted";
        fs::create_directories(extracted);
        CLocationObject::Init(home.Path() / "Locations");
        CLocationObjectList* locations = CLocationObject::GetMasterList();
        auto* rule = new (locations) CLocationObject(locations);
        rule->SetSortID(locations->GetNextSortID());
        rule->SetScope(kLocationScopeAll);
        const std::int16_t kind = kSaveKindExtracted;
        rule->setValue(kPropLocationSaveKind, 'shor', &kind);
        rule->SetSaveFilePath(extracted);
        locations->AddObject(rule);
        rule->constructMyKey();
        locationsOpen = true;
        engine.emplace();
        installed = true;
    }
    void TearDown() override
    {
        if (!installed)
            return;
        NetworkManager::sharedNetworkManager().safeDestroyThreads();
        // What the finished threads handed to the main thread runs now,
        // while the objects it names are still here, rather than in a later
        // test of the same process.
        for (int round = 0; round < 100 && platform::MainThreadQueue::Shared().RunPending() > 0; ++round) {
        }
        if (locationsOpen)
            CLocationObject::Close();
        engine.reset();
        settingsScope.reset();
    }

    // Posts each file in yEnc parts and answers the NZB entries.
    std::vector<NZBFileSpec> Post(const std::vector<fs::path>& files, std::size_t partSize)
    {
        NewsPoster poster(inn->readerPort);
        return PartsOfFiles(files, partSize, "Show", "test", [&](const PostedPart& part) {
            TestArticle article;
            article.subject = part.subject;
            article.messageID = "<" + part.id + ">";
            article.body = part.body;
            return poster.Post("alt.binaries.test", {article}) == 1;
        });
    }

    // Runs the main thread's queue until done().  The cap is a safety net
    // only: a download, PAR2 check and extraction under the sanitizers on
    // a loaded machine can take minutes.
    static bool WaitFor(const std::function<bool()>& done)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(10);
        while (std::chrono::steady_clock::now() < end) {
            platform::MainThreadQueue::Shared().RunPending();
            if (done())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    InnServer* inn = nullptr;
    ChainSettings chainSettings;
    fs::path extracted;
    bool installed = false;
    std::optional<EngineContext> engine;
    bool locationsOpen = false;

private:
    std::optional<ScopedHeaderContext> settingsScope;
};

}  // namespace varn::test
