/*
 * Checks where a downloaded file ends up: how an outside name is cleaned, which folder is chosen,
 * how a free name is found, and how a temporary stream is moved into place. Each test takes a
 * fixture with a scratch download folder, sets switches, folders and names in h.source, and calls
 * the static functions of DownloadFolders. Changes to h.source take effect at the next call, so
 * later steps of a test build on the settings of earlier ones. The folder functions return 0 or an
 * error code and can also change the cache status of the header.
 */
#include "bodies/BodyParserTestSupport.h"

#include "bodies/DownloadFolders.h"
#include "foundation/TTemporaryFileStream.h"
#include "headers/CFileSet.h"
#include "headers/HeaderFileNames.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace varn::test {
namespace {

namespace fs = std::filesystem;

// Gives the fixture's header a collection for the series subfolder.
struct SeriesFixture : HandlerFixture {
    // The file set is taken off the header again in this destructor, which runs before that of
    // HandlerFixture, so the header and its list still exist at that point.
    SeriesFixture() { header->SetFileSet(CFileSet::Make(0, "Series", f.list.get())); }
    ~SeriesFixture() { header->SetFileSet(nullptr); }
};

// Any one of the three execute bits counts. A file that cannot be examined also gives false, so a
// caller has to check separately that the file exists.
bool Executable(const fs::path& file)
{
    struct stat info {};
    return ::stat(file.c_str(), &info) == 0 && (info.st_mode & 0111) != 0;
}

TEST(DownloadFolders, OutsideNamesBecomeOneSafeComponent)
{
    const std::string longName(300, 'a');
    // Each é takes two bytes, so a cut at the odd limit of 255 bytes would split one. The cut must
    // fall on a character boundary, while the plain ASCII name uses all 255 bytes.
    std::string utf8;
    while (utf8.size() < 300)
        utf8 += "\xC3\xA9";  // é
    // Only the last component survives, with the backslash counted as a separator too. A leading
    // dot is removed, control bytes become underscores, and a name with nothing left becomes
    // "untitled". The name with a NUL needs its length given, or the string would end at "a".
    const struct {
        std::string name;
        std::string expected;
    } cases[] = {
        {"../../x", "x"},
        {"/abs/x", "x"},
        {"a/b", "b"},
        {"..", "untitled"},
        {".", "untitled"},
        {"", "untitled"},
        {".hidden", "hidden"},
        {"a\tb", "a_b"},
        {"a\rb", "a_b"},
        {"a\nb", "a_b"},
        {std::string("a\0b", 3), "a_b"},
        {"..\\..\\x", "x"},
        {"dir\\", "untitled"},
        {"movie.avi", "movie.avi"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CleanOutsideFileName(c.name), c.expected) << c.name;
    const std::string cut = CleanOutsideFileName(utf8);
    EXPECT_LE(cut.size(), 255u);
    EXPECT_TRUE(IsValidUtf8(cut));
    EXPECT_EQ(CleanOutsideFileName(longName).size(), 255u);
}

TEST(DownloadFolders, HostileNamesStayInsideTheChosenFolder)
{
    SeriesFixture h;
    h.source.switches[kFolderPrefSaveSeriesSubFolder] = true;
    // The series name is outside text as well: it is reduced to "up" and becomes a folder inside
    // the download folder.
    h.source.series = "../../up";
    const fs::path seriesFolder = h.downloads / "up";
    std::string utf8;
    while (utf8.size() < 300)
        utf8 += "\xE2\x82\xAC";  // €
    const std::string names[] = {"../../x", "/abs/x", "a/b", "..", ".hidden", "t\tab", "c\rr", "l\nf",
                                 std::string("n\0ul", 4), utf8, "..\\..\\x", "run.sh"};
    for (const std::string& name : names) {
        fs::path file;
        ASSERT_EQ(DownloadFolders::GetExportFile(file, name, h.header, 0, false), 0) << name;
        EXPECT_EQ(file.parent_path(), seriesFolder) << name;
        // symlink_status looks at the entry itself, so a link to a regular file would not pass
        // here.
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(file))) << name;
        EXPECT_FALSE(Executable(file)) << name;
        EXPECT_LE(file.filename().string().size(), 255u);
    }
    // Nothing was made outside the download folder.
    for (const auto& item : fs::recursive_directory_iterator(h.folder.Path())) {
        // Headers.lst belongs to the fixture and lies outside the download folder, so it is left
        // out of the check.
        if (item.is_regular_file() && item.path().filename() != "Headers.lst") {
            EXPECT_TRUE(PathStaysUnder(item.path(), h.downloads)) << item.path();
        }
    }
}

TEST(DownloadFolders, LinksInTheFolderAreNeverFollowed)
{
    SeriesFixture h;
    const fs::path outside = h.folder / "outside";
    fs::create_directories(outside);
    WriteText(outside / "victim.bin", "keep");
    fs::create_symlink(outside / "victim.bin", h.downloads / "victim.bin");
    fs::path file;
    ASSERT_EQ(DownloadFolders::GetExportFile(file, "victim.bin", h.header, 0, false), 0);
    // A link counts as a taken name even though the export could be written through it. The new
    // file gets the next number and the target of the link keeps its text.
    EXPECT_EQ(file, h.downloads / "victim_1.bin");
    EXPECT_EQ(ReadText(outside / "victim.bin"), "keep");

    // A series folder that is a link elsewhere is not used.
    fs::create_symlink(outside, h.downloads / "evil");
    h.source.switches[kFolderPrefSaveSeriesSubFolder] = true;
    h.source.series = "evil";
    // The refused series folder is not an error: the call returns 0 and falls back to the download
    // folder.
    ASSERT_EQ(DownloadFolders::GetExportFile(file, "x.bin", h.header, 0, false), 0);
    EXPECT_EQ(file.parent_path(), h.downloads);
    EXPECT_FALSE(fs::exists(outside / "x.bin"));
}

TEST(DownloadFolders, TakenNamesGetNumbers)
{
    HandlerFixture h;
    fs::path first, second, third;
    // Each call creates its file, which is what makes the name taken for the next call. The number
    // goes before the extension.
    ASSERT_EQ(DownloadFolders::GetExportFile(first, "a.jpg", h.header, 0, false), 0);
    ASSERT_EQ(DownloadFolders::GetExportFile(second, "a.jpg", h.header, 0, false), 0);
    ASSERT_EQ(DownloadFolders::GetExportFile(third, "a.jpg", h.header, 0, false), 0);
    EXPECT_EQ(first.filename(), "a.jpg");
    EXPECT_EQ(second.filename(), "a_1.jpg");
    EXPECT_EQ(third.filename(), "a_2.jpg");

    // A numbered file removed again leaves its number free: the name was
    // held only until the file was made.
    fs::remove(second);
    fs::path again;
    // The search starts from the lowest number again, so it finds a_1 free although a_2 exists.
    ASSERT_EQ(DownloadFolders::GetExportFile(again, "a.jpg", h.header, 0, false), 0);
    EXPECT_EQ(again.filename(), "a_1.jpg");
}

TEST(DownloadFolders, CachePolicySendsImagesToTheCacheUnderSetAndSeries)
{
    SeriesFixture h;
    h.source.cache = h.folder / "cache";
    fs::create_directories(h.source.cache);
    h.source.policy = 1;
    // The leading dash and space are stripped before the series becomes a folder name.
    h.source.series = "- Holiday";
    fs::path folder;
    ASSERT_EQ(DownloadFolders::GetExportDirectory(h.header, folder, kFolderKindImage, false), 0);
    EXPECT_EQ(folder, h.source.cache / "Test set" / "Holiday");
    // Choosing the folder also marks the header as cached, and the next step depends on that mark.
    EXPECT_EQ(h.header->GetCacheStatus(), kCacheStatusCached);

    // The ZIP of the same set goes to the download folder; a cached status
    // becomes saved.
    ASSERT_EQ(DownloadFolders::GetExportDirectory(h.header, folder, 7, false), 0);
    EXPECT_EQ(folder, h.downloads);
    EXPECT_EQ(h.header->GetCacheStatus(), kCacheStatusSaved);

    // A header to be downloaded again is not cached.
    h.header->SetCacheStatus(kCacheStatusDownloadAgain);
    // The cache policy is still 1 here, so it is the status of the header that sends the image to
    // the download folder.
    ASSERT_EQ(DownloadFolders::GetExportDirectory(h.header, folder, kFolderKindImage, false), 0);
    EXPECT_EQ(folder, h.downloads);
}

TEST(DownloadFolders, TypeFoldersRulesAndCollections)
{
    HandlerFixture h;
    const fs::path pictures = h.folder / "pictures";
    const fs::path rule = h.folder / "rule";
    const fs::path collection = h.folder / "collection";
    for (const fs::path& p : {pictures, rule, collection})
        fs::create_directories(p);
    // Settings are added one after another and not taken back, so each step shows that the new one
    // outranks those before it: rule, collection, folder for the type, download folder. The folder
    // for pictures needs its switch as well as its path.
    h.source.folders[kFolderPrefPicturesFolder] = pictures;
    fs::path folder;
    ASSERT_EQ(DownloadFolders::GetExportDirectory(h.header, folder, kFolderKindImage, false), 0);
    EXPECT_EQ(folder, h.downloads) << "pictures are not saved apart yet";
    h.source.switches[kFolderPrefSavePicturesIn] = true;
    ASSERT_EQ(DownloadFolders::GetExportDirectory(h.header, folder, kFolderKindImage, false), 0);
    EXPECT_EQ(folder, pictures);
    ASSERT_EQ(DownloadFolders::GetExportDirectory(h.header, folder, kFolderKindImage, true), 0);
    EXPECT_EQ(folder, h.downloads) << "plain: the download folder";
    h.source.collection = collection;
    ASSERT_EQ(DownloadFolders::GetExportDirectory(h.header, folder, kFolderKindImage, false), 0);
    EXPECT_EQ(folder, collection);
    h.source.location = rule;
    ASSERT_EQ(DownloadFolders::GetExportDirectory(h.header, folder, kFolderKindImage, false), 0);
    EXPECT_EQ(folder, rule) << "a matching rule comes first";

    // The set subfolder, named safely.
    h.f.set.name = "../Set: one";
    // The set folder is made inside whichever folder was chosen, here that of the rule. Its name
    // loses the path part but keeps the colon.
    h.source.switches[kFolderPrefSaveNZBSubFolder] = true;
    ASSERT_EQ(DownloadFolders::GetExportDirectory(h.header, folder, 0, false), 0);
    EXPECT_EQ(folder.parent_path(), rule);
    EXPECT_EQ(folder.filename(), "Set: one");

    // Failure is reported in two ways: a null header gives an error code, missing preferences
    // throw.
    EXPECT_EQ(DownloadFolders::GetExportDirectory(nullptr, folder, 0, false), kNilPointerErr);
    h.source.preferences = false;
    EXPECT_THROW(DownloadFolders::GetExportDirectory(h.header, folder, 0, false), OSErr);
}

TEST(DownloadFolders, PartialFolderAndMovingTemporaryFiles)
{
    HandlerFixture h;
    fs::path folder;
    h.source.switches[kFolderPrefSubFolderForPartial] = true;
    ASSERT_EQ(DownloadFolders::GetPartialDirectory(h.header, folder, 0), 0);
    EXPECT_EQ(folder, h.downloads / "Varnholt_Parts.noindex");

    fs::path moved;
    EXPECT_EQ(DownloadFolders::MoveExportFile(moved, nullptr, "x.bin", h.header, 0, false), -1);

    // This setting is static and outlives the test. The last line of the test points it away from
    // the scratch download folder.
    TTemporaryFileStream::UseVolumeForDirectory(h.downloads);
    WriteText(h.downloads / "part.bin", "old");
    {
        // The inner block ends the stream before the file is read, so the checks below also show
        // that the moved file outlives its stream.
        TTemporaryFileStream stream;
        std::int64_t count = 5;
        ASSERT_EQ(stream.PutBytes("hello", count), 0);
        // The final true selects the folder for partial files. The part.bin already in the
        // download folder lies elsewhere, so the name is free and gets no number.
        ASSERT_EQ(DownloadFolders::MoveExportFile(moved, &stream, "../part.bin", h.header, 0, true), 0);
    }
    EXPECT_EQ(moved, h.downloads / "Varnholt_Parts.noindex" / "part.bin");
    EXPECT_EQ(ReadText(moved), "hello");
    EXPECT_EQ(ReadText(h.downloads / "part.bin"), "old");
    TTemporaryFileStream::UseVolumeForDirectory(h.folder / "no such folder");
}

}  // namespace
}  // namespace varn::test
