// Commands in mail subjects, the status report of confirmations and the
// confirmation's subject.
#include "network/RemoteCommands.h"

#include <gtest/gtest.h>

namespace varn {
namespace {

// Each subject goes through ParseSubject, and the command it gives goes through UpdateCodeFor, so
// one row pins both. Status, unknown and no command share the update code 0, which is why the
// command itself is compared too. The keyword and "varnholt" followed by a word that is no command
// give kCommandUnknown, not kCommandNone.
TEST(RemoteCommandTable, SubjectsGiveTheirCommandInAnyCase)
{
    struct Case {
        const char* subject;
        const char* keyword;
        RemoteCommand command;
        std::int16_t update;
    } cases[] = {
        {"magic VARNHOLT No Limit please", "magic", kCommandNoLimit, 50},
        {"magic varnholt limit", "magic", kCommandLimit, 49},
        {"Magic varnholt start", "MAGIC", kCommandStart, 46},
        {"magic varnholt stop", "magic", kCommandStop, 45},
        {"magic varnholt pause", "magic", kCommandPause, 47},
        {"magic varnholt resume", "magic", kCommandResume, 48},
        {"magic varnholt status", "magic", kCommandStatus, 0},
        {"magic varnholt dance", "magic", kCommandUnknown, 0},
        // Without the keyword the subject is ordinary.
        {"varnholt start", "magic", kCommandNone, 0},
        // No keyword set: a command word alone makes a command mail.
        {"Varnholt Start", "", kCommandStart, 46},
        {"hello there", "", kCommandNone, 0},
    };
    for (const Case& c : cases) {
        const RemoteCommand command = RemoteCommands::ParseSubject(c.subject, c.keyword);
        EXPECT_EQ(command, c.command) << c.subject;
        EXPECT_EQ(RemoteCommands::UpdateCodeFor(command), c.update) << c.subject;
    }
}

// The larger unit starts one byte above its limit: 1073741824 bytes still read 1024 MB. At
// 104857600 bytes MB still carry a decimal; one byte more drops it. Speeds change form at 1000 and
// 99000 yet divide by 1024: 98999 gives 96.7, while at 99000 the fraction is cut, giving 96.
TEST(StatusReport, SizesAndSpeedsUseTheirFormatsAtTheBoundaries)
{
    struct Size {
        std::int64_t bytes;
        const char* text;
    } sizes[] = {
        {1073741825, "1.00 GB"}, {1073741824, "1024 MB"}, {104857601, "100 MB"}, {104857600, "100.0 MB"},
        {1048577, "1.0 MB"},     {1048576, "1024 KB"},    {0, "0 KB"},
    };
    for (const Size& s : sizes)
        EXPECT_EQ(RemoteCommands::FormatSize(s.bytes), s.text) << s.bytes;
    struct Speed {
        std::int64_t bytes;
        const char* text;
    } speeds[] = {
        {99000, "96 KB/s"}, {98999, "96.7 KB/s"}, {1000, "1.0 KB/s"}, {999, "999 bytes/s"}, {0, "0 bytes/s"},
    };
    for (const Speed& s : speeds)
        EXPECT_EQ(RemoteCommands::FormatSpeed(s.bytes), s.text) << s.bytes;
}

TEST(StatusReport, IdleDownloadingAndPausedFormsUseLineFeeds)
{
    StatusSnapshot idle;
    idle.date = "15/12/26 04:00";
    idle.queued = 2048;
    idle.files = 3;
    StatusSnapshot downloading = idle;
    downloading.downloading = true;
    downloading.connections = 1;
    downloading.speed = 500;
    downloading.completed = 1024;
    downloading.remaining = "3 minutes";
    // Copied from downloading, so it still holds a speed of 500 and a remaining time. The expected
    // report shows neither: "Paused," stands in place of the speed and the last line is left out.
    StatusSnapshot paused = downloading;
    paused.paused = true;
    paused.connections = 4;
    struct Case {
        const StatusSnapshot* status;
        const char* report;
    } cases[] = {
        {&idle, "Done\n\nVarnholt status:\n15/12/26 04:00\nNot connected\n2 KB queued (3 files)\n"},
        {&downloading,
         "Done\n\nVarnholt status:\n15/12/26 04:00\n1 connection, 500 bytes/s\n3 files remaining\n"
         "1 KB out of 2 KB\n~ 3 minutes remaining\n"},
        {&paused,
         "Done\n\nVarnholt status:\n15/12/26 04:00\n4 connections, Paused,\n3 files remaining\n1 KB out of 2 KB\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RemoteCommands::StatusReport("Done", *c.status), c.report);
    EXPECT_EQ(RemoteCommands::GetStatusInfo(""), "");
}

TEST(ConfirmationSubject, ControlCharactersGoAndReIsAddedOnce)
{
    EXPECT_EQ(RemoteCommands::ConfirmationSubject("start\r\nBcc: x@y\0z"), "Re: startBcc: x@y");
    // The explicit length keeps the NUL inside the string. Of its six bytes the NUL, the tab and
    // the DEL go, which leaves "abc".
    EXPECT_EQ(RemoteCommands::ConfirmationSubject(std::string("a\0b\tc\x7f", 6)), "Re: abc");
    EXPECT_EQ(RemoteCommands::ConfirmationSubject("RE: earlier"), "RE: earlier");
    // The text is cut to a fixed length: 258 is the four characters of "Re: " plus 254 of the 300.
    EXPECT_EQ(RemoteCommands::ConfirmationSubject(std::string(300, 'x')).size(), 258u);
    EXPECT_EQ(RemoteCommands::ReplyText(2, "a.nzb"), "NZB file received (a.nzb)");
    EXPECT_EQ(RemoteCommands::ReplyText(3, ""), "NZB files received");
}

}  // namespace
}  // namespace varn
