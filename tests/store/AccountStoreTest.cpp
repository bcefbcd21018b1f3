/*
 * Runs the accounts list against small text files and looks at both sides: what the properties
 * answer and what is written back. AccountRecord builds records of file versions 1 to 4, a test
 * writes them and opens the list through the fixture, and a second Open shows what survived in the
 * file. Passwords go to a secret store instead of the file, and the mail account comes from the
 * user defaults. The last test holds a secret store back to show that readers are not blocked by a
 * writer waiting for it.
 */
#include "foundation/AlertManager.h"
#include "foundation/UThreadUIUpdate.h"
#include "platform/MainThreadQueue.h"
#include "platform/NotificationCenter.h"
#include "platform/PropertyList.h"
#include "platform/UserDefaultsStore.h"
#include "store/CAccountObject.h"
#include "store/StoreKindsFixture.h"

#include <future>
#include <map>
#include <thread>
#include <utility>

using namespace varn;
using namespace varn::test;
using platform::InternetPasswordKey;
using platform::InternetProtocol;

namespace {

// An account record of the given file version; fields are named by their
// number in the version-4 layout and those the version lacks are left out.
std::string AccountRecord(int version, std::map<int, std::string> set = {})
{
    // The map is sorted by number, so the fields come out in file order and an entry in set simply
    // replaces the default. Numbers are hex: port 119 is field 24, 00000077, and SMTP port 25 is
    // field 30, 00000019.
    std::map<int, std::string> fields = {
        {1, "00000001"}, {2, "0"},  {3, "00000001"}, {4, "News"},  {5, "0001"}, {6, "1"},  {7, "0"},
        {8, "1"},        {9, "1"},  {10, "0"},       {11, "0"},    {12, "0"},   {13, "1"}, {14, "1"},
        {15, "0002"},    {16, "00000004"}, {17, "00000004"}, {18, "00000002"}, {19, "0000005A"}, {20, "0003"},
        {21, "news.example.org"}, {22, "reader"}, {23, ""}, {24, "00000077"}, {25, "00000003"}, {26, "0"},
        {27, ""}, {28, ""}, {29, ""}, {30, "00000019"}, {31, "00000002"}, {32, "0"}, {33, "0"},
        {34, "00000000"}, {35, "0"}, {36, "00000000"}, {37, "0"},
    };
    for (auto& [number, value] : set)
        fields[number] = value;
    std::string line;
    for (auto& [number, value] : fields) {
        // Version 3 lacks field 13, version 2 also 14 and 20, and version 1 also 15, which leaves
        // 37, 36, 34 and 33 fields for versions 4 down to 1. The fields behind a dropped one move
        // forward.
        if ((number == 13 && version < 4) || ((number == 14 || number == 20) && version < 3) ||
            (number == 15 && version < 2))
            continue;
        line += value + "\t";
    }
    return line + "\n";
}

// Takes the place of the alert display for as long as it lives: it notes each alert number with
// its button text and answers true, and its destructor puts the previous presenter back.
class RecordingPresenter : public AlertPresenter {
public:
    RecordingPresenter() : fPrevious(AlertManager::sharedAlertManager().SetPresenter(this)) {}
    ~RecordingPresenter() override { AlertManager::sharedAlertManager().SetPresenter(fPrevious); }
    bool DisplayAlertWithCancel(std::int16_t alert, std::int16_t buttonText) override
    {
        shown.push_back({alert, buttonText});
        return true;
    }
    std::vector<std::pair<int, int>> shown;

private:
    AlertPresenter* fPrevious;
};

class AccountStore : public StoreKindsTest {
protected:
    AccountStore()
    {
        defaults = std::make_unique<platform::UserDefaultsStore>(DefaultsFile());
        platform::UserDefaultsStore::ReplaceStandard(defaults.get());
    }
    // The list closes while the defaults are still installed, and the defaults are taken out
    // before the member that owns them is destroyed.
    ~AccountStore() override
    {
        CAccountObject::Close();
        platform::UserDefaultsStore::ReplaceStandard(nullptr);
    }
    CAccountObjectList& Open(CAccountObjectList::GroupListMaker groupListMaker = {})
    {
        CAccountObject::Init(file, std::move(groupListMaker));
        return *CAccountObject::GetAccountList();
    }
    CAccountObject* Account(ArrayIndexT index)
    {
        return static_cast<CAccountObject*>(CAccountObject::GetAccountList()->GetObject(index));
    }
    template <typename T>
    T Get(CAccountObject* account, PropertyKey key, TypeCode type)
    {
        T value{};
        EXPECT_TRUE(account->getValue(key, type, &value, sizeof value)) << key;
        return value;
    }
    std::string Text(CAccountObject* account, PropertyKey key)
    {
        char text[256] = {};
        EXPECT_TRUE(account->getValue(key, 'cstr', text, sizeof text)) << key;
        return text;
    }
    std::filesystem::path DefaultsFile() { return home / "config" / "Varnholt" / "Varnholt.plist"; }

    std::filesystem::path file = File("Accounts");
    std::unique_ptr<platform::UserDefaultsStore> defaults;
};

}  // namespace

TEST_F(AccountStore, AnEmptyFileGetsTheDefaultNewsServer)
{
    // The maker is run for the account that is created, not for one read from the file, so the
    // second Open adds nothing to madeLists.
    std::vector<std::int32_t> madeLists;
    const auto maker = [&](CAccountObject* account) { madeLists.push_back(account->GetID()); };
    CAccountObjectList& list = Open(maker);
    ASSERT_EQ(list.GetCount(), 1);
    CAccountObject* account = Account(1);
    EXPECT_EQ(account->GetID(), 1);
    EXPECT_EQ(account->GetName(), "New Server");
    EXPECT_EQ((Get<std::int16_t>(account, kPropAccountPort, 'shor')), 119);
    EXPECT_EQ((Get<std::int16_t>(account, kPropAccountAuthentication, 'shor')), 3);
    EXPECT_EQ((Get<std::int16_t>(account, kPropAccountType, 'shor')), 1);
    EXPECT_EQ(CAccountObjectList::GetDefaultNewsID(), 1);
    EXPECT_EQ(list.GetDefaultNewsAccount(), account);
    EXPECT_EQ(madeLists, std::vector<std::int32_t>{1});
    EXPECT_EQ(ReadText(file).substr(0, 2), "4\n");
    EXPECT_NE(ReadText(file).find("\n00000001\t00000000\n"), std::string::npos);
    EXPECT_EQ(Fields(RecordLines(file).at(0)).size(), 37u);

    CAccountObject::Close();
    Open(maker);
    EXPECT_EQ(CAccountObject::GetAccountList()->GetCount(), 1);
    EXPECT_EQ(madeLists.size(), 1u);
}

TEST_F(AccountStore, ConnectionCountsAreCappedAt100)
{
    // 0xFA is 250, more than the limit, in both connection fields; reading brings it down to 100.
    WriteText(file, StoreHeader(4, 1, 1, 1) + AccountRecord(4, {{16, "000000FA"}, {20, "00FA"}}));
    Open();
    CAccountObject* account = Account(1);
    EXPECT_EQ((Get<std::int16_t>(account, kPropAccountMaxConnections, 'shor')), 100);
    EXPECT_EQ((Get<std::int16_t>(account, kPropAccountConnectionsToOpen, 'shor')), 100);
    const std::int16_t many = 250, few = 3;
    for (PropertyKey key : {kPropAccountMaxConnections, kPropAccountConnectionsToOpen}) {
        // 3 goes in first: if 250 were refused instead of capped, the 3 would still be there and
        // the check would fail.
        ASSERT_TRUE(account->setValue(key, 'shor', &few));
        ASSERT_TRUE(account->setValue(key, 'shor', &many));
        EXPECT_EQ((Get<std::int16_t>(account, key, 'shor')), 100) << key;
    }
    CAccountObject::GetAccountList()->CommitChanges(true);
    const std::vector<std::string> fields = Fields(RecordLines(file).at(0));
    // The fields are counted from 0 here, so 15 and 19 are fields 16 and 20; 0x64 is 100.
    EXPECT_EQ(fields.at(15), "00000064");
    EXPECT_EQ(fields.at(19), "0064");
}

TEST_F(AccountStore, OlderVersionsReadOnlyTheFieldsTheyHave)
{
    // A field the version lacks falls back to a fixed value: usage flags to false, overview mode
    // to 0 and connections to open to 1, where the record has 2 and 3. Version 2 still has the
    // overview field but not the connections field, hence 2 and 1.
    const struct {
        int version;
        bool usageSecond, usageThird;
        std::int16_t overview, toOpen;
    } table[] = {
        {4, true, true, 2, 3},
        {3, false, true, 2, 3},
        {2, false, false, 2, 1},
        {1, false, false, 0, 1},
    };
    for (const auto& row : table) {
        WriteText(file, StoreHeader(row.version, 1, 1, 1) + AccountRecord(row.version));
        Open();
        ASSERT_EQ(CAccountObject::GetAccountList()->GetCount(), 1) << row.version;
        CAccountObject* account = Account(1);
        EXPECT_EQ(Get<bool>(account, kPropAccountUsageSecond, 'bool'), row.usageSecond) << row.version;
        EXPECT_EQ(Get<bool>(account, kPropAccountUsageThird, 'bool'), row.usageThird) << row.version;
        EXPECT_EQ((Get<std::int16_t>(account, kPropAccountOverviewMode, 'shor')), row.overview) << row.version;
        EXPECT_EQ((Get<std::int16_t>(account, kPropAccountConnectionsToOpen, 'shor')), row.toOpen) << row.version;
        // The host is field 21, behind all the fields that a version may lack, so it shows that
        // the reader has not lost its place.
        EXPECT_EQ(Text(account, kPropAccountHost), "news.example.org");
        EXPECT_EQ((Get<std::int16_t>(account, kPropAccountExpiredHandling, 'shor')), 2);
        // Rewritten in the current layout.
        EXPECT_EQ(ReadText(file).substr(0, 2), "4\n");
        EXPECT_EQ(Fields(RecordLines(file).at(0)).size(), 37u);
        CAccountObject::Close();
    }
}

TEST_F(AccountStore, DamagedRecordsAndAFailedOpen)
{
    // The header promises three records. The second has 3 in field 3 and the third has 2 in field
    // 2; both are left out without an error entry, and the first is kept.
    WriteText(file, StoreHeader(4, 3, 3, 1) + AccountRecord(4) + AccountRecord(4, {{1, "00000002"}, {3, "00000003"}}) +
                        AccountRecord(4, {{1, "00000003"}, {2, "2"}}));
    CAccountObjectList& list = Open();
    EXPECT_EQ(list.GetCount(), 1);
    EXPECT_TRUE(errors.entries.empty());
    CAccountObject::Close();

    // A broken header, unlike a broken record, is logged, here as error 513. Open still hands back
    // a list, which is empty and gives 1 as its next sort ID.
    WriteText(file, "4\nbroken\n");
    CAccountObjectList& failed = Open();
    EXPECT_TRUE(Logged(513, "Problem reading Accounts file"));
    EXPECT_EQ(failed.GetCount(), 0);
    EXPECT_EQ(failed.GetNextSortID(), 1);
}

TEST_F(AccountStore, Capabilities)
{
    // IsCapable shows its alert directly on the main thread and posts it from a worker, so this
    // thread has to be named as the main one first.
    platform::MainThreadQueue::SetMainThread();
    RecordingPresenter presenter;
    WriteText(file, StoreHeader(4, 2, 2, 1) + AccountRecord(4) + AccountRecord(4, {{1, "00000002"}, {21, ""}}));
    Open();
    CAccountObject* withHost = Account(1);
    CAccountObject* noHost = Account(2);
    CAccountObject* mail = CAccountObject::GetMailAccount(false);
    const struct {
        CAccountObject* account;
        PropertyKey key;
        std::int16_t action;
        bool answer;
        bool alert;
    } table[] = {
        {withHost, 7402, 0, false, false}, {withHost, 7402, 1, true, false},  {withHost, 7402, 2, true, false},
        {withHost, 7403, 0, false, false}, {withHost, 7400, 0, true, false},  {withHost, 7408, 0, true, false},
        {noHost, 7400, 1, false, true},    {noHost, 7400, 2, false, false},   {noHost, 7401, 0, false, false},
        {noHost, 7405, 1, false, true},    {noHost, 7408, 2, false, false},   {mail, 7402, 0, true, false},
        {mail, 7400, 0, true, false},      {nullptr, 7400, 1, false, false},
    };
    for (const auto& row : table) {
        presenter.shown.clear();
        // Without a host, action 1 answers no and shows the alert, while 0 and 2 answer no in
        // silence; so does a null account even with action 1. For key 7402 the account with a host
        // says no to action 0 and yes to 1 and 2, while the mail account says yes to 0 already.
        EXPECT_EQ(CAccountObjectList::IsCapable(row.account, row.key, row.action), row.answer)
            << row.key << " " << row.action;
        const std::vector<std::pair<int, int>> expected =
            row.alert ? std::vector<std::pair<int, int>>(1, {1, 4}) : std::vector<std::pair<int, int>>();
        EXPECT_EQ(presenter.shown, expected) << row.key << " " << row.action;
    }

    // A host makes the account capable; from a worker the alert is posted.
    noHost->setValue(kPropAccountHost, 'cstr', "news.example.net");
    EXPECT_TRUE(CAccountObjectList::IsCapable(noHost, 7400, 0));
    noHost->setValue(kPropAccountHost, 'cstr', "");
    presenter.shown.clear();
    std::vector<int> posted;
    auto& center = platform::NotificationCenter::Default();
    const platform::ObserverToken token =
        center.AddObserver(kDoUIAlertNotification, nullptr, [&](const platform::Notification& note) {
            UIAlert alert;
            if (UThreadUIUpdate::GetUIAlert(note, alert))
                posted.push_back(alert.alertNumber);
        });
    // answer starts as true, so the false below must come from the worker, which is joined before
    // it is read. The queue is run before the observer goes, so that a posted alert still arrives.
    bool answer = true;
    std::thread worker([&] { answer = CAccountObjectList::IsCapable(noHost, 7400, 1); });
    worker.join();
    platform::MainThreadQueue::Shared().RunPending();
    center.RemoveObserver(token);
    EXPECT_FALSE(answer);
    EXPECT_TRUE(presenter.shown.empty());
    EXPECT_EQ(posted, std::vector<int>{1});
}

TEST_F(AccountStore, SortPositions)
{
    std::string text = StoreHeader(4, 5, 5, 1);
    // Account i gets both ID and sort position i, so the highest position is 5 and the next one
    // handed out is 6.
    for (unsigned i = 1; i <= 5; ++i) {
        char id[9], sort[5];
        std::snprintf(id, sizeof id, "%08X", i);
        std::snprintf(sort, sizeof sort, "%04X", i);
        text += AccountRecord(4, {{1, id}, {4, "Server " + std::to_string(i)}, {5, sort}});
    }
    WriteText(file, text);
    CAccountObjectList& list = Open();
    EXPECT_EQ(list.GetNextSortID(), 6);
    CAccountObject* fifth = static_cast<CAccountObject*>(list.GetObjectByID(5));
    // Moving the account at 5 to 2 pushes those at 2, 3 and 4 up by one: 1, 2, 3, 4, 5 becomes 1,
    // 3, 4, 5, 2. The list keeps its order; just the positions change.
    EXPECT_EQ(list.MoveAccount(fifth, 2), 2);
    std::vector<std::int16_t> positions;
    for (ArrayIndexT i = 1; i <= 5; ++i)
        positions.push_back(Account(i)->GetSortPosition());
    EXPECT_EQ(positions, (std::vector<std::int16_t>{1, 3, 4, 5, 2}));

    // The leading fields are rewritten in place; nothing else changes.
    const std::vector<std::string> before = RecordLines(file);
    list.CommitConnectTo();
    const std::vector<std::string> after = RecordLines(file);
    // These are the first eight fields of the fifth record. The new position 0002 is as long as
    // the old 0005, so the rest of the line does not have to move.
    const std::string prefix = "00000005\t0\t00000001\tServer 5\t0002\t1\t0\t1\t";
    EXPECT_EQ(after.at(4).substr(0, prefix.size()), prefix);
    EXPECT_EQ(after.at(4).substr(prefix.size()), before.at(4).substr(prefix.size()));
    EXPECT_EQ(Fields(after.at(1)).at(4), "0003");
    EXPECT_EQ(after.at(0), before.at(0));
    EXPECT_FALSE(fifth->IsDirty());

    // A name of another length, or a change beyond the leading fields,
    // needs the whole file rewritten.
    fifth->setValue(kPropName, 'cstr', "Server five");
    Account(1)->setValue(kPropAccountHost, 'cstr', "other.example.org");
    list.CommitConnectTo();
    CAccountObject::Close();
    Open();
    EXPECT_EQ(CAccountObject::GetAccountList()->GetObjectByID(5)->GetName(), "Server five");
    EXPECT_EQ(Text(static_cast<CAccountObject*>(CAccountObject::GetAccountList()->GetObjectByID(1)), kPropAccountHost),
              "other.example.org");

    // Negative positions shift everyone up first.
    CAccountObjectList& again = *CAccountObject::GetAccountList();
    CAccountObject* first = static_cast<CAccountObject*>(again.GetObjectByID(1));
    // With -2 as the target everyone goes up by 2 first, which turns the target into 0; the call
    // returns that position, not the one asked for.
    EXPECT_EQ(again.MoveAccount(first, -2), 0);
    EXPECT_EQ(first->GetSortPosition(), 0);
    // 3 + 2, then up one past the moved account's old place.
    EXPECT_EQ(static_cast<CAccountObject*>(again.GetObjectByID(2))->GetSortPosition(), 6);
    again.BumpSortIDsAbove(4);
    EXPECT_EQ(static_cast<CAccountObject*>(again.GetObjectByID(2))->GetSortPosition(), 7);
}

TEST_F(AccountStore, PasswordsFromAnOlderFileMoveIntoTheSecretStore)
{
    // Fields 23 and 29 hold passwords in clear. Opening the list moves them to the secret store
    // under host, user, protocol and port, and the rewritten record keeps both fields but leaves
    // them empty, so the later fields stay in place.
    WriteText(file, StoreHeader(4, 1, 1, 1) + AccountRecord(4, {{23, "s3cret"}, {27, "smtp.example.org"},
                                                                {28, "mailer"}, {29, "smtp-pass"}}));
    Open();
    CAccountObject* account = Account(1);
    EXPECT_EQ(secrets.FindInternetPassword({"news.example.org", "reader", InternetProtocol::kNNTP, 119}),
              std::optional<std::string>("s3cret"));
    EXPECT_EQ(secrets.FindInternetPassword({"smtp.example.org", "mailer", InternetProtocol::kSMTP, 25}),
              std::optional<std::string>("smtp-pass"));
    const std::vector<std::string> fields = Fields(RecordLines(file).at(0));
    EXPECT_EQ(fields.at(22), "");
    EXPECT_EQ(fields.at(28), "");
    EXPECT_EQ(ReadText(file).find("s3cret"), std::string::npos);
    EXPECT_EQ(Text(account, kPropAccountPassword), "s3cret");
    EXPECT_EQ(Text(account, kPropAccountSMTPPassword), "smtp-pass");

    // Set and cleared through the property; never in the file.
    ASSERT_TRUE(account->setValue(kPropAccountPassword, 'cstr', "changed"));
    CAccountObject::GetAccountList()->CommitChanges(true);
    EXPECT_EQ(ReadText(file).find("changed"), std::string::npos);
    EXPECT_EQ(Text(account, kPropAccountPassword), "changed");
    ASSERT_TRUE(account->setValue(kPropAccountPassword, 'cstr', ""));
    EXPECT_EQ(Text(account, kPropAccountPassword), "");
    const char* pointer = nullptr;
    // The password is refused as 'strp', a pointer; a caller has to ask for a copy with 'cstr'.
    EXPECT_FALSE(account->getValue(kPropAccountPassword, 'strp', &pointer, sizeof pointer));
}

TEST_F(AccountStore, ThePasswordFollowsHostUserAndPort)
{
    // Both records have the same host, user and port, so they share one item in the secret store.
    WriteText(file, StoreHeader(4, 2, 2, 1) + AccountRecord(4) + AccountRecord(4, {{1, "00000002"}}));
    Open();
    CAccountObject* account = Account(1);
    ASSERT_TRUE(account->setValue(kPropAccountPassword, 'cstr', "pw"));
    const InternetPasswordKey original{"news.example.org", "reader", InternetProtocol::kNNTP, 119};

    // Another account uses the same item: it stays for that one.
    account->setValue(kPropAccountHost, 'cstr', "news.example.net");
    EXPECT_EQ(Text(account, kPropAccountPassword), "pw");
    EXPECT_EQ(Text(Account(2), kPropAccountPassword), "pw");
    // User and port change one after the other, and the password follows each step without leaving
    // items behind: two remain, the shared one for account 2 and the moved one.
    account->setValue(kPropAccountUser, 'cstr', "someone");
    const std::int16_t port = 563;
    account->setValue(kPropAccountPort, 'shor', &port);
    EXPECT_EQ(Text(account, kPropAccountPassword), "pw");
    EXPECT_EQ(secrets.FindInternetPassword({"news.example.net", "someone", InternetProtocol::kNNTP, 563}),
              std::optional<std::string>("pw"));
    EXPECT_EQ(secrets.Count(), 2u);

    // No one else uses the old item: it goes.
    Account(2)->setValue(kPropAccountHost, 'cstr', "elsewhere.example.org");
    EXPECT_FALSE(secrets.FindInternetPassword(original).has_value());
    EXPECT_EQ(Text(Account(2), kPropAccountPassword), "pw");
}

TEST_F(AccountStore, TheMailAccountComesFromThePreferences)
{
    platform::PropertyValue::Dictionary keys = {
        {kMailServerDescriptionKey, "My Mail"}, {kPOPServerKey, "pop.example.org"},
        {kPOPUserNameKey, "jane"},              {kPOPPortKey, "995"},
        {kSMTPServerKey, "smtp.example.org"},   {kSMTPUserNameKey, "jane"},
        {kSMTPPortKey, "587"},                  {kSMTPAuthIndexKey, 5},
        {kPOPSSLKey, true},                     {kPOPPasswordKey, "pop-pw"},
        {kSMTPPasswordKey, "smtp-pw"},
    };
    std::filesystem::create_directories(DefaultsFile().parent_path());
    WriteText(DefaultsFile(), platform::FormatPropertyList(platform::PropertyValue(keys)));
    // The old store is taken out of use before the assignment destroys it, and the new one is made
    // after the file exists, so that it can load the keys.
    platform::UserDefaultsStore::ReplaceStandard(nullptr);
    defaults = std::make_unique<platform::UserDefaultsStore>(DefaultsFile());
    platform::UserDefaultsStore::ReplaceStandard(defaults.get());

    Open();
    CAccountObject* mail = CAccountObject::GetMailAccount(false);
    ASSERT_NE(mail, nullptr);
    // Asking again returns the same object, and the refresh further down changes it in place, so
    // mail stays usable throughout.
    EXPECT_EQ(CAccountObject::GetMailAccount(false), mail);
    EXPECT_EQ(mail->GetName(), "My Mail");
    EXPECT_EQ(Text(mail, kPropAccountHost), "pop.example.org");
    EXPECT_EQ(Text(mail, kPropAccountSMTPHost), "smtp.example.org");
    EXPECT_EQ((Get<std::int16_t>(mail, kPropAccountType, 'shor')), 2);
    EXPECT_EQ((Get<std::int16_t>(mail, kPropAccountPort, 'shor')), 995);
    EXPECT_EQ((Get<std::int16_t>(mail, kPropAccountSMTPPort, 'shor')), 587);
    // The preferences hold 5 here, which comes out as 0; the 2 set further down is taken as it is.
    EXPECT_EQ((Get<std::int16_t>(mail, kPropAccountSMTPAuthentication, 'shor')), 0);
    EXPECT_TRUE(Get<bool>(mail, kPropAccountTLS, 'bool'));
    // No key for SMTP encryption or for removing mail was set, so the first is off and leaving
    // mail on the server is on.
    EXPECT_FALSE(Get<bool>(mail, kPropAccountSMTPTLS, 'bool'));
    EXPECT_TRUE(Get<bool>(mail, kPropAccountLeaveOnServer, 'bool'));

    // The old password keys moved into the secret store, once.
    EXPECT_EQ(Text(mail, kPropAccountPassword), "pop-pw");
    EXPECT_EQ(Text(mail, kPropAccountSMTPPassword), "smtp-pw");
    EXPECT_EQ(secrets.FindInternetPassword({"pop.example.org", "jane", InternetProtocol::kPOP3, 995}),
              std::optional<std::string>("pop-pw"));
    EXPECT_FALSE(defaults->ObjectForKey(kPOPPasswordKey).has_value());
    EXPECT_FALSE(defaults->ObjectForKey(kSMTPPasswordKey).has_value());
    EXPECT_EQ(ReadText(DefaultsFile()).find("pop-pw"), std::string::npos);

    // Refreshing follows the keys.
    defaults->SetObjectForKey(kEmailRemoveKey, true);
    defaults->SetObjectForKey(kSMTPAuthIndexKey, 2);
    CAccountObject::GetMailAccount(false);
    EXPECT_TRUE(Get<bool>(mail, kPropAccountLeaveOnServer, 'bool'));
    CAccountObject::GetMailAccount(true);
    EXPECT_FALSE(Get<bool>(mail, kPropAccountLeaveOnServer, 'bool'));
    EXPECT_EQ((Get<std::int16_t>(mail, kPropAccountSMTPAuthentication, 'shor')), 2);
    // The mail account never reaches the accounts file.
    EXPECT_EQ(ReadText(file).find("My Mail"), std::string::npos);
}

TEST_F(AccountStore, CredentialsInClearAreWarnedAboutOnce)
{
    Open();
    CAccountObject* account = Account(1);
    // The new default account has no user or password yet, so there is nothing to warn about.
    EXPECT_FALSE(account->WarnBeforeSendingCredentials(AccountServer::kIncoming));
    account->setValue(kPropAccountUser, 'cstr', "reader");
    account->setValue(kPropAccountPassword, 'cstr', "hunter2");
    // Both calls answer true, but just the first leaves an entry in the log. The entry names the
    // user and not the password.
    EXPECT_TRUE(account->WarnBeforeSendingCredentials(AccountServer::kIncoming));
    EXPECT_TRUE(account->WarnBeforeSendingCredentials(AccountServer::kIncoming));
    ASSERT_EQ(errors.entries.size(), 1u);
    EXPECT_EQ(errors.entries[0].area, kErrorAreaNews);
    EXPECT_NE(errors.entries[0].message.find("reader"), std::string::npos);
    EXPECT_EQ(errors.entries[0].message.find("hunter2"), std::string::npos);
    const bool on = true;
    account->setValue(kPropAccountTLS, 'bool', &on);
    EXPECT_FALSE(account->SendsCredentialsInClear(AccountServer::kIncoming));
}

TEST_F(AccountStore, OverviewStateAndSuppressedErrors)
{
    Open();
    CAccountObject* account = Account(1);
    // Written to the file at once, without a commit; index 14 is field 15.
    account->UpdateXOver(2);
    EXPECT_EQ(Fields(RecordLines(file).at(0)).at(14), "0002");
    EXPECT_FALSE(CAccountObject::AccountErrorsSuppressed(1));
    CAccountObject::SuppressAccountErrors(1);
    EXPECT_TRUE(CAccountObject::AccountErrorsSuppressed(1));
    CAccountObject::ResetErrorsSuppressed();
    EXPECT_FALSE(CAccountObject::AccountErrorsSuppressed(1));
    EXPECT_EQ(CAccountObject::GetAccountByID(1, kNewsAccountType), account);
    EXPECT_EQ(CAccountObject::GetAccountByID(1, kMailAccountType), nullptr);
    // Sets the flag on the account without marking the account as changed.
    CAccountObject::GetAccountList()->SetScopeSelect(1);
    EXPECT_TRUE(Get<bool>(account, kPropAccountScopeSelect, 'bool'));
    EXPECT_FALSE(account->IsDirty());
    std::int32_t wrong = 0;
    EXPECT_FALSE(account->getValue(kPropAccountPort, 'long', &wrong, sizeof wrong));
    const std::int16_t badType = 3;
    // A type of 3 makes setValue return false, while SetAccountType throws.
    EXPECT_FALSE(account->setValue(kPropAccountType, 'shor', &badType));
    EXPECT_THROW(account->SetAccountType(3), OSErr);
    EXPECT_TRUE(debug.messages.empty());
    CAccountObject::Close();
    // Once the list is closed a lookup throws; null is the answer for an open list in which ID and
    // type do not match.
    EXPECT_THROW(CAccountObject::GetAccountByID(1, kNewsAccountType), OSErr);
}

namespace {

// A secret store as slow as a Secret Service that waits for the user to
// unlock the keyring: StoreInternetPassword blocks until released.
class BlockingSecretStore : public platform::SecretStore {
public:
    explicit BlockingSecretStore(platform::SecretStore& inner) : fInner(inner) {}
    std::optional<std::string> FindInternetPassword(const InternetPasswordKey& key) override
    {
        return fInner.FindInternetPassword(key);
    }
    bool StoreInternetPassword(const InternetPasswordKey& key, std::string_view password) override
    {
        // Tells the test that the call has arrived, then waits for Release. Both promises can be
        // used once, so a second store through this object would throw std::future_error.
        fEntered.set_value();
        fRelease.get_future().wait();
        return fInner.StoreInternetPassword(key, password);
    }
    bool DeleteInternetPassword(const InternetPasswordKey& key) override { return fInner.DeleteInternetPassword(key); }
    bool KeepsPasswordsAfterRun() const override { return false; }

    std::future<void> Entered() { return fEntered.get_future(); }
    void Release() { fRelease.set_value(); }

private:
    platform::SecretStore& fInner;
    std::promise<void> fEntered;
    std::promise<void> fRelease;
};

}  // namespace

TEST_F(AccountStore, ReadersGoOnWhileTheSecretStoreIsSlow)
{
    WriteText(file, StoreHeader(4, 1, 1, 1) + AccountRecord(4));
    Open();
    CAccountObject* account = Account(1);
    // Stored before the slow store is installed, so this call does not block.
    ASSERT_TRUE(account->setValue(kPropAccountPassword, 'cstr', "pw"));
    BlockingSecretStore slow(secrets);
    std::future<void> entered = slow.Entered();
    platform::SecretStore* previous = platform::SecretStore::SetShared(&slow);

    // A host change moves the password: the store is asked and hangs.
    std::thread writer([&] { account->setValue(kPropAccountHost, 'cstr', "news.example.net"); });
    ASSERT_EQ(entered.wait_for(std::chrono::seconds(10)), std::future_status::ready);

    // Meanwhile the list answers other threads.
    auto reader = std::async(std::launch::async, [&] {
        // Runs on a thread of its own, so that a blocked reader leads to a timeout and a failed
        // check instead of a hung test.
        return std::make_pair(CAccountObject::GetAccountList()->GetNewsAccountCount(), Text(account, kPropAccountHost));
    });
    // The answer is kept and checked later: Release must come first, since without it neither join
    // nor, with a blocked reader, the future's destructor would return.
    const bool answered = reader.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    slow.Release();
    writer.join();
    EXPECT_TRUE(answered);
    // The reader sees the new host although the password was still being moved, so the host is set
    // before the secret store is called.
    EXPECT_EQ(reader.get(), std::make_pair(1, std::string("news.example.net")));
    // slow is a local object, so the shared pointer is put back before it goes.
    platform::SecretStore::SetShared(previous);
    EXPECT_EQ(secrets.FindInternetPassword({"news.example.net", "reader", InternetProtocol::kNNTP, 119}),
              std::optional<std::string>("pw"));
}
