// The ground of the message-set tests: a home of their own (the XDG folders
// inside it), their own user defaults, the test thread as main thread, the
// set list file "MessageSetList" in the user-data folder, and the updates
// the sets post.
#pragma once

#include "foundation/UThreadUIUpdate.h"
#include "platform/MainThreadQueue.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaultsStore.h"
#include "headers/CArticleHeaderList.h"
#include "headers/CErrorHeader.h"
#include "sets/CErrorSet.h"
#include "sets/CMessageSetBase.h"
#include "sets/CMessageSetList.h"
#include "sets/StandardBoxes.h"
#include "store/ErrorLog.h"
#include "store/UserDataFiles.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace varn::test {

// A common record line (without its LF).
inline std::string SetRecord(unsigned id, char state, unsigned type, unsigned sortID, unsigned parentID,
                             const std::string& base, const std::string& name, unsigned first = 0,
                             unsigned second = 0, unsigned marked = 0, unsigned third = 0, const char* flags = "010")
{
    // Longer text is cut at 511 characters. flags must hold at least three characters, and the
    // result ends with a tab, so callers add the LF. Numbers are padded hex: type 2 becomes
    // "0002", sort ID 0x30 becomes "0030".
    char buffer[512];
    std::snprintf(buffer, sizeof buffer,
                  "%08X\t%c\t%04X\t%04X\t%08X\t%08X\t%08X\t%08X\t%08X\t%08X\t%08X\t%c\t%c\t%c\t%s\t%s\t", id, state,
                  type, sortID, parentID, 0u, first, second, marked, third, 0u, flags[0], flags[1], flags[2],
                  base.c_str(), name.c_str());
    return buffer;
}

// Typed property readings that expect the key to answer.
template <typename T>
T PropertyOf(const CVarnObject& object, PropertyKey key, TypeCode type)
{
    // value starts zeroed, so a key that does not answer marks the test failed and still returns a
    // defined 0. T has to fit the type code, as its size is passed along.
    T value{};
    EXPECT_TRUE(object.getValue(key, type, &value, sizeof value)) << key;
    return value;
}
inline std::int16_t ShortValue(const CVarnObject& object, PropertyKey key)
{
    return PropertyOf<std::int16_t>(object, key, 'shor');
}
inline std::int32_t LongValue(const CVarnObject& object, PropertyKey key)
{
    return PropertyOf<std::int32_t>(object, key, 'long');
}

inline std::string SetListHeader(int version, unsigned count, unsigned lastID, bool fourWords = true)
{
    // The numbers after the version are hex: version 11, count 0 and last ID 9 give "11", then
    // "00000000" and "00000009". The last line has four words or, with fourWords false, three.
    char buffer[200];
    std::snprintf(buffer, sizeof buffer, "%d\n%08X\t%08X\n%08X\t00000000\n00000000\t00000000\t00000000\n%s", version,
                  count, lastID, 31u,
                  fourWords ? "00000000\t00000000\t00000000\t00000000\t\n" : "00000000\t00000000\t00000000\t\n");
    return buffer;
}

// Points process-wide state (main thread, user defaults, error sink, update observer) at this
// object for one test, and puts the sink back and drops the rest of its hooks at the end. The list
// is not opened here: a test can write the list file first and then call Open.
class SetsTest : public ::testing::Test {
protected:
    SetsTest()
    {
        platform::MainThreadQueue::SetMainThread();
        platform::UserDefaultsStore::ReplaceStandard(&defaults);
        // The old sink is saved before CErrorSet installs its own, and pending errors are thrown
        // away so that none from an earlier test shows up in the Errors box.
        fPreviousSink = SetErrorLogSink(nullptr);
        CErrorSet::InstallSink();
        CErrorSet::DiscardPendingErrors();
        fUpdates = platform::NotificationCenter::Default().AddObserver(
            kDoUIUpdateNotification, nullptr, [this](const platform::Notification& note) {
                UIUpdate update;
                if (UThreadUIUpdate::GetUIUpdate(note, update))
                    updates.push_back(update);
            });
        UserDataFolder(true);
    }
    // The list closes while defaults, sink and observer are still in place. The standard defaults
    // are reset before the members are destroyed; otherwise they would point at a dead object.
    ~SetsTest() override
    {
        CMessageSetBase::Close();
        CErrorSet::DiscardPendingErrors();
        platform::NotificationCenter::Default().RemoveObserver(fUpdates);
        SetErrorLogSink(fPreviousSink);
        platform::UserDefaultsStore::ReplaceStandard(nullptr);
    }

    std::filesystem::path ListFile() const { return UserDataFileURL("MessageSetList"); }
    void Open() { CMessageSetBase::Init(ListFile()); }
    void Reopen()
    {
        CMessageSetBase::Close();
        Open();
    }
    std::string FileText() const { return ReadText(ListFile()); }
    // The lines of the set list file.
    std::vector<std::string> Lines() const
    {
        // A final LF adds no empty line, an empty line in between is kept, and so is a last line
        // without LF.
        std::vector<std::string> lines;
        const std::string text = FileText();
        std::size_t start = 0;
        while (start < text.size()) {
            std::size_t end = text.find('\n', start);
            if (end == std::string::npos)
                end = text.size();
            lines.push_back(text.substr(start, end - start));
            start = end + 1;
        }
        return lines;
    }
    // The files beside the set list whose names start with prefix.
    int FilesStartingWith(const std::string& prefix) const
    {
        int count = 0;
        for (const auto& entry : std::filesystem::directory_iterator(ListFile().parent_path()))
            if (entry.path().filename().string().rfind(prefix, 0) == 0)
                ++count;
        return count;
    }
    int UpdatesWithCode(std::int16_t code) const
    {
        int count = 0;
        for (const UIUpdate& update : updates)
            if (update.codes[0] == code)
                ++count;
        return count;
    }

    struct Entry {
        OSErr code;
        std::string subject;
        std::string author;
        std::int32_t accountID;
    };
    // The entries of the Errors box, oldest first.
    static std::vector<Entry> ErrorEntries()
    {
        std::vector<Entry> entries;
        // The pointer is read once, so the null test and the use see the same value.
        // SMessageSetOpen keeps the box open while its list is walked from 1, and null subjects or
        // authors become empty strings, as std::string cannot be built from a null pointer.
        CErrorSet* box = CErrorSet::sErrorSet;
        if (box == nullptr)
            return entries;
        SMessageSetOpen open(box);
        CArticleHeaderList* list = box->GetHeaderList();
        for (ArrayIndexT i = 1; i <= list->GetCount(); ++i)
            if (auto* entry = dynamic_cast<CErrorHeader*>(list->GetArticle(i)))
                entries.push_back({entry->GetErrorCode(), entry->GetSubject() ? entry->GetSubject() : "",
                                   entry->GetFrom() ? entry->GetFrom() : "", entry->GetAccountID()});
        return entries;
    }

    // home has to stay before defaults, whose path is built from it; members are made in the order
    // they are declared.
    IsolatedHome home;
    platform::UserDefaultsStore defaults{home / "config" / "Varnholt" / "Varnholt.plist"};
    std::vector<UIUpdate> updates;

private:
    ErrorLogSink* fPreviousSink = nullptr;
    platform::ObserverToken fUpdates = 0;
};

}  // namespace varn::test
