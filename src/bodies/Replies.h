// Follow-ups, replies by mail and forwards of a stored article: each makes a
// new draft in the Drafts box, fills its header fields and body from the
// answered article, saves it and opens it in a new composer window.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace varn {

class CArticleObject;
class CDraftObject;
class COutgoingSet;

// The composer window of a draft, as the reply set-up drives it.
class DraftComposer {
public:
    virtual ~DraftComposer();
    virtual void LoadWindow() = 0;
    virtual void SetIsNewObject(bool isNew) = 0;
    virtual void SetIsForward(bool isForward) = 0;
    virtual void SetDraftObject(CDraftObject* draft) = 0;
    // Field 1 of the composer's field list is the recipients field.
    virtual void SetFieldValue(bool value, int field) = 0;
    virtual void AddAttachment(const std::filesystem::path& file) = 0;
    // Shows the window and makes it the key window.
    virtual void ShowWindow() = 0;
};

// The application controller a composer is made with.
class ComposerController {
public:
    virtual ~ComposerController();
    // A new composer window controller (owned by the windows), or null
    // when none can be made.
    virtual DraftComposer* MakeComposer() = 0;
};

// A new outgoing header of the subject in the outbox (read state marked,
// content draft, the current date) and its draft, as every new post,
// reply and forward starts.  Throws kNilPointerErr when no draft can be
// made.
CDraftObject* MakeDraft(COutgoingSet& outbox, const std::string& subject);

// The fields of a mailto: address a new mail starts with (UTF-8; the
// recipients as comma-separated addresses).
struct MailToFields {
    std::string to;
    std::string cc;
    std::string bcc;
    std::string subject;
    std::string body;
};

class Replies {
public:
    // The recipients field of the composer's field list.
    static constexpr int kRecipientsField = 1;

    // A follow-up to the article's newsgroups (which may also go by mail)
    // with followup, a reply by mail without.  A snippet ID of 1 or more
    // adds that snippet's text after the quotation.  selection is what the
    // reader showing the article has selected: quoted in place of the whole
    // body (none: the body; empty: nothing quoted).  Throws kNilPointerErr
    // when no draft can be made.
    static void Reply(CArticleObject& article, ComposerController* controller, bool followup,
                      std::int32_t snippetID, std::optional<std::string> selection = std::nullopt);
    // A mail that forwards the article and its saved files.
    static void Forward(CArticleObject& article, ComposerController* controller);
    // A new mail to the recipients of a mailto: link, with its subject
    // (one line) and body; the composer opens with its recipients shown.
    static void MailTo(const MailToFields& fields, ComposerController* controller);

    // False when the Followup-To names "alt.dev.null" or "alt.test" and the
    // Newsgroups do not.
    static bool FollowupToIsAcceptable(std::string_view followupTo, std::string_view newsgroups);
    // "Re: " before a subject that does not start with "Re:"; at most 255
    // characters.
    static std::string ReplySubject(std::string_view subject);
};

}  // namespace varn
