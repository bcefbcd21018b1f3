/*
 * Adds the HTTP fields to a MIME message. Setting a header leads to GetDefaultsFromHeader, which
 * fills the strings from it; BuildHeader goes the other way, adding User-Agent and Content-Length
 * to what the MIME layer writes. InitMembers leaves the strings alone, while ResetMembers clears
 * them.
 */
#include "bodies/THTTPMessage.h"

#include <cstdio>

namespace varn {

THTTPMessage::THTTPMessage()
{
    THTTPMessage::InitMembers();
}

THTTPMessage::THTTPMessage(const char* text, std::size_t length) : THTTPMessage()
{
    if (text)
        SetMessage(text, length);
}

THTTPMessage::~THTTPMessage() = default;

// The inherited header, body and field list keep their values.
THTTPMessage& THTTPMessage::operator=(const THTTPMessage& other)
{
    if (this != &other) {
        fServer = other.fServer;
        fUserAgent = other.fUserAgent;
        fAllow = other.fAllow;
        fWWWAuth = other.fWWWAuth;
        fUserName = other.fUserName;
        fPassword = other.fPassword;
        fContentEnc = other.fContentEnc;
    }
    return *this;
}

void THTTPMessage::InitMembers()
{
    TMIMEMessage::InitMembers();
    // Version 1.0 gives the default content type; the MIME defaults of an
    // empty header then clear the flag again, so a request carries a
    // Content-Type and no MIME-Version.
    SetIsMIME(true, "1.0");
    fBody.ResetBuffer();
    TMIMEMessage::GetDefaultsFromHeader();
    fIsMIME = false;
}

void THTTPMessage::ResetMembers()
{
    TMIMEMessage::ResetMembers();
    fServer.clear();
    fUserAgent.clear();
    fAllow.clear();
    fWWWAuth.clear();
    fUserName.clear();
    fPassword.clear();
    fContentEnc.clear();
}

void THTTPMessage::GetDefaultsFromHeader()
{
    TMIMEMessage::GetDefaultsFromHeader();
    // A field missing from the header leaves its string as it was, until ResetMembers clears it.
    THeaderField field;
    if (GetArbitraryField("Server", field))
        fServer = field.GetBody();
    if (GetArbitraryField("User-Agent", field))
        fUserAgent = field.GetBody();
    if (GetArbitraryField("Allow", field))
        fAllow = field.GetBody();
    if (GetArbitraryField("WWW-Authenticate", field))
        fWWWAuth = field.GetBody();
    if (GetArbitraryField("Content-Encoding", field))
        fContentEnc = field.GetBody();
}

void THTTPMessage::BuildHeader(TDynamicBuffer& out)
{
    TMIMEMessage::BuildHeader(out);
    // A header held as text goes out as it stands, so nothing is added to it.
    if (fCustomHeader)
        return;
    AddFieldToBuffer(out, "User-Agent", fUserAgent.c_str());
    const std::int64_t length = BufferLength(fBody);
    // A body of 5 bytes gives a Content-Length of 5; an empty one gives no field.
    if (length > 0) {
        char text[24];
        std::snprintf(text, sizeof text, "%llu", static_cast<unsigned long long>(length));
        AddFieldToBuffer(out, "Content-Length", text);
    }
}

}  // namespace varn
