// Mails the program writes itself, with no identity of the user's behind
// them: the settings' test mail and the confirmations of mail commands.
// They go as "Varnholt" from the program's mail address; confirmations
// have addresses of their own, set on the mail preferences pane.
#pragma once

#include "bodies/OutgoingHeaders.h"

#include <cstdint>
#include <string>

namespace varn {

class CAliasObject;

// The identity a confirmation of a mail command sends as.
constexpr std::int32_t kConfirmationIdentityID = -3;

// Whether a draft of that identity is a mail the program wrote itself.
bool IsProgramMail(std::int32_t identityID);

// The address a mail goes from.  A confirmation: "ConfirmFromAddress",
// else "SMTPFromAddress", else the default identity's address.  The test
// mail: "SMTPFromAddress".  Any other mail: "SMTPFromAddress", else the
// address of its identity (null: none).  Empty when there is none.
std::string MailSenderAddress(std::int32_t identityID, const CAliasObject* identity);

// The address the server is told the mail comes from (MAIL FROM).  A mail
// the program wrote itself: the address of its From line.  Any other mail:
// the e-mail address of its identity, else "SMTPFromAddress" (the address
// its From line shows).  Empty when there is none.
std::string MailEnvelopeSender(std::int32_t identityID, const CAliasObject* identity);

// Where confirmations go: "ConfirmToAddress", else "SMTPToAddress".
std::string ConfirmationRecipient();

}  // namespace varn
