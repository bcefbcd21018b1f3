// The RAR and ZIP steps: our unrar command on archives made by the test
// writer, Debian's unzip on archives made with zip, and scripted stand-ins
// for the marker tables.
#include "postprocess/TUnRARTask.h"
#include "postprocess/TUnZIPTask.h"

#include "bodies/Crc32.h"

#include "postprocess/ToolTaskTestSupport.h"
#include "support/StoredRarWriter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <sstream>
#include <thread>

using namespace varn;
using namespace varn::test;
namespace fs = std::filesystem;

namespace {

// Base of the RAR and ZIP tests. The collection holds the scratch folder, the list and the fake
// services, which gather log lines and completions. gtest builds a new fixture for each test, so
// these start afresh there, but a test that loops over cases keeps adding to them; that is why the
// loops read the newest completion through Last.
class ArchiveTask : public ::testing::Test {
protected:
    // The name may contain slashes, as in "escape/out": missing parents are made, and a folder
    // that already exists is no error.
    fs::path Folder(const std::string& name)
    {
        const fs::path folder = c.folder / name;
        fs::create_directories(folder);
        return folder;
    }
    FakeServices& Services() { return c.collectionServices; }
    const FakeServices::Completion& Last()
    {
        // Calling back() on an empty vector is undefined, so an empty completion is returned when
        // no task has reported. It is static because the function returns a reference.
        static const FakeServices::Completion none{};
        return Services().completions.empty() ? none : Services().completions.back();
    }

    Collection c;
};

}  // namespace

// ---- RAR ---------------------------------------------------------------------------------------

TEST_F(ArchiveTask, RarFileSpanningTwoVolumesIsListedOnce)
{
    if (!fs::exists("/usr/bin/unar") || !fs::exists("/usr/bin/lsar"))
        GTEST_SKIP() << "Debian's unar is not installed";
    // This has to run before the task, which gets no SetToolPath here and so uses the program
    // found now. The same path is part of the expected log line.
    InitRARPrograms();
    ASSERT_FALSE(gUNRAR_FullPath.empty());
    const fs::path folder = Folder("span");
    // The two files hold 30010 bytes together, more than the 20000 passed as the last argument, so
    // the writer has to split them. The check below makes sure that exactly two volumes came out.
    const std::vector<fs::path> volumes = StoredRarWriter(RarFormat::kRar5).Write(
        folder, "movie", {{"first.txt", "0123456789"}, {"span.bin", std::string(30000, 's')}}, 20000);
    ASSERT_EQ(volumes.size(), 2u);
    CArticleHeader* first = AddFile(c, volumes[0]);
    CFileSet* set = MakeSet(c, {first, AddFile(c, volumes[1])});
    const fs::path destination = Folder("span-out");
    TUnRARTask task(set, volumes[0], destination, first, false);
    task.PerformTask();

    const std::string log = Services().LogText();
    // The whole command is compared, with its blank lines. The -p- stands for a run without a
    // password; with one, the password test expects a bare -p in its place.
    EXPECT_NE(log.find("Running unrar archive extraction, issuing command:\r\n\r\n" + gUNRAR_FullPath +
                       " x -idp -o+ -p- -kb " + volumes[0].string() + " " + destination.string() + " \r\n\r\n"),
              std::string::npos)
        << log;
    EXPECT_EQ(first->GetContent(), 8) << log;
    ASSERT_EQ(Services().completions.size(), 1u);
    EXPECT_TRUE(Last().success);
    // The lists are compared exactly, so reporting span.bin once for each volume it touches would
    // fail. The volumes themselves belong in the other list.
    EXPECT_EQ(Last().files,
              (std::vector<std::string>{(destination / "first.txt").string(), (destination / "span.bin").string()}));
    EXPECT_EQ(Last().others, (std::vector<std::string>{volumes[0].string(), volumes[1].string()}));
}

// The result in the header: with the archive's header, a failure gives 9,
// a wrong password 12 and success 8; a joined file (no header) marks the
// first volume 8 only when it had no result yet, and a failure 10.
TEST_F(ArchiveTask, RarResultsInTheHeaders)
{
    // The lines and the status are what the scripted tool prints and exits with. The two states
    // are the first volume's content before and after the run.
    struct Case {
        const char* name;
        std::vector<std::string> lines;
        int status;
        bool withHeader;
        HeaderContentState before, after;
        bool success;
    };
    // The silent crash prints "All OK" but exits with 2 and still gives 9, so good output alone is
    // not success. The password row has both the message and status 11, so it does not show which
    // of them leads to 12.
    const Case cases[] = {
        {"failure", {"Cannot find volume x.part2.rar"}, 2, true, 4, 9, false},
        {"password", {"The specified password is incorrect."}, 11, true, 4, 12, false},
        {"success", {"All OK"}, 0, true, 9, 8, true},
        {"joined, no result yet", {"All OK"}, 0, false, 4, 8, true},
        {"joined, result kept", {"All OK"}, 0, false, 9, 9, true},
        {"joined, failure", {"ERROR: broken"}, 2, false, 4, 10, false},
        {"silent crash", {"All OK"}, 2, true, 4, 9, false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // The position in the table gives each case a folder of its own: result0, result1 and so
        // on. This works because the loop variable is a reference into the array; for a copy the
        // subtraction would be meaningless.
        const fs::path folder = Folder("result" + std::to_string(&test - cases));
        WriteText(folder / "movie.part1.rar", "Rar!");
        const fs::path tool = WriteTool(folder / "unrar", test.lines, test.status);
        CArticleHeader* first = AddFile(c, folder / "movie.part1.rar", test.before);
        CFileSet* set = MakeSet(c, {first});
        // The joined cases pass no header, so the task has to reach this article through the set's
        // first volume. If the set chose another one, the states below would say nothing.
        ASSERT_EQ(set->GetFirstVolume(), first);
        // A null header stands for a joined file, which selects the other marking rules.
        TUnRARTask task(set, folder / "movie.part1.rar", folder, test.withHeader ? first : nullptr);
        task.SetToolPath(tool.string());
        task.PerformTask();
        EXPECT_EQ(first->GetContent(), test.after);
        EXPECT_EQ(Last().success, test.success);
    }
}

// A child set has no volume of its own to mark, so a failure without a header must climb to the
// parent's first volume. That volume starts at 8, from its own successful extraction, and the
// failure still turns it into 10: a joined success leaves an earlier result alone, a joined
// failure does not.
TEST_F(ArchiveTask, RarChildCollectionFailureMarksTheTopLevelFirstVolume)
{
    const fs::path folder = Folder("child");
    WriteText(folder / "movie.part1.rar", "Rar!");
    const fs::path tool = WriteTool(folder / "unrar", {"is not RAR archive"}, 2);
    CArticleHeader* first = AddFile(c, folder / "movie.part1.rar", 8);
    CFileSet* parent = MakeSet(c, {first});
    CFileSet* child = CFileSet::MakeChild(parent, 0, "inner", c.list.get());
    {
        // The task holds the child set, so it lives in a block of its own and is gone before the
        // set is deallocated below.
        TUnRARTask task(child, folder / "inner.rar", folder);
        task.SetToolPath(tool.string());
        task.PerformTask();
    }
    EXPECT_EQ(first->GetContent(), 10);
    EXPECT_FALSE(Last().success);
    CFileSet::DeallocateFileSet(child);
}

// Runs one line of output per case through a scripted tool and checks whether it counts as a
// failure. The exit status is the same in all cases, so the line itself makes the difference.
TEST_F(ArchiveTask, RarMarkerTable)
{
    struct Case {
        std::string line;
        bool fails;
    };
    // Several rows come in pairs that look alike. "Total errors: 3" fails but "Total errors: 0"
    // does not; "CRC failed" fails after a file name but not after "Encrypted file:"; "Unexpected
    // end of archive" fails while "Unexpected data at the end" is let through. A looser match on
    // these texts would break one half of a pair.
    const Case cases[] = {
        {"Total errors: 0", false},
        {"Total errors: 3", true},
        {"Encrypted file:  CRC failed", false},
        {"Unexpected data at the end", false},
        {"Unexpected end of archive", true},
        {"Cannot find volume movie.part2.rar", true},
        {"movie.avi        - CRC failed", true},
        {"Write error in the file movie.avi", true},
        {"ERROR: bad archive", true},
        {"No files to extract", true},
        {"movie.rar is not RAR archive", true},
        {"Repairing: movie.rar", false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.line);
        const fs::path folder = Folder("marker" + std::to_string(&test - cases));
        WriteText(folder / "a.txt", "a");
        // The tested line stands before the one that reports a.txt, so the number of collected
        // files shows whether reading went on after it. The scripted tool extracts nothing, which
        // is why a.txt was written beforehand.
        const fs::path tool = WriteTool(folder / "unrar",
                                        {"Extracting from " + (folder / "movie.rar").string(), "   " + test.line,
                                         "Extracting  " + (folder / "a.txt").string() + "     OK"});
        WriteText(folder / "movie.rar", "Rar!");
        CFileSet* set = MakeSet(c, {AddFile(c, folder / "movie.rar")});
        TUnRARTask task(set, folder / "movie.rar", folder);
        task.SetToolPath(tool.string());
        task.PerformTask();
        EXPECT_EQ(Last().success, !test.fails);
        // The line that ends the reading must itself still reach the log, so that the user can see
        // the reason.
        EXPECT_NE(Services().LogText().find(test.line), std::string::npos);
        // Reading stops at a failure: later files are not collected.
        EXPECT_EQ(Last().files.size(), test.fails ? 0u : 1u);
    }
}

// The set's stored password serves when the task has none; the user's
// takes precedence; either reaches the tool on its standard input, and
// neither shows on its command line or in the log.
TEST_F(ArchiveTask, RarPasswordGoesThroughStandardInput)
{
    // A null user means that the task is given no password, and a null used that none may reach
    // the tool.
    struct Case {
        const char* stored;
        const char* user;
        const char* used;
    };
    for (const Case& test : {Case{"stored-secret", nullptr, "stored-secret"},
                             Case{"stored-secret", "user-secret", "user-secret"}, Case{"", nullptr, nullptr}}) {
        SCOPED_TRACE(test.used ? test.used : "none");
        Services().storedPassword = test.stored;
        // Lines from the case before could satisfy or spoil the searches in the log, so each case
        // starts without them.
        Services().logLines.clear();
        // Each finished task adds one completion, so the count gives every case a folder name of
        // its own.
        const fs::path folder = Folder("rar-password-" + std::to_string(Services().completions.size()));
        const fs::path tool = WriteTool(folder / "unrar", {"All OK"});
        CFileSet* set = MakeSet(c, {AddFile(c, folder / "movie.rar")});
        TUnRARTask task(set, folder / "movie.rar", folder);
        task.SetToolPath(tool.string());
        task.SetPassword(test.user);
        task.PerformTask();
        // The scripted tool writes its arguments down one per line. Searching with a line break on
        // both sides matches -p as a whole argument, which -p with a password attached would not.
        const std::string arguments = ReadText(tool.string() + ".args");
        EXPECT_NE(arguments.find(test.used ? "\n-p\n" : "\n-p-\n"), std::string::npos) << arguments;
        // The password is sent as one line, so its line break is part of the expected input.
        EXPECT_EQ(ReadText(tool.string() + ".input"), test.used ? std::string(test.used) + "\n" : "");
        const std::string log = Services().LogText();
        EXPECT_NE(log.find(test.used ? " -p -kb " : " -p- -kb "), std::string::npos) << log;
        // Both passwords are searched for in each case, so the stored one must stay hidden even
        // when the user's takes its place.
        for (const std::string secret : {"stored-secret", "user-secret"}) {
            EXPECT_EQ(arguments.find(secret), std::string::npos);
            EXPECT_EQ(log.find(secret), std::string::npos);
        }
    }
}

// Whatever the tool prints, only files inside the destination are listed.
TEST_F(ArchiveTask, ExtractedListsHoldOnlyFilesInsideTheDestination)
{
    const fs::path folder = Folder("escape");
    const fs::path destination = Folder("escape/out");
    WriteText(folder / "outside.txt", "x");
    WriteText(destination / "inside.txt", "x");
    fs::create_symlink(folder / "outside.txt", destination / "link.txt");
    // A folder link inside the destination leads out of it.
    fs::create_symlink(folder, destination / "up");
    // Only inside.txt may be listed, and once, although two of the names spell it. The others
    // leave the destination through "..", by an absolute path or through a link, or name the
    // folder itself. link.txt and up/outside.txt begin with the destination's path, so comparing
    // the text of the path would not be enough; the links have to be resolved.
    const std::vector<std::string> names{(destination / "../outside.txt").string(),
                                         (folder / "outside.txt").string(),
                                         "/etc/passwd",
                                         "inside.txt",
                                         (destination / "link.txt").string(),
                                         destination.string() + "/",
                                         destination.string(),
                                         destination.string() + "/.",
                                         (destination / "up/outside.txt").string(),
                                         (destination / "inside.txt").string()};
    // Both tools report the same names, each in its own wording, so one table tests both parsers.
    std::vector<std::string> rarLines, zipLines;
    for (const std::string& name : names) {
        rarLines.push_back("Extracting  " + name + "   OK");
        zipLines.push_back("  inflating: " + name + "   ");
    }
    CFileSet* set = MakeSet(c, {AddFile(c, folder / "movie.rar")});
    TUnRARTask rar(set, folder / "movie.rar", destination);
    rar.SetToolPath(WriteTool(folder / "unrar", rarLines).string());
    rar.PerformTask();
    // This has to be checked before the ZIP task runs, because Last returns the newest completion.
    EXPECT_EQ(Last().files, std::vector<std::string>{(destination / "inside.txt").string()});
    TUnZIPTask zip(set, folder / "a.zip", destination);
    zip.SetToolPath(WriteTool(folder / "unzip", zipLines).string());
    zip.PerformTask();
    EXPECT_EQ(Last().files, std::vector<std::string>{(destination / "inside.txt").string()});
}

// ---- ZIP ---------------------------------------------------------------------------------------

namespace {

bool HaveZipTools()
{
    return fs::exists("/usr/bin/unzip") && fs::exists("/usr/bin/zip");
}

// Runs zip with the arguments.
void Zip(const std::vector<std::string>& arguments)
{
    std::vector<std::string> argv{"/usr/bin/zip", "-q"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    // A failed ASSERT leaves only this helper. The test that called it is marked as failed but
    // runs on.
    ASSERT_EQ(RunQuietly(argv), 0);
}

}  // namespace

// Debian's unzip: the outcome, the header's content and the lists.
TEST_F(ArchiveTask, UnzipOutcomes)
{
    if (!HaveZipTools())
        GTEST_SKIP() << "zip and unzip are not installed";
    struct Case {
        const char* name;
        const char* stored;  // the set's archive password
        bool success;
        std::vector<std::string> files;
    };
    // The folders case succeeds with an empty list, since an archive may hold nothing but folders.
    // The three password cases use archives made alike and differ in the password stored with the
    // set.
    const Case cases[] = {
        {"plain", "", true, {"a.txt", "empty.txt"}},
        {"folders", "", true, {}},
        {"password", "R1ghtPass", true, {"a.txt"}},
        {"wrong password", "Wr0ngPass", false, {}},
        {"no password", "", false, {}},
        {"corrupt", "", false, {}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const fs::path folder = Folder(std::string("zip-") + test.name);
        // The sources lie outside the folder being unpacked into, so a file found there came from
        // the archive.
        const fs::path source = Folder(std::string("zip-src-") + test.name);
        const std::string name = test.name;
        if (name == "folders") {
            fs::create_directories(source / "one/two");
            // Without -j the paths are kept, and the tree has no files, so the archive consists of
            // folder entries.
            Zip({"-r", (folder / "a.zip").string(), (source / "one").string()});
        } else if (name == "plain") {
            WriteText(source / "a.txt", std::string(5000, 'a'));
            WriteText(source / "empty.txt", "");
            // -j drops the paths, so the entries unpack directly into the folder, where the
            // expected list looks for them.
            Zip({"-j", (folder / "a.zip").string(), (source / "a.txt").string(), (source / "empty.txt").string()});
        } else if (name == "corrupt") {
            std::string text;
            // The numbers jump about, 0, 919, 838 and so on, so the text stays long when
            // compressed. A run of one letter would shrink to a few bytes, and the positions
            // changed below would no longer lie within the file's data.
            for (int i = 0; i < 4000; ++i)
                text += std::to_string(i * 7919 % 1000) + " ";
            WriteText(source / "a.txt", text);
            Zip({"-j", (folder / "a.zip").string(), (source / "a.txt").string()});
            std::string bytes = ReadText(folder / "a.zip");
            // XOR with a value other than zero changes a byte whatever it was, and the size of the
            // archive stays the same. The damage therefore shows up in the data and not as a cut
            // file.
            bytes[200] ^= 0x21;
            bytes[201] ^= 0x42;
            WriteText(folder / "a.zip", bytes);
        } else {
            WriteText(source / "a.txt", std::string(5000, 'a'));
            Zip({"-j", "-P", "R1ghtPass", (folder / "a.zip").string(), (source / "a.txt").string()});
        }
        // The task is given no password of its own in this test, so it has to take the one stored
        // with the set.
        Services().storedPassword = test.stored;
        Services().logLines.clear();
        CArticleHeader* header = AddFile(c, folder / "a.zip");
        CFileSet* set = MakeSet(c, {header});
        TUnZIPTask task(set, folder / "a.zip", folder, header);
        task.PerformTask();

        const std::string log = Services().LogText();
        // With a password the archive is expanded in-process, so the
        // password never reaches unzip's command line.
        const std::string command = *test.stored ? "Expanding the ZIP archive with its password, in-process:\r\n\r\n"
                                                 : "Executing unzip, issuing command:\r\n\r\n/usr/bin/unzip -o ";
        EXPECT_NE(log.find("\r\n" + command + (folder / "a.zip").string() + " -d " + folder.string() + " \r\n\r\n"),
                  std::string::npos)
            << log;
        if (*test.stored) {
            EXPECT_EQ(log.find(test.stored), std::string::npos);
        }
        EXPECT_EQ(log.find("unzip succeeded") != std::string::npos, test.success) << log;
        // The task was given the archive's header, so the rules are those of RAR: 8 for success
        // and 9 for failure, here for a wrong password as well.
        EXPECT_EQ(header->GetContent(), test.success ? 8 : 9) << log;
        EXPECT_EQ(Last().step, "unzip");
        EXPECT_EQ(Last().success, test.success);
        if (test.success) {
            std::vector<std::string> expected;
            for (const std::string& file : test.files)
                expected.push_back((folder / file).string());
            EXPECT_EQ(Last().files, expected) << log;
            EXPECT_EQ(Last().others, std::vector<std::string>{(folder / "a.zip").string()});
        }
    }
}

// An archive with a password is expanded in-process: unzip (here a
// recording stand-in) is never started, so no command line carries the
// password; the right password expands, a wrong one fails.
TEST_F(ArchiveTask, ZipPasswordNeverReachesACommandLine)
{
    if (!HaveZipTools())
        GTEST_SKIP() << "zip is not installed";
    const fs::path source = Folder("zip-pw-src");
    WriteText(source / "a.txt", std::string(7000, 'q'));
    // The archive is locked with the same password both times; the pair holds the password stored
    // with the set and the outcome it should bring.
    for (const auto& [password, success] : {std::pair{"R1ghtPass", true}, std::pair{"Wr0ngPass", false}}) {
        SCOPED_TRACE(password);
        const fs::path folder = Folder(success ? "zip-pw-right" : "zip-pw-wrong");
        Zip({"-j", "-P", "R1ghtPass", (folder / "a.zip").string(), (source / "a.txt").string()});
        const fs::path tool = WriteTool(folder / "unzip", {"  inflating: " + (folder / "a.txt").string()});
        Services().storedPassword = password;
        CArticleHeader* header = AddFile(c, folder / "a.zip");
        TUnZIPTask task(MakeSet(c, {header}), folder / "a.zip", folder, header);
        task.SetToolPath(tool.string());
        task.PerformTask();
        EXPECT_FALSE(fs::exists(tool.string() + ".args")) << "unzip was started";
        EXPECT_EQ(task.Succeeded(), success) << Services().LogText();
        EXPECT_EQ(header->GetContent(), success ? 8 : 9);
        // A wrong password must not leave a partial or garbled a.txt in the folder.
        EXPECT_EQ(fs::exists(folder / "a.txt"), success);
        if (success)
            EXPECT_EQ(ReadText(folder / "a.txt"), std::string(7000, 'q'));
        else
            EXPECT_NE(Services().LogText().find("incorrect password"), std::string::npos) << Services().LogText();
        EXPECT_EQ(Services().LogText().find(password), std::string::npos);
    }
}

// unar and lsar ask for the password on a terminal of their own: while the
// RAR task runs, no process started for the archive shows the password in
// its argument vector, whether the archive's data or also its names are
// encrypted (the names must be listed with the password).
TEST_F(ArchiveTask, RarPasswordNeverReachesACommandLine)
{
    const fs::path archives = fs::path(VARNHOLT_FIXTURES_DIR) / "archives";
    // The size is that of the extracted file, so a run that ends well but writes too little is
    // caught. The second archive has three volumes, all of which must be copied, though the task
    // is given just the first.
    const struct {
        std::vector<fs::path> volumes;
        const char* password;
        const char* extracted;
        std::uintmax_t size;
    } cases[] = {
        {{archives / "test_passworded{{secret}}" / "passworded-file.rar"}, "secret", "testfile.bin", 102400},
        {{archives / "rarrenamer" / "testfile5encnam.part01.rar", archives / "rarrenamer" / "testfile5encnam.part02.rar",
          archives / "rarrenamer" / "testfile5encnam.part03.rar"},
         "123",
         "testfile5encnam.dat",
         68161},
    };
    if (!fs::exists(cases[0].volumes[0]) || !fs::exists(cases[1].volumes[0]) || !fs::exists("/usr/bin/unar"))
        GTEST_SKIP() << "fixtures or unar absent";
    InitRARPrograms();
    int n = 0;
    for (const auto& test : cases) {
        SCOPED_TRACE(test.extracted);
        const fs::path folder = Folder("rar-argv" + std::to_string(++n));
        // The volumes are copied into the scratch folder because the watcher recognises the
        // processes by that path in their arguments.
        for (const fs::path& volume : test.volumes)
            fs::copy_file(volume, folder / volume.filename());
        const fs::path first = folder / test.volumes.front().filename();
        CArticleHeader* header = AddFile(c, first);
        CFileSet* set = MakeSet(c, {header});
        Services().storedPassword = test.password;
        // The watcher thread and the test share these values while both are running, so they are
        // atomic.
        std::atomic<bool> done{false};
        std::atomic<int> seen{0}, leaked{0};
        const std::string password = test.password;
        // The watcher starts before the task, so that it is already polling when the first process
        // appears.
        std::thread watcher([&] {
            // Every process whose arguments name the scratch folder is ours.
            while (!done.load()) {
                std::error_code ec;
                // The error_code forms are used because /proc changes during the walk. An
                // exception that left this thread's function would end the whole test program.
                for (fs::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
                    // A process may end while it is read: that read fails
                    // (ESRCH) and the process is skipped.
                    std::string arguments;
                    if (std::FILE* file = std::fopen((it->path() / "cmdline").c_str(), "rb")) {
                        char buffer[4096];
                        std::size_t got = 0;
                        // An argument list can be longer than the buffer, so it is read in pieces
                        // until nothing more comes.
                        while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0)
                            arguments.append(buffer, got);
                        std::fclose(file);
                    }
                    // In /proc the arguments are separated by NUL bytes, and the last one ends
                    // with a NUL too. As spaces, they let the search below match a whole argument
                    // at any place after the first.
                    std::replace(arguments.begin(), arguments.end(), '\0', ' ');
                    if (arguments.find(folder.string()) == std::string::npos)
                        continue;
                    ++seen;
                    // A password as short as "123" could occur inside a path, so it counts as
                    // leaked only as an argument of its own or attached to -p.
                    if (arguments.find(" " + password + " ") != std::string::npos ||
                        arguments.find("-p" + password) != std::string::npos)
                        ++leaked;
                }
            }
        });
        TUnRARTask task(set, first, folder / "out", header);
        task.PerformTask();
        // The flag must be set before the join, or the watcher would loop on and the join would
        // never return. No ASSERT may stand between starting and joining the thread, since leaving
        // the test with a joinable thread ends the program.
        done = true;
        watcher.join();
        EXPECT_TRUE(task.Succeeded()) << Services().LogText();
        std::error_code ec;
        // For a missing file this form returns the largest value instead of throwing, so the
        // comparison fails and the remaining checks still run.
        EXPECT_EQ(fs::file_size(folder / "out" / test.extracted, ec), test.size);
        // Without this check the next one would pass even if the watcher had never caught a
        // process of ours.
        EXPECT_GT(seen.load(), 0);
        EXPECT_EQ(leaked.load(), 0);
    }
}

// An "error:" line fails the run, and later lines are still logged and
// collected.
TEST_F(ArchiveTask, UnzipErrorLineFailsButReadingGoesOn)
{
    const fs::path folder = Folder("zip-error");
    WriteText(folder / "b.txt", "b");
    // The status is 0, so only the "error:" line can make this run fail. The file is reported
    // after that line to show that reading went on, unlike in the RAR task, which stops at its
    // first failure.
    const fs::path tool =
        WriteTool(folder / "unzip", {"error:  invalid compressed data", "  inflating: " + (folder / "b.txt").string()}, 0);
    CFileSet* set = MakeSet(c, {AddFile(c, folder / "a.zip")});
    TUnZIPTask task(set, folder / "a.zip", folder);
    task.SetToolPath(tool.string());
    task.PerformTask();
    const std::string log = Services().LogText();
    EXPECT_FALSE(Last().success);
    EXPECT_EQ(Last().files, std::vector<std::string>{(folder / "b.txt").string()});
    EXPECT_NE(log.find("inflating: " + (folder / "b.txt").string()), std::string::npos);
    EXPECT_EQ(log.find("unzip succeeded"), std::string::npos);
}

namespace {

// Writes the low byte first, the order that ZIP uses. Bits above the lowest 16 are dropped, so
// larger values do not fit.
void Put16(std::string& out, unsigned value)
{
    out += char(value & 0xff);
    out += char((value >> 8) & 0xff);
}

// The low half goes first, and each half is written low byte first: 0x04034b50 becomes the bytes
// 50 4b 03 04.
void Put32(std::string& out, std::uint32_t value)
{
    Put16(out, value & 0xffff);
    Put16(out, value >> 16);
}

// A ZIP archive of stored entries under exactly the given names.
std::string StoredZip(const std::vector<std::pair<std::string, std::string>>& entries)
{
    // The loop fills two strings side by side: the entries with their data, and the directory that
    // describes them. The directory must follow all the entries, so it is appended after the loop.
    std::string archive, directory;
    for (const auto& [name, data] : entries) {
        const std::uint32_t crc = Crc32Update(0, data.data(), data.size());
        // The offset is taken before anything of this entry is written, so that it points to the
        // start of its header. In the test below the first entry is at 0 and takes 30 bytes of
        // header, 9 of name and 2 of data, which puts the second at 41.
        const std::uint32_t offset = std::uint32_t(archive.size());
        Put32(archive, 0x04034b50);
        for (unsigned value : {10u, 0u, 0u, 0u, 0x21u})
            Put16(archive, value);
        Put32(archive, crc);
        // The size is written twice, as compressed and as full size. The two are equal because the
        // data is stored as it is.
        Put32(archive, std::uint32_t(data.size()));
        Put32(archive, std::uint32_t(data.size()));
        Put16(archive, unsigned(name.size()));
        Put16(archive, 0);
        archive += name + data;
        Put32(directory, 0x02014b50);
        for (unsigned value : {0x031eu, 10u, 0u, 0u, 0u, 0x21u})
            Put16(directory, value);
        Put32(directory, crc);
        Put32(directory, std::uint32_t(data.size()));
        Put32(directory, std::uint32_t(data.size()));
        for (unsigned value : {unsigned(name.size()), 0u, 0u, 0u, 0u})
            Put16(directory, value);
        Put32(directory, 0100644u << 16);
        Put32(directory, offset);
        directory += name;
    }
    // The start has to be read before the directory is appended. For the four entries below it is
    // 173: 120 bytes of headers, 41 of names and 12 of data.
    const std::uint32_t start = std::uint32_t(archive.size());
    archive += directory;
    Put32(archive, 0x06054b50);
    for (unsigned value : {0u, 0u, unsigned(entries.size()), unsigned(entries.size())})
        Put16(archive, value);
    Put32(archive, std::uint32_t(directory.size()));
    Put32(archive, start);
    Put16(archive, 0);
    return archive;
}

}  // namespace

// Entries named "../" or with an absolute path end inside the folder, and
// the list names only files there.
TEST_F(ArchiveTask, UnzipKeepsEscapingEntriesInsideTheFolder)
{
    if (!fs::exists("/usr/bin/unzip"))
        GTEST_SKIP() << "unzip is not installed";
    // The folder lies two levels below the collection's folder, so "../" and "../../" would both
    // land in places that belong to this test and can be checked.
    const fs::path folder = Folder("zip-escape/inner");
    WriteText(folder / "a.zip",
              StoredZip({{"../up.txt", "up"}, {"../../twice.txt", "twice"}, {"/abs.txt", "abs"}, {"ok/in.txt", "in"}}));
    CFileSet* set = MakeSet(c, {AddFile(c, folder / "a.zip")});
    TUnZIPTask task(set, folder / "a.zip", folder);
    task.PerformTask();
    const std::string log = Services().LogText();
    EXPECT_FALSE(fs::exists(folder.parent_path() / "up.txt")) << log;
    EXPECT_FALSE(fs::exists(c.folder / "twice.txt")) << log;
    EXPECT_FALSE(fs::exists("/abs.txt"));
    // The loop below would pass on an empty list, so the list must hold something first.
    ASSERT_FALSE(Last().files.empty()) << log;
    // Searching backwards from position 0 can match only at the start, which makes this a test for
    // a prefix. The slash keeps a sibling folder with a longer name from passing.
    for (const std::string& file : Last().files)
        EXPECT_EQ(file.rfind(folder.string() + "/", 0), 0u) << file;
    EXPECT_EQ(ReadText(folder / "ok/in.txt"), "in");
}

// unzip runs in a session of its own (no terminal to ask for a password
// on) with nothing on its standard input.
TEST_F(ArchiveTask, UnzipRunsInASessionOfItsOwn)
{
    const fs::path folder = Folder("zip-session");
    // The shell splits its own stat line into words: the first is the process number and the sixth
    // the session number. The count holds because the name in the second field, that of the
    // script, has no space.
    const fs::path tool = WriteScript(folder / "unzip", "set -- $(cat /proc/$$/stat)\necho \"session=$6 process=$1\"");
    CFileSet* set = MakeSet(c, {AddFile(c, folder / "a.zip")});
    TUnZIPTask task(set, folder / "a.zip", folder);
    task.SetToolPath(tool.string());
    task.PerformTask();
    const std::string log = Services().LogText();
    const std::size_t at = log.find("session=");
    ASSERT_NE(at, std::string::npos) << log;
    // The two start values differ, so numbers that were not read cannot pass as equal.
    long session = 0, process = -1;
    ASSERT_EQ(std::sscanf(log.c_str() + at, "session=%ld process=%ld", &session, &process), 2) << log;
    // The leader of a session has a process number equal to the session's number. A tool left in
    // the session of the test program would show two different numbers.
    EXPECT_EQ(session, process) << log;
    EXPECT_EQ(ReadText(tool.string() + ".input"), "");
}
