// The makers of the network threads' connections.  An empty maker makes the
// real connection (an NNTP, POP3 or SMTP, HTTP session); a test gives
// makers of stand-in connections.  The network manager holds the makers it
// was built with and gives each thread it makes its maker at construction.
#pragma once

#include "foundation/VarnTypes.h"

#include <functional>

namespace varn {

class TConnection;
class THTTPThread;
class TMailThread;
class TNNTPConnection;
class TNNTPThread;

struct ConnectionMakers {
    // A news thread's connections (one per account it serves).
    std::function<TNNTPConnection*(TNNTPThread*)> news{};
    // The mail thread's POP3 ('popT') and SMTP ('smtP') connections.
    std::function<TConnection*(TMailThread*, OSType kind)> mail{};
    // The HTTP thread's connection.
    std::function<TConnection*(THTTPThread*)> web{};
};

}  // namespace varn
