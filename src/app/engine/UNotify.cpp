/*
 * Turns program events into desktop notifications. The methods that build their own text first
 * check the user's switch, then join localized pieces from one string list with a name, a status
 * or a time stamp, and pass the result to Deliver. The bandwidth notice is handed on to the rate
 * tracker's function instead. Nothing is stored between calls, so a changed switch takes effect at
 * the next event.
 */
#include "app/engine/UNotify.h"

#include "foundation/LocalizedStrings.h"
#include "foundation/NetworkClock.h"
#include "headers/HeaderTypes.h"
#include "network/TRateTracker.h"
#include "platform/UserDefaultsStore.h"
#include "platform/UserNotifications.h"
#include "sets/CMessageSetBase.h"
#include "sets/CNZBSet.h"

#include <ctime>

namespace varn {

namespace {

// The texts of the notifications (string list 6215).
constexpr int kNotifyList = 6215;
// The set text is used as a format for FormatTwo; the other three are joined to their neighbours
// with single spaces.
constexpr int kSetCompleteText = 3;
constexpr int kAutoLoadedText = 4;
constexpr int kScheduleStartText = 7;
constexpr int kScheduleStopText = 8;

void Deliver(const char* title, std::string text)
{
    platform::UserNotification note;
    note.title = title;
    note.text = std::move(text);
    platform::DeliverUserNotification(note);
}

// Replaces the first two "%s" (or "%@") of format by the arguments, in
// order; the arguments are never read as formats themselves.
std::string FormatTwo(const std::string& format, const std::string& first, const std::string& second)
{
    std::string out;
    const std::string* arguments[] = {&first, &second};
    std::size_t used = 0;
    for (std::size_t i = 0; i < format.size(); ++i) {
        // Inserted text goes straight to the output and is not scanned again. With "%s: %s", a
        // name of "50%s" and a status of "Done" give "50%s: Done". Once both arguments are used,
        // further placeholders are copied as they stand.
        if (format[i] == '%' && i + 1 < format.size() && (format[i + 1] == 's' || format[i + 1] == '@') && used < 2) {
            out += *arguments[used++];
            ++i;
        } else {
            out += format[i];
        }
    }
    return out;
}

// The length of UTF-8 text in UTF-16 units.
std::size_t UTF16Length(std::string_view text)
{
    std::size_t units = 0;
    for (unsigned char c : text) {
        // Only the first byte of each sequence is counted: "é" is two bytes but one unit, while an
        // emoji of four bytes counts as two.
        if ((c & 0xC0) == 0x80)
            continue;           // continuation byte
        units += c >= 0xF0 ? 2 : 1;   // four-byte sequences need a pair
    }
    return units;
}

}  // namespace

bool UNotify::Enabled()
{
    return platform::UserDefaultsStore::Standard().BoolForKey(kEnabledKey);
}

std::string UNotify::TimeStamp()
{
    const std::time_t now = network::NowWallClock();
    std::tm parts{};
    if (localtime_r(&now, &parts) == nullptr)
        return {};
    char stamp[64];
    // strftime returns 0 when the result doesn't fit, and the buffer's contents are then
    // unspecified, so they must not be returned.
    if (std::strftime(stamp, sizeof stamp, "%x %X", &parts) == 0)
        return {};
    return stamp;
}

void UNotify::SetComplete(CMessageSetBase* set)
{
    // The null test has to come before GetType.
    if (!Enabled() || set == nullptr || set->GetType() != kSetTypeNZB)
        return;
    // The type number alone doesn't prove the class. If the cast fails, the notice still goes out,
    // with an empty status.
    auto* nzb = dynamic_cast<CNZBSet*>(set);
    const std::string name = set->GetSetName().c_str();
    const std::string status = nzb != nullptr ? nzb->GetStatusString() : std::string();
    Deliver(kSetCompleteTitle, FormatTwo(GetLocalizedCText(kNotifyList, kSetCompleteText), name, status));
}

void UNotify::AutoStartDownload()
{
    if (!Enabled())
        return;
    const std::string stamp = TimeStamp();
    // Without a time stamp the whole notification is dropped rather than sent incomplete.
    if (stamp.empty())
        return;
    Deliver(kScheduleStartTitle, GetLocalizedCText(kNotifyList, kScheduleStartText) + " " + stamp);
}

void UNotify::AutoKillDownload()
{
    if (!Enabled())
        return;
    const std::string stamp = TimeStamp();
    if (stamp.empty())
        return;
    Deliver(kScheduleStopTitle, GetLocalizedCText(kNotifyList, kScheduleStopText) + " " + stamp);
}

void UNotify::FileAutoOpened(std::string_view fileName)
{
    // The length is in UTF-16 units, not bytes: "a.nzb" has 5 and is announced, while "é.nz" has 5
    // bytes but only 4 units and is not.
    if (!Enabled() || UTF16Length(fileName) < kShortestAnnouncedName)
        return;
    const std::string stamp = TimeStamp();
    if (stamp.empty())
        return;
    Deliver(kAutoOpenedTitle,
            std::string(fileName) + " " + GetLocalizedCText(kNotifyList, kAutoLoadedText) + " " + stamp);
}

void UNotify::BandwidthLimitChange(bool limitsOn)
{
    // The rate tracker's own notification: the same switch, title and text.
    NotifyBandwidthLimitChange(limitsOn);
}

}  // namespace varn
