/*
 * Connects the preference panes to the running program, mostly by forwarding a call to the engine
 * object in charge of it. The set-list queries run through setListItems(), which converts the
 * engine's stored names for display. setListItems() and updateBadge() put up with a missing set
 * list. One shared instance serves the whole process, and the virtual methods let a caller work
 * with a substitute.
 */
#include "ui/prefs/SettingsServices.h"

#include "app/engine/DownloadScheduleManager.h"
#include "app/engine/URLManager.h"
#include "headers/HeaderTypes.h"
#include "network/MailCheck.h"
#include "network/TConnection.h"
#include "network/TRateTracker.h"
#include "postprocess/MusicExport.h"
#include "sets/CMessageSetBase.h"
#include "sets/CMessageSetList.h"
#include "store/ErrorLog.h"
#include "ui/setpane/EngineSidebarSource.h"

#include <QApplication>
#include <QStringDecoder>
#include <QWidget>

#include <memory>

namespace varn::ui::prefs {

QString storedEngineName(const char* text)
{
    const QByteArray bytes(text);
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The conversion happens in this assignment, so hasError() has to be asked after it. Being
    // stateless, the decoder also reports a sequence cut off at the end. The bytes C3 A9 read as
    // UTF-8 and give é; a lone E9 is an error there and gives é through Latin-1.
    const QString decoded = decoder(bytes);
    return decoder.hasError() ? QString::fromLatin1(bytes) : decoded;
}

std::vector<NZBFolderItem> setListItems(std::int16_t type)
{
    std::vector<NZBFolderItem> items;
    CMessageSetList* sets = CMessageSetBase::sMessageSetList;
    if (sets == nullptr)
        return items;
    const std::unique_ptr<CVarnObjectList> list = sets->GetListByType(type);
    if (!list)
        return items;
    // Engine lists count from 1 to GetCount() inclusive. Entries that are no message sets, or
    // report another type, are left out, so positions in the result need not match the list's.
    for (ArrayIndexT i = 1; i <= list->GetCount(); ++i) {
        auto* set = dynamic_cast<CMessageSetBase*>(list->GetObject(i));
        if (set == nullptr || set->GetType() != type)
            continue;
        CString path;
        set->GetFullPathName(path);
        items.push_back({set->GetID(), storedEngineName(path.c_str())});
    }
    return items;
}

SettingsServices::~SettingsServices() = default;

bool SettingsServices::hasSetList() { return CMessageSetBase::sMessageSetList != nullptr; }

std::vector<NZBFolderItem> SettingsServices::nzbFolders() { return setListItems(kSetTypeFolder); }

MadeFolder SettingsServices::createFolder(const std::string& name)
{
    setpane::EngineSidebarSource source;
    setpane::SetRef made = nullptr;
    // Whatever is thrown ends here: it is logged with the folder's name, and the caller sees the
    // same null set as when createSet() returns null.
    try {
        made = source.createSet(kSetTypeFolder, name);
    } catch (...) {
        LogCurrentException("The new folder could not be made", name);
        return {};
    }
    if (made == nullptr)
        return {};
    return {made, static_cast<const CMessageSetBase*>(made)->GetID()};
}

void SettingsServices::updateBadge()
{
    if (CMessageSetList* sets = CMessageSetBase::sMessageSetList)
        sets->UpdateBadge(true, false);
}

void SettingsServices::redrawBrowserWindow()
{
    // update() only queues a repaint, so several calls before the event loop runs again merge into
    // one.
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->objectName() == QLatin1String("BrowserWindow"))
            window->update();
}

void SettingsServices::initRateSchedule(bool on, double start, double end) { TRateTracker::InitSchedule(on, start, end); }

void SettingsServices::updateTracking(std::int16_t overall, std::int16_t perConnection)
{
    TConnection::UpdateTracking(overall, perConnection);
}

void SettingsServices::initStartSchedule(bool on, double date)
{
    DownloadScheduleManager::sharedDownloadScheduleManager().initStartSchedule(on, date);
}

void SettingsServices::initStopSchedule(bool on, double date)
{
    DownloadScheduleManager::sharedDownloadScheduleManager().initStopSchedule(on, date);
}

void SettingsServices::scheduleMailCheck() { MailHandler::handler().scheduleMailCheck(); }

bool SettingsServices::willAccessDownloadFolder() { return URLManager::sharedURLManager().willAccessDownloadFolder(); }

PlaylistChoices SettingsServices::playlists(bool reread)
{
    // Lives as long as the process, so later calls share the first call's reader and only reread
    // asks it to read again.
    static UserPlaylists reader;
    if (reread)
        reader.getPlaylistsIfAborted();
    PlaylistChoices choices;
    choices.titles = reader.playlists();
    choices.ids = reader.playlistIDs();
    choices.hasDefaultAudio = reader.hasDefaultAudioPlaylist();
    choices.hasDefaultVideo = reader.hasDefaultVideoPlaylist();
    choices.defaultAudioIndex = reader.defaultAudioPlaylistIndex();
    choices.defaultVideoIndex = reader.defaultVideoPlaylistIndex();
    return choices;
}

SettingsServices& programSettingsServices()
{
    static SettingsServices services;
    return services;
}

}  // namespace varn::ui::prefs
