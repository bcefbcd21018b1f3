// The program's side the readers ask for: the two context menus of the
// page (on an attachment or image, and elsewhere in the article) and the
// composer for mailto: links.  The application controller registers
// itself; without one a reader's context menu has no items and a mailto:
// link opens nothing.
#pragma once

#include "bodies/Replies.h"
#include "ui/base/MainMenuItem.h"

#include <QUrl>

#include <vector>

namespace varn::ui {

class ReaderApplication {
public:
    virtual ~ReaderApplication();
    virtual const std::vector<MainMenuItem>& attachmentContextualMenu() const = 0;
    virtual const std::vector<MainMenuItem>& articleViewContextualMenu() const = 0;
    // A new mail from a clicked mailto: link.
    virtual void composeMailTo(const QUrl& url) = 0;
};

// The registered application controller (null: none).  Registering
// answers the one registered before.
ReaderApplication* readerApplication();
ReaderApplication* setReaderApplication(ReaderApplication* application);

// The fields of a mailto: address (RFC 6068): the addresses of its path
// and of "to", "cc", "bcc", "subject" and "body"; other fields are left
// out, so a link can set no other header.
MailToFields mailToFields(const QUrl& url);

}  // namespace varn::ui
