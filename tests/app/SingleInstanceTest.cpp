/*
 * Checks how a running program and a later start share one runtime folder. The first
 * SingleInstance to claim the folder becomes primary and listens; another claim on it becomes
 * secondary and passes its items over. HandOver() plays both sides, with the sender on its own
 * thread, and returns what each side learned, so the tests can compare the two. The last test
 * covers a leftover file in place of the socket.
 */
#include "app/engine/SingleInstance.h"

#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <thread>
#include <unistd.h>

using namespace varn;
using namespace varn::test;

namespace {

// Hands items from a second start to the running one; answers what the
// running one took and what the second start was told.
std::pair<std::optional<std::vector<std::string>>, bool> HandOver(SingleInstance& running, const std::string& bytes,
                                                                   const std::filesystem::path& folder)
{
    // The claim has to come first and must end as secondary, since running already holds the
    // folder.
    SingleInstance second(folder);
    EXPECT_EQ(second.Claim(), SingleInstance::Role::kSecondary);
    bool taken = true;
    // The two sides need separate threads: the sender's result depends on what AcceptHandOver()
    // decides on this one.
    std::thread sender([&] {
        // Raw bytes, so that malformed hand-overs can be sent too.
        std::vector<std::string> items;
        std::size_t start = 0;
        while (start < bytes.size()) {
            // Each item ends at a zero byte, so "/a.nzb\0b.nzb\0" gives two items and no empty
            // third. Without a closing zero, end is npos and substr takes the rest.
            const std::size_t end = bytes.find('\0', start);
            items.push_back(bytes.substr(start, end - start));
            start = end == std::string::npos ? bytes.size() : end + 1;
        }
        taken = second.HandOver(items);
    });
    pollfd entry{running.ListenDescriptor(), POLLIN, 0};
    std::optional<std::vector<std::string>> items;
    // The wait is limited to five seconds, so if no connection arrives, items stays empty instead
    // of the accept being tried.
    if (::poll(&entry, 1, 5000) == 1)
        items = running.AcceptHandOver();
    // Joining before the return matters twice: the thread writes taken, and it uses second and
    // bytes by reference.
    sender.join();
    return {items, taken};
}

}  // namespace

TEST(SingleInstance, HandOversThatAreTooLargeRelativeNotUTF8OrFromAnotherUserAreRefused)
{
    ScratchFolder scratch;
    const std::filesystem::path folder = scratch.Path() / "runtime";
    SingleInstance running(folder);
    ASSERT_EQ(running.Claim(), SingleInstance::Role::kPrimary);

    struct Case {
        const char* name;
        std::string bytes;
        bool taken;
    };
    // The slash makes the path absolute and one byte longer than the limit, so only its size can
    // be the reason for refusal.
    const std::string big = "/" + std::string(SingleInstance::kHandOverLimit, 'a');
    // The lengths are given because a string built from the literal alone would end at its first
    // zero byte. In the fourth row, the byte e9 followed by a full stop is not valid UTF-8.
    const Case cases[] = {
        {"absolute paths", std::string("/a/b.nzb\0/c.nzb\0", 16), true},
        {"an empty first item", std::string("\0/c.nzb\0", 8), true},
        {"a relative path", std::string("/a.nzb\0b.nzb\0", 13), false},
        {"a path that is not UTF-8", std::string("/caf\xe9.nzb\0", 10), false},
        {"1 MB", big + std::string(1, '\0'), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto [items, taken] = HandOver(running, c.bytes, folder);
        EXPECT_EQ(items.has_value(), c.taken);
        EXPECT_EQ(taken, c.taken);
    }

    // The sender still runs as the present user, so expecting the next user number makes it a
    // stranger. The path itself would be accepted.
    running.SetExpectedUser(::geteuid() + 1);
    auto [items, taken] = HandOver(running, std::string("/a.nzb\0", 7), folder);
    EXPECT_FALSE(items.has_value());
    EXPECT_FALSE(taken);
}

TEST(SingleInstance, ASocketLeftByACrashedProgramIsReplaced)
{
    ScratchFolder scratch;
    const std::filesystem::path folder = scratch.Path() / "runtime";
    {
        // The block ends the first instance and with it its claim; otherwise next would find a
        // running primary.
        SingleInstance first(folder);
        ASSERT_EQ(first.Claim(), SingleInstance::Role::kPrimary);
    }
    // An ordinary file under the socket's name stands for the leftover. Its presence alone must
    // not make the next start secondary.
    WriteText(folder / "instance.socket", "stale");
    SingleInstance next(folder);
    EXPECT_EQ(next.Claim(), SingleInstance::Role::kPrimary);
}
