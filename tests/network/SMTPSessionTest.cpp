// Sending mail: the wire form shared with posting, recipient lists, and the
// SMTP session and mail task against aiosmtpd on loopback (STARTTLS,
// implicit TLS, AUTH) and a scripted server for the faults.
#include "NetworkDoubles.h"
#include "OutgoingTestSupport.h"
#include "foundation/Base64.h"
#include "foundation/CramMD5.h"
#include "foundation/ErrorMessages.h"
#include "foundation/SocketErrors.h"
#include "network/NetworkErrors.h"
#include "network/OutgoingWire.h"
#include "network/TPOP3Connection.h"
#include "network/TSMTPAddressList.h"
#include "network/TSocket.h"
#include "support/ScriptedServer.h"
#include "support/SmtpServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <functional>
#include <mutex>
#include <thread>

namespace varn {
namespace {

using namespace test;

// Feeds the pieces one by one through a single WireStuffer, so what it remembers between calls (a
// line start, a CR waiting for its LF) is tested as well as the text. With maxLine 0 the long
// lines below pass, so 0 sets no limit.
std::string Stuffed(const std::vector<std::string>& pieces, std::size_t maxLine = 0)
{
    WireStuffer stuffer(maxLine);
    std::string out;
    for (const std::string& piece : pieces)
        stuffer.Feed(piece, out);
    stuffer.Finish(out);
    return out;
}

// A lone CR or LF becomes CR LF just as a full pair does, and a dot is doubled only where a line
// starts: "..c" grows to three dots, "d.e" stays. A last line without an end gets none added, as
// the ".b" case shows.
TEST(OutgoingWire, DotsAreDoubledAtEveryLineStartAndLineEndsBecomeCRLF)
{
    // These lengths put the line start close to round sizes. The wire form of the second is 65532
    // + 2 + 2 = 65536 bytes: the text, its CR LF and the doubled dot. The dot comes in the next
    // piece, so it is doubled only if the line start is carried over.
    const std::string chunk(16384 - 5, 'x');
    const std::string text(65535 - 3, 'y');
    struct Case {
        std::vector<std::string> pieces;
        std::string wire;
    } cases[] = {
        {{".first\n"}, "..first\r\n"},
        {{"a\n.b\r\n..c\rd.e\n"}, "a\r\n..b\r\n...c\r\nd.e\r\n"},
        // A line that starts exactly at the border of two pieces.
        {{chunk + "\r\n", ".next\r\n"}, chunk + "\r\n..next\r\n"},
        {{text + "\n", "."}, text + "\r\n.."},
        // A CR LF split between pieces is one line end.
        {{"a\r", "\n.b"}, "a\r\n..b"},
        {{"\x00\xff.z"}, std::string("\x00\xff.z", 4)},
    };
    // Built from a plain literal, the string in the table ends at its first NUL. The explicit
    // length 4 gives the intended bytes: NUL, 0xff, a dot and z. That dot is not at a line start
    // and stays single.
    cases[5].pieces = {std::string("\x00\xff.z", 4)};
    for (const Case& c : cases)
        EXPECT_EQ(Stuffed(c.pieces), c.wire);
    // The limit counts the characters of a line without its end: 998 pass and come out as 1000
    // bytes with CR LF, while one more is refused by throwing an OSErr. If nothing is thrown, the
    // ADD_FAILURE after the call reports it.
    EXPECT_EQ(Stuffed({std::string(998, 'a') + "\n"}, 998).size(), 1000u);
    try {
        Stuffed({std::string(999, 'a') + "\n"}, 998);
        ADD_FAILURE() << "a line of 999 characters passed";
    } catch (OSErr code) {
        EXPECT_EQ(code, kAssertErr);
    }
}

// Only the bare addresses come out: display names, comments, routes and group names are dropped,
// and a word without an address, such as "nobody", is skipped without failing the list. A list
// that can't be read gives false and leaves the result empty, even if its first address was good.
// A line break is among those errors, since each address later goes into a command line of its
// own.
TEST(SMTPAddresses, ListsAreReadAsRFC5322AddressLists)
{
    struct Case {
        const char* text;
        bool ok;
        std::vector<std::string> addresses;
    } cases[] = {
        {"a@x.test, b@y.test", true, {"a@x.test", "b@y.test"}},
        {"Name <a@x.test>", true, {"a@x.test"}},
        {"\"Doe, Jane\" <jane@x.test>, nobody", true, {"jane@x.test"}},
        {"a@x.test (Ann, at work), <@relay.test:b@y.test>", true, {"a@x.test", "b@y.test"}},
        {"Friends: c@x.test, d@y.test;, e@z.test", true, {"c@x.test", "d@y.test", "e@z.test"}},
        {"\"odd local\"@x.test", true, {"\"odd local\"@x.test"}},
        {"", true, {}},
        {"a@x.test\r\nRCPT TO:<evil@x.test>", false, {}},
        {"Name <a@x.test", false, {}},
        {"\"unclosed <a@x.test>", false, {}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> addresses;
        EXPECT_EQ(ParseAddressList(c.text, addresses), c.ok) << c.text;
        EXPECT_EQ(addresses, c.addresses) << c.text;
    }
    std::vector<std::string> none;
    // The length 10 takes in the NUL and the "b" after it; without it the view would end at the
    // NUL and be a good address.
    EXPECT_FALSE(ParseAddressList(std::string_view("a@x.test\0b", 10), none));

    for (const char* host : {"127.0.0.1", "127.9.9.9", "localhost", "::1"})
        EXPECT_TRUE(TSMTPConnection::IsLoopbackHost(host)) << host;
    for (const char* host : {"128.0.0.1", "mail.example.com", "10.0.0.1", ""})
        EXPECT_FALSE(TSMTPConnection::IsLoopbackHost(host)) << host;
}

// The usual answers of a small SMTP server; the handler answers first when
// it wants to (true: answered).
using SmtpHandler = std::function<bool(ScriptedPeer&, const std::string&)>;
// Serves one connection until QUIT, until the client closes or until the server is stopping. A
// handler that returns false can record lines and still leave the usual answer to this function.
// Commands not named here, among them MAIL and RCPT, get 250. The default EHLO reply offers no
// STARTTLS, so a session with SSL off stays in clear.
void ServeSmtp(ScriptedPeer& peer, const SmtpHandler& handler = nullptr,
               const std::string& ehlo = "250-scripted\r\n250-AUTH LOGIN PLAIN CRAM-MD5\r\n250 SIZE 1000000\r\n")
{
    peer.Send("220 scripted ESMTP\r\n");
    while (!peer.Stopping()) {
        bool closed = false;
        const std::string line = peer.ReadLine(&closed);
        if (closed)
            return;
        // The handler comes before the usual answers so that it can replace any of them. After
        // true nothing more is sent for this line, so the handler must have answered it itself.
        if (handler && handler(peer, line))
            continue;
        if (line.rfind("EHLO ", 0) == 0)
            peer.Send(ehlo);
        else if (line == "AUTH LOGIN")
            peer.Send("334 VXNlcm5hbWU6\r\n");
        else if (line == "dGVzdGVy")   // "tester"
            peer.Send("334 UGFzc3dvcmQ6\r\n");
        else if (line == "c2VjcmV0")   // "secret"
            peer.Send("235 ok\r\n");
        else if (line.rfind("AUTH PLAIN ", 0) == 0)
            peer.Send("235 ok\r\n");
        else if (line == "DATA") {
            peer.Send("354 go on\r\n");
            // The mail text is read here up to the lone dot, so its lines never reach the handler.
            // A list of recorded lines therefore holds commands and login answers, but no text.
            while (!peer.Stopping()) {
                const std::string data = peer.ReadLine(&closed);
                if (closed)
                    return;
                if (data == ".")
                    break;
            }
            peer.Send("250 queued\r\n");
        } else if (line == "QUIT") {
            peer.Send("221 bye\r\n");
            return;
        } else {
            peer.Send("250 ok\r\n");
        }
    }
}

// One connection serves all sends made through Send in a test, so its state, such as TLSStarted,
// can be read afterwards, and settings such as the submission port stay until changed. The log
// also grows from send to send; tests that look at one send clear it first.
class MailSending : public OutgoingTest {
protected:
    // The account starts without SSL and login; the port here is only a start value, as each test
    // calls Aim with its own server's port before it sends.
    MailSending()
    {
        mailAccount = CAccountObject::GetMailAccount(false);
        Aim("127.0.0.1", 25, false, TSMTPConnection::kAuthNone);
    }

    // Writes each of the six settings on every call, so nothing is left over from an earlier Aim
    // in the same test.
    void Aim(const char* host, std::uint16_t port, bool ssl, std::int16_t auth, const char* user = "tester",
             const char* password = "secret")
    {
        // The account holds the port as a signed 16-bit number, so a port above 32767 is stored as
        // a negative one with the same bits: 50000 becomes -15536. The reader has to turn it back
        // into an unsigned value.
        const std::int16_t portValue = std::int16_t(port);
        mailAccount->setValue(kPropAccountSMTPHost, 'cstr', host);
        mailAccount->setValue(kPropAccountSMTPPort, 'shor', &portValue);
        mailAccount->setValue(kPropAccountSMTPTLS, 'bool', &ssl);
        mailAccount->setValue(kPropAccountSMTPAuthentication, 'shor', &auth);
        mailAccount->setValue(kPropAccountSMTPUser, 'cstr', user);
        mailAccount->setValue(kPropAccountSMTPPassword, 'cstr', password);
    }
    // Gives null when the server can't be had. The failure is recorded but doesn't end the test,
    // so callers must check the pointer and return. On success the test server's certificates are
    // made the trusted ones; the TLS sessions need this to be accepted.
    SmtpServer* Server(SmtpServer::Kind kind)
    {
        std::string why;
        SmtpServer* server = SmtpServer::Get(kind, &why);
        if (server)
            defaults.SetObjectForKey(TSocket::kTrustedCertificatesKey, SmtpServer::TrustFile().string());
        else
            ADD_FAILURE() << why;
        return server;
    }
    // Makes a draft that stands in the outbox with the mail state 1, waiting to be sent. It is not
    // yet marked as queued: a send of this one draft takes it as it is, but a run over the whole
    // outbox passes it by until its content is kContentQueued.
    CDraftObject* Mail(const std::string& to, const std::string& body = "Hello.\n",
                       const std::vector<std::pair<std::string, std::string>>& files = {})
    {
        CDraftObject* draft = Draft(body, files);
        draft->SetRecipients(to, kRecipientsTo);
        SetShort(draft, kDraftKeyMailSent, 1);
        return draft;
    }
    // Runs a mail task (one draft, or the whole outbox) on a connection of
    // its own.
    OSErr Send(CDraftObject* draft)
    {
        // Set before each send, so a test can change replyTimeout at any time and the next Send
        // uses it. The task only borrows the connection: it ends with this call, while the
        // connection lives as long as the fixture. A null draft means the whole outbox.
        connection.SetSessionReplyTimeout(replyTimeout);
        TSMTPTask task(mailAccount, draft);
        task.SetConnection(&connection);
        return task.PerformTask();
    }

    CAccountObject* mailAccount = nullptr;
    TSMTPConnection connection;
    std::uint32_t replyTimeout = 5;
};

// The test server listens on a port of its own, so SetSubmissionPort makes that one count as the
// submission port. There, SSL on means starting in clear and upgrading with STARTTLS, not TLS from
// the first byte. The login is seen by the server with TLS already on.
TEST_F(MailSending, TheSubmissionPortUpgradesWithSTARTTLSAndLogsInOverTLS)
{
    SmtpServer* server = Server(SmtpServer::Kind::kStandard);
    if (!server)
        return;
    // The count is taken before sending, so that the new mail can be told from any the server
    // already holds.
    const std::size_t before = server->Messages().size();
    connection.SetSubmissionPort(server->port);
    Aim("127.0.0.1", server->port, true, TSMTPConnection::kAuthLogin);
    CDraftObject* draft = Mail("Ann <a@x.test>, b@y.test, nobody", ".first line\nsecond\n.\n");
    ASSERT_EQ(Send(draft), kNoErr);
    EXPECT_TRUE(connection.TLSStarted());
    const auto messages = server->WaitForMessages(before);
    ASSERT_EQ(messages.size(), before + 1);
    const std::string& envelope = messages.back().envelope;
    EXPECT_NE(envelope.find("\"tls\": true"), std::string::npos) << envelope;
    EXPECT_NE(envelope.find("\"auth\": \"tester\""), std::string::npos) << envelope;
    // The client names itself by its address in brackets, the form SMTP has for a host without a
    // usable name.
    EXPECT_NE(envelope.find("\"helo\": \"[127.0.0.1]\""), std::string::npos) << envelope;
    EXPECT_NE(envelope.find("\"rcpt_tos\": [\"a@x.test\", \"b@y.test\"]"), std::string::npos) << envelope;
    EXPECT_NE(envelope.find("\"mail_from\": \"sender@x.test\""), std::string::npos) << envelope;
    // The body has a line of a single dot, which would end the mail early if it went out
    // undoubled. The server takes the extra dots off again, so the text arrives with the dots it
    // was written with.
    const std::string& data = messages.back().data;
    EXPECT_NE(data.find("\r\n\r\n.first line\r\nsecond\r\n.\r\n"), std::string::npos) << data;
    // Sent: out of the outbox, nothing logged, no secret anywhere.
    EXPECT_EQ(outbox->GetHeaderList()->GetCount(), 0);
    EXPECT_TRUE(log.entries.empty()) << log.AllText();
}

// TLSStarted speaks of STARTTLS alone: after TLS from the first byte it is false although the
// session was encrypted, so the server's own "tls" entry is checked as well. In the second half
// SSL is off, yet the offer of STARTTLS is taken up. Both sends use the same connection object, so
// the second also shows that a used one can start afresh.
TEST_F(MailSending, OtherPortsWithSSLUseTLSFromTheFirstByteAndSSLOffStillTakesSTARTTLS)
{
    SmtpServer* server = Server(SmtpServer::Kind::kStandard);
    if (!server)
        return;
    std::size_t before = server->Messages().size();
    Aim("127.0.0.1", server->tlsPort, true, TSMTPConnection::kAuthCramMD5);
    ASSERT_EQ(Send(Mail("a@x.test")), kNoErr);
    EXPECT_FALSE(connection.TLSStarted());   // no STARTTLS: TLS all along
    auto messages = server->WaitForMessages(before);
    ASSERT_EQ(messages.size(), before + 1);
    EXPECT_NE(messages.back().envelope.find("\"tls\": true"), std::string::npos);
    EXPECT_NE(messages.back().envelope.find("\"auth\": \"tester\""), std::string::npos);

    before = messages.size();
    Aim("127.0.0.1", server->port, false, TSMTPConnection::kAuthLogin);
    ASSERT_EQ(Send(Mail("a@x.test")), kNoErr);
    EXPECT_TRUE(connection.TLSStarted());
    messages = server->WaitForMessages(before);
    ASSERT_EQ(messages.size(), before + 1);
    EXPECT_NE(messages.back().envelope.find("\"tls\": true"), std::string::npos);
}

// Nine sends, three transports by three logins, on one connection object, so each round also
// checks that nothing of the previous transport or login stays behind.
TEST_F(MailSending, EveryTransportDeliversWithEveryLoginMethod)
{
    SmtpServer* standard = Server(SmtpServer::Kind::kStandard);
    SmtpServer* noLogin = Server(SmtpServer::Kind::kNoLogin);
    if (!standard || !noLogin)
        return;
    enum class Transport { kImplicitTLS, kSubmissionSTARTTLS, kUpgradeWhenOffered };
    struct Method {
        const char* name;
        std::int16_t mode;
        SmtpServer* server;   // the one without LOGIN makes LOGIN fall back to PLAIN
    } methods[] = {
        {"LOGIN", TSMTPConnection::kAuthLogin, standard},
        {"PLAIN", TSMTPConnection::kAuthLogin, noLogin},
        {"CRAM-MD5", TSMTPConnection::kAuthCramMD5, standard},
    };
    for (const Transport transport :
         {Transport::kImplicitTLS, Transport::kSubmissionSTARTTLS, Transport::kUpgradeWhenOffered}) {
        for (const Method& method : methods) {
            SmtpServer* server = method.server;
            const std::string name = std::string(method.name) + " transport " + std::to_string(int(transport));
            const bool implicit = transport == Transport::kImplicitTLS;
            // The connection keeps this setting between rounds, so it is written each time. With 0
            // no port counts as the submission port, and the way to TLS then depends only on the
            // SSL setting and the server's offer.
            connection.SetSubmissionPort(transport == Transport::kSubmissionSTARTTLS ? server->port : 0);
            Aim("127.0.0.1", implicit ? server->tlsPort : server->port, transport != Transport::kUpgradeWhenOffered,
                method.mode);
            const std::size_t before = server->Messages().size();
            // Cleared so that the text shown with a failure belongs to this round.
            log.entries.clear();
            ASSERT_EQ(Send(Mail("a@x.test")), kNoErr) << name << "\n" << log.AllText();
            EXPECT_EQ(connection.TLSStarted(), !implicit) << name;
            const auto messages = server->WaitForMessages(before);
            ASSERT_EQ(messages.size(), before + 1) << name;
            const std::string& envelope = messages.back().envelope;
            EXPECT_NE(envelope.find("\"tls\": true"), std::string::npos) << name << envelope;
            EXPECT_NE(envelope.find("\"auth\": \"tester\""), std::string::npos) << name << envelope;
            // LastFailure is kept for the class, not for one task, so it can be read after Send's
            // task is gone. A good send has to leave it empty, or an old failure would be shown
            // for it.
            EXPECT_TRUE(TSMTPTask::LastFailure().empty()) << name;
        }
    }
}

TEST_F(MailSending, WithoutSTARTTLSTheSubmissionPortEndsBeforeAuthenticationAndSSLOffGoesInClear)
{
    SmtpServer* server = Server(SmtpServer::Kind::kNoSTARTTLS);
    if (!server)
        return;
    const std::size_t before = server->Messages().size();
    connection.SetSubmissionPort(server->port);
    Aim("127.0.0.1", server->port, true, TSMTPConnection::kAuthLogin);
    CDraftObject* draft = Mail("a@x.test");
    EXPECT_EQ(Send(draft), kSMTPNoSTARTTLSErr);
    EXPECT_EQ(Short(draft, kDraftKeyMailSent), 1);
    // The sending mark has to be taken off after a failure too. A draft that still carries it is
    // taken to be in the hands of another task and would not be sent again.
    EXPECT_FALSE(draft->GetSending());
    EXPECT_TRUE(log.Has("Mail send failed (SMTP)"));
    EXPECT_EQ(server->Messages().size(), before);

    // SSL off, no STARTTLS offered, a server on this machine: in clear.
    Aim("127.0.0.1", server->port, false, TSMTPConnection::kAuthLogin);
    ASSERT_EQ(Send(draft), kNoErr);
    const auto messages = server->WaitForMessages(before);
    ASSERT_EQ(messages.size(), before + 1);
    EXPECT_NE(messages.back().envelope.find("\"tls\": false"), std::string::npos);
    EXPECT_NE(messages.back().envelope.find("\"auth\": \"tester\""), std::string::npos);
}

TEST_F(MailSending, NoPasswordGoesInClearToAnotherHostUnlessTheSettingAllowsIt)
{
    std::vector<std::string> lines;
    ScriptedServer server([&](ScriptedPeer& peer) {
        ServeSmtp(peer, [&](ScriptedPeer&, const std::string& line) {
            lines.push_back(line);
            return false;
        });
    });
    // "127.1" reaches this machine but is not written as a loopback
    // address: it stands for a server elsewhere.  SSL is off and the server
    // offers no STARTTLS.
    Aim("127.1", server.Port(), false, TSMTPConnection::kAuthLogin);
    CDraftObject* draft = Mail("a@x.test");
    EXPECT_EQ(Send(draft), kSMTPClearPasswordErr);
    EXPECT_EQ(Short(draft, kDraftKeyMailSent), 1);
    EXPECT_TRUE(log.Has("Mail send failed (SMTP)"));
    // The error alone would not show that it came in time: neither an AUTH command nor the encoded
    // password may be among the lines the server heard.
    for (const std::string& line : lines) {
        EXPECT_NE(line.rfind("AUTH", 0), 0u) << line;
        EXPECT_NE(line, "c2VjcmV0");
    }

    // Both switches can be stored (the store refuses keys naming a password).
    EXPECT_TRUE(platform::UserDefaultsStore::IsAcceptableKey(kPOPAllowClearPasswordKey));
    // Here the key is tested by storing a value under it, and the same draft, still waiting after
    // the refusal, is then sent. That "AUTH LOGIN" is found below shows that the password login
    // really took place in clear, not that it was left out.
    EXPECT_TRUE(defaults.SetObjectForKey(TSMTPConnection::kAllowClearPasswordKey, platform::PropertyValue(true)));
    lines.clear();
    log.entries.clear();
    EXPECT_EQ(Send(draft), kNoErr);
    // Taken away right after the send, so that nothing later runs with clear passwords allowed.
    defaults.RemoveObjectForKey(TSMTPConnection::kAllowClearPasswordKey);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "AUTH LOGIN"), lines.end());
    EXPECT_FALSE(log.Has("Mail send failed (SMTP)")) << log.AllText();
}

// An error reply becomes kSMTPReplyBase plus the server's code, here 535, so the caller can still
// tell which reply it was. The log quotes the server's words but must not hold the password.
TEST_F(MailSending, AWrongPasswordFailsWithTheReplyCodeAndKeepsTheMailWaiting)
{
    SmtpServer* server = Server(SmtpServer::Kind::kStandard);
    if (!server)
        return;
    Aim("127.0.0.1", server->tlsPort, true, TSMTPConnection::kAuthLogin, "tester", "not-the-password");
    CDraftObject* draft = Mail("a@x.test");
    EXPECT_EQ(Send(draft), kSMTPReplyBase + 535);
    EXPECT_EQ(Short(draft, kDraftKeyMailSent), 1);
    // ASSERT, since the next lines index the first entry.
    ASSERT_EQ(log.entries.size(), 1u);
    EXPECT_EQ(log.entries[0].title, "Mail send failed (SMTP)");
    EXPECT_NE(log.entries[0].detail.find("Authentication credentials invalid"), std::string::npos);
    EXPECT_EQ(log.AllText().find("not-the-password"), std::string::npos);
    EXPECT_EQ(log.AllText().find("bm90LXRoZS1wYXNzd29yZA"), std::string::npos);
}

// Both ways to TLS are tried: STARTTLS with SSL off, then TLS from the first byte. Even with SSL
// off, a session that began the upgrade ends at the bad certificate and does not go on in clear.
// The draft stays waiting in both cases.
TEST_F(MailSending, ACertificateForAnotherHostIsRefusedBeforeAnythingIsSent)
{
    SmtpServer* server = Server(SmtpServer::Kind::kWrongHost);
    if (!server)
        return;
    for (const bool implicit : {false, true}) {
        Aim("127.0.0.1", implicit ? server->tlsPort : server->port, implicit, TSMTPConnection::kAuthLogin);
        CDraftObject* draft = Mail("a@x.test");
        EXPECT_EQ(Send(draft), kTLSUntrustedErr) << implicit;
        EXPECT_EQ(Short(draft, kDraftKeyMailSent), 1);
    }
    EXPECT_TRUE(server->Messages().empty());
}

TEST_F(MailSending, TwoAttachmentsGoAsThreeSegmentsWithTheClosingBoundary)
{
    SmtpServer* server = Server(SmtpServer::Kind::kStandard);
    if (!server)
        return;
    const std::size_t before = server->Messages().size();
    Aim("127.0.0.1", server->tlsPort, true, TSMTPConnection::kAuthNone);
    std::string binary;
    // 7 and 256 have no common factor, so the low byte of i * 7 runs through all 256 values, NUL,
    // CR, LF and the dot among them. Those are the bytes that would suffer if the file were sent
    // as plain text.
    for (int i = 0; i < 40000; ++i)
        binary += char(i * 7);
    ASSERT_EQ(Send(Mail("a@x.test", "See attached.\n", {{"one.bin", binary}, {"two.txt", ".dot\nline\n"}})),
              kNoErr);
    const auto messages = server->WaitForMessages(before);
    ASSERT_EQ(messages.size(), before + 1);
    const std::string& data = messages.back().data;
    const std::size_t at = data.find("boundary=\"");
    ASSERT_NE(at, std::string::npos) << data.substr(0, 800);
    // 10 is the length of the search text up to and including its opening quote, so the boundary
    // runs from there to the next quote.
    const std::string boundary = data.substr(at + 10, data.find('"', at + 10) - at - 10);
    std::size_t segments = 0;
    // A segment is counted by its opening line, which has CR LF right after the boundary. The
    // closing line has two more dashes there, so it is not counted and is looked for separately:
    // the text and two files make three.
    for (std::size_t p = data.find("\r\n--" + boundary + "\r\n"); p != std::string::npos;
         p = data.find("\r\n--" + boundary + "\r\n", p + 1))
        ++segments;
    EXPECT_EQ(segments, 3u);
    EXPECT_NE(data.find("\r\n--" + boundary + "--\r\n"), std::string::npos);
    EXPECT_NE(data.find("See attached."), std::string::npos);
}

TEST_F(MailSending, AuthenticationAnswersEachMechanismAsTheServerAsks)
{
    std::vector<std::string> lines;
    ScriptedServer server([&](ScriptedPeer& peer) {
        ServeSmtp(peer, [&](ScriptedPeer& p, const std::string& line) {
            lines.push_back(line);
            if (line == "AUTH LOGIN") {
                p.Send("504 not that one\r\n");
                return true;
            }
            if (line == "AUTH CRAM-MD5") {
                p.Send("334 PDEyMzQ1LjY3ODlAc2NyaXB0ZWQ+\r\n");   // <12345.6789@scripted>
                return true;
            }
            // In base64 the six bytes of "tester" fill exactly eight characters, so the LOGIN user
            // name and the CRAM-MD5 answer begin alike. The length tells them apart: the name
            // alone has 8 characters, the answer, 39 bytes before encoding, has 52.
            if (line.rfind("dGVzdGVy", 0) == 0 && line.size() > 12) {
                p.Send("235 ok\r\n");
                return true;
            }
            return false;
        });
    });
    // LOGIN refused with 504: one AUTH PLAIN.
    Aim("127.0.0.1", server.Port(), false, TSMTPConnection::kAuthLogin);
    ASSERT_EQ(Send(Mail("a@x.test")), kNoErr);
    // PLAIN sends three fields parted by NULs: an empty one, the user and the password. That makes
    // 1 + 6 + 1 + 6 = 14 bytes, and the length must be given because the string begins with a NUL.
    const std::string plain = std::string("\0tester\0secret", 14);
    char encoded[64];
    base64enc(encoded, reinterpret_cast<const unsigned char*>(plain.data()), plain.size());
    // Exactly one of each: after the 504 the client changes to PLAIN once and doesn't try LOGIN
    // again.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), std::string("AUTH PLAIN ") + encoded), 1);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "AUTH LOGIN"), 1);

    // CRAM-MD5: the user, a blank and the HMAC-MD5 in lower-case hex.
    lines.clear();
    Aim("127.0.0.1", server.Port(), false, TSMTPConnection::kAuthCramMD5);
    ASSERT_EQ(Send(Mail("a@x.test")), kNoErr);
    const std::string challenge = "<12345.6789@scripted>";
    unsigned char digest[16];
    // The password is the key and the challenge the text, taken with its angle brackets but after
    // its base64 is undone. The expected answer is worked out here with the program's own
    // cram_md5, so this checks how the session puts the answer together, not the digest itself.
    cram_md5(reinterpret_cast<const unsigned char*>("secret"), 6,
             reinterpret_cast<const unsigned char*>(challenge.data()), challenge.size(), digest);
    std::string answer = "tester ";
    // Two digits for each byte, with a leading zero: without it a byte below 16 would shorten the
    // 32 digits and the server would refuse the answer.
    for (const unsigned char byte : digest) {
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02x", byte);
        answer += hex;
    }
    char expected[128];
    base64enc(expected, reinterpret_cast<const unsigned char*>(answer.data()), answer.size());
    EXPECT_EQ(std::count(lines.begin(), lines.end(), std::string(expected)), 1);
    EXPECT_FALSE(log.Has("Mail send failed (SMTP)")) << log.AllText();
    EXPECT_EQ(log.AllText().find("secret"), std::string::npos);
}

TEST_F(MailSending, RecipientsAreReadFromToCCAndBCCAsAddressLists)
{
    std::vector<std::string> lines;
    ScriptedServer server([&](ScriptedPeer& peer) {
        ServeSmtp(peer, [&](ScriptedPeer&, const std::string& line) {
            lines.push_back(line);
            return false;
        });
    });
    Aim("127.0.0.1", server.Port(), false, TSMTPConnection::kAuthNone);
    CDraftObject* draft = Mail("\"Doe, Jane\" <a@x.test>, b@y.test, nobody");
    draft->SetRecipients("c@z.test", kRecipientsBCC);
    ASSERT_EQ(Send(draft), kNoErr);
    std::vector<std::string> rcpt;
    for (const std::string& line : lines)
        if (line.rfind("RCPT", 0) == 0)
            rcpt.push_back(line);
    // The whole list is compared, so the order (To before BCC), the single mention of each address
    // and the absence of "nobody" are all pinned.
    EXPECT_EQ(rcpt, (std::vector<std::string>{"RCPT TO:<a@x.test>", "RCPT TO:<b@y.test>", "RCPT TO:<c@z.test>"}));

}

// The server hears the identity's address as the sender, also while the
// program has a mail address of its own (which the From line shows); an
// identity without an address sends from the program's; the test mail from
// the program's.  With neither address the mail is set aside.
TEST_F(MailSending, TheEnvelopeSenderIsTheIdentitysAddressElseTheProgramsMailAddress)
{
    std::vector<std::string> lines;
    // The lines are added on the server's side while the test reads and empties them on its own
    // thread, so both take this lock.
    std::mutex linesMutex;
    ScriptedServer server([&](ScriptedPeer& peer) {
        ServeSmtp(peer, [&](ScriptedPeer&, const std::string& line) {
            std::lock_guard lock(linesMutex);
            lines.push_back(line);
            return false;
        });
    });
    Aim("127.0.0.1", server.Port(), false, TSMTPConnection::kAuthNone);
    // Takes the sender lines seen so far and empties the list, so each case below sees only what
    // its own send brought about.
    auto senders = [&] {
        std::lock_guard lock(linesMutex);
        std::vector<std::string> sent;
        for (const std::string& line : lines)
            if (line.rfind("MAIL FROM", 0) == 0)
                sent.push_back(line);
        lines.clear();
        return sent;
    };
    struct Case {
        const char* programAddress;
        const char* identityAddress;
        std::int32_t identityID;   // 0: the test's identity
        OSErr result;
        std::vector<std::string> sent;
    } cases[] = {
        {"program@x.test", "sender@x.test", 0, kNoErr, {"MAIL FROM:<sender@x.test>"}},
        {"", "sender@x.test", 0, kNoErr, {"MAIL FROM:<sender@x.test>"}},
        {"program@x.test", "", 0, kNoErr, {"MAIL FROM:<program@x.test>"}},
        {"program@x.test", "sender@x.test", kTestIdentityID, kNoErr, {"MAIL FROM:<program@x.test>"}},
        {"", "", 0, kSMTPBadAddressErr, {}},
    };
    for (const Case& c : cases) {
        // Both addresses are written for every case, the empty ones too, so that no case inherits
        // one from the case before.
        defaults.SetObjectForKey("SMTPFromAddress", platform::PropertyValue(std::string(c.programAddress)));
        SetAliasText(kPropAliasEmail, c.identityAddress);
        CDraftObject* draft = Mail("a@x.test");
        if (c.identityID != 0) {
            draft->setValue(kDraftKeyIdentity, 'long', &c.identityID);
            ASSERT_TRUE(draft->SaveDraftToDisk(std::string("Hello.\n")));
        }
        EXPECT_EQ(Send(draft), c.result) << c.programAddress << " / " << c.identityAddress;
        // In the last case no MAIL FROM may be seen at all: without a sender address the mail
        // fails before its transaction begins.
        EXPECT_EQ(senders(), c.sent) << c.programAddress << " / " << c.identityAddress;
    }
}

// The keyword counts in any case and on any line, the last one included, but only as a whole word:
// X-STARTTLSLIKE is no offer. The scripted server can't do TLS, so it refuses the command with
// 454, which is enough to show that it was asked.
TEST_F(MailSending, STARTTLSIsSeenOnWhicheverLineOfTheEHLOReplyItComes)
{
    struct Case {
        const char* ehlo;
        bool offered;
    } cases[] = {
        {"250-scripted\r\n250-STARTTLS\r\n250-AUTH LOGIN\r\n250 SIZE 1000\r\n", true},
        {"250-scripted\r\n250-SIZE 1000\r\n250-starttls\r\n250 AUTH LOGIN\r\n", true},
        {"250-scripted\r\n250-SIZE 1000\r\n250 STARTTLS\r\n", true},
        {"250-scripted\r\n250-X-STARTTLSLIKE\r\n250 SIZE 1000\r\n", false},
        {"250-scripted\r\n250 SIZE 1000\r\n", false},
    };
    for (const Case& c : cases) {
        bool starttls = false;
        ScriptedServer server([&](ScriptedPeer& peer) {
            ServeSmtp(
                peer,
                [&](ScriptedPeer& p, const std::string& line) {
                    if (line != "STARTTLS")
                        return false;
                    starttls = true;
                    p.Send("454 4.7.0 TLS not available\r\n");
                    return true;
                },
                c.ehlo);
        });
        Aim("127.0.0.1", server.Port(), false, TSMTPConnection::kAuthNone);
        const OSErr code = Send(Mail("a@x.test"));
        EXPECT_EQ(starttls, c.offered) << c.ehlo;
        // When STARTTLS was offered, its refusal is the result of the send even though SSL is off:
        // the mail doesn't go on in clear. Without the offer the same mail is delivered.
        EXPECT_EQ(code, c.offered ? kSMTPReplyBase + 454 : kNoErr) << c.ehlo;
    }
}

// Each fault must end in its own code and leave the draft in the right state. A 5xx reply to the
// sender or a recipient sets it aside as kDraftSendRefused. The other faults (a 451, a time-out, a
// broken reply) may pass, so they leave kDraftSendFailed, and the mail is tried again.
TEST_F(MailSending, ServerFaultsEndInErrorsAndLeaveTheMailWaiting)
{
    struct Case {
        const char* name;
        ScriptedServer::Script script;
        OSErr code;
        std::int16_t state = kDraftSendFailed;   // what the mail is left with
    } cases[] = {
        {"endless EHLO",
         [](ScriptedPeer& peer) {
             ServeSmtp(peer, [](ScriptedPeer& p, const std::string& line) {
                 if (line.rfind("EHLO", 0) != 0)
                     return false;
                 std::string many;
                 // Each of these lines has the dash that promises another, and the last line never
                 // comes. The client has to give up by itself after a number of lines; the Idle
                 // keeps the connection open, so that the error can't come from its closing.
                 for (int i = 0; i < 400; ++i)
                     many += "250-more\r\n";
                 p.Send(many);
                 p.Idle(2000);
                 return true;
             });
         },
         kProtocolErr},
        {"silent after DATA",
         [](ScriptedPeer& peer) {
             ServeSmtp(peer, [](ScriptedPeer& p, const std::string& line) {
                 if (line != "DATA")
                     return false;
                 // Asking for the text and then saying nothing leaves the client without the reply
                 // that would confirm the mail. It must count as not sent.
                 p.Send("354 go on\r\n");
                 p.Idle(3000);
                 return true;
             });
         },
         kNetTimeoutErr},
        {"refused recipient",
         [](ScriptedPeer& peer) {
             ServeSmtp(peer, [](ScriptedPeer& p, const std::string& line) {
                 if (line.rfind("RCPT", 0) != 0)
                     return false;
                 p.Send("550 no such user\r\n");
                 return true;
             });
         },
         kSMTPReplyBase + 550, kDraftSendRefused},
        {"recipient for later",
         [](ScriptedPeer& peer) {
             ServeSmtp(peer, [](ScriptedPeer& p, const std::string& line) {
                 if (line.rfind("RCPT", 0) != 0)
                     return false;
                 p.Send("451 4.3.0 Try again later\r\n");
                 return true;
             });
         },
         kSMTPReplyBase + 451},
        {"sender refused for good",
         [](ScriptedPeer& peer) {
             ServeSmtp(peer, [](ScriptedPeer& p, const std::string& line) {
                 if (line.rfind("MAIL", 0) != 0)
                     return false;
                 p.Send("553 5.7.1 Sender address rejected\r\n");
                 return true;
             });
         },
         kSMTPReplyBase + 553, kDraftSendRefused},
        {"a recipient code beyond 32 bits",
         [](ScriptedPeer& peer) {
             ServeSmtp(peer, [](ScriptedPeer& p, const std::string& line) {
                 if (line.rfind("RCPT", 0) != 0)
                     return false;
                 p.Send("4294967546 ok\r\n");   // 250 once cut to 32 bits
                 return true;
             });
         },
         kProtocolErr},
    };
    // Shortened so that the silent server is given up while it is still idling, which makes the
    // error a time-out and not a closed connection.
    replyTimeout = 1;
    for (const Case& c : cases) {
        log.entries.clear();
        ScriptedServer server(c.script);
        Aim("127.0.0.1", server.Port(), false, TSMTPConnection::kAuthNone);
        CDraftObject* draft = Mail("a@x.test");
        EXPECT_EQ(Send(draft), c.code) << c.name;
        EXPECT_EQ(Short(draft, kDraftKeyMailSent), c.state) << c.name;
        EXPECT_TRUE(log.Has("Mail send failed (SMTP)")) << c.name;
        EXPECT_EQ(log.AllText().find("Unknown error"), std::string::npos) << log.AllText();
    }

    // Nobody listens.
    log.entries.clear();
    std::uint16_t closedPort = 0;
    {
        // The server is made only to get a free port. It is gone at the end of this block, before
        // the send, so the connection meets a port where nobody listens.
        ScriptedServer gone([](ScriptedPeer&) {});
        closedPort = gone.Port();
    }
    Aim("127.0.0.1", closedPort, false, TSMTPConnection::kAuthNone);
    CDraftObject* draft = Mail("a@x.test");
    // A refusal is reported as one (Linux 111, the program's 61), with the
    // system's text, not as a time-out.
    EXPECT_EQ(Send(draft), TranslateSocketErrno(ECONNREFUSED));
    EXPECT_EQ(TranslateSocketErrno(ECONNREFUSED), 61);
    EXPECT_EQ(Short(draft, kDraftKeyMailSent), 1);
    ASSERT_EQ(log.entries.size(), 1u) << log.AllText();
    EXPECT_EQ(log.entries[0].title, "Mail send failed (SMTP)");
    EXPECT_EQ(log.entries[0].code, 61);
    EXPECT_NE(log.entries[0].detail.find("refused"), std::string::npos) << log.entries[0].detail;
}

// A run sends the queued drafts in order. A mail refused for good is set aside and the run goes on
// with the next one; a failure that may pass ends the run, so the mails after it are not tried and
// stay waiting.
TEST_F(MailSending, TheWholeOutboxSetsAsideMailsRefusedForGoodAndStopsAtAPassingFailure)
{
    std::vector<std::string> lines;
    ScriptedServer server([&](ScriptedPeer& peer) {
        ServeSmtp(peer, [&](ScriptedPeer& p, const std::string& line) {
            lines.push_back(line);
            if (line == "RCPT TO:<reject@x.test>") {
                p.Send("550 5.1.1 Mailbox unavailable\r\n");
                return true;
            }
            if (line == "RCPT TO:<tempfail@x.test>") {
                p.Send("451 4.3.0 Try again later\r\n");
                return true;
            }
            return false;
        });
    });
    Aim("127.0.0.1", server.Port(), false, TSMTPConnection::kAuthNone);
    auto queued = [&](const char* to) {
        CDraftObject* draft = Mail(to);
        draft->GetHeader()->SetContent(kContentQueued);
        return draft;
    };
    // Gives the recipients heard since the last call and empties the list, so that each run below
    // is judged by itself.
    auto rcpt = [&] {
        std::vector<std::string> sent;
        for (const std::string& line : lines)
            if (line.rfind("RCPT", 0) == 0)
                sent.push_back(line);
        lines.clear();
        return sent;
    };
    // A mail its own send task holds (the test mail) is not the run's.
    CDraftObject* held = queued("held@x.test");
    held->SetSending(true);
    queued("first@x.test");
    CDraftObject* notQueued = Mail("draft@x.test");   // still a draft (content 8)
    CDraftObject* refused = queued("reject@x.test");
    CDraftObject* noAddress = queued("nobody");        // no usable recipient
    CDraftObject* noSender = queued("orphan@x.test");  // its identity was removed: no sender address
    const std::int32_t removedIdentity = 9999;
    // No identity has this number, so no sender address can be found for the mail. The draft is
    // saved so that its stored form names the missing identity too.
    noSender->setValue(kDraftKeyIdentity, 'long', &removedIdentity);
    ASSERT_TRUE(noSender->SaveDraftToDisk(std::string("Hello.\n")));
    CDraftObject* later = queued("tempfail@x.test");
    CDraftObject* after = queued("after@x.test");

    // The result of the run is the failure that stopped it; the mails set aside on the way don't
    // show in it.
    EXPECT_EQ(Send(nullptr), kSMTPReplyBase + 451);
    // The refused mail is followed by the next one, and nothing comes after tempfail. The mails
    // without a recipient or sender address never get as far as a RCPT.
    EXPECT_EQ(rcpt(), (std::vector<std::string>{"RCPT TO:<first@x.test>", "RCPT TO:<reject@x.test>",
                                                "RCPT TO:<tempfail@x.test>"}));
    EXPECT_EQ(outbox->GetHeaderList()->GetCount(), 7);   // the first one left
    EXPECT_EQ(Short(held, kDraftKeyMailSent), kDraftSendFailed);
    EXPECT_EQ(Short(notQueued, kDraftKeyMailSent), 1);
    EXPECT_EQ(Short(refused, kDraftKeyMailSent), kDraftSendRefused);
    EXPECT_EQ(Short(noAddress, kDraftKeyMailSent), kDraftSendRefused);
    EXPECT_EQ(Short(noSender, kDraftKeyMailSent), kDraftSendRefused);
    EXPECT_EQ(Short(later, kDraftKeyMailSent), kDraftSendFailed);
    EXPECT_EQ(Short(after, kDraftKeyMailSent), kDraftSendFailed);
    // Each failure is logged in words: the server's own, or the code's text.
    EXPECT_NE(log.AllText().find("550 5.1.1 Mailbox unavailable"), std::string::npos) << log.AllText();
    EXPECT_NE(log.AllText().find("451 4.3.0 Try again later"), std::string::npos) << log.AllText();
    // The mails without a usable address never got a server reply to quote, so the text of the
    // error code is logged for them.
    EXPECT_NE(log.AllText().find(ErrorMessage(kSMTPBadAddressErr)), std::string::npos) << log.AllText();
    EXPECT_EQ(log.AllText().find("Unknown error"), std::string::npos) << log.AllText();
    EXPECT_NE(TSMTPTask::LastFailure().find("451 4.3.0 Try again later"), std::string::npos);

    // The next run tries the passing failure again, not the mails set aside.
    EXPECT_EQ(Send(nullptr), kSMTPReplyBase + 451);
    EXPECT_EQ(rcpt(), (std::vector<std::string>{"RCPT TO:<tempfail@x.test>"}));
    // The user mends a mail set aside: saved waiting again, it goes.
    noAddress->SetRecipients("mended@x.test", kRecipientsTo);
    // Saving with kDraftSendFailed takes the refused state off again. New recipients alone would
    // not be enough, as a run passes over any draft that is set aside.
    ASSERT_TRUE(noAddress->SaveDraftToDisk(std::string("Hello.\n"), {std::nullopt, kDraftSendFailed}));
    EXPECT_EQ(Send(nullptr), kSMTPReplyBase + 451);
    // The mended mail goes first, as it stands before tempfail in the outbox. It is sent and
    // removed, so seven drafts become six, and the run again ends at the 451.
    EXPECT_EQ(rcpt(), (std::vector<std::string>{"RCPT TO:<mended@x.test>", "RCPT TO:<tempfail@x.test>"}));
    EXPECT_EQ(outbox->GetHeaderList()->GetCount(), 6);
}

// The server holds back its final reply to the first mail, so the outbox run stays in the middle
// of sending while a second task is started for the same draft. That task has to see that the
// draft is taken and end without sending.
TEST_F(MailSending, AMailAnOutboxRunIsSendingIsNotSentAgainByASendOfItsOwn)
{
    // The first mail transaction waits at its end until the test lets it go.
    std::atomic<int> transactions{0};
    std::atomic<bool> atEnd{false};
    std::atomic<bool> release{false};
    ScriptedServer server([&](ScriptedPeer& peer) {
        ServeSmtp(peer, [&](ScriptedPeer& p, const std::string& line) {
            if (line != "DATA")
                return false;
            // Only the first transaction waits. If the draft were wrongly sent twice, the second
            // one would be answered at once and show up in the count instead of hanging the test.
            const bool first = ++transactions == 1;
            p.Send("354 go on\r\n");
            bool closed = false;
            // The handler answers DATA itself, so it must also read the text up to the lone dot;
            // otherwise those lines would be taken for commands.
            while (!p.Stopping() && !closed && p.ReadLine(&closed) != ".") {
            }
            if (first) {
                // atEnd is set before the wait, so the test knows that the whole mail is at the
                // server but not yet confirmed. Stopping ends the wait too, so that the server can
                // shut down if the test never sets release.
                atEnd = true;
                WaitUntil([&] { return release.load() || p.Stopping(); });
            }
            p.Send("250 queued\r\n");
            return true;
        });
    });
    Aim("127.0.0.1", server.Port(), false, TSMTPConnection::kAuthNone);
    CDraftObject* draft = Mail("friend@x.test");
    draft->GetHeader()->SetContent(kContentQueued);

    // An outbox run on another thread has the mail at the server...
    OSErr runResult = -1;
    std::thread run([&] { runResult = Send(nullptr); });
    // Kept in a variable and not asserted here: an ASSERT would leave the function while the
    // thread is still running, and destroying a std::thread that was not joined ends the program.
    // It is asserted after the join.
    const bool reached = WaitUntil([&] { return atEnd.load(); });
    // ...when the composer's Send of the same draft makes its own task.
    if (reached) {
        // The fixture's connection is in use on the other thread, so the second task needs one of
        // its own.
        TSMTPConnection own;
        own.SetSessionReplyTimeout(replyTimeout);
        TSMTPTask task(mailAccount, draft);
        task.SetConnection(&own);
        // Finding the draft already being sent is no error: the task reports kNoErr although it
        // sends nothing.
        EXPECT_EQ(task.PerformTask(), kNoErr);
    }
    // This must come before the join, as the run can't finish until the server has confirmed the
    // mail. runResult is read only after the join, when the other thread no longer writes it.
    release = true;
    run.join();
    ASSERT_TRUE(reached);
    EXPECT_EQ(runResult, kNoErr);
    EXPECT_EQ(transactions.load(), 1);   // sent once
    EXPECT_EQ(outbox->GetHeaderList()->GetCount(), 0);
}

}  // namespace
}  // namespace varn
