// The preferences window's tests: a fresh data folder with the program's
// account list, a defaults store the engine and the window share, an
// in-memory secret store, scripted alerts, a counting beep, and seams that
// record what would reach the engine or the mail handler.
#pragma once

#include "platform/NotificationCenter.h"
#include "platform/SecretStore.h"
#include "platform/UserDefaultsStore.h"
#include "store/CAccountObject.h"
#include "ui/support/ScriptedAlerts.h"
#include "ui/support/UiTestEnvironment.h"
#include "ui/common/PlatformUserDefaults.h"
#include "ui/kit/Services.h"
#include "ui/prefs/AccountFields.h"
#include "ui/prefs/PrefsSeams.h"
#include "ui/prefs/SettingsServices.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace varn::ui::prefs::prefstest {

// Supplies the recorders and the fixture that tests of the preferences code build on. Each
// recorder stands in for a service: it takes a controller's calls and appends a short text or
// raises a counter, so a test can check what happened, and often in which order, with no engine or
// mail server running. The fixture installs its own defaults store, secret store and account list
// as the process-wide ones and takes them down in its destructor, so two fixtures must not live at
// once. Tests then read results from the recorders, the account list, the store or the files in
// the folder.
class RecordingServerEngine final : public ServerPrefsEngine {
public:
    void syncAccounts() override { calls.push_back("sync"); }
    void makeGroupLists(CAccountObject* a) override { calls.push_back("make " + std::to_string(a->GetID())); }
    void deleteGroupLists(CAccountObject* a) override { calls.push_back("delete " + std::to_string(a->GetID())); }
    void renameGroupLists(CAccountObject* a) override { calls.push_back("rename " + std::to_string(a->GetID())); }
    void groupsWillClear(CAccountObject* a) override { calls.push_back("clear " + std::to_string(a->GetID())); }
    void updateThreadsForAccount(CAccountObject* a) override
    {
        calls.push_back("threads " + std::to_string(a->GetID()));
    }
    bool called(const std::string& call) const
    {
        for (const std::string& c : calls)
            if (c == call)
                return true;
        return false;
    }
    std::vector<std::string> calls;
};

class RecordingMailTester final : public MailTester {
public:
    void smtpTest() override { ++sends; }
    void checkMail() override { ++checks; }
    std::string lastSendFailure() override { return failure; }
    std::string lastCheckFailure() override { return checkFailure; }
    std::string failure;
    std::string checkFailure;
    int sends = 0;
    int checks = 0;
};

class PrefsCountingSound final : public kit::Sound {
public:
    // The services keep a plain pointer to this object. The destructor sets null rather than the
    // sound that was there before, so a second counter inside the lifetime of the first would
    // leave the first uninstalled.
    PrefsCountingSound() { kit::Services::setSound(this); }
    ~PrefsCountingSound() override { kit::Services::setSound(nullptr); }
    void beep() override { ++beeps; }
    void play(const std::string& name) override { played.push_back(name); }
    void playFile(const std::string& path) override { played.push_back(path); }
    int beeps = 0;
    std::vector<std::string> played;
};

// The running services the settings panes reach, recorded.
class RecordingSettings final : public SettingsServices {
public:
    bool hasSetList() override { return setList; }
    std::vector<NZBFolderItem> nzbFolders() override { return folders; }
    // The first folder made gets ID 40, the next 41. The answer carries the address of the
    // `folders` member itself, so it must not be used after this object is gone.
    MadeFolder createFolder(const std::string& name) override
    {
        calls.push_back("create " + name);
        const std::int32_t id = nextID++;
        folders.push_back({id, QString::fromStdString(name)});
        return {&folders, id};
    }
    void updateBadge() override { calls.push_back("badge"); }
    void redrawBrowserWindow() override { calls.push_back("redraw"); }
    // Only the on/off state is recorded; the two times are dropped, so a test cannot check them
    // here.
    void initRateSchedule(bool on, double, double) override { calls.push_back(on ? "period on" : "period off"); }
    void updateTracking(std::int16_t overall, std::int16_t perConnection) override
    {
        calls.push_back("limits " + std::to_string(overall) + " " + std::to_string(perConnection));
    }
    void initStartSchedule(bool on, double) override { calls.push_back(on ? "start on" : "start off"); }
    void initStopSchedule(bool on, double) override { calls.push_back(on ? "stop on" : "stop off"); }
    void scheduleMailCheck() override { calls.push_back("mail schedule"); }
    bool willAccessDownloadFolder() override { return downloadFolderUsable; }
    PlaylistChoices playlists(bool reread) override
    {
        // A plain read leaves no trace; only a reread is recorded.
        if (reread)
            calls.push_back("reread playlists");
        return playlistChoices;
    }
    bool called(const std::string& call) const
    {
        for (const std::string& c : calls)
            if (c == call)
                return true;
        return false;
    }

    bool setList = true;
    std::vector<NZBFolderItem> folders;
    std::int32_t nextID = 40;
    bool downloadFolderUsable = true;
    PlaylistChoices playlistChoices;
    std::vector<std::string> calls;
};

// Counts the notifications of one name while it lives.
class PrefsNotificationCount {
public:
    // The observer captures `this`, so the object has to stay at one address until the destructor
    // removes the token. `count` and `last` are declared before `fToken` and are therefore ready
    // when the observer is registered.
    explicit PrefsNotificationCount(const char* name)
        : fToken(platform::NotificationCenter::Default().AddObserver(
              name, nullptr, [this](const platform::Notification& n) {
                  ++count;
                  last = n;
              }))
    {
    }
    ~PrefsNotificationCount() { platform::NotificationCenter::Default().RemoveObserver(fToken); }
    int count = 0;
    platform::Notification last;

private:
    platform::ObserverToken fToken;
};

class PrefsFixture : public ::testing::Test {
protected:
    PrefsFixture()
        : folder(NewFolder()),
          store(folder / "Varnholt.plist"),
          defaults(store),
          previousSecrets(platform::SecretStore::SetShared(&secrets))
    {
        // The shared defaults are replaced before the account list opens, so whatever reads them
        // from here on finds this test's store.
        platform::UserDefaultsStore::ReplaceStandard(&store);
        CAccountObject::Init(folder / "Accounts");
    }
    ~PrefsFixture() override
    {
        // The list closes while this test's stores are still the shared ones. The shared pointers
        // are reset here because the members they point to are destroyed right after this body.
        CAccountObject::Close();
        platform::UserDefaultsStore::ReplaceStandard(nullptr);
        platform::SecretStore::SetShared(previousSecrets);
    }

    // Gives prefs-0, prefs-1 and so on. The number is unique only within this process, and
    // create_directories accepts a folder that already exists.
    static std::filesystem::path NewFolder()
    {
        static std::atomic<int> next{0};
        const std::filesystem::path made = varn::test::TestRoot() / ("prefs-" + std::to_string(next++));
        std::filesystem::create_directories(made);
        return made;
    }
    static CAccountObjectList& Accounts() { return *CAccountObject::GetAccountList(); }
    // Rows count from 0 but the list counts from 1, so row 0 reads object 1. The cast is
    // unchecked.
    static CAccountObject* AccountAt(int row)
    {
        return static_cast<CAccountObject*>(Accounts().GetObject(row + 1));
    }
    // A file that cannot be opened gives an empty text, just as an empty file does.
    std::string FileText(const std::filesystem::path& path) const
    {
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // The texts of every file the tests' data folder holds.
    std::string AllFilesText() const
    {
        // The texts are joined without separators, in the unspecified order of the directory
        // iterator, so the result suits a search for some text but not a comparison.
        std::string all;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
            if (entry.is_regular_file())
                all += FileText(entry.path());
        return all;
    }

    // The order of these members matters: `store` is built from `folder`, `defaults` from `store`,
    // and `previousSecrets` is initialised by a call that takes the address of `secrets`.
    std::filesystem::path folder;
    platform::UserDefaultsStore store;
    PlatformUserDefaults defaults;
    platform::MemorySecretStore secrets;
    platform::SecretStore* previousSecrets;
    varn::test::ScriptedAlerts alerts;
    PrefsCountingSound sound;
    RecordingServerEngine engine;
    RecordingMailTester tester;
};

}  // namespace varn::ui::prefs::prefstest
