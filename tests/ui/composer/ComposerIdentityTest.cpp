// Switching identity and signature in a composer over real identities and
// signatures in a temporary data folder.
#include "ui/composer/MessageWindowController.h"

#include "network/OutgoingTestSupport.h"
#include "store/CSignatureObject.h"
#include "ui/common/UserDefaultsExtensions.h"
#include "ui/composer/ComposerBody.h"
#include "ui/composer/ComposerWindows.h"
#include "ui/kit/TokenField.h"
#include "ui/support/ScriptedAlerts.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace varn::test {
namespace {

using ui::ComposerWindows;
using ui::MessageWindowController;

// Switches identities and signatures in composers opened on drafts with no signature, then reads
// the outcome from the body, the recipient field, the popups or the draft. The fixture holds two
// identities: the inherited one without a signature and a second one with the work signature. A
// test goes through Open, then calls setAlias, setSignature or aliasDeleted on the composer. The
// signature list must be open before signatures are added, and composers are deleted before it is
// closed.
class ComposerIdentityTest : public OutgoingTest {
protected:
    ComposerIdentityTest()
    {
        // AddSignature takes its objects from this list, so it has to be initialised first. The
        // signature IDs used further down exist once that is done.
        CSignatureObjectList::Init(UserDataFileURL("Signatures"));
        // The separator line is part of the stored signature text. An exact comparison with the
        // body therefore covers it as well.
        work = AddSignature("-- \nWork Person\nwork.example");
        home_ = AddSignature("-- \nHome <script>x()</script>");
        second = static_cast<CAliasObject*>(CAliasObjectList::GetAliasList()->NewObject());
        CAliasObjectList::GetAliasList()->AddObject(second);
        // googletest's ASSERT macros can't be used in a constructor, so a failed setup step is
        // reported with EXPECT and the test runs on.
        EXPECT_TRUE(second->setValue(kPropAliasEmail, 'cstr', "second@x.test"));
        // Copy-to-self addresses are the bare addresses.
        EXPECT_TRUE(identity->setValue(kPropAliasFullName, 'cstr', ""));
        EXPECT_TRUE(second->setValue(kPropAliasFullName, 'cstr', ""));
        // An ID of -1 means no signature. With one identity at -1 and the other at the work
        // signature, changing identity also changes the signature.
        SetSignature(identity, -1);
        SetSignature(second, work->GetID());
    }
    ~ComposerIdentityTest() override
    {
        // This runs before the members are destroyed and before the list is closed, so composers
        // go while their windows object and the signature list still exist.
        for (MessageWindowController* composer : windows.composers())
            delete composer;
        CSignatureObjectList::Close();
    }
    // Fills the object before it joins the list. The length is passed without the terminating
    // zero.
    CSignatureObject* AddSignature(const char* text)
    {
        CSignatureObjectList* list = CSignatureObjectList::GetSignatureList();
        auto* signature = static_cast<CSignatureObject*>(list->NewObject());
        signature->setSignature(text, std::uint32_t(std::strlen(text)));
        list->AddObject(signature);
        return signature;
    }
    static void SetSignature(CAliasObject* alias, std::int32_t id)
    {
        EXPECT_TRUE(alias->setValue(kPropAliasSignature, 'long', &id));
    }
    // Opens a composer whose draft explicitly has no signature, so a signature found in the body
    // later came from the test's own switch.
    MessageWindowController* Open(const char* body, bool forward = false)
    {
        CDraftObject* draft = Draft(body, {}, "S");
        const std::int32_t none = -1;
        draft->setValue(kDraftKeySignature, 'long', &none);
        MessageWindowController* composer = windows.makeComposer();
        // The forward flag is set before the draft is handed over. The identity test relies on it
        // to get the signature at the start of the body.
        composer->SetIsForward(forward);
        composer->SetDraftObject(draft);
        return composer;
    }
    static std::string Body(MessageWindowController* composer)
    {
        return composer->messageViewController().plainText().toStdString();
    }

    ScriptedAlerts alerts;
    ui::MemoryUserDefaults uiDefaults;
    // Members are built in declaration order and windows takes uiDefaults, so uiDefaults has to
    // stay declared above it.
    ComposerWindows windows{uiDefaults};
    CSignatureObject* work = nullptr;
    CSignatureObject* home_ = nullptr;
    CAliasObject* second = nullptr;
};

TEST_F(ComposerIdentityTest, SwitchingIdentitySwapsTheSignature)
{
    // From none to a signature: fresh at the end, two line breaks before.
    MessageWindowController* composer = Open("Hello");
    composer->setAlias(second->GetID());
    // "Hello", two line breaks, then the three signature lines exactly as stored.
    EXPECT_EQ(Body(composer), "Hello\n\n-- \nWork Person\nwork.example");
    // The popup keeps signature IDs as item data, and it has to follow the identity without being
    // touched.
    EXPECT_EQ(composer->signaturePopup()->currentData().toInt(), work->GetID());

    // Back to no signature: its text and its separator go.
    composer->setAlias(identity->GetID());
    EXPECT_EQ(Body(composer).find("Work Person"), std::string::npos);
    EXPECT_EQ(Body(composer).find("--"), std::string::npos);

    // A forward takes it at the start.
    MessageWindowController* forward = Open("Forwarded text", true);
    forward->setAlias(second->GetID());
    // rfind with position 0 can match only at the very start, so this is a "starts with" check.
    // The two line breaks now stand after the signature.
    EXPECT_EQ(Body(forward).rfind("-- \nWork Person\nwork.example\n\n", 0), 0u) << Body(forward);
}

// The list grows while the composer is already open, so the new entry can come only from a refill
// when the popup is shown. That refill must not lose the choice made before.
TEST_F(ComposerIdentityTest, PopupsListWhatWasAddedSinceTheComposerOpened)
{
    MessageWindowController* composer = Open("Hello");
    // Choosing the work signature gives the refill something to preserve, as the draft started
    // with none.
    composer->signaturePopup()->setCurrentIndex(composer->signaturePopup()->findData(work->GetID()));
    const int before = composer->signaturePopup()->count();
    CSignatureObject* added = AddSignature("Added later");
    composer->show();
    composer->signaturePopup()->showPopup();
    EXPECT_EQ(composer->signaturePopup()->count(), before + 1);
    EXPECT_GE(composer->signaturePopup()->findData(added->GetID()), 0);
    EXPECT_EQ(composer->signaturePopup()->currentData().toInt(), work->GetID()) << "the choice stays";
    composer->signaturePopup()->hidePopup();
}

// Replacing depends on finding the old signature's stored text in the body. Work to home finds it
// and swaps, while a text changed by hand is left alone.
TEST_F(ComposerIdentityTest, ChoosingASignatureReplacesTheOldOneUnlessEdited)
{
    MessageWindowController* composer = Open("Hello");
    composer->setSignature(work->GetID());
    composer->setSignature(home_->GetID());
    std::string body = Body(composer);
    EXPECT_EQ(body.find("Work Person"), std::string::npos) << body;
    // A signature holding markup goes in as text.
    EXPECT_NE(body.find("Home <script>x()</script>"), std::string::npos) << body;

    // Edited by hand: not found, so the new one is added and the old stays.
    ui::ComposerBody::setText(*composer->messageViewController().view()->document(),
                              QStringLiteral("Hello\n\n-- \nHome, edited"));
    // The composer still has the home signature chosen, but its stored text no longer occurs in
    // the body. Nothing is removed, and both texts must be present afterwards.
    composer->setSignature(work->GetID());
    body = Body(composer);
    EXPECT_NE(body.find("Home, edited"), std::string::npos) << body;
    EXPECT_NE(body.find("Work Person"), std::string::npos) << body;
}

TEST_F(ComposerIdentityTest, CopySelfAddressMovesWithTheIdentity)
{
    bool on = true;
    ASSERT_TRUE(identity->setValue(kPropAliasCopySelf, 'bool', &on));
    ASSERT_TRUE(second->setValue(kPropAliasCopySelf, 'bool', &on));
    MessageWindowController* composer = Open("Hello");
    composer->recipientField()->setText("friend@x.test, sender@x.test");
    composer->setAlias(second->GetID());
    EXPECT_EQ(composer->recipientField()->text().toStdString(), "friend@x.test, second@x.test");

    // The old address removed by hand: the new one is still added.
    composer->recipientField()->setText("friend@x.test");
    composer->setAlias(identity->GetID());
    EXPECT_EQ(composer->recipientField()->text().toStdString(), "friend@x.test, sender@x.test");
}

// Neither identity is really removed from the list; the composer is just told of a deletion. A
// notice about an identity it doesn't show must leave the draft as it is.
TEST_F(ComposerIdentityTest, DeletingTheShownIdentitySwitchesToTheDefault)
{
    MessageWindowController* composer = Open("Hello");
    composer->setAlias(second->GetID());
    CDraftObject* draft = composer->getDraftObject();
    composer->aliasDeleted(identity->GetID());   // another identity
    std::int32_t shown = 0;
    draft->getValue(kDraftKeyIdentity, 'long', &shown);
    EXPECT_EQ(shown, second->GetID());
    composer->aliasDeleted(second->GetID());
    draft->getValue(kDraftKeyIdentity, 'long', &shown);
    EXPECT_EQ(shown, CAliasObjectList::GetDefaultAliasID());
    // The draft's header holds an identity ID too, and the two have to agree after the switch.
    EXPECT_EQ(draft->GetHeader()->GetAliasID(), shown);
}

// An empty address and a malformed one both count as invalid, so no identity is left to offer and
// the popup falls back to a single entry.
TEST_F(ComposerIdentityTest, WithoutAValidAddressOnlyNoAliasesIsOffered)
{
    ASSERT_TRUE(identity->setValue(kPropAliasEmail, 'cstr', ""));
    ASSERT_TRUE(second->setValue(kPropAliasEmail, 'cstr', "not an address"));
    int opened = 0;
    windows.showAliasPrefs = [&] { ++opened; };
    MessageWindowController* composer = Open("Hello");
    QComboBox* popup = composer->aliasPopup();
    ASSERT_EQ(popup->count(), 1);
    EXPECT_EQ(popup->itemText(0), QStringLiteral("no aliases"));
    // QComboBox sends activated for a user's choice and not for a change made by code, so the test
    // emits it itself.
    emit popup->activated(0);
    EXPECT_EQ(opened, 1);
}

}  // namespace
}  // namespace varn::test
