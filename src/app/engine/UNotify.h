// The program's desktop notifications: a finished NZB download, the start
// and the end of a scheduled download, an NZB file opened from the watch
// folder, and a change of the bandwidth limits by their daily schedule.
// Each reads the "NCNotifyEnabled" switch (absent means off) every time,
// builds a fixed title and a short text and delivers it at once through
// platform::DeliverUserNotification.  Main thread only.
#pragma once

#include <string>
#include <string_view>

namespace varn {

class CMessageSetBase;
class CArticleHeader;

class UNotify {
public:
    static constexpr const char* kEnabledKey = "NCNotifyEnabled";
    static constexpr const char* kSetCompleteTitle = "Download Complete";
    static constexpr const char* kScheduleStartTitle = "Scheduled Download Initiated";
    static constexpr const char* kScheduleStopTitle = "Scheduled Download Terminated";
    static constexpr const char* kAutoOpenedTitle = "NZB Loaded From Watch";
    static constexpr const char* kBandwidthTitle = "Bandwidth Limits Changed";
    // Names shorter than this are not announced.
    static constexpr std::size_t kShortestAnnouncedName = 5;

    // Start-up hook; nothing to prepare.
    static void Init() {}
    // The last download job of a set ended with nothing left queued: only
    // NZB sets are announced, with their name and status text.
    static void SetComplete(CMessageSetBase* set);
    // One file finished: not announced.
    static void FileComplete(CMessageSetBase*, CArticleHeader*) {}
    // A scheduled start that started something; a scheduled stop that
    // stopped running connections.
    static void AutoStartDownload();
    static void AutoKillDownload();
    // The watch folder opened the NZB file of this name (UTF-8).
    static void FileAutoOpened(std::string_view fileName);
    // The daily bandwidth schedule switched the limits on or off.
    static void BandwidthLimitChange(bool limitsOn);

    // The current date and time in the locale's short form; empty when it
    // cannot be formatted.
    static std::string TimeStamp();

private:
    static bool Enabled();
};

}  // namespace varn
