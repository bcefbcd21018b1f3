// The tokens of the composer's token fields.  A newsgroup token names one
// group and the field it belongs to (Newsgroups or Followup-To); a
// recipient token holds one address as typed or stored (perhaps a display
// name and an address in angle brackets), the name shown for it, and its
// role: To, CC or BCC, so that one field holds all three kinds.
//
// Each archives every property under its own key; a boolean that arrives
// as a number counts as set when it is not 0.  The conversions between a
// draft's comma-separated lists and the tokens are here too.
#pragma once

#include <QString>
#include <QVariantMap>

#include <optional>
#include <vector>

namespace varn {
class CDraftObject;
}

namespace varn::ui {

struct NewsgroupToken {
    QString newsgroup;
    bool to = true;            // belongs to the Newsgroups field
    bool followUpTo = false;   // belongs to the Followup-To field

    // A token typed into the Newsgroups or the Followup-To field.
    static NewsgroupToken forText(const QString& text, bool followUpTo);

    QVariantMap archive() const;
    static NewsgroupToken fromArchive(const QVariantMap& archive);
    bool operator==(const NewsgroupToken&) const = default;
};

struct RecipientToken {
    enum class Role { kTo, kCC, kBCC };

    QString address;               // the text as typed or stored
    std::optional<QString> name;   // shown instead of the address
    bool to = true;
    bool cc = false;
    bool bcc = false;

    // A token typed into the recipients field: role To; the display name
    // of "Name <address>" (a text with a blank) when it has one.
    static RecipientToken forText(const QString& text);

    QString displayString() const { return name ? *name : address; }
    Role role() const { return cc ? Role::kCC : bcc ? Role::kBCC : Role::kTo; }
    // Sets the role and clears the other two.
    void setRole(Role role);

    QVariantMap archive() const;
    static RecipientToken fromArchive(const QVariantMap& archive);
    bool operator==(const RecipientToken&) const = default;
};

// The tokens of a draft's Newsgroups (followUpTo false) or Followup-To
// list.
std::vector<NewsgroupToken> NewsgroupTokensFromDraft(const CDraftObject& draft, bool followUpTo);
// The tokens of a draft's To, CC and BCC lists, in that order, each with
// the role of its list.
std::vector<RecipientToken> RecipientTokensFromDraft(const CDraftObject& draft);
// Appends every newsgroup token with a name to its field's list.
void AddNewsgroupTokensToDraft(const std::vector<NewsgroupToken>& tokens, CDraftObject& draft);
// Appends every recipient token whose address is longer than 3 bytes to CC
// when cc is set, else to BCC when bcc is set, else to To.
void AddRecipientTokensToDraft(const std::vector<RecipientToken>& tokens, CDraftObject& draft);

}  // namespace varn::ui
