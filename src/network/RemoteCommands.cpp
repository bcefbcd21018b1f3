/*
 * Turns the subject of a command mail into a command code and builds the texts of the answer. The
 * members are static and keep nothing between calls: the allow-list and the keyword are read
 * afresh from the user defaults, the transfer figures from shared atomic counters. ParseSubject,
 * StatusReport and ConfirmationSubject take their input as arguments and touch no live transfer
 * state. GetStatusInfo gathers the live figures and passes them to StatusReport. Parsing a subject
 * does not look at the sender, so a caller has to ask SenderAllowed separately.
 */
#include "network/RemoteCommands.h"

#include "bodies/TMessageHandler.h"
#include "foundation/LocalizedStrings.h"
#include "network/NetworkServices.h"
#include "platform/UserDefaultsStore.h"
#include "sets/TransferCounters.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <ctime>

namespace varn {

namespace {

std::string Lower(std::string_view text)
{
    std::string lower(text);
    // The lambda takes unsigned char because std::tolower is undefined for negative values, which
    // bytes above 0x7F are where char is signed.
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return lower;
}

std::string Printf(const char* format, auto... values)
{
    // snprintf cuts a longer result at 63 characters and still ends it with a NUL; the size and
    // speed formats stay well below that.
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, values...);
    return buffer;
}

StatusSnapshot CountersSnapshot()
{
    // The counters are loaded one after another, so a transfer running meanwhile can leave the
    // figures slightly out of step. The remaining field stays empty here; GetStatusInfo fills it
    // in.
    StatusSnapshot status;
    status.downloading = SGlobalDownloadData::sIdle.load() == 0;
    status.paused = SGlobalDownloadData::sPaused.load() != 0;
    status.connections = SGlobalDownloadData::sNumConnections.load();
    status.speed = SGlobalDownloadData::sSpeed.load();
    status.files = SGlobalDownloadData::sQueuedNum.load();
    status.completed = SGlobalDownloadData::sCompleteSize.load();
    status.queued = SGlobalDownloadData::sQueuedSize.load();
    char date[64] = {};
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    std::strftime(date, sizeof date, "%x %X", &local);
    status.date = date;
    return status;
}

}  // namespace

RemoteCommand RemoteCommands::ParseSubject(std::string_view subject, std::string_view keyword)
{
    const std::string lower = Lower(subject);
    if (!keyword.empty() && lower.find(Lower(keyword)) == std::string::npos)
        return kCommandNone;
    // The first entry found wins, wherever its words stand: "varnholt stop, varnholt start" gives
    // kCommandStart. "varnholt no limit" is not taken for kCommandLimit, because "varnholt limit"
    // does not occur in it unbroken. New words must be in lower case, since they are looked up in
    // the lowered subject.
    static const struct {
        const char* words;
        RemoteCommand command;
    } kTable[] = {
        {"varnholt start", kCommandStart},     {"varnholt stop", kCommandStop},
        {"varnholt status", kCommandStatus},   {"varnholt limit", kCommandLimit},
        {"varnholt no limit", kCommandNoLimit}, {"varnholt pause", kCommandPause},
        {"varnholt resume", kCommandResume},
    };
    for (const auto& entry : kTable)
        if (lower.find(entry.words) != std::string::npos)
            return entry.command;
    // Without a keyword only a command word makes a command mail.
    return keyword.empty() ? kCommandNone : kCommandUnknown;
}

std::int16_t RemoteCommands::UpdateCodeFor(RemoteCommand command)
{
    // A status request gives 0, just as kCommandNone and kCommandUnknown do, so 0 alone does not
    // mean that the mail held no command.
    switch (command) {
    case kCommandStart: return 46;
    case kCommandStop: return 45;
    case kCommandLimit: return 49;
    case kCommandNoLimit: return 50;
    case kCommandPause: return 47;
    case kCommandResume: return 48;
    default: return 0;
    }
}

std::vector<std::string> RemoteCommands::Senders()
{
    std::vector<std::string> senders;
    if (auto value = platform::UserDefaultsStore::Standard().ObjectForKey(kMailCommandSendersKey)) {
        // The setting may be an array or one plain string; both end up as a list without empty
        // entries, and a missing key gives an empty list.
        if (value->Is(platform::PropertyValue::Kind::kArray)) {
            for (const auto& item : value->ArrayValue())
                if (!item.StringValue().empty())
                    senders.push_back(item.StringValue());
        } else if (!value->StringValue().empty()) {
            senders.push_back(value->StringValue());
        }
    }
    return senders;
}

std::string RemoteCommands::Keyword()
{
    return platform::UserDefaultsStore::Standard().StringForKey(kMailCommandKeywordKey).value_or("");
}

bool RemoteCommands::SenderAllowed(std::string_view from)
{
    return SenderAllowed(Senders(), from);
}

bool RemoteCommands::SenderAllowed(const std::vector<std::string>& senders, std::string_view from)
{
    return TMessageHandler::SenderOnList(senders, from);
}

std::string RemoteCommands::FormatSize(std::int64_t bytes)
{
    // The bounds decide the form: 1048576 bytes gives "1024 KB" and one byte more "1.0 MB";
    // 104857600 gives "100.0 MB" and one byte more "100 MB"; exactly 1073741824 is still "1024
    // MB". The integer forms round down, so 1023 bytes is "0 KB".
    if (bytes > 1073741824)
        return Printf("%.2f GB", double(bytes) / 1073741824.0);
    if (bytes >= 104857601)
        return Printf("%d MB", int(bytes / 1048576));
    if (bytes <= 1048576)
        return Printf("%d KB", int(bytes / 1024));
    return Printf("%.1f MB", double(bytes) / 1048576.0);
}

std::string RemoteCommands::FormatSpeed(std::int64_t bytesPerSecond)
{
    // The bounds are decimal but the divisor is 1024: 999 gives "999 bytes/s", 1000 gives "1.0
    // KB/s", 98999 gives "96.7 KB/s" and 99000 gives "96 KB/s".
    if (bytesPerSecond > 98999)
        return Printf("%d KB/s", int(bytesPerSecond / 1024));
    if (bytesPerSecond > 999)
        return Printf("%.1f KB/s", double(bytesPerSecond) / 1024.0);
    return Printf("%d bytes/s", int(bytesPerSecond));
}

std::string RemoteCommands::StatusReport(std::string_view replyText, const StatusSnapshot& status)
{
    std::string report(replyText);
    report += "\n\nVarnholt status:\n";
    report += status.date + "\n";
    // Without a running download there is no speed or estimate to show, so the idle form ends
    // here.
    if (!status.downloading) {
        report += LocalizedString("Not connected") + "\n";
        report += FormatSize(status.queued) + " queued (" + std::to_string(status.files) + " files)\n";
        return report;
    }
    const std::string connections =
        status.connections == 1 ? std::string("1 connection") : std::to_string(status.connections) + " connections";
    const std::string speed = status.paused ? LocalizedString("Paused") + "," : FormatSpeed(status.speed);
    report += connections + ", " + speed + "\n";
    report += std::to_string(status.files) + " files remaining\n";
    report += FormatSize(status.completed) + " out of " + FormatSize(status.queued) + "\n";
    if (!status.paused)
        report += "~ " + (status.remaining.empty() ? LocalizedString("unknown") : status.remaining) + " remaining\n";
    return report;
}

std::string RemoteCommands::GetStatusInfo(std::string_view replyText)
{
    // An empty reply text means there is no confirmation to send, so neither the counters nor the
    // estimate are asked for.
    if (replyText.empty())
        return {};
    StatusSnapshot status = CountersSnapshot();
    status.remaining = GetNetworkServices().RemainingEstimate();
    return StatusReport(replyText, status);
}

std::string RemoteCommands::ConfirmationSubject(std::string_view decodedSubject)
{
    std::string clean;
    clean.reserve(decodedSubject.size());
    // A CR or LF left in the subject would end the header line it is put into and start another
    // one.
    for (const char c : decodedSubject)
        if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7f)
            clean += c;
    // At most 254 bytes, not ending inside a UTF-8 sequence.
    if (clean.size() > 254) {
        std::size_t cut = 254;
        // clean[cut] is the first byte to be dropped. If a two-byte character fills positions 253
        // and 254, byte 254 is a continuation byte, so cut steps back to 253 and the whole
        // character goes.
        while (cut > 0 && (static_cast<unsigned char>(clean[cut]) & 0xC0) == 0x80)
            --cut;
        clean.resize(cut);
    }
    if (clean.size() >= 3 && Lower(clean.substr(0, 3)) == "re:")
        return clean;
    // The prefix is added after the cut, so the result can be 258 bytes long.
    return "Re: " + clean;
}

std::string RemoteCommands::ReplyText(int number, std::string_view name)
{
    const char* text = nullptr;
    switch (number) {
    case 2: text = "NZB file received"; break;
    case 3: text = "NZB files received"; break;
    case 4: text = "Varnholt command received"; break;
    case 5: text = "NZB file and command received"; break;
    // An unknown number gives an empty text, for which GetStatusInfo in turn returns an empty
    // report.
    default: return {};
    }
    std::string reply = LocalizedString(text);
    if (!name.empty())
        reply += " (" + std::string(name) + ")";
    return reply;
}

}  // namespace varn
