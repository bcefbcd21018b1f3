// The body parser fed an article in chunks of random sizes (the sizes come
// from the input): every file it decodes lands inside the download folder,
// as a plain file, and nothing is written anywhere else.  File-system
// errors are thrown as OSErr codes: they end the article, not the run.
//
// The header list, folder source and download folder are made once and
// reused (a list's first header allocates large zeroed blocks, which would
// cost more than the parse); each run gets a header of its own, handed back
// to the list afterwards, and an emptied download folder.  What the folder
// holds beside the download folder is listed once and compared after each
// run.
#include "FuzzScratch.h"
#include "FuzzSupport.h"

#include "bodies/BodyParserTestSupport.h"

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace varn;
using namespace varn::fuzz;
namespace fs = std::filesystem;

namespace {

// Lexically inside folder; enough here, since the runs check that nothing
// in the download folder is a link.
bool Within(const fs::path& folder, const fs::path& path)
{
    const fs::path normal = path.lexically_normal();
    auto it = normal.begin();
    for (auto b = folder.begin(); b != folder.end(); ++b, ++it)
        if (it == normal.end() || *it != *b)
            return false;
    return it != normal.end();
}

// The names directly inside folder.
std::set<std::string> Names(const fs::path& folder)
{
    std::set<std::string> names;
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return names;
    ForEachEntry(fd, [&](const char* name, unsigned char) {
        names.insert(name);
        return false;
    });
    ::close(fd);
    return names;
}

// Checks that no item below the open folder is a link, and removes them all.
void CheckAndEmpty(int folder)
{
    ForEachEntry(folder, [&](const char* name, unsigned char type) {
        if (type == DT_UNKNOWN) {
            struct stat info {};
            if (::fstatat(folder, name, &info, AT_SYMLINK_NOFOLLOW) == 0)
                type = S_ISLNK(info.st_mode) ? DT_LNK : S_ISDIR(info.st_mode) ? DT_DIR : DT_REG;
        }
        Check(type != DT_LNK, "a link in the download folder", name);
        if (type == DT_DIR) {
            const int inner = ::openat(folder, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (inner >= 0) {
                CheckAndEmpty(inner);
                ::close(inner);
            }
            return ::unlinkat(folder, name, AT_REMOVEDIR) == 0;
        }
        return ::unlinkat(folder, name, 0) == 0;
    });
}

// What test::HandlerFixture holds, kept for the life of the process.  The
// folder is made canonical at the start, so that lexical comparisons hold.
struct Ground {
    Ground() : f(folder, kSetTypeSubscription)
    {
        downloads = fs::canonical(folder.Path()) / "downloads";
        fs::create_directories(downloads);
        source.folders[kFolderPrefDownloadFolder] = downloads;
        outside = Names(folder.Path());
    }
    test::ScratchFolder folder;
    test::ListFixture f;
    test::TestFolderSource source;
    test::CapturedErrors errors;
    fs::path downloads;
    std::set<std::string> outside;   // what the folder holds beside the downloads between runs
};

Ground& TheGround()
{
    static Ground* ground = [] {
        auto* made = new Ground;
        static const fs::path kept = made->folder.Path();
        std::atexit([] {
            std::error_code ec;
            fs::remove_all(kept, ec);
        });
        return made;
    }();
    return *ground;
}

// Every item the run left in the download folder is a plain file or folder;
// then the folder is emptied for the next run.
void CheckAndEmptyDownloads(const fs::path& downloads)
{
    const int fd = ::open(downloads.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    Check(fd >= 0, "the download folder is gone", downloads.string());
    CheckAndEmpty(fd);
    ::close(fd);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    UseMemoryScratch();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    std::uint32_t random = data[0] * 257u + data[1] + 1;
    const std::string_view article = Text(data + 2, size - 2);

    Ground& g = TheGround();
    g.errors.entries.clear();
    test::DecodeArticle stored;
    stored.header = g.f.NewHeader("\"file.bin\" yEnc (1/1)", "<m1@example.com>");
    try {
        TMessageHandler handler(&stored, (data[0] & 1) != 0);
        std::size_t at = 0;
        while (at < article.size()) {
            random = random * 1103515245u + 12345u;
            const std::size_t n = std::min<std::size_t>(article.size() - at, 1 + (random >> 16) % 97);
            handler.ParseChunk(article.data() + at, n);
            at += n;
        }
        handler.Finish();
    } catch (OSErr) {
    }
    for (const fs::path& file : stored.files)
        Check(Within(g.downloads, file), "a decoded file outside the download folder", file.string());
    if (Names(g.folder.Path()) != g.outside)
        Finding("a file written outside the download folder");
    CheckAndEmptyDownloads(g.downloads);
    g.f.list->DeallocateHeader(stored.header);
    return 0;
}
