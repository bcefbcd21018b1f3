/*
 * Finds or creates the program's folder tree and keeps the resulting paths for the getters.
 * initAppFolders walks a table from parent to child and stops at the first required folder it
 * can't get, leaving the alert and the exit to Fail. Until it has run, the folder getters answer
 * none. getArticlesSubFolder later maps a set type to one of the stored paths through the name
 * CMessageSet gives for that type.
 */
#include "app/engine/URLManager.h"

#include "foundation/AlertManager.h"
#include "foundation/DirectoryLocations.h"
#include "sets/CMessageSet.h"

#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string_view>
#include <system_error>

namespace varn {

namespace fs = std::filesystem;

namespace {

// A folder inside parent, found or made; none when something else is in
// the way or it cannot be made.
std::optional<fs::path> Subfolder(const std::optional<fs::path>& parent, const char* name)
{
    // A missing parent gives none without a message; only a failed find or create is written to
    // stderr.
    if (!parent)
        return std::nullopt;
    DirectoryError error;
    std::optional<fs::path> folder = findOrCreateDirectory(*parent / name, &error);
    if (!folder)
        std::fprintf(stderr, "Unable to find or create the folder \"%s\":\n%s\n", name, error.description.c_str());
    return folder;
}

}  // namespace

URLManager& URLManager::sharedURLManager()
{
    static URLManager manager;
    return manager;
}

void URLManager::SetExitFunction(std::function<void(int)> exitFunction)
{
    fExit = std::move(exitFunction);
}

// Assigning a fresh object clears the exit function too, so a test that records the status must
// set it again afterwards.
void URLManager::Reset()
{
    *this = URLManager();
}

bool URLManager::Fail(std::int16_t alert, bool showAlerts, bool exitOnFailure)
{
    if (showAlerts)
        AlertManager::sharedAlertManager().displayAlert(alert, exitOnFailure ? kQuitButtonText : kOKButtonText,
                                                        kCriticalAlertStyle, false);
    if (exitOnFailure) {
        // Unlike std::exit, a function set here can return. Fail then answers false, and
        // initAppFolders stops there as it does for a failure without exit.
        if (fExit)
            fExit(-1);
        else
            std::exit(-1);
    }
    return false;
}

bool URLManager::initAppFolders(bool showAlerts, bool exitOnFailure)
{
    // The data folder: the lookup (which follows a stand-in link), then a
    // second look that it really is a folder now.
    fData = applicationSupportDirectory();
    std::error_code ec;
    // The error_code form reports a failed check as false instead of throwing.
    if (!fData || !fs::is_directory(*fData, ec)) {
        // Cleared so that getVarnholtFolder doesn't hand out a path that is not a folder.
        fData.reset();
        return Fail(kNoDataFolderAlert, showAlerts, exitOnFailure);
    }
    // Field and parent are pointers, so a parent is read when its step runs and not when the table
    // is built. That is how the later rows see the fArticles that the "Messages" row has just
    // filled.
    struct Step {
        std::optional<fs::path>* field;
        const std::optional<fs::path>* parent;
        const char* name;
        std::int16_t alert;
    };
    // A parent's row must stand before those of its children; a row moved above its parent's would
    // find no parent and fail on a first run.
    const Step steps[] = {
        {&fGroups, &fData, "Groups", kCantCreateDataFolderAlert},
        {&fFiles, &fData, "UserData", kCantCreateDataFolderAlert},
        {&fArticles, &fData, "Messages", kCantCreateArticlesFolderAlert},
        {&fSubscriptions, &fArticles, "Subscriptions", kCantCreateStandardFolderAlert},
        {&fSearches, &fArticles, "Searches", kCantCreateStandardFolderAlert},
        {&fArchives, &fArticles, "Archives", kCantCreateStandardFolderAlert},
        {&fErrors, &fArticles, "Errors", kCantCreateStandardFolderAlert},
        {&fMail, &fArticles, "Mail", kCantCreateStandardFolderAlert},
        {&fNZB, &fArticles, "NZB", kCantCreateNZBFolderAlert},
        {&fStandard, &fArticles, "Standard", kCantCreateStandardFolderAlert},
    };
    // After a failure the folders found so far stay set, the failed one is empty, and the caches
    // folder is not looked up.
    for (const Step& step : steps) {
        *step.field = Subfolder(*step.parent, step.name);
        if (!*step.field)
            return Fail(step.alert, showAlerts, exitOnFailure);
    }
    // Without a caches folder the program goes on; its users skip caching.
    fCache = cachesDirectory();
    return true;
}

std::optional<fs::path> URLManager::getArticlesSubFolder(std::int32_t setType) const
{
    // Checked before the narrowing below, where 65543 would otherwise wrap to 7 and pass for a
    // different type.
    if (setType < std::numeric_limits<std::int16_t>::min() || setType > std::numeric_limits<std::int16_t>::max())
        return std::nullopt;
    // The set files' own table names the folder of each type.
    const std::string_view name = CMessageSet::TypeFolderName(std::int16_t(setType));
    // The match is on the last part of the stored path, so the names in the table above and those
    // from TypeFolderName must agree. fMail is not among the candidates; getMailFolder serves it.
    for (const auto* folder : {&fSubscriptions, &fSearches, &fArchives, &fErrors, &fNZB, &fStandard})
        if (!name.empty() && *folder && (*folder)->filename() == name)
            return *folder;
    return std::nullopt;
}

}  // namespace varn
