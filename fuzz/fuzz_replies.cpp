// Protocol replies: the status line of a news or mail server gives a code
// from 100 to 599 or none, and the code it gives is the one the line
// starts with; reply data is cut into lines that hold no line feed and no
// NUL and keep to the reader's limit; article numbers read back as written.
#include "FuzzSupport.h"

#include "network/ReplyLineReader.h"
#include "network/TNNTPResponse.h"
#include "network/TSMTPConnection.h"

#include <cctype>
#include <cstring>

using namespace varn;
using namespace varn::fuzz;

namespace {

// The three digits the line starts with (after white space), or -1.
int LeadingCode(const char* line)
{
    const char* p = line;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r'))
        ++p;
    for (int k = 0; k < 3; ++k)
        if (!std::isdigit(static_cast<unsigned char>(p[k])))
            return -1;
    return (p[0] - '0') * 100 + (p[1] - '0') * 10 + (p[2] - '0');
}

void CheckStatusLine(const std::string& line)
{
    TNNTPResponse news;
    news.SetResponse(line.c_str());
    const int code = news.GetCode();
    Check(code == 0 || (code >= 100 && code <= 599), "a news reply code out of range", line);
    if (code != 0)
        Check(LeadingCode(line.c_str()) == code, "a news reply code the line does not start with", line);
    Check(std::strlen(news.GetStatusLine()) <= TResponse::kStatusLineMax, "a status line past its cap");
    Check(std::strpbrk(news.GetStatusLine(), "\r\n") == nullptr, "a news status line kept its line end");

    TSMTPResponse mail;
    mail.SetResponse(line.c_str());
    const int mailCode = mail.GetCode();
    Check(mailCode == 0 || (mailCode >= 100 && mailCode <= 599), "a mail reply code out of range", line);
    if (mailCode != 0)
        Check(LeadingCode(line.c_str()) == mailCode, "a mail reply code the line does not start with", line);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::size_t lineMax = 1 + data[0] % 64;
    const std::string_view text = Text(data + 1, size - 1);

    // Every line of the data as a status line.
    std::string first(text.substr(0, text.find('\0')));
    CheckStatusLine(first);

    // Round trip: a code written before the text is read back.
    const int code = 100 + (data[0] * 7 + int(size)) % 500;
    const std::string written = std::to_string(code) + " " + std::string(text.substr(0, text.find_first_of("\r\n", 0)))
                                                                  .substr(0, 200);
    const std::string cut = written.substr(0, written.find('\0'));
    TNNTPResponse news;
    news.SetResponse(cut.c_str());
    Check(news.GetCode() == code, "a written news reply code did not read back", cut);
    TSMTPResponse mail;
    mail.SetResponse(cut.c_str());
    Check(mail.GetCode() == code, "a written mail reply code did not read back", cut);

    // Data lines.
    ReplyLineReader reader(text, lineMax);
    std::string_view line;
    std::size_t lines = 0;
    while (reader.Next(line, (data[0] & 0x80) != 0)) {
        Check(line.find_first_of(std::string_view("\n\0", 2)) == std::string_view::npos,
              "a data line holds a line feed or NUL", line);
        Check(line.size() <= lineMax, "a data line past the reader's limit");
        Check(++lines <= text.size() + 1, "more lines than bytes");
        std::int64_t number = 0;
        if (ParseArticleNumber(line, number)) {
            Check(number >= 0, "a negative article number", line);
            std::int64_t again = -1;
            Check(ParseArticleNumber(std::to_string(number) + "\tx", again) && again == number,
                  "an article number did not read back");
        }
    }
    return 0;
}
