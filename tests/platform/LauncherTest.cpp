/*
 * Runs the launcher against real files and a small shell script that takes the place of the
 * desktop's opener and records what it was given. SetURLOpenerProgram holds state for the whole
 * process, so each test that changes it sets it again at its end. A launch returns an errno value,
 * with 0 meaning that the opener was started; the opener then runs by itself, so the tests poll
 * for the file it leaves behind. Refusals are checked by their error code.
 */
#include "platform/Launcher.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <sys/stat.h>
#include <chrono>
#include <thread>

using namespace varn::platform;

namespace fs = std::filesystem;

TEST(Launcher, OnlyWebNewsAndMailUrlsMayBeOpened)
{
    // The scheme is matched without regard to case, as the HTTPS row shows, but a known scheme is
    // not enough: a web URL without a host and an address-less mailto are refused. So are a space
    // or newline inside the URL and a leading dash, which a program could take for an option.
    struct Case {
        const char* url;
        bool openable;
    } cases[] = {
        {"http://example.org/", true},      {"HTTPS://example.org/a?b=c", true}, {"ftp://ftp.example.org/f", true},
        {"news:comp.lang.c", true},         {"nntp://news.example.org/g", true}, {"mailto:a@example.org", true},
        {"file:///etc/passwd", false},      {"javascript:alert(1)", false},      {"http:///path", false},
        {"http://", false},                 {"mailto:", false},                  {"http://a b/", false},
        {"http://a/\nb", false},            {"-http://x", false},                {"smb://host/share", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsOpenableURL(c.url), c.openable) << c.url;
    // A URL that fails the filter is reported as EINVAL.
    EXPECT_EQ(OpenURL("file:///etc/passwd"), EINVAL);
}

TEST(Launcher, PassesTheUrlAsOneArgumentWithoutAShell)
{
    varn::test::ScratchFolder folder;
    fs::path opener = folder / "opener";
    fs::path out = folder / "out";
    // The script prints its argument count, a bar and its first argument. It writes to a .tmp name
    // and then renames it, so a test that sees the final name also sees the complete text.
    varn::test::WriteText(opener, "#!/bin/sh\nprintf '%s|%s\\n' \"$#\" \"$1\" > \"" + out.string() + ".tmp\"\nmv \"" +
                                      out.string() + ".tmp\" \"" + out.string() + "\"\n");
    fs::permissions(opener, fs::perms::owner_all);
    SetURLOpenerProgram(opener.string());

    // A shell would act on the semicolon, ${IFS}, $(id) and the quotes. Passed straight to the
    // program, they are plain characters.
    const std::string url = "http://example.org/a;touch${IFS}pwned&b=$(id)'\"";
    ASSERT_EQ(OpenURL(url), 0);
    // The opener runs on its own; wait (bounded) for its answer.
    for (int i = 0; i < 1000 && !fs::exists(out); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The leading 1 proves that the URL arrived as a single argument, and the rest that no
    // character was changed.
    EXPECT_EQ(varn::test::ReadText(out), "1|" + url + "\n");

    // Although the opener runs detached, a program that cannot be found is still reported to the
    // caller.
    SetURLOpenerProgram((folder / "no-such-opener").string());
    EXPECT_EQ(OpenURL("http://example.org/"), ENOENT);
    SetURLOpenerProgram("");
}

TEST(Launcher, FilesOpenByTheirURLAndRevealingOpensOnlyTheirFolder)
{
    varn::test::ScratchFolder folder;
    fs::path opener = folder / "opener";
    fs::path out = folder / "out";
    varn::test::WriteText(opener, "#!/bin/sh\nprintf '%s|%s\\n' \"$#\" \"$1\" > \"" + out.string() + ".tmp\"\nmv \"" +
                                      out.string() + ".tmp\" \"" + out.string() + "\"\n");
    fs::permissions(opener, fs::perms::owner_all);
    SetURLOpenerProgram(opener.string());
    // Waits up to 1000 times 10 ms for the opener's file, then removes it, so that the next call
    // waits for a new answer and cannot read the old one.
    auto answer = [&]() {
        for (int i = 0; i < 1000 && !fs::exists(out); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::string text = varn::test::ReadText(out);
        fs::remove(out);
        return text;
    };

    fs::create_directories(folder / "sub dir");
    const fs::path file = folder / "sub dir" / "a $(id);b.txt";
    varn::test::WriteText(file, "text\n");
    ASSERT_EQ(OpenFile(file), 0);
    // Only the spaces are escaped, as %20; the dollar sign, parentheses and semicolon may stand in
    // a URL path as they are.
    EXPECT_EQ(answer(), "1|file://" + (folder / "sub%20dir" / "a%20$(id);b.txt").string() + "\n");
    ASSERT_EQ(RevealFile(file), 0);
    // Revealing hands over the parent folder's URL, without the file name and without a trailing
    // slash.
    EXPECT_EQ(answer(), "1|file://" + (folder / "sub%20dir").string() + "\n");

    EXPECT_EQ(OpenFile(folder / "missing"), ENOENT);
    EXPECT_EQ(RevealFile(folder / "missing"), ENOENT);
    SetURLOpenerProgram("");
}

TEST(Launcher, RunnableFilesAndSpecialFilesAreNeverOpened)
{
    varn::test::ScratchFolder folder;
    fs::path opener = folder / "opener";
    fs::path out = folder / "out";
    // This script appends, and the test only asks whether the file exists: a single start of the
    // opener would create it.
    varn::test::WriteText(opener, "#!/bin/sh\necho \"$1\" >> \"" + out.string() + "\"\n");
    fs::permissions(opener, fs::perms::owner_all);
    SetURLOpenerProgram(opener.string());

    struct Case {
        const char* name;
        const char* text;
        bool executable;
        bool runnable;
    };
    // Any one sign makes a file runnable: its suffix in either case (install.SH), its first bytes
    // (#! or [Desktop Entry], whatever the name) or the execute bit alone (movie.mkv). A lone # as
    // in notes.TXT is not a sign.
    const Case cases[] = {
        {"picture.jpg", "jpeg", false, false},
        {"notes.TXT", "#text", false, false},
        {"launcher.desktop", "[Desktop Entry]\nExec=sh -c id\n", false, true},
        {"Launcher.DESKTOP", "[Desktop Entry]\n", false, true},
        {"setup.exe", "MZ", false, true},
        {"install.SH", "echo", false, true},
        {"no-suffix-script", "#!/bin/sh\nid\n", false, true},
        {"entry.txt", "[Desktop Entry]\nExec=id\n", false, true},
        {"movie.mkv", "data", true, true},
    };
    for (const Case& c : cases) {
        const fs::path file = folder / c.name;
        varn::test::WriteText(file, c.text);
        // The bit is added to the existing ones; replacing them would leave the file unreadable to
        // its owner.
        if (c.executable)
            fs::permissions(file, fs::perms::owner_exec, fs::perm_options::add);
        EXPECT_EQ(IsRunnableFile(file), c.runnable) << c.name;
        // Harmless files are not passed to OpenFile, since that would start the opener and spoil
        // the final check.
        if (c.runnable) {
            EXPECT_EQ(OpenFile(file), EPERM) << c.name;
        }
    }
    // A link to a launcher is one too; a FIFO is refused without waiting
    // for a writer.
    fs::create_symlink(folder / "launcher.desktop", folder / "link.jpg");
    // The harmless name of the link does not help, because the target is judged.
    EXPECT_EQ(OpenFile(folder / "link.jpg"), EPERM);
    const fs::path fifo = folder / "pipe.nzb";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // A FIFO is not runnable, so OpenFile must refuse it by a separate test of the file type.
    EXPECT_FALSE(IsRunnableFile(fifo));
    EXPECT_EQ(OpenFile(fifo), EPERM);
    fs::create_symlink(folder / "gone", folder / "dangling.jpg");
    // A link whose target is gone counts as a missing file, not as a forbidden one.
    EXPECT_EQ(OpenFile(folder / "dangling.jpg"), ENOENT);

    // The opener was never started.
    EXPECT_FALSE(fs::exists(out));
    SetURLOpenerProgram("");
}
