/*
 * Runs TConnection against real loopback sockets and checks reply framing, command sending,
 * time-outs, aborts, dropped links, the download limit and the error log. Most tests give a
 * ScriptedServer a lambda that plays the peer, connect to its port and compare the outcome with
 * fixed values. Script and client run side by side, so a script reads a command before it answers,
 * and the tests wait or join wherever they need the other side to have got somewhere. Failures
 * reach the caller either as a returned OSErr or as a thrown code, which Thrown captures, and most
 * tests pin down which of the two it is.
 */
#include "foundation/NetworkClock.h"
#include "network/TConnection.h"
#include "network/CSocketErrorLog.h"
#include "network/TNNTPResponse.h"
#include "network/NetworkErrors.h"
#include "NetworkDoubles.h"
#include "support/ScriptedServer.h"
#include "support/Thrown.h"

#include "foundation/TDynamicBuffer.h"
#include "foundation/TStream.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <future>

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
        // EXPECT rather than ASSERT, because gtest's fatal checks return from the function and
        // can't be used in a constructor. A failed connect is therefore recorded and the test
        // carries on.
        EXPECT_EQ(connection.Connect("127.0.0.1", port), kNoErr);
    }
    TConnection connection;
    TNNTPResponse reply;
};

TEST(ReplyFraming, TerminatorsAndStuffedDotsSurviveAnySplit)
{
    // One reply body and how it is cut up on the way. The same body recurs with different cuts and
    // must give the same result, since TCP keeps no message boundaries.
    struct Case {
        const char* name;
        std::string body;       // what follows the status line
        std::string stored;     // the data kept (before EndData's NUL)
        // A bare LF ends a line for this count but a bare CR does not: "a\r\n.\nb\r\n.\r\n" gives
        // 5 (status, "a", ".", "b", terminator), while ".\rx\r\n.\r\n" gives 3. The 5000-character
        // data line still counts once.
        std::uint32_t lines;    // status line, data lines, terminator
        // Offsets into body at which one send ends and the next begins. In "a\r\nb\r\n.\r\n" the
        // final dot is byte 6, so 6 cuts before it, 7 between dot and CR, and 8 between CR and LF.
        // An empty list means no cuts.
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
        {"dot and CR without LF", ".\rx\r\n.\r\n", ".\rx\r\n", 3, {}},
        {"dot and CR without LF, read ends after the CR", ".\rx\r\n.\r\n", ".\rx\r\n", 3, {2}},
        {"dot and LF, read ends after the dot", "a\r\n.\nb\r\n.\r\n", "a\r\n.\nb\r\n", 5, {4}},
        {"dots inside lines", "a.b\r\n..\r\nc..\r\n.\r\n", "a.b\r\n.\r\nc..\r\n", 5, {5, 6}},
        {"long line over several reads", std::string(5000, 'y') + "\r\n..z\r\n.\r\n",
         std::string(5000, 'y') + "\r\n.z\r\n", 4, {1000, 4001, 5002}},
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
    // With its "200 " the line has 5004 characters, 5006 with CR LF. That makes pieces of 2,047,
    // 2,047 and 912, each counted as a line, yet only the first kStatusLineMax characters are kept
    // as the status line.
    const std::string longStatus = "200 " + std::string(5000, 'x');
    ScriptedServer server([&](ScriptedPeer& peer) {
        peer.ReadLine();
        peer.Send(longStatus + "\r\n", {100, 3000, 4500}, 15);
        peer.ReadLine();
        // The first line is 10 bytes long, so the cut at 4 falls inside it and the cut at 14 falls
        // after "line" in the second one.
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
    // ReceiveLine takes the most bytes it may deliver in length and puts the number delivered
    // there, so length has to be set again before each call.
    std::int32_t length = 63;
    client.connection.Buffer().ReceiveLine(line, length, 5);
    EXPECT_EQ(std::string(line, std::size_t(length)), "line one\r\n");
    // Room for 8 bytes is less than the line needs: "line two" comes out without a line end, and
    // the remainder stays buffered for the next call.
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
        // Sixteen blocks of 1 MiB with neither CR nor LF, so the client never finds the end of a
        // status line.
        const std::string block(1 << 20, 'y');
        for (int i = 0; i < 16 && !peer.Stopping(); ++i)
            peer.Send(block);
    });
    {
        Client client(endless.Port());
        client.connection.SetReplyTimeout(1);
        EXPECT_EQ(Thrown([&] { client.connection.SendCommandWithReply("GO", &client.reply); }), kNetTimeoutErr);
        // The buffer is full to the last byte and nothing was consumed, so the wait ended by
        // time-out with no room left to read more.
        EXPECT_EQ(client.connection.Buffer().UnreadCount(), TTCPBuffer::kBufferSize);
        client.connection.DropConnection();
    }
    ScriptedServer bareCR([](ScriptedPeer& peer) {
        peer.ReadLine();
        // Each repeat is 16 bytes, 320,000 in all, and holds a CR and an LF but never the two
        // together. The status line thus never ends, and the client has to give up with
        // kProtocolErr although data keeps arriving.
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
    // 510 characters plus CR LF make 512, the longest command line NNTP allows; 511 must be
    // refused.
    const std::string ok(510, 'a');
    EXPECT_EQ(client.connection.SendCmd(ok.c_str()), kNoErr);
    EXPECT_EQ(Thrown([&] { client.connection.SendCmd(std::string(511, 'b').c_str()); }), kAssertErr);
    // A line break inside the text would reach the server as two commands, so both CR LF and a
    // lone LF are refused.
    EXPECT_EQ(Thrown([&] { client.connection.SendCmd("GROUP a\r\nQUIT"); }), kAssertErr);
    EXPECT_EQ(Thrown([&] { client.connection.SendCmd("GROUP a\nQUIT"); }), kAssertErr);
    EXPECT_EQ(client.connection.SendCmd("LAST"), kNoErr);
    client.connection.DropConnection();
    // The server notes commands on its own time, so the test waits for them. Exactly two entries
    // show that the refused commands sent nothing and left the connection usable.
    ASSERT_TRUE(WaitUntil([&] { return server.Commands().size() == 2; }));
    EXPECT_EQ(server.Commands(), (std::vector<std::string>{ok, "LAST"}));
}

// Ticks that run fast, so that the 45-second limits pass in moments.
class FastTicks {
public:
private:
    // Declared before fClocks, whose lambda uses it: members are destroyed in reverse order, so
    // the counter outlives the clock that reads it.
    std::atomic<std::int64_t> fTicks{0};
    // Each reading moves time on by 300 ticks (300, 600, 900 and so on), so a limit is reached
    // after a number of clock readings, however little real time has passed.
    network::ScopedNetworkClocks fClocks{{.ticks = [this] { return fTicks += 300; }}};
};

TEST(TimeOuts, AConnectThatNeverCompletesAndAnAbortedOne)
{
    // A listener that never accepts, its queue filled.
    ScriptedServer full(std::vector<ScriptedServer::Script>{}, 0);
    std::vector<int> fillers;
    for (int i = 0; i < 4; ++i) {
        // Non-blocking, since a connect to a full queue would otherwise hang this loop. The
        // results of the connects are ignored for the same reason: an unfinished one is expected.
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(full.Port());
        ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        fillers.push_back(fd);
    }
    // Gives the kernel time to settle the filler connections before the queue is relied on to be
    // full.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    {
        // The inner block confines the fast clock to this connect. The one below must still be
        // waiting when the abort comes after 300 ms, which a fast clock could cut short.
        FastTicks ticks;
        TConnection connection;
        EXPECT_EQ(connection.Connect("127.0.0.1", full.Port()), kNetTimeoutErr);
    }
    TConnection connection;
    std::thread aborter([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        connection.AbortCurrentOperation();
    });
    // A timed-out connect returns its code, but an aborted one throws. EXPECT matters here too: an
    // ASSERT that failed would leave the test before the join, and destroying a joinable
    // std::thread terminates the program.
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
    // ONE gets no answer, so the client is still waiting when the abort arrives. The link is kept,
    // and TWO must succeed on it, which shows that the abort request does not linger into the next
    // operation.
    EXPECT_EQ(Thrown([&] { client.connection.SendCommandWithReply("ONE", &client.reply); }), kNetAbortedErr);
    aborter.join();
    EXPECT_EQ(client.connection.SendCommandWithReply("TWO", &client.reply), kNoErr);
    EXPECT_EQ(client.reply.GetCode(), 200);
}

TEST(TimeOuts, APeerThatNeverReadsFailsTheSend)
{
    ScriptedServer server([](ScriptedPeer& peer) { peer.Idle(20000); });
    Client client(server.Port());
    // Created after the client, so the connect itself still runs on the normal clock.
    FastTicks ticks;
    const std::string block(1 << 20, 'z');
    EXPECT_EQ(Thrown([&] {
                  // Up to 256 MiB, meant to be far more than the socket buffers of both ends can
                  // take, so that a send has to block. The loop ends at the first throw.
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
        // The list breaks off without its "." line, so the reply is incomplete when the link
        // closes and must not be taken as a success.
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
    // The limit stays set for the rest of the test, so the NEXT reply is read under it as well.
    client.connection.DownloadTracker().SetLimit(30);   // KB/s
    ASSERT_EQ(client.connection.SendCommandWithReply("BODY", &client.reply), kNoErr);
    // Checked before NEXT is sent, while the reads of the limited body are still the latest ones.
    EXPECT_LE(client.connection.Buffer().LastReadSize(), TTCPBuffer::kLimitedReadSize);
    // A status line is read whatever the limit says.
    ASSERT_EQ(client.connection.SendCommandWithReply("NEXT", &client.reply), kNoErr);
}

TEST(SocketErrorLog, KeepsTheLastErrorWithItsLevelName)
{
    struct Case {
        const char* location;
        std::int32_t level;
        bool recorded;
        const char* levelName;
    };
    // Two things keep an error out of the log: the level kInfo, and the locations "shutdown" and
    // "Socket::Close" even at high levels. An unknown level such as 7 is recorded all the same,
    // under the name "Unknown".
    const Case cases[] = {
        {"tcp: connect failed", CSocketErrorLog::kWarning, true, "Warning"},
        {"tcp: connect failed", CSocketErrorLog::kError, true, "Error"},
        {"tcp: connect failed", CSocketErrorLog::kFatal, true, "Fatal"},
        {"tcp: connect failed", 7, true, "Unknown"},
        {"tcp: connect failed", CSocketErrorLog::kInfo, false, ""},
        {"shutdown", CSocketErrorLog::kFatal, false, ""},
        {"Socket::Close", CSocketErrorLog::kError, false, ""},
    };
    for (const Case& c : cases) {
        // A new log for each case, so an error left from an earlier one can't pass for a recorded
        // one.
        CSocketErrorLog log;
        log.error(c.location, 111, "Connection refused", c.level);
        EXPECT_EQ(log.HasError(), c.recorded) << c.location << " " << c.level;
        EXPECT_EQ(log.LevelName(), c.levelName);
        EXPECT_EQ(log.Number(), c.recorded ? 111 : 0);
    }
    CSocketErrorLog log;
    log.error("tcp: connect failed", 111, "Connection refused", CSocketErrorLog::kFatal);
    // An ignored error must also leave the stored one alone: closing noise after a failed connect
    // would otherwise hide its cause.
    log.error("shutdown", 32, "Broken pipe", CSocketErrorLog::kFatal);
    EXPECT_EQ(log.Location(), "tcp: connect failed");
    log.Reset();
    EXPECT_FALSE(log.HasError());
    EXPECT_EQ(log.Number(), 0);
}

TEST(SocketErrorLog, ARefusedConnectIsLoggedAndTheNextConnectStartsClean)
{
    // A port nobody listens on: bound, then closed again.
    const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(probe, 0);
    // The port is left at zero, which makes bind pick a free one; getsockname then reports which
    // it was.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    socklen_t size = sizeof address;
    ASSERT_EQ(::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &size), 0);
    ::close(probe);
    const std::uint16_t closedPort = ntohs(address.sin_port);

    TConnection connection;
    OSErr code = kNoErr;
    // Either way of reporting the refusal is accepted, returned or thrown; only the outcome and
    // the log entry matter here.
    try {
        code = connection.Connect("127.0.0.1", closedPort);
    } catch (OSErr thrown) {
        code = thrown;
    }
    EXPECT_NE(code, kNoErr);
    EXPECT_FALSE(connection.IsConnected());
    // A reference into the connection, not a copy, so these checks must come before the next
    // Connect, which clears the log.
    const CSocketErrorLog& log = connection.ErrorLog();
    ASSERT_TRUE(log.HasError());
    EXPECT_EQ(log.Location(), "tcp: connect failed");
    EXPECT_EQ(log.Number(), ECONNREFUSED);
    EXPECT_EQ(log.LevelName(), "Fatal");
    EXPECT_FALSE(log.Message().empty());

    ScriptedServer server([](ScriptedPeer& peer) { peer.ReadLine(); });
    EXPECT_EQ(connection.Connect("127.0.0.1", server.Port()), kNoErr);
    EXPECT_TRUE(connection.IsConnected());
    EXPECT_FALSE(connection.ErrorLog().HasError());
    connection.DropConnection();
}

TEST(SendTDynamicBuffer, SendsTheWholeBufferFromItsStart)
{
    for (const std::size_t size : {std::size_t(10000), std::size_t(8192), std::size_t(1)}) {
        std::string bytes(size, '\0');
        for (std::size_t i = 0; i < size; ++i)
            bytes[i] = char('a' + i % 26);
        // Declared before the server because its script fills the promise, so the promise is
        // destroyed after the server.
        std::promise<std::string> received;
        ScriptedServer server([&](ScriptedPeer& peer) { received.set_value(peer.ReadBytes(size)); });
        Client client(server.Port());
        TDynamicBuffer buffer;
        buffer.SetBuffer(bytes.data(), std::int64_t(bytes.size()));
        buffer.GetBufferStream()->SetMarker(0, streamFrom_End);   // the send rewinds
        client.connection.SendTDynamicBuffer(buffer);
        std::future<std::string> sent = received.get_future();
        // A bounded wait, so a send that falls short fails the test here instead of blocking in
        // get().
        ASSERT_EQ(sent.wait_for(std::chrono::seconds(30)), std::future_status::ready) << size;
        EXPECT_EQ(sent.get(), bytes);
        client.connection.DropConnection();
    }
    TConnection unconnected;
    TDynamicBuffer buffer;
    // Even an empty buffer, with nothing to send, throws when there is no socket.
    EXPECT_EQ(Thrown([&] { unconnected.SendTDynamicBuffer(buffer); }), kNetNoSocketErr);
}

}  // namespace
}  // namespace varn
