// The POP3 session against a real Dovecot on loopback, and against our
// scripted server for the greetings, resets and silences a real one will not
// produce.
#include "network/NetworkErrors.h"
#include "network/TPOP3Connection.h"
#include "network/TSocket.h"
#include "platform/UserDefaultsStore.h"
#include "support/DovecotServer.h"
#include "support/ScriptedServer.h"
#include "support/Thrown.h"

#include <openssl/evp.h>

#include <gtest/gtest.h>

namespace varn {
namespace {

using namespace test;

// Runs TPOPConnection through whole sessions and checks what it returns, which state it ends in
// and what the server was sent. The Dovecot tests share a fixture that makes a new user for the
// test and needs Configure called before the first connection. The scripted tests start a
// ScriptedServer with a callable that plays the server's side of a connection, point a
// ScriptedClient at its port and, where it matters, read back the commands that arrived. Small
// helpers compute the expected digest, build a message and cut command lines down to their verbs.
std::string MD5Hex(const std::string& text)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_Digest(text.data(), text.size(), digest, &size, EVP_md5(), nullptr);
    std::string hex;
    char pair[3];
    for (unsigned int i = 0; i < size; ++i) {
        std::snprintf(pair, sizeof pair, "%02x", digest[i]);
        hex += pair;
    }
    return hex;
}

// The subject doubles as the left part of the Message-ID, so messages with different subjects also
// differ in ID. The body is appended as it is, so a caller has to write its line ends as CR LF.
std::string Message(const std::string& subject, const std::string& body = "Hello.\r\n")
{
    return "From: Someone <someone@example.com>\r\nTo: user@example.com\r\nSubject: " + subject +
           "\r\nMessage-ID: <" + subject + "@example.com>\r\n\r\n" + body;
}

// Puts a defaults store of its own in place of the standard one while it lives, so that settings
// made by one test do not reach the next. The destructor body runs before the member is destroyed,
// so the standard pointer is withdrawn while the store still exists.
class DefaultsScope {
public:
    DefaultsScope() : defaults(std::filesystem::path()) { platform::UserDefaultsStore::ReplaceStandard(&defaults); }
    ~DefaultsScope() { platform::UserDefaultsStore::ReplaceStandard(nullptr); }
    platform::UserDefaultsStore defaults;
};

class DovecotSession : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string why;
        dovecot = DovecotServer::Get(&why);
        // A skip in SetUp also skips the test body, so the tests use dovecot without checking it
        // for null.
        if (!dovecot)
            GTEST_SKIP() << why;
        // Has to be set before a test connects: the logins below expect TLS to this server's own
        // certificate to succeed.
        scope.defaults.SetObjectForKey(TSocket::kTrustedCertificatesKey, dovecot->CertificateFile().string());
        user = dovecot->NewUser("secret");
    }
    // The tls flag picks the port and the connection mode together: tlsPort for TLS from the first
    // byte, otherwise the plain port, where the session starts in clear and is upgraded with STLS.
    // It can be called again on the same pop once a session has ended.
    void Configure(const std::string& password = "secret", bool tls = false, const std::string& host = "127.0.0.1")
    {
        pop.SetConnectionParams(host, tls ? dovecot->tlsPort : dovecot->port, user, password,
                                TPOPConnection::kModeUserPass, tls, false);
        pop.SetSessionTimeout(10);
    }

    // Declared before pop and therefore destroyed after it, so the connection goes away while the
    // test's defaults are still in place.
    DefaultsScope scope;
    DovecotServer* dovecot = nullptr;
    std::string user;
    TPOPConnection pop;
};

TEST_F(DovecotSession, LogsInListsRetrievesDeletesAndQuits)
{
    ASSERT_TRUE(dovecot->Deliver(user, Message("first")));
    ASSERT_TRUE(dovecot->Deliver(user, Message("second", "Line one\r\n.dotted\r\n")));
    Configure();
    ASSERT_EQ(pop.AutoConnect(), kNoErr);
    EXPECT_TRUE(pop.IsConnected());
    EXPECT_TRUE(pop.UsesTLS());   // upgraded with STLS
    std::vector<POPListElem> entries;
    ASSERT_EQ(pop.GetTheMessageIDs(entries), 2u);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].number, 1u);
    // The server's unique IDs are sixteen characters long here; another length would mean that
    // part of the listing line was lost or taken along.
    EXPECT_EQ(entries[0].uid.size(), 16u);
    EXPECT_NE(entries[0].uid, entries[1].uid);

    TPOPResponse message;
    pop.RetrieveMessage(2, message, false);
    const std::string text = message.DataText();
    EXPECT_NE(text.find("Subject: second"), std::string::npos) << text;
    EXPECT_NE(text.find("\r\n.dotted\r\n"), std::string::npos) << text;   // unstuffed
    pop.DeleteMessage(2);
    // POP3 carries out deletions when the session ends with QUIT, so the mailbox is counted after
    // this call and not right after DeleteMessage.
    pop.Disconnect();
    EXPECT_EQ(pop.GetState(), TPOPConnection::kStateClosed);
    EXPECT_EQ(dovecot->MessageCount(user), 1u);

    // A new session sees the first message only, under the same ID.
    std::vector<POPListElem> again;
    // There is no AutoConnect before this: GetTheMessageIDs opens a new session by itself when the
    // last one is closed.
    ASSERT_EQ(pop.GetTheMessageIDs(again), 1u);
    EXPECT_EQ(again[0].uid, entries[0].uid);
    pop.Disconnect();
}

TEST_F(DovecotSession, StatusListingAndResetAgreeWithTheMailbox)
{
    ASSERT_TRUE(dovecot->Deliver(user, Message("first")));
    ASSERT_TRUE(dovecot->Deliver(user, Message("second", "A longer body line\r\n")));
    Configure();
    std::uint32_t count = 0;
    std::uint64_t bytes = 0;
    // The first call after Configure, so it also has to connect and log in.
    pop.ServerStatus(count, bytes);
    EXPECT_EQ(count, 2u);
    std::vector<POPListElem> listed;
    ASSERT_EQ(pop.DoLIST(listed), 2u);
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0].number, 1u);
    EXPECT_EQ(listed[1].number, 2u);
    // Widening the first size makes the sum 64 bits wide, the same as the total it is compared
    // with.
    EXPECT_EQ(std::uint64_t(listed[0].size) + listed[1].size, bytes);
    std::uint64_t second = 0;
    // This overload asks for one message and returns whether a size was given; the size must agree
    // with the one from the full listing.
    ASSERT_TRUE(pop.DoLIST(2, second));
    EXPECT_EQ(second, listed[1].size);

    // A deletion undone by RSET is not carried out at QUIT.
    pop.DeleteMessage(1);
    pop.ServerStatus(count, bytes);
    EXPECT_EQ(count, 1u);
    pop.ResetServer();
    pop.ServerStatus(count, bytes);
    EXPECT_EQ(count, 2u);
    // The QUIT comes after the reset, so both messages must still be there when the mailbox is
    // counted afterwards.
    pop.Disconnect();
    EXPECT_EQ(dovecot->MessageCount(user), 2u);
}

TEST_F(DovecotSession, WrongPasswordIsARefusalWithTheServerText)
{
    Configure("not-the-password");
    try {
        // A refused login is thrown as TPOPRefusal and not returned as a code, and its text
        // carries the server's own words.
        pop.AutoConnect();
        FAIL() << "logged in with a wrong password";
    } catch (const TPOPRefusal& refusal) {
        EXPECT_NE(std::string(refusal.what()).find("failed"), std::string::npos) << refusal.what();
    }
    // A failed login leaves kStateNone, while an orderly Disconnect leaves kStateClosed.
    EXPECT_EQ(pop.GetState(), TPOPConnection::kStateNone);
    EXPECT_FALSE(pop.IsConnected());
}

TEST_F(DovecotSession, ImplicitTLSLogsInAndAnotherHostsCertificateIsRefusedBeforePASS)
{
    Configure("secret", true);
    ASSERT_EQ(pop.AutoConnect(), kNoErr);
    pop.Disconnect();
    // The certificate names 127.0.0.1 only: asking for "localhost" fails,
    // with implicit TLS as with STLS, before any USER or PASS.
    for (bool tls : {true, false}) {
        // User and password stay right, so the host name is the one thing that can make these
        // logins fail.
        Configure("secret", tls, "localhost");
        // The certificate failure comes back as a result code, unlike the wrong password above,
        // which is thrown.
        EXPECT_EQ(pop.AutoConnect(), kTLSUntrustedErr) << tls;
        EXPECT_FALSE(pop.IsConnected());
    }
}

// ---- scripted server ----------------------------------------------------------

// A mailbox of the scripted server: greeting, then the commands of a
// session (USER/PASS/APOP accepted as told, UIDL, LIST, RETR, QUIT).
struct ScriptedMailbox {
    // Sent with CR LF added. A timestamp in angle brackets in this text is what allows the client
    // to use APOP.
    std::string greeting = "+OK ready";
    bool acceptAPOP = true;
    // When set, UIDL is answered with the start of a listing and the connection is then cut.
    bool resetInUIDL = false;
    std::vector<std::string> uids = {"aaa", "bbb"};

    void operator()(ScriptedPeer& peer) const
    {
        peer.Send(greeting + "\r\n");
        while (true) {
            bool closed = false;
            const std::string line = peer.ReadLine(&closed);
            if (closed)
                return;
            const std::string verb = line.substr(0, line.find(' '));
            if (verb == "APOP") {
                peer.Send(acceptAPOP ? "+OK in\r\n" : "-ERR no APOP here\r\n");
            } else if (verb == "CAPA") {
                // STLS is not among the capabilities, so the session stays in clear and the login
                // goes on with USER and PASS.
                peer.Send("+OK\r\nUSER\r\n.\r\n");
            } else if (verb == "UIDL") {
                if (resetInUIDL) {
                    peer.Send("+OK\r\n1 aaa\r\n");
                    // Cut in the middle of the listing: the client has one entry but no end line,
                    // so it holds a partial list that must not be used.
                    peer.Close(true);
                    return;
                }
                std::string listing = "+OK\r\n";
                // Message numbers start at 1, so the default IDs are listed as "1 aaa" and "2
                // bbb".
                for (std::size_t i = 0; i < uids.size(); ++i)
                    listing += std::to_string(i + 1) + " " + uids[i] + "\r\n";
                peer.Send(listing + ".\r\n");
            } else if (verb == "QUIT") {
                peer.Send("+OK bye\r\n");
                return;
            } else {
                // Other verbs, USER and PASS among them, get a bare status line with no data after
                // it, which fits commands with a single-line reply.
                peer.Send("+OK\r\n");
            }
        }
    }
};

// Returns a client that is set up but not yet connected. The digest test depends on this user and
// password: its literal "APOP fred" line holds for this pair, so a change here needs a new digest
// there.
std::unique_ptr<TPOPConnection> ScriptedClient(std::uint16_t port, std::int16_t mode = TPOPConnection::kModeAPOP,
                                                std::uint32_t timeout = 10)
{
    auto pop = std::make_unique<TPOPConnection>();
    pop->SetConnectionParams("127.0.0.1", port, "fred", "tanstaaf", mode, false, false);
    pop->SetSessionTimeout(timeout);
    return pop;
}

// A command without a space stays whole, because find then gives npos: "UIDL" remains "UIDL",
// while "PASS tanstaaf" becomes "PASS".
std::vector<std::string> Verbs(const std::vector<std::string>& lines)
{
    std::vector<std::string> verbs;
    for (const std::string& line : lines)
        verbs.push_back(line.substr(0, line.find(' ')));
    return verbs;
}

TEST(ScriptedPOP3, APOPDigestCoversTheWholeTimestampAndThePassword)
{
    const std::string stamp = "<1896.697170952@dbc.mtview.ca.us>";
    ScriptedMailbox box;
    box.greeting = "+OK POP3 server ready " + stamp;
    ScriptedServer server{ScriptedServer::Script(box)};
    auto pop = ScriptedClient(server.Port());
    ASSERT_EQ(pop->AutoConnect(), kNoErr);
    EXPECT_EQ(pop->GetTimestamp(), stamp);
    const auto commands = server.Commands();
    ASSERT_FALSE(commands.empty());
    // The digest is taken over the timestamp with its angle brackets, followed directly by the
    // password. Looking at the first command also shows that nothing, not even CAPA, is sent
    // before APOP.
    EXPECT_EQ(commands[0], "APOP fred " + MD5Hex(stamp + "tanstaaf"));
    // The literal checks the result independently of MD5Hex, which would otherwise have to be
    // right for the line above to mean much.
    EXPECT_EQ(commands[0], "APOP fred c4c9334bac560ecc979e58001b3e22fb");   // RFC 1939's example
    pop->Disconnect();
}

TEST(ScriptedPOP3, GreetingsWithoutAUsableTimestampNeverLeadToAPOP)
{
    // The greetings have no timestamp, one without an end, one without a start, and one that is
    // too long: 126 characters, or 128 with the brackets. The case after the loop has 125, or 127
    // with the brackets, and is accepted, so the two together pin down the limit.
    for (const std::string& greeting :
         {std::string("+OK ready"), std::string("+OK <no end"), std::string("+OK no start>"),
          "+OK <" + std::string(126, 'x') + ">"}) {
        ScriptedMailbox box;
        box.greeting = greeting;
        ScriptedServer server{ScriptedServer::Script(box)};
        auto pop = ScriptedClient(server.Port());
        ASSERT_EQ(pop->AutoConnect(), kNoErr) << greeting;
        EXPECT_TRUE(pop->NoTimestamp());
        pop->Disconnect();
        // Also not on a later check of the same session object.
        ASSERT_EQ(pop->AutoConnect(), kNoErr);
        pop->Disconnect();
        for (const std::string& verb : Verbs(server.Commands()))
            EXPECT_NE(verb, "APOP") << greeting;
    }
    // 125 characters between the brackets is still a timestamp.
    ScriptedMailbox box;
    box.greeting = "+OK <" + std::string(125, 'x') + ">";
    ScriptedServer server{ScriptedServer::Script(box)};
    auto pop = ScriptedClient(server.Port());
    ASSERT_EQ(pop->AutoConnect(), kNoErr);
    EXPECT_EQ(Verbs(server.Commands())[0], "APOP");
    pop->Disconnect();
}

TEST(ScriptedPOP3, RefusedAPOPGoesOnWithUserAndPassOnTheSameConnection)
{
    ScriptedMailbox box;
    box.greeting = "+OK <1.2@host>";
    box.acceptAPOP = false;
    ScriptedServer server{ScriptedServer::Script(box)};
    auto pop = ScriptedClient(server.Port());
    ASSERT_EQ(pop->AutoConnect(), kNoErr);
    EXPECT_TRUE(pop->APOPRefused());
    EXPECT_EQ(server.Connections(), 1);
    // The exact list shows that the refused APOP is not tried again and that capabilities are
    // asked for before the password goes out.
    const std::vector<std::string> expected = {"APOP", "CAPA", "USER", "PASS"};
    EXPECT_EQ(Verbs(server.Commands()), expected);
    EXPECT_EQ(server.Commands()[3], "PASS tanstaaf");   // in clear to loopback only
    pop->Disconnect();
}

TEST(ScriptedPOP3, AResetWhileListingIsRetriedOnceAndTheSecondCountIsUsed)
{
    ScriptedMailbox broken;
    broken.resetInUIDL = true;
    ScriptedMailbox good;
    good.uids = {"x1", "x2", "x3"};
    // The scripts are used in the order of the connections: the first connection is cut while
    // listing, the retry meets the good mailbox.
    ScriptedServer server{{ScriptedServer::Script(broken), ScriptedServer::Script(good)}};
    auto pop = ScriptedClient(server.Port(), TPOPConnection::kModeUserPass);
    std::vector<POPListElem> entries;
    // Three and not four: the entry "aaa" that arrived before the reset must not be counted with
    // the second listing.
    EXPECT_EQ(pop->GetTheMessageIDs(entries), 3u);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[2].uid, "x3");
    EXPECT_EQ(server.Connections(), 2);
    pop->Disconnect();
}

TEST(ScriptedPOP3, ListingLinesWithoutAnIDCountButAddNothingAndARefusedUIDLIsEmpty)
{
    ScriptedServer server([](ScriptedPeer& peer) {
        peer.Send("+OK\r\n");
        // The four commands are the login, CAPA, USER and PASS, and then the first UIDL, which
        // finds four lines read and so gets the listing. The second UIDL is read after the loop
        // and is refused.
        for (int i = 0; i < 4; ++i) {
            const std::string line = peer.ReadLine();
            if (line.rfind("UIDL", 0) == 0)
                peer.Send(peer.Lines().size() < 6 ? "+OK\r\n1 a\r\n2\r\n3 " + std::string(128, 'u') + "\r\n.\r\n"
                                                  : "-ERR no\r\n");
            else if (line.rfind("CAPA", 0) == 0)
                peer.Send("-ERR\r\n");
            else
                peer.Send("+OK\r\n");
        }
        peer.Send(peer.ReadLine() == "UIDL" ? "-ERR not offered\r\n" : "-ERR\r\n");
        peer.Idle(2000);
    });
    auto pop = ScriptedClient(server.Port(), TPOPConnection::kModeUserPass);
    std::vector<POPListElem> entries;
    EXPECT_EQ(pop->GetTheMessageIDs(entries), 3u);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_FALSE(pop->UIDLRefused());
    entries.clear();
    EXPECT_EQ(pop->GetTheMessageIDs(entries), 0u);
    EXPECT_TRUE(pop->UIDLRefused());
    // Dropped without a QUIT, because the script is idling by now and would not answer one.
    pop->DropConnection();
}

TEST(ScriptedPOP3, UIDLLinesWhoseNumberDoesNotFitAreRefusedNotWrapped)
{
    ScriptedServer server([](ScriptedPeer& peer) {
        peer.Send("+OK\r\n");
        while (true) {
            bool closed = false;
            const std::string line = peer.ReadLine(&closed);
            if (closed)
                return;
            if (line == "UIDL")
                peer.Send("+OK\r\n1 one\r\n4294967297 huge\r\n-3 negative\r\n+2 plus\r\n0 zero\r\n"
                          "4294967295 last\r\n2x bad\r\n2 two\r\n.\r\n");
            else
                peer.Send(line.rfind("CAPA", 0) == 0 ? "-ERR\r\n" : "+OK\r\n");
        }
    });
    auto pop = ScriptedClient(server.Port(), TPOPConnection::kModeUserPass);
    std::vector<POPListElem> entries;
    EXPECT_EQ(pop->GetTheMessageIDs(entries), 8u);
    std::vector<std::pair<std::uint32_t, std::string>> taken;
    for (const POPListElem& entry : entries)
        taken.emplace_back(entry.number, entry.uid);
    // Eight lines are counted and three taken, in the order listed. 4294967297 is 2 to the 32nd
    // plus 1 and would wrap to 1, colliding with the first message; 4294967295 is the largest
    // 32-bit number and still fits. A sign, a zero and trailing letters, as in "-3", "+2", "0" and
    // "2x", also rule a line out.
    const std::vector<std::pair<std::uint32_t, std::string>> expected = {
        {1, "one"}, {4294967295u, "last"}, {2, "two"}};
    EXPECT_EQ(taken, expected);
    pop->DropConnection();
}

// A server whose LIST gives listed as the size of message 1 and whose RETR
// sends sent bytes of lines (a multiple of 50 ends at a line end) and then
// the end of the data only when ended.
ScriptedServer::Script ListedMailbox(std::string listed, std::size_t sent, bool ended)
{
    // The values are captured by copy because the script runs after this function has returned.
    return [listed, sent, ended](ScriptedPeer& peer) {
        peer.Send("+OK\r\n");
        while (true) {
            bool closed = false;
            const std::string line = peer.ReadLine(&closed);
            if (closed)
                return;
            if (line == "LIST 1") {
                // The listed text brings its own leading space, so an empty one gives "+OK 1" with
                // no size at all.
                peer.Send("+OK 1" + listed + "\r\n");
            } else if (line == "RETR 1") {
                peer.Send("+OK\r\n");
                const std::string lines = [] {
                    std::string text;
                    // The block grows by 50 bytes until it reaches 65536, so it ends at 65550
                    // bytes, which is 1311 whole lines. Blocks sent one after another therefore
                    // join at a line end.
                    while (text.size() < 64 * 1024)
                        text += std::string(48, 'm') + "\r\n";   // 50 bytes a line
                    return text;
                }();
                // The last block is cut to what remains: for 120000 bytes it sends 65550 and then
                // 54450. With sent at 0 nothing goes out between the status line and the end line.
                for (std::size_t at = 0; at < sent && !peer.Stopping(); at += lines.size())
                    peer.Send(lines.substr(0, std::min(lines.size(), sent - at)));
                // The connection is kept open without an end line, so the client has to stop
                // because of its limit and not because the server closed.
                if (!ended)
                    return peer.Idle(10000);
                peer.Send(".\r\n");
            } else {
                peer.Send(line.rfind("CAPA", 0) == 0 ? "-ERR\r\n" : "+OK\r\n");
            }
        }
    };
}

TEST(ScriptedPOP3, AMessageBringsNoMoreThanItsListedSizeAllows)
{
    constexpr std::size_t kMargin = std::size_t(TPOPConnection::kMessageSizeMargin);
    // A message may grow to twice its listed size, since a server that counts a line end as one
    // byte lists an empty line at half its length, and a fixed margin comes on top. With 1000
    // listed, 2000 plus the margin plus 100 is too much. A size too large to be read sets no such
    // limit for the 100000 bytes sent. An empty answer is accepted when 0 was listed and is a
    // protocol error otherwise.
    const struct {
        const char* name;
        std::string listed;  // after "+OK 1"
        std::size_t sent;
        bool ended;
        OSErr result;
    } cases[] = {
        {"as listed", " 120000", 120000, true, kNoErr},
        {"line ends listed as one byte", " 100000", 200000, true, kNoErr},
        {"far beyond the listed size, without end", " 120", 8 << 20, false, TResponse::kDataLimitErr},
        {"just past twice the size and the margin", " 1000", 2000 + kMargin + 100, true, TResponse::kDataLimitErr},
        {"a listed size that does not fit", " 99999999999999999999999", 100000, true, kNoErr},
        {"an empty message listed as empty", " 0", 0, true, kNoErr},
        {"nothing where a message was listed", " 120", 0, true, kProtocolErr},
        {"nothing where no size was listed", "", 0, true, kProtocolErr},
    };
    for (const auto& c : cases) {
        // A new server and client for each case, because a case that fails leaves its connection
        // closed in the middle of a message.
        ScriptedServer server{ListedMailbox(c.listed, c.sent, c.ended)};
        auto pop = ScriptedClient(server.Port(), TPOPConnection::kModeUserPass);
        TPOPResponse response;
        response.SetDataLimit(7);   // the caller's own limit comes back afterwards
        EXPECT_EQ(Thrown([&] { pop->RetrieveMessage(1, response, false); }), c.result) << c.name;
        // Checked for the cases that throw as well, so the caller's limit has to be put back on
        // that path too.
        EXPECT_EQ(response.GetDataLimit(), 7) << c.name;
        if (c.result == kNoErr) {
            EXPECT_EQ(response.DataText().size(), c.sent) << c.name;
            EXPECT_TRUE(pop->IsConnected()) << c.name;
        } else {
            EXPECT_FALSE(pop->IsConnected()) << c.name << ": the rest of the message is not read as replies";
        }
        pop->DropConnection();
    }
}

// A reply split into pieces at every byte: the status line apart from the
// message, a stuffed dot apart from its line, the end line's CR LF "." CR LF
// cut anywhere, a single byte alone.  Each retrieval gives the message whole,
// never the end of one reply taken for the next.
TEST(ScriptedPOP3, ARetrievalSplitAtAnyByteGivesTheWholeMessage)
{
    const std::string message = "Subject: split\r\n\r\n.dotted\r\n.\r\n..\r\nend\r\n";
    // Lines that start with a dot get one more on the wire: ".dotted" goes as "..dotted", "." as
    // ".." and ".." as "...". The message's own "." line is thus not taken for the end line, which
    // is added in the reply below.
    const std::string stuffed = "Subject: split\r\n\r\n..dotted\r\n..\r\n...\r\nend\r\n";
    const std::string reply = "+OK " + std::to_string(message.size()) + " octets\r\n" + stuffed + ".\r\n";
    // RETR n sends the reply in three pieces, byte n on its own.
    ScriptedServer server([&](ScriptedPeer& peer) {
        const int on = 1;
        // Without this the system could hold back the small pieces and send them joined, and the
        // split would not reach the client.
        setsockopt(peer.Descriptor(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        peer.Send("+OK\r\n");
        while (true) {
            bool closed = false;
            const std::string line = peer.ReadLine(&closed);
            if (closed)
                return;
            if (line.rfind("LIST ", 0) == 0) {
                peer.Send("+OK " + line.substr(5) + " " + std::to_string(message.size()) + "\r\n");
            } else if (line.rfind("RETR ", 0) == 0) {
                // The message number serves as the split position: RETR 17 cuts the reply before
                // and after byte 17.
                const std::size_t at = std::stoul(line.substr(5));
                peer.Send(reply, {at, at + 1}, 2);
            } else {
                peer.Send(line.rfind("CAPA", 0) == 0 ? "-ERR\r\n" : "+OK\r\n");
            }
        }
    });
    auto pop = ScriptedClient(server.Port(), TPOPConnection::kModeUserPass);
    // The bounds keep all three pieces non-empty: there is at least one byte before the single one
    // and at least one after it.
    for (std::size_t at = 1; at + 1 < reply.size(); ++at) {
        TPOPResponse response;
        ASSERT_EQ(Thrown([&] { pop->RetrieveMessage(std::uint32_t(at), response, false); }), kNoErr) << at;
        EXPECT_EQ(response.DataText(), message) << "split at " << at;
    }
    // The retrievals must share one connection, because a reconnect would hide bytes left over
    // from the reply before.
    EXPECT_EQ(server.Connections(), 1);
    pop->Disconnect();
}

TEST(ScriptedPOP3, AServerThatNeverGreetsEndsWithTheTimeOutCode)
{
    // The server stays silent for longer than the client's timeout, so it is the client that gives
    // up and not the server that closes.
    ScriptedServer server([](ScriptedPeer& peer) { peer.Idle(5000); });
    auto pop = ScriptedClient(server.Port(), TPOPConnection::kModeUserPass, 1);
    EXPECT_EQ(pop->AutoConnect(), kNetTimeoutErr);
    EXPECT_EQ(pop->GetState(), TPOPConnection::kStateNone);
    EXPECT_EQ(server.Connections(), 2);   // one retry over a new connection
}

TEST(POP3Hosts, OnlyThisMachineCountsAsLoopback)
{
    for (const char* host : {"127.0.0.1", "127.1.2.3", "::1", "localhost"})
        EXPECT_TRUE(TPOPConnection::IsLoopbackHost(host)) << host;
    for (const char* host : {"10.0.0.1", "128.0.0.1", "mail.example.com", "::2", ""})
        EXPECT_FALSE(TPOPConnection::IsLoopbackHost(host)) << host;
}

}  // namespace
}  // namespace varn
