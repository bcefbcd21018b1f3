// A scripted news server that holds articles by Message-ID and answers
// ARTICLE, with the faults a real server rarely produces on demand: a 502
// refusal, a link dropped in the middle of a reply, a reset, and a reply
// without end.
#pragma once

#include "support/ScriptedServer.h"

#include <atomic>
#include <map>
#include <string>

namespace varn::test {

enum class ArticleFault {
    kNone,
    kRefuse,      // 502 to ARTICLE
    kDropMidway,  // half the reply, then the link closes
    kReset,       // the link is reset instead of a reply
    kEndless,     // data without end (up to 10 GB) until the client leaves
    kCloseAfterReply,  // every ARTICLE reply is the link's last, as when the
                       // server ends a link that then sits idle too long
};

// The text of an ARTICLE reply's data: dot-stuffed, CR LF line ends, and
// the closing ".".
inline std::string DotStuffed(const std::string& text)
{
    std::string out;
    out.reserve(text.size() + text.size() / 64 + 8);
    bool lineStart = true;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (lineStart && c == '.')
            out += '.';
        if (c == '\n' && (i == 0 || text[i - 1] != '\r'))
            out += '\r';
        out += c;
        lineStart = c == '\n';
    }
    if (!lineStart)
        out += "\r\n";
    out += ".\r\n";
    return out;
}

// Serves one connection: greets, takes any log-in, answers ARTICLE from
// articles (430 for one it lacks) with fault applied; served counts the
// articles sent whole; refusal is the reply line kRefuse sends.
inline void ServeArticles(ScriptedPeer& peer, const std::map<std::string, std::string>& articles,
                          ArticleFault fault = ArticleFault::kNone, std::atomic<int>* served = nullptr,
                          const std::string& refusal = "502 access denied")
{
    peer.Send("200 scripted articles ready\r\n");
    while (!peer.Stopping()) {
        bool closed = false;
        const std::string line = peer.ReadLine(&closed);
        if (closed)
            return;
        if (line.rfind("ARTICLE ", 0) == 0) {
            const std::string id = line.substr(8);
            switch (fault) {
            case ArticleFault::kRefuse: peer.Send(refusal + "\r\n"); continue;
            case ArticleFault::kReset: peer.Close(true); return;
            case ArticleFault::kEndless: {
                peer.Send("220 0 " + id + " article follows\r\n");
                const std::string chunk = std::string(126, 'x') + "\r\n";
                std::string block;
                for (int i = 0; i < 512; ++i)
                    block += chunk;
                const long long limit = 10LL * 1024 * 1024 * 1024;
                for (long long sent = 0; sent < limit && !peer.Stopping(); sent += static_cast<long long>(block.size()))
                    if (::send(peer.Descriptor(), block.data(), block.size(), MSG_NOSIGNAL) <= 0)
                        return;
                return;
            }
            default: break;
            }
            const auto found = articles.find(id);
            if (found == articles.end()) {
                peer.Send("430 no such article\r\n");
                if (fault == ArticleFault::kCloseAfterReply) {
                    peer.Close();
                    return;
                }
                continue;
            }
            const std::string reply = "220 0 " + id + " article follows\r\n" + DotStuffed(found->second);
            if (fault == ArticleFault::kDropMidway) {
                peer.SendAll(reply.data(), reply.size() / 2);
                peer.Close();
                return;
            }
            peer.Send(reply);
            if (served)
                ++*served;
            if (fault == ArticleFault::kCloseAfterReply) {
                peer.Close();
                return;
            }
        } else if (line.rfind("AUTHINFO USER", 0) == 0) {
            peer.Send("381 more\r\n");
        } else if (line.rfind("AUTHINFO PASS", 0) == 0) {
            peer.Send("281 ok\r\n");
        } else if (line == "MODE READER") {
            peer.Send("200 reader\r\n");
        } else if (line == "QUIT") {
            peer.Send("205 bye\r\n");
            return;
        } else {
            peer.Send("500 what\r\n");
        }
    }
}

}  // namespace varn::test
