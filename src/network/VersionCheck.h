// The version check: reads the version number published in a meta tag of
// the program's version page (name "VHVersion", content the version times
// 100) and tells the interface when a newer one exists (update code 13, the
// explicit flag in the record's first flag byte), or, for a check the user
// asked for, that the program is up to date (alert 69) or that the check
// failed (alert 70).  It runs as a task on the HTTP thread.
#pragma once

#include "network/THTTPClient.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace varn {

// The program's own version as the page writes it: 1.0.
inline constexpr std::int32_t kProgramVersionNumber = 100;
// The user-defaults key of the version page's absolute URL.  Its default
// is a setting of the build (define VARNHOLT_VERSION_PAGE_URL as a quoted
// https address); a build without one has no version check: the check at
// launch does nothing and one the user asks for reports that it failed.
inline constexpr const char* kVersionPageURLKey = "VersionPageURL";
#ifndef VARNHOLT_VERSION_PAGE_URL
#define VARNHOLT_VERSION_PAGE_URL ""
#endif
inline constexpr const char* kDefaultVersionPageURL = VARNHOLT_VERSION_PAGE_URL;

class TVersionTask : public THTTPTask {
public:
    static constexpr std::int16_t kNewVersionCode = 13;
    static constexpr std::int16_t kUpToDateAlert = 69;
    static constexpr std::int16_t kCheckFailedAlert = 70;
    static constexpr std::uint32_t kReplyTimeout = 5;
    // Only the start of the page is looked at.
    static constexpr std::size_t kPageHead = 1023;

    TVersionTask(bool explicitCheck, std::int16_t page) : fExplicit(explicitCheck), fPage(page) {}

    // The number in the page's version tag; 0 when there is none.
    static std::int32_t ParseVersionNumber(std::string_view page);
    // Makes the task and hands it to the HTTP thread; failures are
    // swallowed.
    static void CheckVersion(bool explicitCheck, std::int16_t page);

    // Always 0: the result goes to the interface.
    OSErr PerformTask() override;
    bool IsExplicit() const { return fExplicit; }

private:
    void Check();

    bool fExplicit;
    std::int16_t fPage;
};

}  // namespace varn
