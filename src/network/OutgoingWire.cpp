/*
 * Prepares outgoing text for the wire and plays the sound that follows a sent message.
 * DraftPlainText brings the parser's text to LF line ends, EncodeDraftText runs text through
 * CTextEncoder by way of a temporary file, and WireStuffer sets the final line ends and doubles
 * leading dots. A WireStuffer keeps state between Feed calls, so each message needs a fresh one,
 * with Finish called after the last piece.
 */
#include "network/OutgoingWire.h"

#include "bodies/CDraftObject.h"
#include "bodies/MCOMessageParser.h"
#include "network/NetworkServices.h"
#include "platform/UserDefaultsStore.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>

namespace varn {

void WireStuffer::EndLine(std::string& out)
{
    out += "\r\n";
    fAtLineStart = true;
    fLineLength = 0;
}

void WireStuffer::Feed(std::string_view data, std::string& out)
{
    // An estimate that allows about one added byte per 64; the string still grows when short lines
    // need more.
    out.reserve(out.size() + data.size() + data.size() / 64 + 4);
    for (const char c : data) {
        // A CR is held until the next byte, which may arrive in a later call: "a\r" followed by
        // "\nb" gives one line end, while "\r\r" gives two.
        if (fPendingCR) {
            fPendingCR = false;
            EndLine(out);
            if (c == '\n')
                continue;   // CR LF: one line end
        }
        if (c == '\r') {
            fPendingCR = true;
            continue;
        }
        if (c == '\n') {
            EndLine(out);
            continue;
        }
        // A line holding just "." goes out as "..", so it cannot be taken for the end of the data.
        if (fAtLineStart && c == '.')
            out += '.';
        fAtLineStart = false;
        // The added dot is not counted. With a limit of 5 the fifth byte passes and the sixth
        // throws.
        if (fMaxLine != 0 && ++fLineLength > fMaxLine)
            throw OSErr(kAssertErr);
        out += c;
    }
}

bool WireStuffer::Finish(std::string& out)
{
    if (fPendingCR) {
        fPendingCR = false;
        EndLine(out);
    }
    return fAtLineStart;
}

std::int16_t DraftShort(CDraftObject* draft, std::int32_t key)
{
    std::int16_t value = 0;
    if (draft)
        draft->getValue(key, 'shor', &value);
    return value;
}

void SetDraftShort(CDraftObject* draft, std::int32_t key, std::int16_t value)
{
    if (draft)
        draft->setValue(key, 'shor', &value);
}

std::string WithLineFeeds(std::string_view text)
{
    std::string out(text);
    for (char& c : out) {
        // Replaces one for one, so a CR LF pair would turn into two LFs; the text must use lone
        // CRs.
        if (c == '\r')
            c = '\n';
    }
    return out;
}

std::string DraftPlainText(CDraftObject& draft)
{
    MCOMessageParser* parser = draft.GetDraftParser(false);
    if (parser == nullptr)
        return {};
    std::string text = parser->plainTextRendering();
    // Inside the program text has LF line ends; a CR LF pair from the parser
    // is one line end.
    std::string lf;
    lf.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            lf += '\n';
            if (i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
        } else {
            lf += text[i];
        }
    }
    // Drops a single LF only: "\n\nHi" keeps one empty line in front.
    if (!lf.empty() && lf.front() == '\n')
        lf.erase(0, 1);
    std::string out;
    out.reserve(lf.size() + 8);
    // Each LF is copied before the text behind it is compared. For an LF at the very end, i + 1
    // equals the size, which compare accepts without throwing.
    for (std::size_t i = 0; i < lf.size(); ++i) {
        out += lf[i];
        // "\n--\n" -> "\n-- \n": the signature separator carries its blank.
        if (lf[i] == '\n' && lf.compare(i + 1, 3, "--\n") == 0) {
            out += "-- \n";
            // Moves to the LF that was just written, and the loop's ++i steps past it: in
            // "a\n--\nb", i goes from 1 to 4 and the next character copied is "b".
            i += 3;
        }
    }
    return out;
}

EncodedDraftText EncodeDraftText(std::string_view text, std::int16_t charsetSetting, std::uint16_t lineWidth)
{
    std::filesystem::path folder;
    std::error_code error;
    folder = std::filesystem::temp_directory_path(error);
    if (error)
        folder = "/tmp";
    std::string name = (folder / "varnholt-text-XXXXXX").string();
    // mkstemp fills in the X's inside name itself and creates the file readable by its owner only,
    // so name is the real path from here on.
    const int fd = ::mkstemp(name.data());
    if (fd < 0)
        throw OSErr(kOpenErr);
    const std::filesystem::path file(name);
    EncodedDraftText result;
    bool open = true;
    try {
        std::size_t done = 0;
        while (done < text.size()) {
            // write may take fewer bytes than offered, so the loop continues from done; an
            // interrupted call is simply repeated.
            const ssize_t wrote = ::write(fd, text.data() + done, text.size() - done);
            if (wrote < 0) {
                if (errno == EINTR)
                    continue;
                throw OSErr(kWriteErr);
            }
            done += std::size_t(wrote);
        }
        ::close(fd);
        // Keeps the catch block from closing the descriptor twice when the encoder throws; its
        // number could by then belong to another open file.
        open = false;
        result.encoder = std::make_unique<CTextEncoder>(file);
        result.encoder->SetTextEncoding(charsetSetting);
        result.encoder->SetLineWidth(lineWidth);
        result.encoder->PreEncode();
        std::string buffer(64 * 1024, '\0');
        while (true) {
            const std::size_t got = result.encoder->Encode(buffer.data(), buffer.size());
            if (got == 0)
                break;
            result.text.append(buffer.data(), got);
        }
        result.encoder->PostEncode();
    } catch (...) {
        if (open)
            ::close(fd);
        // The error_code form does not throw on a failed removal, so the original exception is the
        // one that reaches the caller.
        std::filesystem::remove(file, error);
        throw;
    }
    std::filesystem::remove(file, error);
    return result;
}

}  // namespace varn

namespace varn {

void PlaySentSound()
{
    platform::UserDefaultsStore& defaults = platform::UserDefaultsStore::Standard();
    if (!defaults.BoolForKey("PostPlaySound"))
        return;
    const std::string name = defaults.StringForKey("PostSentSound").value_or("");
    if (name.empty())
        return;
    // The match is exact, including case; any other name is passed with an empty file name.
    const bool ours = name == "New News" || name == "Sent News" || name == "No News";
    GetNetworkServices().PlaySound(name, ours ? "Sounds/" + name + ".aiff" : std::string());
}

}  // namespace varn
