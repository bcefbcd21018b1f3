// A small HTTP/1.0 client over the protocol connection: one request per
// link (GET or POST), a Host header, the reply read until the server closes
// the link or Content-Length is reached, and never more than a cap.  https
// URLs speak TLS with the certificate check of every other connection;
// plain http goes only to a host on this machine (the tests' servers).
//
// It serves the version check and the feedback form (VersionCheck.h,
// Feedback.h), run as tasks on the HTTP thread.
#pragma once

#include "bodies/THTTPMessage.h"
#include "foundation/TResponse.h"
#include "foundation/TTask.h"
#include "network/TConnection.h"

#include <cstdint>
#include <string>
#include <memory>
#include <utility>
#include <vector>

namespace varn {

// The parts of an absolute http or https URL.
struct HTTPURL {
    bool tls = false;
    std::string host;
    std::uint16_t port = 0;
    std::string path;   // from the first "/", "/" when none

    // False for anything but "http://" or "https://" with a host.
    static bool Parse(const std::string& url, HTTPURL& parts);
};

class THTTPResponse : public TResponse {
public:
    void SetResponse(const char* line) override;
    void Reset() override;
    void FailIfError() override {}
    OSErr GetError() override { return kNoErr; }

    std::int32_t GetStatus() const { return fStatus; }
    // The returned message: the header lines and the body, parsed.
    void GetReturnMessage(THTTPMessage& message) const;
    std::string fHeaders;   // the header lines, CR LF after each
    std::string fBody;

private:
    std::int32_t fStatus = 0;
};

class THTTPConnection : public TConnection {
public:
    static constexpr std::uint32_t kDefaultReplyTimeout = 20;
    static constexpr std::size_t kDefaultBodyCap = 1024 * 1024;
    // A status outside 200 to 299 (the status is in the response).
    static constexpr OSErr kHTTPStatusErr = 'hSta';
    // The reply was longer than the cap, or ended before Content-Length.
    static constexpr OSErr kHTTPBodyErr = 'hBdy';
    // Plain http to a host elsewhere, or a URL that cannot be used.
    static constexpr OSErr kHTTPURLErr = 'hURL';

    explicit THTTPConnection(TNetworkThread* thread = nullptr);

    TSocket* CreateSocket() override;

    // One request: method "GET" or "POST" (with its content type and
    // body), the reply's status, header lines and body in response.  The
    // link is closed afterwards.  Failures are thrown as codes (the status
    // code error after the whole reply was read).
    void DoHTTPMethod(const std::string& method, const std::string& url, const std::string& contentType,
                 const std::string& body, THTTPResponse& response);
    // DoHTTPMethod with the method given, and with GET.
    void RequestResource(const std::string& method, const std::string& url, const std::string& contentType,
                         const std::string& body, THTTPResponse& response)
    {
        DoHTTPMethod(method, url, contentType, body, response);
    }
    void HGet(const std::string& url, THTTPResponse& response) { DoHTTPMethod("GET", url, "", "", response); }
    // Sends the whole request (request line, header lines, blank line and
    // body) on the open link and reads the reply into response.
    void SendHTTPCommandWithReply(const std::string& request, THTTPResponse& response);
    void SetBodyCap(std::size_t bytes) { fBodyCap = bytes; }

    // application/x-www-form-urlencoded: every byte but letters, digits and
    // "*-._" escaped as "%" and two upper-case hex digits, blanks as "+".
    static std::string FormEncode(const std::vector<std::pair<std::string, std::string>>& fields);

private:
    void ReadReply(THTTPResponse& response);
    std::string ReadHeaderLine();

    bool fTLS = false;
    std::size_t fBodyCap = kDefaultBodyCap;
};

// The task of the HTTP thread (class code 'tobH'); the derived tasks do
// the work.
class THTTPTask : public TTask {
public:
    static constexpr OSType kClassID = 'tobH';
    THTTPTask() : TTask(nullptr, &fResponse, kClassID) {}

    bool Done() const { return fDone; }
    bool Succeeded() const { return fSuccess; }

protected:
    // The thread's connection, or one of the task's own when it runs
    // elsewhere.
    THTTPConnection& Connection();

    THTTPResponse fResponse;
    bool fDone = false;
    bool fSuccess = false;

private:
    std::unique_ptr<THTTPConnection> fOwn;
};

}  // namespace varn
