// A news thread: a network thread that keeps one news connection per
// account it has served, in the order they were made, and switches among
// them as its jobs change account.  The job queue switches the thread to a
// job's account before handing out the job's tasks.
//
// Locking: fConnectionsLock guards the connection list and the current
// account; connections are called after it is released (a drop may block).
#pragma once

#include "network/ConnectionMakers.h"
#include "network/TNetworkThread.h"

#include <functional>
#include <memory>
#include <vector>

namespace varn {

class CAccountObject;
class TNNTPConnection;

class TNNTPThread : public TNetworkThread {
public:
    // Makes the thread's connections (empty: real ones; tests give a maker
    // of stand-in connections).
    using ConnectionMaker = decltype(ConnectionMakers::news);

    // subscriptionAccount: the subscription's first account, which becomes
    // current, or none.
    explicit TNNTPThread(CAccountObject* subscriptionAccount = nullptr, ConnectionMaker maker = {});
    ~TNNTPThread() override;

    void PreTask(TTask* task) override;
    void HandleError(OSErr code) override;
    void Disconnect() override;
    void ChangeAccount(CAccountObject* account, bool force) override;

    // Loads the current account's host, user, password, port and TLS switch
    // into the current connection.  'nilP' without either.
    void SetConnectionParamsForAccount();
    TNNTPConnection* GetNNTPConnection() const;
    CAccountObject* GetCurrentAccount() const;
    // Every connection of the account reloads its settings, except the one
    // in use while the thread is busy.
    void AccountChanged(CAccountObject* account);
    // Some connection of the account is connected.
    bool AccountActive(CAccountObject* account) const;
    std::size_t GetConnectionCount() const;

private:
    TNNTPConnection* MakeConnection();
    void LoadSettings(TNNTPConnection* connection, CAccountObject* account);

    const ConnectionMaker fMaker;
    mutable TMutex fConnectionsLock;
    std::vector<std::unique_ptr<TNNTPConnection>> fConnections;
    CAccountObject* fAccount = nullptr;
};

}  // namespace varn
