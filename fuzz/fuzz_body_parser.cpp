// The body parser fed an article in chunks of random sizes (the sizes come
// from the input): every file it decodes lands inside the download folder,
// as a plain file, and nothing is written anywhere else.  File-system
// errors are thrown as OSErr codes: they end the article, not the run.
#include "FuzzSupport.h"

#include "bodies/BodyParserTestSupport.h"

#include <filesystem>
#include <set>

using namespace varn;
using namespace varn::fuzz;
namespace fs = std::filesystem;

namespace {

bool Within(const fs::path& folder, const fs::path& path)
{
    std::error_code ec;
    const fs::path real = fs::weakly_canonical(path, ec);
    const fs::path base = fs::weakly_canonical(folder, ec);
    auto it = real.begin();
    for (auto b = base.begin(); b != base.end(); ++b, ++it)
        if (it == real.end() || *it != *b)
            return false;
    return true;
}

std::set<fs::path> Files(const fs::path& folder)
{
    std::set<fs::path> files;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
        files.insert(it->path());
    return files;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    std::uint32_t random = data[0] * 257u + data[1] + 1;
    const std::string_view article = Text(data + 2, size - 2);

    test::HandlerFixture h;
    const std::set<fs::path> before = Files(h.folder.Path());
    try {
        TMessageHandler handler(&h.article, (data[0] & 1) != 0);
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
    for (const fs::path& file : h.article.files)
        Check(Within(h.downloads, file), "a decoded file outside the download folder", file.string());
    for (const fs::path& file : Files(h.folder.Path())) {
        if (before.count(file))
            continue;
        Check(Within(h.downloads, file), "a file written outside the download folder", file.string());
        Check(!fs::is_symlink(fs::symlink_status(file)), "a link in the download folder", file.string());
    }
    return 0;
}
