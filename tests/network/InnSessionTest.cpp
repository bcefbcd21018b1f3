// The news session against a real INN on loopback.
#include "NewsDoubles.h"
#include "network/NetworkErrors.h"
#include "network/TSocket.h"
#include "platform/UserDefaultsStore.h"
#include "support/InnServer.h"
#include "support/Thrown.h"

#include <openssl/ssl.h>

#include <gtest/gtest.h>

#include <cerrno>

namespace varn {
namespace {

using namespace test;

// All tests share the INN that InnServer::Get hands out, but each installs a fresh defaults store
// as the standard one, so a trust setting made in one test is gone in the next.
class InnSession : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string why;
        inn = InnServer::Get(&why);
        // GTEST_SKIP returns from SetUp here, so defaults stays null. TearDown still runs after a
        // skip and touches nothing but the standard store.
        if (!inn)
            GTEST_SKIP() << why;
        defaults = std::make_unique<platform::UserDefaultsStore>(std::filesystem::path());
        platform::UserDefaultsStore::ReplaceStandard(defaults.get());
    }
    void TearDown() override
    {
        // Must happen before the defaults member is destroyed, or the standard store would go on
        // pointing to freed memory.
        platform::UserDefaultsStore::ReplaceStandard(nullptr);
    }
    void TrustTestCA() { defaults->SetObjectForKey(TSocket::kTrustedCertificatesKey, inn->CAFile().string()); }

    InnServer* inn = nullptr;
    std::unique_ptr<platform::UserDefaultsStore> defaults;
};

TEST_F(InnSession, LogsInSelectsAGroupAndReportsAWrongPassword)
{
    {
        NewsSession session(inn->readerPort);
        ASSERT_EQ(session.Connection().AutoConnect(), kNoErr);
        EXPECT_TRUE(session.account->HasConnectedBefore());
        EXPECT_FALSE(session.Connection().GetOverviewFormat().empty());
        TestGroup group("alt.test", session.account);
        session.Connection().SelectGroup(&group, nullptr, false, false);
        EXPECT_EQ(group.updates, 1);
        EXPECT_EQ(session.Connection().GetCurrentGroup(), "alt.test");
    }
    {
        NewsSession session(inn->readerPort, 2);   // AUTHINFO up front
        EXPECT_EQ(session.Connection().AutoConnect(), kNoErr);
    }
    // The reply code reaches the caller as an offset from kNNTPReplyBase, so the server's 481
    // comes back as kNNTPReplyBase + 481, and the account is not marked as connected.
    NewsSession session(inn->readerPort, 2, "tester", "not-the-password");
    const OSErr code = session.Connection().AutoConnect();
    EXPECT_EQ(code, kNNTPReplyBase + 481);
    EXPECT_FALSE(session.account->HasConnectedBefore());
}

TEST_F(InnSession, AnAuthRequiredReaderGetsCredentialsOnItsFirst480)
{
    NewsSession session(inn->authPort);
    TestGroup group("alt.test", session.account);
    // The test makes no AutoConnect call first. Thrown turns an exception into its code, with
    // kNoErr meaning that the selection ended normally.
    ASSERT_EQ(Thrown([&] { session.Connection().SelectGroup(&group, nullptr, false, false); }), kNoErr);
    EXPECT_EQ(group.updates, 1);
    EXPECT_TRUE(session.Connection().LoggedIn());

    // With an empty user name and password there is nothing to answer the 480 with, so the 480
    // itself becomes the error.
    NewsSession anonymous(inn->authPort, 3, "", "");
    TestGroup other("alt.test", anonymous.account);
    EXPECT_EQ(Thrown([&] { anonymous.Connection().SelectGroup(&other, nullptr, false, false); }), kNNTPReplyBase + 480);
}

// Stands in for the result of a TLS read: SSL_ERROR_SYSCALL with an errno of 0 is a link that
// ended without a close notice and without a system error.
int LostLink(SSL*, void*, int, int* kind, int* savedErrno)
{
    *kind = SSL_ERROR_SYSCALL;
    *savedErrno = 0;
    return -1;
}

TEST_F(InnSession, TLSWithTheTestCAClosesWith32AndRefusesStrangers)
{
    // Not trusted: refused at once, with a reason.
    {
        NewsSession session(inn->tlsPort, 3, "tester", "secret", true);
        EXPECT_EQ(session.Connection().AutoConnect(), kTLSUntrustedErr);
        EXPECT_NE(session.Connection().LastFailure().find("certificate"), std::string::npos);
    }
    // The refusal above needs the CA still unknown. From here on the certificate chain is
    // accepted, so the next refusal can come from the host name alone.
    TrustTestCA();
    // Trusted, but for another host name.
    {
        NewsSession session(inn->tlsPort, 3, "tester", "secret", true);
        const char* name = "localhost";
        session.account->setValue(kPropAccountHost, 'cstr', name);
        // The account was changed after the session was built, so the connection has to be given
        // its parameters again.
        session.thread->SetConnectionParamsForAccount();
        EXPECT_EQ(session.Connection().AutoConnect(), kTLSUntrustedErr);
    }
    NewsSession session(inn->tlsPort, 3, "tester", "secret", true);
    ASSERT_EQ(session.Connection().AutoConnect(), kNoErr);
    TestGroup group("alt.test", session.account);
    session.Connection().SelectGroup(&group, nullptr, false, false);
    EXPECT_EQ(group.updates, 1);

    // A TLS link lost without an error.
    ASSERT_NE(session.Connection().GetSocket(), nullptr);
    // The hook sits on the current socket, so the login and the group selection above ran on real
    // reads.
    session.Connection().GetSocket()->SetTLSReadHook(&LostLink);
    TNNTPResponse reply;
    EXPECT_EQ(session.Connection().SendCommandWithReply("DATE", &reply), kTLSLostErr);
    session.Connection().DropConnection();   // as the task would

    // A clean close by the server.
    ASSERT_EQ(session.Connection().AutoConnect(), kNoErr);
    TNNTPResponse bye;
    // The qualified name calls TConnection's own version and bypasses any override, here and in
    // the last call of the test.
    ASSERT_EQ(session.Connection().TConnection::SendCommandWithReply("QUIT", &bye), kNoErr);
    EXPECT_EQ(bye.GetCode(), 205);
    // A read that waited for the reply's time-out would end in kNetTimeoutErr.
    EXPECT_EQ(Thrown([&] { session.Connection().TConnection::SendCommandWithReply("", &reply); }), kTLSClosedErr);
}

}  // namespace
}  // namespace varn
