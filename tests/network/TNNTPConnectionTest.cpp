/*
 * Runs a news connection, and tasks that use it, against scripted servers, then checks error
 * codes, connection state and the exact commands each server received. A script's handler sees a
 * command first: returning true means it has answered, returning false leaves the reply to
 * ServeNews. A session supplies the account, thread and connection, and the connection logs in
 * either through AutoConnect or on the first work that needs the server. Several expectations
 * depend on when a session ends, because its QUIT is recorded too.
 */
#include "network/TNNTPConnection.h"
#include "NewsDoubles.h"
#include "support/Thrown.h"

#include "network/NetworkErrors.h"

#include "foundation/ErrorMessages.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace varn {
namespace {

using namespace test;

// Reads the mode back from the account, not from the connection, so a test can tell that a change
// was stored. The starting -1 matches no mode expected here, so a value that was never written
// cannot pass for one.
std::int16_t StoredOverviewMode(CAccountObject* account)
{
    std::int16_t mode = -1;
    account->getValue(kPropAccountOverviewMode, 'shor', &mode, sizeof mode);
    return mode;
}

TEST(NewsLogIn, RefusedModeReaderStillLogsInAndNoOverviewFormatMeansXHDR)
{
    // Each refusal gets a new server and a new account, since HasConnectedBefore has to start out
    // false every time.
    for (const char* refusal : {"500 what\r\n", "501 syntax\r\n", "503 not here\r\n"}) {
        ScriptedServer server([&](ScriptedPeer& peer) {
            ServeNews(peer, [&](ScriptedPeer& p, const std::string& line) {
                if (line == "MODE READER") {
                    p.Send(refusal);
                    return true;
                }
                return false;
            });
        });
        NewsSession session(server.Port());
        EXPECT_FALSE(session.account->HasConnectedBefore());
        EXPECT_EQ(session.Connection().AutoConnect(), kNoErr) << refusal;
        EXPECT_TRUE(session.Connection().LoggedIn());
        EXPECT_TRUE(session.account->HasConnectedBefore());
        // A filled format shows that log-in went on to LIST OVERVIEW.FMT after MODE READER was
        // refused.
        EXPECT_EQ(session.Connection().GetOverviewFormat().size(), 3u);
        EXPECT_TRUE(session.Connection().GetOverviewFormat()[2].full);
        EXPECT_EQ(session.Connection().GetReplyTimeout(), 90u);
    }
    ScriptedServer noFormat([](ScriptedPeer& peer) {
        ServeNews(peer, [](ScriptedPeer& p, const std::string& line) {
            if (line == "LIST OVERVIEW.FMT") {
                p.Send("500 unknown\r\n");
                return true;
            }
            return false;
        });
    });
    NewsSession session(noFormat.Port());
    EXPECT_EQ(session.Connection().AutoConnect(), kNoErr);
    EXPECT_EQ(session.Connection().GetOverviewMode(), TNNTPConnection::kOverviewNone);
    TNNTPResponse reply;
    // A result of 0 means that no request was made, as opposed to the 1 a successful request
    // returns in the overview test below.
    EXPECT_EQ(session.Connection().GetArticleOverview(1, 10, reply), 0);   // nothing sent
    // The whole list is compared, so a stray OVER or XOVER would fail here. The session is still
    // open, which is why no QUIT appears.
    EXPECT_EQ(noFormat.Commands(), (std::vector<std::string>{"MODE READER", "LIST OVERVIEW.FMT"}));
}

TEST(NewsLogIn, CredentialsOnlyWhenAskedAndTheWrongPasswordIsReported)
{
    // Mode 2: AUTHINFO up front.
    ScriptedServer server([](ScriptedPeer& peer) { ServeNews(peer); });
    {
        NewsSession session(server.Port(), 2);
        EXPECT_EQ(session.Connection().AutoConnect(), kNoErr);
    }
    {
        // The same server takes this second session, so its commands are recorded after those of
        // the first.
        NewsSession session(server.Port(), 2, "tester", "wrong");
        const OSErr code = session.Connection().AutoConnect();
        // A refusal is reported as the reply base plus the server's own number, here 481.
        EXPECT_EQ(code, kNNTPReplyBase + 481);
        // The password itself is the word "wrong", so this checks that the message shown to the
        // user does not reveal it.
        EXPECT_EQ(ErrorMessage(code).find("wrong"), std::string::npos);
    }
    const auto commands = server.Commands();
    // The first two entries belong to the session with the right password. Finding AUTHINFO at
    // index 0 shows that it went out before MODE READER.
    EXPECT_EQ(commands[0], "AUTHINFO USER tester");
    EXPECT_EQ(commands[1], "AUTHINFO PASS secret");

    // A 480 to GROUP: AUTHINFO, then GROUP again.
    bool authorised = false;
    ScriptedServer demanding([&](ScriptedPeer& peer) {
        ServeNews(peer, [&](ScriptedPeer& p, const std::string& line) {
            // Calling rfind with position 0 is a test for a prefix. GROUP is refused until the
            // password has arrived.
            if (line.rfind("GROUP ", 0) == 0 && !authorised) {
                p.Send("480 authentication required\r\n");
                return true;
            }
            // Notes the log-in but returns false, so ServeNews still sends the reply to the
            // password.
            if (line == "AUTHINFO PASS secret")
                authorised = true;
            return false;
        });
    });
    {
        NewsSession session(demanding.Port());
        TestGroup group("alt.test", session.account);
        session.Connection().SelectGroup(&group, nullptr, false, false);
        // GROUP goes out twice but the group is updated once: the 480 reply must not touch it.
        EXPECT_EQ(group.updates, 1);
        EXPECT_EQ(group.count, 3);
        EXPECT_EQ(group.last, 3);
    }
    // The inner block has ended the session by now, so QUIT closes the list.
    EXPECT_EQ(demanding.Commands(), (std::vector<std::string>{"MODE READER", "LIST OVERVIEW.FMT", "GROUP alt.test",
                                                              "AUTHINFO USER tester", "AUTHINFO PASS secret",
                                                              "GROUP alt.test", "QUIT"}));

    // No user name or no password: never AUTHINFO, the 480 is reported.
    authorised = false;
    ScriptedServer again([&](ScriptedPeer& peer) {
        ServeNews(peer, [&](ScriptedPeer& p, const std::string& line) {
            if (line.rfind("GROUP ", 0) == 0) {
                p.Send("480 authentication required\r\n");
                return true;
            }
            return false;
        });
    });
    // Each pair lacks one half of the credentials, and either gap must be enough to hold back
    // AUTHINFO.
    for (auto [user, password] : {std::pair{"", "secret"}, std::pair{"tester", ""}}) {
        NewsSession session(again.Port(), 3, user, password);
        TestGroup group("alt.test", session.account);
        // SelectGroup reports failure by throwing its code, which Thrown catches and hands back
        // for comparison.
        EXPECT_EQ(Thrown([&] { session.Connection().SelectGroup(&group, nullptr, false, false); }),
                  kNNTPReplyBase + 480);
    }
    // Covers the commands of both sessions, since they shared this server.
    for (const std::string& command : again.Commands())
        EXPECT_EQ(command.rfind("AUTHINFO", 0), std::string::npos) << command;
}

TEST(NewsGroups, GroupIsSentOnlyForAnotherGroupAndItsReplyIsChecked)
{
    ScriptedServer server([](ScriptedPeer& peer) {
        ServeNews(peer, [](ScriptedPeer& p, const std::string& line) {
            if (line == "GROUP missing.group")
                p.Send("411 no such group\r\n");
            else if (line == "GROUP odd.group")
                p.Send("200 odd\r\n");
            else if (line == "GROUP renamed.group")
                p.Send("211 1 1 1 other.group\r\n");
            else
                return false;
            // Shared by the three scripted replies above; other commands have already gone to
            // ServeNews.
            return true;
        });
    });
    NewsSession session(server.Port());
    TNNTPConnection& connection = session.Connection();
    TestGroup group("alt.test", session.account);
    connection.SelectGroup(&group, nullptr, false, false);
    // The group is already selected, so this call sends nothing and the update count stays at 1.
    connection.SelectGroup(&group, nullptr, false, false);
    EXPECT_EQ(group.updates, 1);
    // Makes the connection forget which group the server has selected, so the next SelectGroup
    // must ask again.
    connection.ClearServerState();
    connection.SelectGroup(&group, nullptr, false, false);
    EXPECT_EQ(group.updates, 2);
    connection.SelectGroup(&group, nullptr, false, true);   // forced
    EXPECT_EQ(group.updates, 3);

    struct Case {
        const char* name;
        // A refusal keeps the server's number, as in 411. A reply that is no refusal but does not
        // fit is reported under the expected number: both the 200 and the 211 naming other.group
        // give base plus 211.
        OSErr code;
    } cases[] = {{"missing.group", kNNTPReplyBase + 411}, {"odd.group", kNNTPReplyBase + 211},
                 {"renamed.group", kNNTPReplyBase + 211}};
    for (const Case& c : cases) {
        TestGroup other(c.name, session.account);
        EXPECT_EQ(Thrown([&] { connection.SelectGroup(&other, nullptr, false, false); }), c.code) << c.name;
    }
    // A group of another account is not selected here.
    TestAccounts others;
    TestGroup foreign("alt.test", others.Add());
    // The foreign group shares the name alt.test with one selected earlier. Clearing the state
    // rules out that the call is skipped merely because that name is still current.
    connection.ClearServerState();
    connection.SelectGroup(&foreign, nullptr, false, false);
    EXPECT_EQ(foreign.updates, 0);
}

TEST(NewsOverview, OverFallsBackToXOverAndTheModeIsStored)
{
    struct Case {
        // Mode 0 tries OVER and then XOVER within one call, 1 sends OVER alone and 2 sends XOVER
        // alone.
        std::int16_t mode;       // the connection's mode before
        bool overWorks;
        bool xoverWorks;
        OSErr result;            // 1 for success
        // A refused command changes the mode even when the call fails. In the third row mode 1
        // sends OVER, gets 500 and throws, yet leaves mode 2 for the next call; in the fourth, a
        // refused XOVER leads back to 0.
        std::int16_t after;
        std::vector<std::string> sent;
    } cases[] = {
        {0, false, true, 1, 2, {"OVER 1-5", "XOVER 1-5"}},
        {0, true, true, 1, 0, {"OVER 1-5"}},
        {1, false, true, kNNTPReplyBase + 500, 2, {"OVER 1-5"}},
        {2, true, false, kNNTPReplyBase + 500, 0, {"XOVER 1-5"}},
    };
    for (const Case& c : cases) {
        ScriptedServer server([&](ScriptedPeer& peer) {
            ServeNews(peer, [&](ScriptedPeer& p, const std::string& line) {
                // The match is tied to the start of the line, so "XOVER 1-5" does not count as
                // OVER.
                const bool over = line.rfind("OVER ", 0) == 0;
                const bool xover = line.rfind("XOVER ", 0) == 0;
                if (!over && !xover)
                    return false;
                if ((over && c.overWorks) || (xover && c.xoverWorks))
                    p.Send("224 overview\r\n1\tsubject\r\n.\r\n");
                else
                    p.Send("500 unknown\r\n");
                return true;
            });
        });
        NewsSession session(server.Port());
        TNNTPConnection& connection = session.Connection();
        ASSERT_EQ(connection.AutoConnect(), kNoErr);
        // Set after log-in, so that nothing log-in does to the mode can disturb the case.
        connection.SetOverviewMode(c.mode);
        TNNTPResponse reply;
        OSErr result = 0;
        // Success is returned and failure is thrown; both end up in result so that one table
        // column can describe them.
        try {
            result = connection.GetArticleOverview(1, 5, reply);
        } catch (OSErr code) {
            result = code;
        }
        EXPECT_EQ(result, c.result) << c.mode;
        EXPECT_EQ(connection.GetOverviewMode(), c.after) << c.mode;
        EXPECT_EQ(StoredOverviewMode(session.account), c.after) << c.mode;
        auto commands = server.Commands();
        // Guards the erase below, which would be undefined on a list with fewer than two entries.
        ASSERT_GE(commands.size(), 2u);
        commands.erase(commands.begin(), commands.begin() + 2);   // the log-in
        EXPECT_EQ(commands, c.sent) << c.mode;
    }
}

TEST(NewsTasks, ALostConnectionRunsTheTaskOnceMoreAndASecondLossIsReported)
{
    auto dropping = [](ScriptedPeer& peer) {
        ServeNews(peer, [](ScriptedPeer& p, const std::string& line) {
            if (line != "LIST ACTIVE") 
                return false;
            // The closing "." line is left out, so the link is lost in the middle of the reply.
            p.Send("215 groups\r\nalt.test 3 1 y\r\n");
            p.Close();
            return true;
        });
    };
    auto answering = [](ScriptedPeer& peer) {
        ServeNews(peer, [](ScriptedPeer& p, const std::string& line) {
            if (line != "LIST ACTIVE")
                return false;
            p.Send("215 groups\r\nalt.test 3 1 y\r\n.\r\n");
            return true;
        });
    };
    {
        // The scripts are used in order of connection: the first link drops and the second one
        // answers.
        ScriptedServer server(std::vector<ScriptedServer::Script>{dropping, answering});
        NewsSession session(server.Port());
        CommandTask task("LIST ACTIVE");
        task.SetConnection(&session.Connection());
        task.SetThread(session.thread.get());
        EXPECT_EQ(task.PerformTask(), kNoErr);
        // The cut-off reply from the first link was not processed; the one full reply was.
        EXPECT_EQ(task.processed, 1);
        EXPECT_EQ(server.Connections(), 2);
    }
    ScriptedServer server(std::vector<ScriptedServer::Script>{dropping});
    NewsSession session(server.Port());
    CommandTask task("LIST ACTIVE");
    task.SetConnection(&session.Connection());
    task.SetThread(session.thread.get());
    EXPECT_EQ(task.PerformTask(), kConnectionClosedErr);
    // The first attempt and one repeat make two connections. A second loss ends the task instead
    // of starting a third.
    EXPECT_EQ(server.Connections(), 2);
    EXPECT_EQ(task.processed, 0);
}

TEST(NewsTasks, ALinkTheServerEndedWhileIdleIsOpenedAgainBeforeTheNextCommand)
{
    ScriptedServer server([](ScriptedPeer& peer) {
        ServeNews(peer, [](ScriptedPeer& p, const std::string& line) {
            if (line != "LIST ACTIVE")
                return false;
            // The link is ended after the reply, as a server ends a link
            // left idle too long.
            p.Send("215 groups\r\nalt.test 3 1 y\r\n.\r\n");
            // Unlike the dropped reply in the test above, this one is complete, so the first task
            // succeeds and the loss shows up afterwards.
            p.Close();
            return true;
        });
    });
    NewsSession session(server.Port());
    ASSERT_EQ(session.Connection().AutoConnect(), kNoErr);
    EXPECT_FALSE(session.Connection().PeerHasClosed()) << "an open idle link";
    CommandTask first("LIST ACTIVE");
    first.SetConnection(&session.Connection());
    first.SetThread(session.thread.get());
    ASSERT_EQ(first.PerformTask(), kNoErr);

    // A safety cap only: the server's close reaches the socket at once.
    for (int i = 0; i < 2000 && !session.Connection().PeerHasClosed(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // The loop above gives up after 2000 waits of 5 ms, about 10 seconds, and then this fails.
    ASSERT_TRUE(session.Connection().PeerHasClosed());

    CommandTask second("LIST ACTIVE");
    second.SetConnection(&session.Connection());
    second.SetThread(session.thread.get());
    // Connecting must notice the dead link by itself, before a command is lost on it.
    EXPECT_EQ(second.ConnectToServer(false), kNoErr);
    EXPECT_EQ(server.Connections(), 2) << "a new link before the command";
    EXPECT_FALSE(session.Connection().PeerHasClosed());
    EXPECT_EQ(second.PerformTask(), kNoErr);
    EXPECT_EQ(second.processed, 1);
    // Still two: a third connection would mean that the command failed once and was repeated.
    EXPECT_EQ(server.Connections(), 2) << "the command went over the new link the first time";
}

}  // namespace
}  // namespace varn
