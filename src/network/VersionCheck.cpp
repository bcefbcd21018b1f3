/*
 * Fetches a web page, picks a version number out of its first bytes and reports the outcome to the
 * interface. CheckVersion queues the task; PerformTask later runs Check, which downloads, parses
 * and compares. Failures travel as exceptions up to PerformTask, which shows them only when the
 * user asked for the check.
 */
#include "network/VersionCheck.h"

#include "foundation/UThreadUIUpdate.h"
#include "network/NetworkManager.h"
#include "platform/UserDefaultsStore.h"

#include <cstdlib>
#include <cstring>
#include <memory>

namespace varn {

std::int32_t TVersionTask::ParseVersionNumber(std::string_view page)
{
    // The copy is NUL-terminated, which a string_view need not be, so atoi below cannot run past
    // the head.
    const std::string head(page.substr(0, kPageHead));
    const std::size_t name = head.find("VHVersion");
    if (name == std::string::npos)
        return 0;
    // Past the closing quote and the blank of a tag written with a quoted
    // name.
    std::size_t at = name + std::strlen("VHVersion") + 2;
    if (at < head.size() && head[at] == ' ')
        ++at;
    if (at < head.size() && head[at] == '"')
        ++at;
    if (head.compare(at, 8, "content=") != 0)
        return 0;
    at += 8;
    if (at < head.size() && head[at] == ' ')
        ++at;
    if (at < head.size() && head[at] == '"')
        ++at;
    if (at >= head.size())
        return 0;
    // Reading stops at the first character that is not a digit: content="120" gives 120, which
    // stands for version 1.2. Text without a leading number gives 0.
    return std::int32_t(std::atoi(head.c_str() + at));
}

void TVersionTask::Check()
{
    THTTPConnection& connection = Connection();
    connection.SetReplyTimeout(kReplyTimeout);
    // The default is used only when the key is absent; a stored value wins even if it is empty.
    const std::string url = platform::UserDefaultsStore::Standard()
                                .StringForKey(kVersionPageURLKey)
                                .value_or(kDefaultVersionPageURL);
    if (url.empty())
        throw OSErr(kNoServerErr);   // no version page in this build
    connection.HGet(url, fResponse);
    const std::int32_t number = ParseVersionNumber(fResponse.fBody);
    // Numbers above 999 are not announced. With the program at 100, a page value of 120 is
    // reported and 1000 is ignored.
    if (number > kProgramVersionNumber && number <= 999) {
        UIUpdate update;
        UThreadUIUpdate::InitUIUpdateStruct(update);
        update.codes[0] = kNewVersionCode;
        update.packed.SetByte(0, fExplicit ? 1 : 0);
        UThreadUIUpdate::DoUIUpdate(update, 0);
    } else if (number == kProgramVersionNumber && fExplicit) {
        UIAlert alert;
        UThreadUIUpdate::InitUIAlertStruct(alert);
        alert.alertNumber = kUpToDateAlert;
        alert.style = 1;
        UThreadUIUpdate::DoUIAlert(alert, 0);
    }
}

OSErr TVersionTask::PerformTask()
{
    try {
        Check();
        fSuccess = true;
    } catch (...) {
        // Catching everything here keeps a failed download from leaving the task as an exception;
        // only fSuccess carries the result on.
        fSuccess = false;
    }
    if (!fSuccess && fExplicit) {
        UIAlert alert;
        UThreadUIUpdate::InitUIAlertStruct(alert);
        alert.alertNumber = kCheckFailedAlert;
        UThreadUIUpdate::DoUIAlert(alert, 0);
    }
    fDone = true;
    return kNoErr;
}

void TVersionTask::CheckVersion(bool explicitCheck, std::int16_t page)
{
    try {
        auto task = std::make_unique<TVersionTask>(explicitCheck, page);
        NetworkManager::sharedNetworkManager().scheduleHTTPTask(task.get());
        // Released only after scheduling returns: if that call throws, the unique_ptr still owns
        // the task and deletes it.
        task.release();   // the thread's job owns it now
    } catch (...) {
        // A check that cannot start is tried again at the next launch.
    }
}

}  // namespace varn
