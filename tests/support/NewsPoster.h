// Posts test articles to a news server on loopback with POST (the reader
// port of the test INN), so a test can fill a group of its own.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace varn::test {

struct TestArticle {
    std::string subject;
    std::string from = "Tester <tester@example.com>";
    std::string messageID;   // "<...>"; empty lets the server choose
    std::string references;
    std::string body = "Hello.\r\n";
};

class NewsPoster {
public:
    explicit NewsPoster(std::uint16_t port)
    {
        fFD = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        timeval limit{10, 0};
        setsockopt(fFD, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port);
        if (::connect(fFD, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            ::close(fFD);
            fFD = -1;
            return;
        }
        fLastReply = ReadLine();
        fOK = fLastReply.rfind("20", 0) == 0;
        if (fOK)
            fLastReply.clear();
    }
    ~NewsPoster()
    {
        if (fFD >= 0) {
            Send("QUIT\r\n");
            ReadLine();
            ::close(fFD);
        }
    }

    // Posts each article to group, each with the extra header lines (each
    // ending in CR LF: MIME headers, for example); the number accepted.  A
    // server that has only just been started or given a new group may turn
    // a post away for a moment (a 4xx other than a duplicate): such a post
    // is tried again a few times before it counts as refused.
    int Post(const std::string& group, const std::vector<TestArticle>& articles, const std::string& headers = {})
    {
        int posted = 0;
        for (const TestArticle& article : articles) {
            for (int attempt = 0; fOK && attempt < 5; ++attempt) {
                if (attempt > 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(200 * attempt));
                if (PostOne(group, article, headers)) {
                    ++posted;
                    break;
                }
                if (fLastReply.rfind("4", 0) != 0 || fLastReply.find("uplicate") != std::string::npos)
                    break;
            }
        }
        return posted;
    }

    // The server's last reply that was not the expected one (or the greeting
    // when the connection failed), for a failing test to print.
    const std::string& LastReply() const { return fLastReply; }

private:
    bool PostOne(const std::string& group, const TestArticle& article, const std::string& headers)
    {
        Send("POST\r\n");
        std::string reply = ReadLine();
        if (reply.rfind("340", 0) != 0) {
            fLastReply = "POST: " + reply;
            if (reply.empty())
                fOK = false;
            return false;
        }
        std::string text = "From: " + article.from + "\r\nNewsgroups: " + group +
                           "\r\nSubject: " + article.subject + "\r\n";
        if (!article.messageID.empty())
            text += "Message-ID: " + article.messageID + "\r\n";
        if (!article.references.empty())
            text += "References: " + article.references + "\r\n";
        text += headers + "\r\n" + article.body + ".\r\n";
        Send(text);
        reply = ReadLine();
        if (reply.rfind("240", 0) == 0)
            return true;
        fLastReply = reply;
        if (reply.empty())
            fOK = false;
        return false;
    }

    void Send(const std::string& text)
    {
        std::size_t at = 0;
        while (at < text.size()) {
            const ssize_t n = ::send(fFD, text.data() + at, text.size() - at, MSG_NOSIGNAL);
            if (n <= 0)
                return;
            at += std::size_t(n);
        }
    }
    std::string ReadLine()
    {
        std::string line;
        char c = 0;
        while (::recv(fFD, &c, 1, 0) == 1) {
            if (c == '\n')
                break;
            if (c != '\r')
                line += c;
        }
        return line;
    }

    int fFD = -1;
    bool fOK = false;
    std::string fLastReply = "no connection";
};

}  // namespace varn::test
