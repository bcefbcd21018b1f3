/*
 * Gives a network thread a news connection for each account it works for and switches between
 * them. ChangeAccount picks or makes the connection, makes it the one the base class uses through
 * SetConnection, and has LoadSettings fill it when it is new to the account. fConnections owns the
 * connections, while the base class only points at the current one. Connections leave the list
 * only in the destructor, so pointers copied from it under fConnectionsLock can be used after the
 * lock is released.
 */
#include "network/TNNTPThread.h"

#include "foundation/TMutex.h"
#include "network/NetworkManager.h"
#include "network/TNNTPConnection.h"
#include "network/TNNTPTask.h"
#include "store/CAccountObject.h"

#include <mutex>

namespace varn {

namespace {

std::string TextProperty(CAccountObject* account, PropertyKey key)
{
    // The size leaves room for 1023 characters and the terminator; a property that can't be read
    // gives an empty string.
    char buffer[1024] = {};
    if (!account->getValue(key, 'cstr', buffer, sizeof buffer))
        return {};
    return buffer;
}

}  // namespace

TNNTPConnection* TNNTPThread::MakeConnection()
{
    // The caller takes ownership of the result.
    return fMaker ? fMaker(this) : new TNNTPConnection(this);
}

TNNTPThread::TNNTPThread(CAccountObject* subscriptionAccount, ConnectionMaker maker) : fMaker(std::move(maker))
{
    TNNTPConnection* first = MakeConnection();
    // The list owns the connection before the base class gets its pointer. Without a subscription
    // account it stays unclaimed, and the first ChangeAccount takes it.
    fConnections.emplace_back(first);
    SetConnection(first);
    if (subscriptionAccount) {
        fAccount = subscriptionAccount;
        first->SetAccount(subscriptionAccount);
        LoadSettings(first, subscriptionAccount);
    }
}

TNNTPThread::~TNNTPThread()
{
    // The thread has to end first, because its jobs work on the connections that are taken apart
    // below.
    StopThread(std::chrono::milliseconds::max());
    std::vector<std::unique_ptr<TNNTPConnection>> connections;
    {
        SMutexLock lock(fConnectionsLock);
        connections.swap(fConnections);
    }
    // The base class destructor still runs after this one and asks for the connection, so it must
    // not find a pointer to a freed one.
    SetConnection(nullptr);
    for (auto& connection : connections) {
        try {
            connection->QuitAndDisconnect();
        } catch (...) {
            // The link is being dropped or reset; a failure while doing so loses nothing.
        }
    }
    connections.clear();
    NetworkManager::sharedNetworkManager().threadDeleted(this);
}

void TNNTPThread::PreTask(TTask* task)
{
    TNetworkThread::PreTask(task);
    // PerformTask asks this thread whether it was stopped before it runs the task.
    if (auto* newsTask = dynamic_cast<TNNTPTask*>(task))
        newsTask->SetThread(this);
}

void TNNTPThread::HandleError(OSErr code)
{
    if (TConnection* connection = GetConnection()) {
        try {
            // The selected group is forgotten before the base class handles the error and perhaps
            // drops the link, so the next task selects its group anew.
            connection->ClearServerState();
        } catch (...) {
            // The link is being dropped or reset; a failure while doing so loses nothing.
        }
    }
    TNetworkThread::HandleError(code);
}

void TNNTPThread::Disconnect()
{
    if (TNNTPConnection* connection = GetNNTPConnection()) {
        try {
            connection->QuitAndDisconnect();
        } catch (...) {
            // The link is being dropped or reset; a failure while doing so loses nothing.
        }
    }
}

TNNTPConnection* TNNTPThread::GetNNTPConnection() const
{
    // The static cast relies on this class attaching only connections that came from
    // MakeConnection.
    return static_cast<TNNTPConnection*>(GetConnection());
}

CAccountObject* TNNTPThread::GetCurrentAccount() const
{
    SMutexLock lock(fConnectionsLock);
    return fAccount;
}

std::size_t TNNTPThread::GetConnectionCount() const
{
    SMutexLock lock(fConnectionsLock);
    return fConnections.size();
}

void TNNTPThread::LoadSettings(TNNTPConnection* connection, CAccountObject* account)
{
    if (!connection || !account)
        throw OSErr(kNilPointerErr);
    // Read outside every engine lock: the password comes from the secret
    // store.
    const std::string host = TextProperty(account, kPropAccountHost);
    const std::string user = TextProperty(account, kPropAccountUser);
    std::string password = TextProperty(account, kPropAccountPassword);
    // A port of 0 means none is set and gives 119. A stored -25536 becomes 40000 through the
    // unsigned cast.
    std::int16_t port = 0;
    account->getValue(kPropAccountPort, 'shor', &port, sizeof port);
    bool tls = false;
    account->getValue(kPropAccountTLS, 'bool', &tls, sizeof tls);
    // The account must be set first: SetConnectionParams reads the overview mode from it and fails
    // without one.
    connection->SetAccount(account);
    // Ports above 32767 are stored as negative 16-bit values.
    connection->SetConnectionParams(host, port != 0 ? std::uint16_t(port) : 119, user, password, tls);
    std::fill(password.begin(), password.end(), '\0');
}

void TNNTPThread::SetConnectionParamsForAccount()
{
    CAccountObject* account = GetCurrentAccount();
    TNNTPConnection* connection = GetNNTPConnection();
    if (!account || !connection)
        throw OSErr(kNilPointerErr);
    LoadSettings(connection, account);
}

void TNNTPThread::ChangeAccount(CAccountObject* account, bool force)
{
    if (!account)
        return;
    TNNTPConnection* chosen = nullptr;
    bool needsSettings = false;
    {
        SMutexLock lock(fConnectionsLock);
        TNNTPConnection* current = static_cast<TNNTPConnection*>(GetConnection());
        // With force the search below runs even for the current account, but a connection the
        // account already has is still reused with its settings as they are.
        if (!force && fAccount == account && current && current->GetAccount() == account)
            return;
        for (auto& connection : fConnections)
            if (connection->GetAccount() == account) {
                chosen = connection.get();
                break;
            }
        // An unclaimed connection is used up before a new one is made. On a thread started without
        // an account, switching to A, B and A again claims the first connection, makes a second
        // and returns to the first.
        if (!chosen)
            for (auto& connection : fConnections)
                if (!connection->GetAccount()) {
                    chosen = connection.get();
                    needsSettings = true;
                    break;
                }
        if (!chosen) {
            // The connection is made without the lock, which is taken again only to add it to the
            // list.
            lock.UnLock();
            std::unique_ptr<TNNTPConnection> made(MakeConnection());
            if (!made)
                throw OSErr(kNilPointerErr);
            chosen = made.get();
            needsSettings = true;
            SMutexLock again(fConnectionsLock);
            fConnections.push_back(std::move(made));
            fAccount = account;
        } else {
            fAccount = account;
        }
    }
    SetConnection(chosen);
    if (needsSettings)
        LoadSettings(chosen, account);
}

void TNNTPThread::AccountChanged(CAccountObject* account)
{
    std::vector<TNNTPConnection*> reload;
    {
        SMutexLock lock(fConnectionsLock);
        for (auto& connection : fConnections)
            if (connection->GetAccount() == account)
                reload.push_back(connection.get());
    }
    for (TNNTPConnection* connection : reload) {
        // Loading settings drops the link, which would cut off the task that is using it.
        if (IsBusy() && connection == GetConnection())
            continue;   // in use: it keeps its settings until the work ends
        LoadSettings(connection, account);
    }
}

bool TNNTPThread::AccountActive(CAccountObject* account) const
{
    std::vector<TNNTPConnection*> mine;
    {
        SMutexLock lock(fConnectionsLock);
        for (auto& connection : fConnections)
            if (connection->GetAccount() == account)
                mine.push_back(connection.get());
    }
    // IsConnected is asked outside the lock, from the copied list.
    for (TNNTPConnection* connection : mine)
        if (connection->IsConnected())
            return true;
    return false;
}

}  // namespace varn
