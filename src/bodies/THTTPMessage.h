// The request and response message of the HTTP/1.0 client.  The user name
// and password are held for the request only; no header is built from them.
#pragma once

#include "bodies/TMIMEMessage.h"

#include <string>

namespace varn {

class THTTPMessage : public TMIMEMessage {
public:
    THTTPMessage();
    THTTPMessage(const char* text, std::size_t length);
    ~THTTPMessage() override;
    // Copies the seven strings.
    THTTPMessage& operator=(const THTTPMessage& other);

    void InitMembers() override;
    void ResetMembers() override;
    void GetDefaultsFromHeader() override;
    void BuildHeader(TDynamicBuffer& out) override;

    void SetServer(const char* s) { fServer = s ? s : ""; }
    void SetUserAgent(const char* s) { fUserAgent = s ? s : ""; }
    void SetAllow(const char* s) { fAllow = s ? s : ""; }
    void SetWWWAuth(const char* s) { fWWWAuth = s ? s : ""; }
    void SetUserName(const char* s) { fUserName = s ? s : ""; }
    void SetPassword(const char* s) { fPassword = s ? s : ""; }
    void SetContentEnc(const char* s) { fContentEnc = s ? s : ""; }
    const std::string& GetServer() const { return fServer; }
    const std::string& GetUserAgent() const { return fUserAgent; }
    const std::string& GetAllow() const { return fAllow; }
    const std::string& GetWWWAuth() const { return fWWWAuth; }
    const std::string& GetUserName() const { return fUserName; }
    const std::string& GetPassword() const { return fPassword; }
    const std::string& GetContentEnc() const { return fContentEnc; }
    std::int64_t GetContentLength() { return GetMessageBodySize(); }

private:
    std::string fServer, fUserAgent, fAllow, fWWWAuth, fUserName, fPassword, fContentEnc;
};

}  // namespace varn
