// Remote control by mail: which subjects carry a command, which senders may
// give commands or send NZB files, what each command does, the status report
// a confirmation carries and the confirmation's subject.
//
// Mail can reach the program from anyone, and an NZB file or a command
// starts, stops or limits downloads: only senders on the user's allow-list
// (the list the body parser uses for NZB attachments; empty by default, so
// the feature is off) are listened to.  A keyword the subject must hold is a
// user setting of its own with no built-in value.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace varn {

// The user-defaults keys: an array of sender addresses, and the keyword.
inline constexpr const char* kMailCommandSendersKey = "MailCommandSenders";
inline constexpr const char* kMailCommandKeywordKey = "MailCommandKeyword";
inline constexpr const char* kEmailCommandsKey = "EmailCommands";
inline constexpr const char* kEmailConfirmationsKey = "EmailConfirmations";
inline constexpr const char* kSMTPToAddressKey = "SMTPToAddress";

enum RemoteCommand : std::int16_t {
    kCommandNone = 0,
    kCommandStart = 1,
    kCommandStop = 2,
    kCommandStatus = 3,
    kCommandLimit = 4,
    kCommandNoLimit = 5,
    kCommandPause = 6,
    kCommandResume = 7,
    kCommandUnknown = 8,
};

// What the status report shows.
struct StatusSnapshot {
    bool downloading = false;
    bool paused = false;
    std::string date;          // now, short date and time
    std::int32_t connections = 0;
    std::int64_t speed = 0;    // bytes per second
    std::int32_t files = 0;    // queued items
    std::int64_t completed = 0;
    std::int64_t queued = 0;
    std::string remaining;     // empty when unknown
};

class RemoteCommands {
public:
    // The command in a subject: kCommandNone unless it holds the keyword
    // (an empty keyword: any subject is looked at); then the first command
    // word found, in table order, any letter case; kCommandUnknown when
    // none is.
    static RemoteCommand ParseSubject(std::string_view subject, std::string_view keyword);
    // The global update code a command posts (0 for none).
    static std::int16_t UpdateCodeFor(RemoteCommand command);

    // The allow-list and the keyword as the user defaults hold them now;
    // each mail check reads them as it starts, and gives the list to the
    // body parser of each mail.
    static std::vector<std::string> Senders();
    static std::string Keyword();
    // Whether the From text names a sender of the list (by default, the
    // list the user defaults hold now).
    static bool SenderAllowed(std::string_view from);
    static bool SenderAllowed(const std::vector<std::string>& senders, std::string_view from);

    // "%.2f GB", "%d MB", "%d KB" or "%.1f MB" by size.
    static std::string FormatSize(std::int64_t bytes);
    // "%d KB/s", "%.1f KB/s" or "%d bytes/s" by speed.
    static std::string FormatSpeed(std::int64_t bytesPerSecond);
    // The report: reply text, then the idle, downloading or paused form.
    static std::string StatusReport(std::string_view replyText, const StatusSnapshot& status);
    // The report on the program's present state; empty without a reply
    // text.
    static std::string GetStatusInfo(std::string_view replyText);

    // A confirmation's subject from the command mail's decoded subject:
    // control characters (CR, LF, NUL, ...) removed, at most 254 bytes, and
    // "Re: " before it unless it begins with "Re:" in any case.
    static std::string ConfirmationSubject(std::string_view decodedSubject);
    // The confirmation text: 2 "NZB file received", 3 "NZB files received",
    // 4 "Varnholt command received", 5 "NZB file and command received";
    // with a name "text (name)".
    static std::string ReplyText(int number, std::string_view name);
};

}  // namespace varn
