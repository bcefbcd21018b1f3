#include "foundation/NetworkClock.h"
#include "network/TConnection.h"
#include "network/TNNTPResponse.h"
#include "network/NetworkErrors.h"
#include "NetworkDoubles.h"
#include "support/ScriptedServer.h"
#include "support/Thrown.h"

#include "foundation/TDynamicBuffer.h"
#include "foundation/TStream.h"

#include <gtest/gtest.h>

#include <sys/socket.h>

namespace varn {
namespace {

using namespace test;

std::string DataOf(TResponse& response)
{
    TDynamicBuffer* data = response.GetData();
    if (!data)
        return "<none>";
    TStream* stream = data->GetBufferStream();
    std::string text(std::size_t(stream->GetLength()), '\0');
    stream->SetMarker(0, streamFrom_Start);
    text.resize(std::size_t(stream->ReadData(text.data(), std::int64_t(text.size()))));
    return text;
}

// A plain connection to a scripted server.
struct Client {
    explicit Client(std::uint16_t port)
    {
        EXPECT_EQ(connection.Connect("127.0.0.1", port), kNoErr);
    }
    TConnection connection;
    TNNTPResponse reply;
};

TEST(ReplyFraming, TerminatorsAndStuffedDotsSurviveAnySplit)
{
    struct Case {
        const char* name;
        std::string body;       // what follows the status line
        std::string stored;     // the data kept (before EndData's NUL)
        std::uint32_t lines;    // status line, data lines, terminator
        std::vector<std::size_t> splits;
    } cases[] = {
        {"after last data line", "a\r\nb\r\n.\r\n", "a\r\nb\r\n", 4, {6}},
        {"after the dot", "a\r\nb\r\n.\r\n", "a\r\nb\r\n", 4, {7}},
        {"after the CR", "a\r\nb\r\n.\r\n", "a\r\nb\r\n", 4, {8}},
        {"every byte", "a\r\nb\r\n.\r\n", "a\r\nb\r\n", 4, {1, 2, 3, 4, 5, 6, 7, 8}},
        {"stuffed dot", "..\r\nx\r\n.\r\n", ".\r\nx\r\n", 4, {}},
        {"stuffed dot, read ends after it", "..\r\nx\r\n.\r\n", ".\r\nx\r\n", 4, {2}},
        {"stuffed dot, read ends inside", "..\r\nx\r\n.\r\n", ".\r\nx\r\n", 4, {1}},
        {"dotted text", "..abc\r\n.\r\n", ".abc\r\n", 3, {1}},
        {"empty", ".\r\n", "", 2, {}},
    };
    for (const Case& c : cases) {
        ScriptedServer server([&](ScriptedPeer& peer) {
            peer.ReadLine();
            peer.Send("215 list follows\r\n");
            peer.Send(c.body, c.splits, 15);
            peer.ReadLine();
        });
        Client client(server.Port());
        ASSERT_EQ(client.connection.SendCommandWithReply("LIST", &client.reply), kNoErr) << c.name;
        EXPECT_EQ(client.reply.GetCode(), 215);
        EXPECT_EQ(DataOf(client.reply), c.stored + std::string(1, '\0')) << c.name;
        EXPECT_EQ(client.connection.GetLineCount(), c.lines) << c.name;
    }
}

TEST(ReplyFraming, LongLinesComeWholeOrInPieces)
{
    const std::string longStatus = "200 " + std::string(5000, 'x');
    ScriptedServer server([&](ScriptedPeer& peer) {
        peer.ReadLine();
        peer.Send(longStatus + "\r\n", {100, 3000, 4500}, 15);
        peer.ReadLine();
        peer.Send("line one\r\nline two is longer\r\n", {4, 14}, 15);
        peer.ReadLine();
    });
    Client client(server.Port());
    ASSERT_EQ(client.connection.SendCommandWithReply("HELLO", &client.reply), kNoErr);
    EXPECT_EQ(client.reply.GetCode(), 200);
    EXPECT_EQ(client.connection.GetLineCount(), 3u);   // 2,047 + 2,047 + the rest
    EXPECT_EQ(std::string(client.reply.GetStatusLine()), longStatus.substr(0, TResponse::kStatusLineMax));

    ASSERT_EQ(client.connection.SendCmd("NEXT"), kNoErr);
    char line[64];
    std::int32_t length = 63;
    client.connection.Buffer().ReceiveLine(line, length, 5);
    EXPECT_EQ(std::string(line, std::size_t(length)), "line one\r\n");
    length = 8;
    client.connection.Buffer().ReceiveLine(line, length, 5);
    EXPECT_EQ(std::string(line, std::size_t(length)), "line two");
    length = 63;
    client.connection.Buffer().ReceiveLine(line, length, 5);
    EXPECT_EQ(std::string(line, std::size_t(length)), " is longer\r\n");
    client.connection.SendCmd("BYE");
}

TEST(ReplyFraming, ALineWithoutEndTimesOutAndBareCRsHitTheCap)
{
    ScriptedServer endless([](ScriptedPeer& peer) {
        peer.ReadLine();
        const std::string block(1 << 20, 'y');
        for (int i = 0; i < 16 && !peer.Stopping(); ++i)
            peer.Send(block);
    });
    {
        Client client(endless.Port());
        client.connection.SetReplyTimeout(1);
        EXPECT_EQ(Thrown([&] { client.connection.SendCommandWithReply("GO", &client.reply); }), kNetTimeoutErr);
        EXPECT_EQ(client.connection.Buffer().UnreadCount(), TTCPBuffer::kBufferSize);
        client.connection.DropConnection();
    }
    ScriptedServer bareCR([](ScriptedPeer& peer) {
        peer.ReadLine();
        for (int i = 0; i < 20000 && !peer.Stopping(); ++i)
            peer.Send("200 still\rgoing\n");
    });
    Client client(bareCR.Port());
    EXPECT_EQ(Thrown([&] { client.connection.SendCommandWithReply("GO", &client.reply); }), kProtocolErr);
    client.connection.DropConnection();
}

TEST(SendCmd, CommandsUpTo510CharactersAndNoLineBreaks)
{
    ScriptedServer server([](ScriptedPeer& peer) {
        while (!peer.Stopping()) {
            bool closed = false;
            peer.ReadLine(&closed);
            if (closed)
                return;
        }
    });
    Client client(server.Port());
    const std::string ok(510, 'a');
    EXPECT_EQ(client.connection.SendCmd(ok.c_str()), kNoErr);
    EXPECT_EQ(Thrown([&] { client.connection.SendCmd(std::string(511, 'b').c_str()); }), kAssertErr);
    EXPECT_EQ(Thrown([&] { client.connection.SendCmd("GROUP a\r\nQUIT"); }), kAssertErr);
    EXPECT_EQ(Thrown([&] { client.connection.SendCmd("GROUP a\nQUIT"); }), kAssertErr);
    EXPECT_EQ(client.connection.SendCmd("LAST"), kNoErr);
    client.connection.DropConnection();
    ASSERT_TRUE(WaitUntil([&] { return server.Commands().size() == 2; }));
    EXPECT_EQ(server.Commands(), (std::vector<std::string>{ok, "LAST"}));
}

// Ticks that run fast, so that the 45-second limits pass in moments.
class FastTicks {
public:
    FastTicks()
    {
        network::SetTickClock([this] { return fTicks += 300; });
    }
    ~FastTicks() { network::SetTickClock(nullptr); }

private:
    std::atomic<std::int64_t> fTicks{0};
};

TEST(TimeOuts, AConnectThatNeverCompletesAndAnAbortedOne)
{
    // A listener that never accepts, its queue filled.
    ScriptedServer full(std::vector<ScriptedServer::Script>{}, 0);
    std::vector<int> fillers;
    for (int i = 0; i < 4; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(full.Port());
        ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        fillers.push_back(fd);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    {
        FastTicks ticks;
        TConnection connection;
        EXPECT_EQ(connection.Connect("127.0.0.1", full.Port()), kNetTimeoutErr);
    }
    TConnection connection;
    std::thread aborter([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        connection.AbortCurrentOperation();
    });
    EXPECT_EQ(Thrown([&] { connection.Connect("127.0.0.1", full.Port()); }), kNetAbortedErr);
    aborter.join();
    for (int fd : fillers)
        ::close(fd);
}

TEST(TimeOuts, AnAbortEndsOneReadAndTheNextOneWorks)
{
    ScriptedServer server([](ScriptedPeer& peer) {
        peer.ReadLine();              // ONE: no answer
        peer.ReadLine();              // TWO
        peer.Send("200 two\r\n");
        peer.ReadLine();
    });
    Client client(server.Port());
    std::thread aborter([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        client.connection.AbortCurrentOperation();
    });
    EXPECT_EQ(Thrown([&] { client.connection.SendCommandWithReply("ONE", &client.reply); }), kNetAbortedErr);
    aborter.join();
    EXPECT_EQ(client.connection.SendCommandWithReply("TWO", &client.reply), kNoErr);
    EXPECT_EQ(client.reply.GetCode(), 200);
}

TEST(TimeOuts, APeerThatNeverReadsFailsTheSend)
{
    ScriptedServer server([](ScriptedPeer& peer) { peer.Idle(20000); });
    Client client(server.Port());
    FastTicks ticks;
    const std::string block(1 << 20, 'z');
    EXPECT_EQ(Thrown([&] {
                  for (int i = 0; i < 256; ++i)
                      client.connection.DoSend(block.data(), std::int32_t(block.size()));
              }),
              kNetTimeoutErr);
    client.connection.DropConnection();
}

TEST(Drops, AClosedLinkEndsTheReadAtOnce)
{
    ScriptedServer server([](ScriptedPeer& peer) {
        peer.ReadLine();
        peer.Send("215 list follows\r\nfirst\r\n");
        peer.Close();
    });
    Client client(server.Port());
    // A read that waited for the reply's time-out would end in kNetTimeoutErr.
    EXPECT_EQ(Thrown([&] { client.connection.SendCommandWithReply("LIST", &client.reply); }), kConnectionClosedErr);
}

TEST(Limits, LimitedReadsAreSmallAndWaitButLinesDoNot)
{
    const std::string body = std::string(60 * 1024, 'd') + "\r\n.\r\n";
    ScriptedServer server([&](ScriptedPeer& peer) {
        peer.ReadLine();
        peer.Send("222 body follows\r\n" + body);
        peer.ReadLine();
        peer.Send("200 fine\r\n");
        peer.ReadLine();
    });
    Client client(server.Port());
    client.connection.DownloadTracker().SetLimit(30);   // KB/s
    ASSERT_EQ(client.connection.SendCommandWithReply("BODY", &client.reply), kNoErr);
    EXPECT_LE(client.connection.Buffer().LastReadSize(), TTCPBuffer::kLimitedReadSize);
    // A status line is read whatever the limit says.
    ASSERT_EQ(client.connection.SendCommandWithReply("NEXT", &client.reply), kNoErr);
}

}  // namespace
}  // namespace varn
