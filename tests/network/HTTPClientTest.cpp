// The HTTP client with the version check and the feedback form, against a
// scripted HTTP server on 127.0.0.1 (and Dovecot's TLS port for a
// certificate made out to another host).
#include "NetworkDoubles.h"
#include "bodies/THTTPMessage.h"
#include "foundation/MemBlock.h"
#include "foundation/TDynamicBuffer.h"
#include "network/Feedback.h"
#include "network/NetworkErrors.h"
#include "network/TSocket.h"
#include "network/VersionCheck.h"
#include "platform/UserDefaultsStore.h"
#include "support/DovecotServer.h"
#include "support/ScriptedServer.h"

#include <gtest/gtest.h>

namespace varn {
namespace {

using namespace test;

// Reads a request (header block and a Content-Length body) and records it.
std::string ReadRequest(ScriptedPeer& peer)
{
    // Collects the lines with a bare "\n" after each, which is why the tests search the recorded
    // text for "\n" and not "\r\n". A request without Content-Length leaves length at 0, so no
    // body is read.
    std::string request;
    std::size_t length = 0;
    while (true) {
        bool closed = false;
        const std::string line = peer.ReadLine(&closed);
        // A peer that closes within the header block yields the part read so far.
        if (closed)
            return request;
        request += line + "\n";
        // The rfind from position 0 tests whether the line starts with the field name. That prefix
        // is 16 characters long, so "Content-Length: 10" leaves "10" for stoul.
        if (line.rfind("Content-Length: ", 0) == 0)
            length = std::stoul(line.substr(16));
        if (line.empty())
            break;
    }
    return request + peer.ReadBytes(length);
}

ScriptedServer::Script Serving(std::string reply, std::string* request = nullptr)
{
    // The request is read whole and stored before the reply goes out, so a client that has its
    // reply finds the text recorded. The script owns a copy of the reply but only a pointer to the
    // request, whose string must outlive the server.
    return [reply, request](ScriptedPeer& peer) {
        const std::string text = ReadRequest(peer);
        if (request)
            *request = text;
        peer.Send(reply);
    };
}

std::string Page(const std::string& tag)
{
    // There is no Content-Length here, so the body runs to the close of the connection.
    return "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n<html><head>" + tag + "</head></html>\n";
}

// Keeps the numbers of the UI alerts in the order they were posted. The observer captures this
// object, so the destructor has to remove it before the list of numbers goes away.
class AlertLog {
public:
    AlertLog()
    {
        fToken = platform::NotificationCenter::Default().AddObserver(
            kDoUIAlertNotification, nullptr, [this](const platform::Notification& note) {
                UIAlert alert;
                if (UThreadUIUpdate::GetUIAlert(note, alert))
                    alerts.push_back(alert.alertNumber);
            });
    }
    ~AlertLog() { platform::NotificationCenter::Default().RemoveObserver(fToken); }
    std::vector<int> alerts;

private:
    platform::ObserverToken fToken = 0;
};

class HTTPClient : public ::testing::Test {
protected:
    // Swaps the fixture's own store in for the standard one, so that an address set by PointAt
    // reaches the code under test. The destructor withdraws it while the member still exists.
    HTTPClient() : defaults(std::filesystem::path()) { platform::UserDefaultsStore::ReplaceStandard(&defaults); }
    ~HTTPClient() override { platform::UserDefaultsStore::ReplaceStandard(nullptr); }
    void PointAt(const char* key, std::uint16_t port, const char* path)
    {
        defaults.SetObjectForKey(key, "http://127.0.0.1:" + std::to_string(port) + path);
    }

    platform::UserDefaultsStore defaults;
    UpdateRecorder updates;   // also makes this the main thread
    AlertLog alerts;
};

TEST_F(HTTPClient, VersionPagesGiveTheirResults)
{
    // Versions 101 and 999 announce an update, while 100 counts as current and raises alert 69 if
    // the check was explicit. The values 0 and 1000 and the meta tag without quotes around its
    // name yield no version: the check succeeds without a word. The redirect is not followed but
    // fails the check, and only the explicit one reports that, with alert 70.
    struct Case {
        std::string reply;
        bool explicitCheck;
        int update;   // 13 or 0
        int alert;    // 69, 70 or 0
        bool success;
    } cases[] = {
        {Page("<meta name=\"VHVersion\" content=\"101\">"), false, 13, 0, true},
        {Page("<meta name=\"VHVersion\" content=\"999\">"), true, 13, 0, true},
        {Page("<meta name=\"VHVersion\" content=\"100\">"), true, 0, 69, true},
        {Page("<meta name=\"VHVersion\" content=\"100\">"), false, 0, 0, true},
        {Page("<meta name=\"VHVersion\" content=\"1000\">"), true, 0, 0, true},
        {Page("<meta name=\"VHVersion\" content=\"0\">"), true, 0, 0, true},
        {Page("<meta name=VHVersion content=\"101\">"), true, 0, 0, true},
        {"HTTP/1.0 302 Found\r\nLocation: http://127.0.0.1/\r\n\r\n", false, 0, 0, false},
        {"HTTP/1.0 302 Found\r\nLocation: http://127.0.0.1/\r\n\r\n", true, 0, 70, false},
        // Content-Length is obeyed: what follows is not read.
        {"HTTP/1.0 200 OK\r\nContent-Length: 10\r\n\r\n0123456789<meta name=\"VHVersion\" content=\"101\">", true, 0,
         0, true},
    };
    for (const Case& c : cases) {
        // Declared before the server, so it outlives the script that writes into it.
        std::string request;
        ScriptedServer server(Serving(c.reply, &request));
        PointAt(kVersionPageURLKey, server.Port(), "/version.html");
        // Recorder and alert log are shared by all cases, so each case starts them empty.
        updates.Clear();
        alerts.alerts.clear();
        TVersionTask task(c.explicitCheck, 0);
        // The task runs right here, without a news thread. PerformTask returns kNoErr for the
        // redirects as well; their failure shows in Succeeded alone.
        EXPECT_EQ(task.PerformTask(), kNoErr);
        EXPECT_TRUE(task.Done());
        EXPECT_EQ(task.Succeeded(), c.success) << c.reply;
        const auto codes = updates.Codes();
        EXPECT_EQ(std::count(codes.begin(), codes.end(), 13), c.update == 13 ? 1 : 0) << c.reply;
        if (c.update == 13) {
            // Byte 0 of the update tells the interface whether the user asked for the check.
            EXPECT_EQ(updates.Last(13)->packed.Byte(0), c.explicitCheck ? 1 : 0);
        }
        EXPECT_EQ(alerts.alerts, c.alert ? std::vector<int>{c.alert} : std::vector<int>{}) << c.reply;
        // These 30 characters cover the 26 of the request line, its line end and "Hos", so Host
        // must be the first header field.
        EXPECT_EQ(request.substr(0, 30), "GET /version.html HTTP/1.0\nHos");
        EXPECT_NE(request.find("Host: 127.0.0.1:" + std::to_string(server.Port()) + "\n"), std::string::npos);
        EXPECT_NE(request.find("User-Agent: Varnholt/1.0\n"), std::string::npos);
    }
}

TEST_F(HTTPClient, WithoutAVersionPageAddressOnlyAnExplicitCheckSaysItFailed)
{
    // A build without the address and no setting: nothing to ask.
    ASSERT_STREQ(kDefaultVersionPageURL, "");
    // Both checks fail, but the automatic one keeps quiet about it.
    for (bool explicitCheck : {false, true}) {
        alerts.alerts.clear();
        TVersionTask task(explicitCheck, 0);
        EXPECT_EQ(task.PerformTask(), kNoErr);
        EXPECT_FALSE(task.Succeeded());
        EXPECT_EQ(alerts.alerts, explicitCheck ? std::vector<int>{70} : std::vector<int>{});
    }
}

TEST_F(HTTPClient, SilentEndlessAndForeignServersFailTheCheck)
{
    // Silent: the 5-second reply time-out.
    ScriptedServer silent([](ScriptedPeer& peer) {
        ReadRequest(peer);
        // Seven seconds outlast the client's limit of five. The request has been read by then, so
        // it is the wait for the reply that runs out.
        peer.Idle(7000);
    });
    // Endless: more than the cap without an end.
    ScriptedServer endless([](ScriptedPeer& peer) {
        ReadRequest(peer);
        peer.Send("HTTP/1.0 200 OK\r\n\r\n");
        const std::string block(64 * 1024, 'x');
        // Up to 40 blocks of 64 KiB make 2,621,440 bytes. Stopping lets the script leave early
        // when the server is shut down.
        for (int i = 0; i < 40 && !peer.Stopping(); ++i)
            peer.Send(block);
    });
    for (ScriptedServer* server : {&silent, &endless}) {
        PointAt(kVersionPageURLKey, server->Port(), "/v");
        alerts.alerts.clear();
        TVersionTask task(true, 0);
        task.PerformTask();
        EXPECT_FALSE(task.Succeeded());
        EXPECT_EQ(alerts.alerts, std::vector<int>{70});
    }
    // Plain http goes to this machine only.
    THTTPConnection connection;
    THTTPResponse response;
    try {
        // The refusal comes as a thrown OSErr, so getting past this call is itself the failure.
        connection.DoHTTPMethod("GET", "http://example.com/", "", "", response);
        FAIL();
    } catch (OSErr code) {
        EXPECT_EQ(code, THTTPConnection::kHTTPURLErr);
    }
}

TEST_F(HTTPClient, HttpsWithACertificateForAnotherHostFails)
{
    std::string why;
    DovecotServer* tlsPeer = DovecotServer::Get(&why);
    if (!tlsPeer)
        GTEST_SKIP() << why;
    defaults.SetObjectForKey(TSocket::kTrustedCertificatesKey, tlsPeer->CertificateFile().string());
    THTTPConnection connection;
    THTTPResponse response;
    try {
        connection.DoHTTPMethod("GET", "https://localhost:" + std::to_string(tlsPeer->tlsPort) + "/", "", "", response);
        FAIL() << "a certificate for 127.0.0.1 was taken for localhost";
    } catch (OSErr code) {
        EXPECT_EQ(code, kTLSUntrustedErr);
    }
}

TEST_F(HTTPClient, FeedbackIsAnEscapedFormAndReportsItsOutcome)
{
    // Only the address of this variable matters. It ties the two observers to the tasks that are
    // given the same context.
    int context = 0;
    std::vector<std::string> outcomes;
    auto& center = platform::NotificationCenter::Default();
    const auto succeeded = center.AddObserver("FeedbackSucceeded", &context,
                                              [&](const platform::Notification&) { outcomes.push_back("ok"); });
    const auto failed = center.AddObserver("FeedbackFailed", &context,
                                           [&](const platform::Notification&) { outcomes.push_back("failed"); });
    std::string request;
    ScriptedServer good(Serving("HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok", &request));
    PointAt(kFeedbackURLKey, good.Port(), "/form");
    // The message covers the escapes: "&" becomes %26, a blank "+", a lone line feed stays %0A, CR
    // LF becomes %0D%0A, and the two UTF-8 bytes of the last letter are escaped one by one.
    TFeedbackTask task("support", "Bug & fix", "a&b\nc d\r\n\xc3\xa9", &context);
    task.PerformTask();
    EXPECT_NE(request.find("POST /form HTTP/1.0\n"), std::string::npos);
    EXPECT_NE(request.find("Content-Type: application/x-www-form-urlencoded\n"), std::string::npos);
    const std::string body = "recipient=support&subject=Bug+%26+fix&message=a%26b%0Ac+d%0D%0A%C3%A9";
    // ReadRequest takes exactly Content-Length bytes of body, so a matching tail also shows that
    // the client announced the right length.
    EXPECT_EQ(request.substr(request.size() - body.size()), body);

    ScriptedServer refusing(Serving("HTTP/1.0 500 Oops\r\n\r\n"));
    PointAt(kFeedbackURLKey, refusing.Port(), "/form");
    TFeedbackTask(std::string("support"), std::string("s"), std::string("t"), &context).PerformTask();
    // Delivers the notices that are still queued for the main thread. The first task must have
    // reported success and the second, answered with status 500, failure.
    platform::MainThreadQueue::Shared().RunPending();
    EXPECT_EQ(outcomes, (std::vector<std::string>{"ok", "failed"}));
    // The observers write to locals of this test, so they are removed before those go.
    center.RemoveObserver(succeeded);
    center.RemoveObserver(failed);
}

TEST_F(HTTPClient, TheReturnedMessageHoldsTheReplysHeaderFieldsAndBody)
{
    ScriptedServer server(Serving("HTTP/1.0 200 OK\r\nServer: scripted/2\r\nContent-Type: text/plain\r\n\r\nthe body"));
    THTTPConnection connection;
    THTTPResponse response;
    connection.HGet("http://127.0.0.1:" + std::to_string(server.Port()) + "/x", response);
    THTTPMessage message;
    response.GetReturnMessage(message);
    EXPECT_EQ(message.GetServer(), "scripted/2");
    TDynamicBuffer& body = message.GetMessageBody();
    // The handle holds the body from offset 0 on, without a terminator to rely on; hence the
    // string is built with the handle's size. The test disposes of the handle itself.
    Handle block = body.GetBufferDataH(0);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(std::string(block->Data(), GetHandleSize(block)), "the body");
    DisposeHandle(block);
}

}  // namespace
}  // namespace varn
