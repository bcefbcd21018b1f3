#include "store/PreferenceDefaults.h"

#include "foundation/ProgramDate.h"
#include "platform/PropertyList.h"
#include "platform/UserDefaultsStore.h"

#include <cmath>
#include <cstdio>
#include <ctime>

namespace varn {

using platform::PropertyValue;

namespace {

// The values a new user starts with (they match the first-start values of
// the preference objects; the four "Enable" switches hold the opposite of
// the objects' "skip" switches).
constexpr std::string_view kDefaults = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
	<key>AbortIfPar2Fails</key>
	<false/>
	<key>AddAudioToPlaylist</key>
	<false/>
	<key>AddAudioToiTunes</key>
	<false/>
	<key>AddVideoToPlaylist</key>
	<false/>
	<key>AddVideoToiTunes</key>
	<false/>
	<key>AssembleIncompletes</key>
	<true/>
	<key>AudioPlaylistID</key>
	<integer>0</integer>
	<key>AutoAdvanceNextNZB</key>
	<true/>
	<key>AutoDeleteNZB</key>
	<false/>
	<key>AutoQueueFiles</key>
	<true/>
	<key>AutoStartDownloads</key>
	<false/>
	<key>CBandwidthLimit</key>
	<integer>20</integer>
	<key>CheckForUpdates</key>
	<true/>
	<key>CleanUpArchives</key>
	<false/>
	<key>CleanUpMovesToTrash</key>
	<true/>
	<key>CleanUpPar2</key>
	<false/>
	<key>DeleteNZBType</key>
	<integer>0</integer>
	<key>DeleteOriginal</key>
	<false/>
	<key>EnableFileJoin</key>
	<true/>
	<key>EnablePar2</key>
	<true/>
	<key>EnableUnRAR</key>
	<true/>
	<key>EnableUnZIP</key>
	<true/>
	<key>ExcludeFileName</key>
	<false/>
	<key>ExcludeParChecksum</key>
	<false/>
	<key>ExcludeParRecovery</key>
	<true/>
	<key>FilesDockType</key>
	<integer>0</integer>
	<key>FilesInDock</key>
	<true/>
	<key>LimitBandwidthTime</key>
	<false/>
	<key>LimitCBandwidth</key>
	<false/>
	<key>LimitOBandwidth</key>
	<false/>
	<key>NZBSearchURL</key>
	<string></string>
	<key>NoQueueFileNames</key>
	<string></string>
	<key>OBandwidthLimit</key>
	<integer>100</integer>
	<key>PreventSleep</key>
	<true/>
	<key>QuitWhenDone</key>
	<false/>
	<key>RetryFailed</key>
	<false/>
	<key>SaveMoviesIn</key>
	<false/>
	<key>SaveMusicIn</key>
	<false/>
	<key>SaveNZBSubFolder</key>
	<true/>
	<key>SavePicturesIn</key>
	<false/>
	<key>SaveSeriesSubFolder</key>
	<false/>
	<key>SearchIndex</key>
	<integer>1</integer>
	<key>SearchSeparateWindow</key>
	<true/>
	<key>ShowErrors</key>
	<false/>
	<key>SpeedInDock</key>
	<true/>
	<key>SubFolderForPartial</key>
	<true/>
	<key>VideoPlaylistID</key>
	<integer>0</integer>
	<key>WarnDeleteQueued</key>
	<true/>
	<key>WatchFolderActive</key>
	<false/>
</dict>
</plist>
)";

}  // namespace

std::string_view BuiltInDefaultsPropertyList()
{
    return kDefaults;
}

double LocalAbsoluteTime(int year, int month, int day, int hour, int minute, double seconds)
{
    std::tm parts{};
    parts.tm_year = year - 1900;
    parts.tm_mon = month - 1;
    parts.tm_mday = day;
    parts.tm_hour = hour;
    parts.tm_min = minute;
    parts.tm_sec = 0;
    parts.tm_isdst = -1;  // let the zone's rules decide
    std::time_t unix = std::mktime(&parts);
    return double(std::int64_t(unix) - kProgramEpochUnixSeconds) + seconds;
}

bool RegisterBuiltInDefaults(platform::UserDefaultsStore& store)
{
    std::string error;
    std::optional<PropertyValue> defaults = platform::ParsePropertyList(kDefaults, &error);
    if (!defaults || !defaults->Is(PropertyValue::Kind::kDictionary)) {
        std::fprintf(stderr, "Varnholt: the built-in defaults cannot be read: %s\n", error.c_str());
        return false;
    }
    PropertyValue::Dictionary entries = defaults->DictionaryValue();
    entries["LimitBandwidthStart"] = PropertyValue::Date(LocalAbsoluteTime(2000, 1, 1, 8, 0, 0));
    entries["LimitBandwidthEnd"] = PropertyValue::Date(LocalAbsoluteTime(2000, 1, 1, 22, 0, 0));
    // The daily download start and stop: the night, when the line is free.
    entries["AutoDownloadStart"] = PropertyValue::Date(LocalAbsoluteTime(2000, 1, 1, 1, 0, 0));
    entries["AutoDownloadEnd"] = PropertyValue::Date(LocalAbsoluteTime(2000, 1, 1, 7, 0, 0));
    // Binary-post subjects: subject first, size in kilobytes.  These two
    // have no numbered preference, so they stay out of the list above.
    entries["AppendFileInfoFormat"] = PropertyValue(std::int64_t(0));
    entries["AppendFileSizeUnits"] = PropertyValue(std::int64_t(0));
    // Drafts: a sent post or mail is kept in the Sent box, attachments are
    // posted in yEnc, and replies open with "<name> wrote:".
    entries["SaveSentMessages"] = PropertyValue(true);
    entries["DefaultFileEncoding"] = PropertyValue(std::int64_t(4));
    entries["PrefixFollowups"] = PropertyValue(true);
    entries["PrefixFollowupString"] = PropertyValue(std::string("[N] wrote:"));
    // The reader shows the default headers and the lists set unread
    // articles in bold until the user says otherwise.
    entries["HeadersShown"] = PropertyValue(std::int64_t(0));
    entries["UnreadInBold"] = PropertyValue(true);
    // The lists show their filter bars: the article list's restriction
    // pop-up carries the number of articles shown, the files list's strip
    // the number of files.
    entries["ThreadFilterView"] = PropertyValue(true);
    // The program's own sounds, named as the sound menus title them.
    entries["NewNewsSound"] = PropertyValue(std::string("New News"));
    entries["NoNewsSound"] = PropertyValue(std::string("No News"));
    entries["PostSentSound"] = PropertyValue(std::string("Sent News"));
    // Posted files go in parts of 400 KB; a file up to that size in one.
    entries["MaxPartLength"] = PropertyValue(std::int64_t(400));
    entries["MaxSinglePartLength"] = PropertyValue(std::int64_t(400));
    store.RegisterDefaults(entries);
    return true;
}

}  // namespace varn
