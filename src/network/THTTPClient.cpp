/*
 * Carries out one HTTP/1.0 exchange per link: the URL is split and checked, any old link dropped,
 * a new one opened, the request sent as a single buffer and the reply gathered into a
 * THTTPResponse. DoHTTPMethod drives the exchange through SendHTTPCommandWithReply and ReadReply.
 * It sets fTLS from the URL before connecting, since CreateSocket reads it. Failures travel as
 * thrown OSErr codes. The response is filled while data arrives, so after a throw it may hold part
 * of a reply.
 */
#include "network/THTTPClient.h"

#include "foundation/TDynamicBuffer.h"
#include "network/NetworkErrors.h"
#include "network/TPOP3Connection.h"
#include "network/TSocket.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

namespace varn {

namespace {

constexpr const char* kUserAgent = "Varnholt/1.0";

std::string Lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

// The value of a header field in the header lines, or none (-1).
long long ContentLength(const std::string& headers)
{
    const std::string lower = Lower(headers);
    std::size_t at = 0;
    // The walk goes from line start to line start, so the name matches only at the beginning of a
    // line: "X-Content-Length: 5" is passed over. The first match decides.
    while (at < lower.size()) {
        std::size_t end = lower.find("\r\n", at);
        if (end == std::string::npos)
            end = lower.size();
        if (lower.compare(at, 15, "content-length:") == 0) {
            const char* value = lower.c_str() + at + 15;
            while (*value == ' ' || *value == '\t')
                ++value;
            // A sign or a missing number counts as no length, so "-5" leads to a body that is read
            // until the server closes.
            if (!std::isdigit(static_cast<unsigned char>(*value)))
                return -1;
            // Reading stops at the first character that is not a digit. A number too large for the
            // type becomes its maximum, which is over the default body cap and is refused there.
            return std::strtoll(value, nullptr, 10);
        }
        at = end + 2;
    }
    return -1;
}

// These codes count as the end of the data in ReadReply; other codes pass through it unchanged.
bool EndOfLink(OSErr code)
{
    return code == kConnectionClosedErr || code == kTLSClosedErr || code == kTLSLostErr;
}

}  // namespace

bool HTTPURL::Parse(const std::string& url, HTTPURL& parts)
{
    std::string rest;
    if (Lower(url.substr(0, 8)) == "https://") {
        parts.tls = true;
        parts.port = 443;
        rest = url.substr(8);
    } else if (Lower(url.substr(0, 7)) == "http://") {
        parts.tls = false;
        parts.port = 80;
        rest = url.substr(7);
    } else {
        return false;
    }
    const std::size_t slash = rest.find('/');
    std::string authority = rest.substr(0, slash);
    parts.path = slash == std::string::npos ? "/" : rest.substr(slash);
    // An "@" would mark user information before the host; such a URL is refused, not stripped.
    if (authority.find('@') != std::string::npos)
        return false;
    std::size_t colon = authority.rfind(':');
    if (!authority.empty() && authority.front() == '[') {
        const std::size_t close = authority.find(']');
        if (close == std::string::npos)
            return false;
        // The search starts at the closing bracket, so the colons inside an IPv6 address are not
        // taken for the one before the port.
        colon = authority.find(':', close);
        parts.host = authority.substr(1, close - 1);
    } else {
        parts.host = authority.substr(0, colon);
    }
    if (colon != std::string::npos) {
        const std::string port = authority.substr(colon + 1);
        // At most five digits are let through, which keeps strtol far from overflow. A colon with
        // nothing after it is refused too.
        if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos)
            return false;
        const long value = std::strtol(port.c_str(), nullptr, 10);
        if (value <= 0 || value > 65535)
            return false;
        parts.port = std::uint16_t(value);
    }
    // Nothing that could end or split the request line.
    if (parts.path.find_first_of(" \r\n\t") != std::string::npos || parts.path.size() > 2000)
        return false;
    return !parts.host.empty() && parts.host.find_first_of(" \r\n\t/") == std::string::npos;
}

// ---- THTTPResponse -------------------------------------------------------------------------

void THTTPResponse::SetResponse(const char* line)
{
    if (!line)
        return;
    TResponse::SetResponse(line);
    fStatus = 0;
    // "HTTP/1.0 204 No Content" gives 204, because atoi starts after the first blank and stops at
    // the next. A line without a blank leaves 0, which DoHTTPMethod treats as a failed status.
    const char* blank = std::strchr(line, ' ');
    if (blank)
        fStatus = std::atoi(blank + 1);
}

void THTTPResponse::Reset()
{
    TResponse::Reset();
    fStatus = 0;
    fHeaders.clear();
    fBody.clear();
}

void THTTPResponse::GetReturnMessage(THTTPMessage& message) const
{
    // Each line in fHeaders already ends in CR LF, so one more pair makes the blank line before
    // the body.
    const std::string text = fHeaders + "\r\n" + fBody;
    message.SetMessage(text.data(), text.size());
}

// ---- THTTPConnection -----------------------------------------------------------------------

THTTPConnection::THTTPConnection(TNetworkThread* thread) : TConnection(thread)
{
    SetReplyTimeout(kDefaultReplyTimeout);
}

TSocket* THTTPConnection::CreateSocket()
{
    return new THTTPSocket(*this, fTLS);
}

std::string THTTPConnection::FormEncode(const std::vector<std::pair<std::string, std::string>>& fields)
{
    static const char kHex[] = "0123456789ABCDEF";
    auto escape = [](const std::string& text, std::string& out) {
        for (const char c : text) {
            const auto byte = static_cast<unsigned char>(c);
            // Example: the value "a b&c" becomes "a+b%26c".
            if (std::isalnum(byte) || c == '*' || c == '-' || c == '.' || c == '_') {
                out += c;
            } else if (c == ' ') {
                out += '+';
            } else {
                out += '%';
                out += kHex[byte >> 4];
                out += kHex[byte & 15];
            }
        }
    };
    std::string body;
    for (const auto& [name, value] : fields) {
        if (!body.empty())
            body += '&';
        escape(name, body);
        body += '=';
        escape(value, body);
    }
    return body;
}

// Joins pieces until one ends in a line feed, since a single read gives at most kStatusPieceMax
// bytes. The line comes back without its line end, so an empty string means the blank line after
// the headers.
std::string THTTPConnection::ReadHeaderLine()
{
    char piece[kStatusPieceMax + 1];
    std::string line;
    while (true) {
        std::int32_t length = kStatusPieceMax;
        Buffer().ReceiveLine(piece, length, GetReplyTimeout());
        line.append(piece, std::size_t(length));
        if (!line.empty() && line.back() == '\n')
            break;
        // Tested after the line end, so only a line still unfinished beyond the cap is refused.
        if (line.size() > kStatusLineCap)
            throw OSErr(kProtocolErr);
    }
    line.pop_back();
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line;
}

void THTTPConnection::ReadReply(THTTPResponse& response)
{
    WaitResponse(&response);
    std::size_t headerBytes = 0;
    while (true) {
        const std::string line = ReadHeaderLine();
        if (line.empty())
            break;
        // The 2 stands for the CR LF that ReadHeaderLine removed and that is put back below, so
        // the sum equals the size of fHeaders.
        headerBytes += line.size() + 2;
        if (headerBytes > fBodyCap)
            throw OSErr(kHTTPBodyErr);
        response.fHeaders += line + "\r\n";
    }
    const long long declared = ContentLength(response.fHeaders);
    if (declared > static_cast<long long>(fBodyCap))
        throw OSErr(kHTTPBodyErr);
    // A declared length of 0 skips the loop. Without a length only the closing of the link, an
    // error or the cap ends it.
    while (declared < 0 || response.fBody.size() < std::size_t(declared)) {
        const char* data = nullptr;
        std::int32_t length = 0;
        try {
            Buffer().ReceiveAvailableData(data, length, GetReplyTimeout());
        } catch (OSErr code) {
            // Without a length the body ends where the server closes.
            if (declared < 0 && EndOfLink(code))
                break;
            if (EndOfLink(code))
                throw OSErr(kHTTPBodyErr);
            throw;
        }
        if (response.fBody.size() + std::size_t(length) > fBodyCap)
            throw OSErr(kHTTPBodyErr);
        response.fBody.append(data, std::size_t(length));
    }
    // The last piece can run past the declared length: with 100 declared, 90 stored and 30
    // arriving, the 120 bytes are cut to 100.
    if (declared >= 0 && response.fBody.size() > std::size_t(declared))
        response.fBody.resize(std::size_t(declared));
}

void THTTPConnection::DoHTTPMethod(const std::string& method, const std::string& url, const std::string& contentType,
                              const std::string& body, THTTPResponse& response)
{
    // Cleared before the first throw, so a refused URL leaves status 0 and not that of an earlier
    // request.
    response.Reset();
    HTTPURL parts;
    if (!HTTPURL::Parse(url, parts) || (method != "GET" && method != "POST"))
        throw OSErr(kHTTPURLErr);
    // Plain http only where nothing crosses a network: the tests' servers.
    if (!parts.tls && !TPOPConnection::IsLoopbackHost(parts.host))
        throw OSErr(kHTTPURLErr);
    fTLS = parts.tls;
    // Made before connecting, so a throw from a later step still drops the link. An exception
    // leaving a destructor would end the program, hence the catch.
    struct Drop {
        THTTPConnection* connection;
        ~Drop()
        {
            try {
                connection->DropConnection();
            } catch (...) {
                // Dropping loses nothing.
            }
        }
    } drop{this};
    DropConnection();
    if (const OSErr code = Connect(parts.host.c_str(), parts.port); code != kNoErr)
        throw code;
    // The Host field omits the scheme's usual port and restores the brackets that Parse removed:
    // host "::1" with port 8080 gives "[::1]:8080".
    const bool defaultPort = parts.port == (parts.tls ? 443 : 80);
    const std::string hostField =
        (parts.host.find(':') != std::string::npos ? "[" + parts.host + "]" : parts.host) +
        (defaultPort ? std::string() : ":" + std::to_string(parts.port));
    std::string request = method + " " + parts.path + " HTTP/1.0\r\n";
    request += "Host: " + hostField + "\r\n";
    request += std::string("User-Agent: ") + kUserAgent + "\r\n";
    request += "Accept: */*\r\nConnection: close\r\n";
    if (method == "POST") {
        request += "Content-Type: " + contentType + "\r\n";
        request += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    }
    request += "\r\n";
    request += body;
    SendHTTPCommandWithReply(request, response);
    // Redirects are not followed: a 302 ends here as an error.
    if (response.GetStatus() < 200 || response.GetStatus() > 299)
        throw OSErr(kHTTPStatusErr);
}

void THTTPConnection::SendHTTPCommandWithReply(const std::string& request, THTTPResponse& response)
{
    ResetBuffer();
    TDynamicBuffer bytes;
    bytes.SetBuffer(request.data(), std::int64_t(request.size()));
    SendTDynamicBuffer(bytes);
    ReadReply(response);
}

// ---- THTTPTask ----------------------------------------------------------------------------

THTTPConnection& THTTPTask::Connection()
{
    // The cast gives null both for no connection and for one of another class. The task's own
    // connection is then made on the first call and kept, so later calls return the same object.
    if (auto* connection = dynamic_cast<THTTPConnection*>(GetConnection()))
        return *connection;
    if (!fOwn)
        fOwn = std::make_unique<THTTPConnection>();
    return *fOwn;
}

}  // namespace varn
