#include "platform/Launcher.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <thread>

using namespace varn::platform;

namespace fs = std::filesystem;

TEST(Launcher, OnlyWebNewsAndMailUrlsMayBeOpened)
{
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
    EXPECT_EQ(OpenURL("file:///etc/passwd"), EINVAL);
}

TEST(Launcher, PassesTheUrlAsOneArgumentWithoutAShell)
{
    varn::test::ScratchFolder folder;
    fs::path opener = folder / "opener";
    fs::path out = folder / "out";
    varn::test::WriteText(opener, "#!/bin/sh\nprintf '%s|%s\\n' \"$#\" \"$1\" > \"" + out.string() + ".tmp\"\nmv \"" +
                                      out.string() + ".tmp\" \"" + out.string() + "\"\n");
    fs::permissions(opener, fs::perms::owner_all);
    SetURLOpenerProgram(opener.string());

    const std::string url = "http://example.org/a;touch${IFS}pwned&b=$(id)'\"";
    ASSERT_EQ(OpenURL(url), 0);
    // The opener runs on its own; wait (bounded) for its answer.
    for (int i = 0; i < 1000 && !fs::exists(out); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(varn::test::ReadText(out), "1|" + url + "\n");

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
    auto answer = [&]() {
        for (int i = 0; i < 1000 && !fs::exists(out); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::string text = varn::test::ReadText(out);
        fs::remove(out);
        return text;
    };

    fs::create_directories(folder / "sub dir");
    const fs::path file = folder / "sub dir" / "a $(id);b.sh";
    varn::test::WriteText(file, "#!/bin/sh\n");
    ASSERT_EQ(OpenFile(file), 0);
    EXPECT_EQ(answer(), "1|file://" + (folder / "sub%20dir" / "a%20$(id);b.sh").string() + "\n");
    ASSERT_EQ(RevealFile(file), 0);
    EXPECT_EQ(answer(), "1|file://" + (folder / "sub%20dir").string() + "\n");

    EXPECT_EQ(OpenFile(folder / "missing"), ENOENT);
    EXPECT_EQ(RevealFile(folder / "missing"), ENOENT);
    SetURLOpenerProgram("");
}
