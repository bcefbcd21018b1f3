#include "network/TSMTPAddressList.h"

namespace varn {

namespace {

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

// Inside a quoted string or a comment: takes text[i] (and the character a
// backslash escapes), copying it to the string given for that kind (none:
// dropped); false when i is outside both.
bool TakeQuotedOrComment(std::string_view text, std::size_t& i, bool& inQuote, int& comment, std::string* quoted,
                         std::string* commented)
{
    if (comment == 0 && !inQuote)
        return false;
    std::string* out = comment > 0 ? commented : quoted;
    const char c = text[i];
    if (out)
        *out += c;
    if (c == '\\' && i + 1 < text.size()) {
        ++i;
        if (out)
            *out += text[i];
    } else if (comment > 0) {
        if (c == '(')
            ++comment;
        else if (c == ')')
            --comment;
    } else if (c == '"') {
        inQuote = false;
    }
    return true;
}

// The address of one mailbox: the text in its last angle brackets, else the
// whole mailbox; comments and blanks outside quoted strings are dropped and
// a source route ("@a,@b:") is left out.
bool MailboxAddress(std::string_view mailbox, std::string& address)
{
    std::string plain;   // the mailbox with its comments removed
    std::string angle;
    bool sawAngle = false;
    bool inQuote = false;
    bool inAngle = false;
    int comment = 0;
    for (std::size_t i = 0; i < mailbox.size(); ++i) {
        const char c = mailbox[i];
        std::string& target = inAngle ? angle : plain;
        if (TakeQuotedOrComment(mailbox, i, inQuote, comment, &target, nullptr))
            continue;
        switch (c) {
        case '"':
            inQuote = true;
            target += c;
            break;
        case '(':
            comment = 1;
            break;
        case '<':
            if (inAngle)
                return false;
            inAngle = true;
            sawAngle = true;
            angle.clear();
            break;
        case '>':
            if (!inAngle)
                return false;
            inAngle = false;
            break;
        default:
            if (!IsBlank(c))
                target += c;
            else if (!inAngle)
                target += ' ';
        }
    }
    if (inQuote || inAngle || comment > 0)
        return false;
    std::string spec = sawAngle ? angle : plain;
    if (!sawAngle) {
        // Without brackets the mailbox is the address itself: blanks left
        // outside quoted strings (folding around dots) go.
        std::string tight;
        bool quoted = false;
        for (std::size_t i = 0; i < spec.size(); ++i) {
            const char c = spec[i];
            if (c == '"')
                quoted = !quoted;
            if (c == ' ' && !quoted)
                continue;
            tight += c;
        }
        spec = tight;
    }
    if (!spec.empty() && spec.front() == '@') {
        const std::size_t colon = spec.find(':');
        spec = colon == std::string::npos ? std::string() : spec.substr(colon + 1);
    }
    address = spec;
    return true;
}

}  // namespace

bool ParseAddressList(std::string_view text, std::vector<std::string>& addresses)
{
    for (const char c : text) {
        if (c == '\r' || c == '\n' || c == '\0')
            return false;
    }
    std::vector<std::string> found;
    std::string current;
    bool inQuote = false;
    bool inAngle = false;
    int comment = 0;
    auto flush = [&]() {
        std::string address;
        if (!MailboxAddress(current, address))
            return false;
        current.clear();
        // A mailbox without "@" after its local part is no address.
        const std::size_t at = address.rfind('@');
        if (at != std::string::npos && at > 0 && at + 1 < address.size())
            found.push_back(address);
        return true;
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (TakeQuotedOrComment(text, i, inQuote, comment, &current, &current))
            continue;
        const char c = text[i];
        if (c == '"')
            inQuote = true;
        else if (c == '(')
            comment = 1;
        else if (c == '<')
            inAngle = true;
        else if (c == '>')
            inAngle = false;
        if (!inAngle && (c == ',' || c == ';')) {
            if (!flush())
                return false;
            continue;
        }
        if (!inAngle && c == ':') {
            current.clear();   // a group's display name
            continue;
        }
        current += c;
    }
    if (inQuote || comment > 0 || inAngle || !flush())
        return false;
    addresses.insert(addresses.end(), found.begin(), found.end());
    return true;
}

}  // namespace varn
