// A draft: one outgoing news post or mail, the stored article of an outgoing
// header in the Drafts box (or, once sent, in the Sent box).  Its addressing,
// options, attachment list and body live in its text file (DraftText.cpp);
// its numbers live in its record in the box's stored-article list file.
//
// Record, every field followed by a TAB, the line ended by LF:
//   ID, date, text-file number ("%08X" each), state, content (one character
//   each, '0' plus the value), mail-sent state, news-sent state, post
//   counter, wrap width, file encoding ("%04X" each; the file encoding only
//   in files of version 4 and above), mail account, news account, identity,
//   signature (the signature only from version 4), replied-to header ID and
//   replied-to set ID ("%08X" each).
// Negative values are written in two's complement: a 32-bit field as eight
// digits (the test identity -2 as FFFFFFFE), a 16-bit field as exactly four
// (read back with its sign), so that every record of this program keeps its
// length and can be rewritten in place.  Older files may hold a 16-bit field
// with eight digits; such a record is read, and written again only by
// rewriting the whole file.
#pragma once

#include "bodies/CArticleObject.h"
#include "bodies/CTextEncoder.h"
#include "bodies/OutgoingHeaders.h"
#include "foundation/TMutex.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varn {

class CAccountObject;
class CAliasObject;
class CMessageSet;
class MCOMessageBuilder;

// The small property keys of a draft (every other key is the stored
// article's).
inline constexpr std::int32_t kDraftKeyIdentity = 0;
inline constexpr std::int32_t kDraftKeySignature = 1;
inline constexpr std::int32_t kDraftKeyMailSent = 2;
inline constexpr std::int32_t kDraftKeyNewsSent = 3;
inline constexpr std::int32_t kDraftKeyInReplyTo = 4;
inline constexpr std::int32_t kDraftKeyPostCounter = 5;
inline constexpr std::int32_t kDraftKeyWrapWidth = 6;
inline constexpr std::int32_t kDraftKeyFileEncoding = 7;
inline constexpr std::int32_t kDraftKeyNewsAccount = 8;
inline constexpr std::int32_t kDraftKeyMailAccount = 9;
inline constexpr std::int32_t kDraftKeyToSummary = 10;
inline constexpr std::int32_t kDraftKeyRepliedHeader = 11;
inline constexpr std::int32_t kDraftKeyRepliedSet = 12;
inline constexpr std::int32_t kDraftKeyUniqueID = 13;
inline constexpr std::int32_t kDraftKeyMessageID = 14;
inline constexpr std::int32_t kDraftKeyNoArchive = 15;
inline constexpr std::int32_t kDraftKeyApproved = 16;
inline constexpr std::int32_t kDraftKeyCustomHeader = 17;
inline constexpr std::int32_t kDraftKeyApprovedText = 18;
inline constexpr std::int32_t kDraftKeyCustomLine = 19;
inline constexpr std::int32_t kDraftKeyMailCopiesTo = 20;
inline constexpr std::int32_t kDraftKeyMailCopiesMode = 21;

// DraftSendState.
inline constexpr std::int16_t kDraftNothingSent = 0;
inline constexpr std::int16_t kDraftSendFailed = 1;
inline constexpr std::int16_t kDraftSending = 2;
inline constexpr std::int16_t kDraftSent = 3;
// The mail cannot be sent as it stands (the server refused it for good, or
// it has no usable address): it stays in the outbox and is not tried again
// until the user saves it anew.
inline constexpr std::int16_t kDraftSendRefused = 4;
// An attachment's sent status.
inline constexpr std::int16_t kAttachmentNotSent = 0;
inline constexpr std::int16_t kAttachmentSent = 2;

// DraftKind (in memory only): which field the composer focuses.
inline constexpr std::int16_t kDraftKindRead = 0;
inline constexpr std::int16_t kDraftKindNewMail = 1;
inline constexpr std::int16_t kDraftKindNewPost = 2;
inline constexpr std::int16_t kDraftKindReply = 3;
inline constexpr std::int16_t kDraftKindFollowup = 4;
inline constexpr std::int16_t kDraftKindFollowupAndMail = 5;
inline constexpr std::int16_t kDraftKindForward = 6;

// MailCopiesMode.
inline constexpr std::int16_t kMailCopiesNone = 0;
inline constexpr std::int16_t kMailCopiesNobody = 1;
inline constexpr std::int16_t kMailCopiesPoster = 2;
inline constexpr std::int16_t kMailCopiesAddress = 3;

// Content states of outgoing headers.
inline constexpr HeaderContentState kContentDraft = 8;
inline constexpr HeaderContentState kContentQueued = 9;
inline constexpr HeaderContentState kContentSent = 10;

// The domain of Message-IDs made without an account.
inline constexpr char kPlaceholderMessageDomain[] = "varnholt.invalid";

// The list kinds of recipients and groups.
inline constexpr int kRecipientsTo = 0;
inline constexpr int kRecipientsCC = 1;
inline constexpr int kRecipientsBCC = 2;
inline constexpr int kGroupsNewsgroups = 0;
inline constexpr int kGroupsFollowupTo = 1;

// The longest line the quoting and text builders write.
inline constexpr std::size_t kDraftLineLimit = 998;

struct DraftAttachment {
    std::int16_t sentStatus = kAttachmentNotSent;
    std::filesystem::path file;
};

class CDraftObject : public CArticleObject, public OutgoingDraft {
public:
    // Throws kNilPointerErr without a list.
    explicit CDraftObject(CArticleObjectList* list);
    // The defaults of a new draft: with identity the default identity and
    // its signature (the identity list must not be asked under a stored-
    // article list's locks), and the file encoding of "DefaultFileEncoding"
    // (yEnc when that is not 1 to 4).  The list calls it after making the
    // draft.
    void TakeDefaults(bool identity);
    ~CDraftObject() override;

    // ---- properties ----------------------------------------------------------------
    bool getValue(std::int32_t key, OSType type, void* value) const override;
    bool setValue(std::int32_t key, OSType type, const void* value) override;

    // ---- the record ----------------------------------------------------------------
    bool ReadFromBuffer(const char* line, std::int64_t position) override;
    std::string FormatDraftRecord() const;
    void WriteToFile(std::FILE* file) override;
    void WriteFullToFile(std::FILE* file) override;
    void WriteMost(std::FILE* file) override;
    void WriteStateAndContent(std::FILE* file) override;
    void CleanUp(bool deleteText) override;
    void UpdateFileOffset() override;
    // Whether the record in the file has another length than this program
    // writes (an older file's eight-digit 16-bit field): it is rewritten
    // only with the whole file.
    bool NeedsFullRewrite() const { return fWideRecord; }

    // ---- HeaderStoredArticle ---------------------------------------------------------
    bool IsDraft() const override { return true; }
    void ParseDraftFile() override;
    std::int32_t GetAttachmentCount() const override { return std::int32_t(fAttachments.size()); }
    std::int64_t GetTotalAttachmentSize() const override;
    std::int32_t GetDraftBytes() const override;
    std::int32_t GetMailAccountID() const override { return fMailAccountID; }
    std::int32_t GetIdentityID() const override { return fIdentityID; }

    // ---- recipients and groups ---------------------------------------------------
    // Kinds: kRecipientsTo/CC/BCC and kGroupsNewsgroups/FollowupTo.  CR, LF
    // and NUL never enter a list: each becomes a blank.
    void SetRecipients(std::string_view text, int kind);
    void AddRecipient(std::string_view text, int kind);
    void DeleteAllRecipients(int kind);
    const char* GetRecipients(int kind) const;
    std::int32_t NumRecipients(int kind) const;
    bool HasRecipient() const;
    void SetNewsgroups(std::string_view text, int kind);
    void AddNewsgroup(std::string_view text, int kind);
    void DeleteAllNewsgroups(int kind);
    const char* GetNewsgroups(int kind) const;
    std::int32_t NumNewsgroups(int kind) const;
    // Builds the To summary and gives it to the outgoing header.
    void ConstructToString();
    const std::string& GetToSummary();

    // ---- identity, accounts, options -----------------------------------------------
    CAliasObject* GetAlias() const;
    const CAliasObject* GetIdentity() const override { return GetAlias(); }
    const CAccountObject* GetMailAccount() const override;
    // Throws kNilPointerErr when there is no account list.
    const CAccountObject* GetNewsAccount() const override;
    void UpdateOptionsForCurrentAlias();
    void UpdateRecipientForCurrentAlias();
    void EstablishTestAddress();
    // Appends the groups of a subscription's first account to Newsgroups and
    // takes that account.
    void LoadGroupsFromSubscription(CMessageSet* subscription);
    CharSetCode GetCharSet(bool mail) const;
    std::int16_t GetKind() const { return fKind; }
    void SetKind(std::int16_t kind) { fKind = kind; }
    // The send states and the sending flag are read and changed by the main
    // thread and the network threads: every access takes the draft's send
    // lock (a leaf).
    bool GetSending() const;
    void SetSending(bool sending);
    // Takes the draft for a mail send in one step: its mail state goes from
    // waiting (kDraftSendFailed) to kDraftSending and the sending flag is
    // set.  A draft whose mail is not waiting is not taken (another sender
    // has it, or it needs nothing); nor, unless the caller holds it itself
    // (a post job or a program mail's maker set the flag for this send), is
    // one whose sending flag is set.
    bool ClaimMailSend(bool heldByCaller);
    // Ends a mail send that did not get through: the new mail state and the
    // cleared sending flag in one step.
    void EndMailSend(std::int16_t state);
    bool GetNoMailCopies() const { return fNoMailCopies; }
    void SetNoMailCopies(bool flag) { fNoMailCopies = flag; }

    // ---- attachments -------------------------------------------------------------------
    // Appends the entries (an entry whose path holds CR, LF or NUL is
    // refused) and sorts all by file name, case-insensitively.
    void AddAttachments(const std::vector<DraftAttachment>& entries);
    void RemoveAttachments(const std::vector<std::size_t>& indexes);
    void RemoveAllAttachments();
    std::optional<std::filesystem::path> GetAttachmentNSURL(std::size_t index) const;
    std::int16_t GetAttachmentStatus(std::size_t index) const;
    void SetAttachmentSentStatus(std::size_t index, std::int16_t status);
    std::int32_t GetFirstUnsentAttachmentIndex() const;
    const std::vector<DraftAttachment>& GetAttachments() const { return fAttachments; }
    // Rewrites the attachment lines at the top of the text file; the rest
    // of the file stays byte for byte.  False when it could not.
    bool SaveAttachmentsToDisk();

    // ---- text file (DraftText.cpp) ----------------------------------------------------
    // The send states a save sets; a state not given stays as it is.
    struct SendStates {
        std::optional<std::int16_t> news;
        std::optional<std::int16_t> mail;
    };
    // Writes the whole text file; body is UTF-8 text with LF line ends, or
    // none.  Sets the send states given (saving as a plain draft passes
    // kDraftNothingSent for both) and keeps the others.  False when the
    // file could not be written.
    bool SaveDraftToDisk(const std::optional<std::string>& body, const SendStates& states = {});
    // The text-file bytes SaveDraftToDisk writes (for a body as given).
    std::string FormatDraftText(const std::optional<std::string>& body);
    MCOMessageParser* GetDraftParser(bool create);
    // The draft's message under construction, made on first use: the
    // composer fills it with the subject and the body, and stores the plain
    // text it reads as.  Released with the draft's other parsed forms.
    MCOMessageBuilder& GetMessageBuilder();
    bool GetIsMultipart();
    bool HasBodyText() const { return fHasBodyText; }
    std::int32_t GetBytes() const;
    std::uint32_t GetBodyOffset() const { return fBodyOffset; }

    // ---- Message-ID, replies, completion --------------------------------------------
    void GenerateUniqueID(bool mail) override;
    std::string GetMessageID() const override { return fMessageID; }
    std::string GetUniqueID() const override { return fUniqueID; }
    const std::string& GetInReplyTo() const { return fInReplyTo; }
    void SetInReplyTo(std::string_view messageID);
    const std::string& GetReferencesLine() const { return fReferences; }
    // Builds the References line from the full header text of the answered
    // article (ReplyText.cpp).
    void SetReferencesHeader(const char* fullHeaders);
    void SetArticleRepliedTo(const CArticleObject* article);
    void MakeClone(CDraftObject& other) const;
    // An archived sent draft keeps its accounts, identity and send state.
    void CopyDraftFieldsTo(CArticleObject* copy) const override;
    // After a send attempt: retires the draft when everything it was meant
    // to send has been sent (into the Sent box, or deleted).  The draft may
    // be gone when this returns.
    void RemoveIfDone();
    void SetDate(ProgramDate date) override;

    // ---- OutgoingDraft ---------------------------------------------------------------
    const OutgoingDraftFields& GetOutgoingFields() const override;

    // Archives this draft into the Sent box, once sent, with the move flag
    // and answers the archiving result (0 done).  Without one (the
    // program), the stored article's worker form archives it; a test gives
    // its own before the draft is sent.
    using SentArchiver = std::function<std::int16_t(CDraftObject& draft, CMessageSet* sent)>;
    void SetSentArchiver(SentArchiver archiver);

private:
    std::string* ListOf(int kind, bool groups);
    const std::string* ListOf(int kind, bool groups) const;
    void SetDirtyIfChanged();
    void ReadRecordFields(const char* line, std::int64_t position);

    std::int32_t fIdentityID = 0;
    std::int32_t fSignatureID = 0;
    std::int32_t fNewsAccountID = 0;
    std::int32_t fMailAccountID = 0;
    std::int32_t fRepliedHeaderID = 0;
    std::int32_t fRepliedSetID = 0;
    // Guarded by fSendMutex: fMailSent, fNewsSent, fSending and
    // fSentArchiver.
    mutable TMutex fSendMutex;
    SentArchiver fSentArchiver;
    std::int16_t fMailSent = 0;
    std::int16_t fNewsSent = 0;
    std::int16_t fPostCounter = 0;
    std::int16_t fWrapWidth = 78;
    std::int16_t fFileEncoding = 4;
    std::unique_ptr<MCOMessageParser> fParser;
    std::unique_ptr<MCOMessageBuilder> fBuilder;
    bool fSending = false;
    bool fNoMailCopies = false;
    bool fHasBodyText = false;
    bool fIsMultipart = false;
    std::int16_t fKind = kDraftKindRead;
    std::string fToSummary;
    std::string fMessageID;
    std::string fUniqueID;
    std::string fInReplyTo;
    std::string fTo, fCC, fBCC;
    std::string fNewsgroups, fFollowupTo;
    std::string fReferences;
    bool fNoArchive = false;
    bool fApproved = false;
    bool fUseCustomHeader = false;
    std::int16_t fMailCopiesMode = kMailCopiesNone;
    std::string fMailCopiesTo;
    std::string fApprovedText;
    std::string fCustomHeader;
    std::vector<DraftAttachment> fAttachments;
    std::uint32_t fBodyOffset = 0;
    // The record in the file has another length than FormatDraftRecord
    // gives (an eight-digit 16-bit field, or a version-3 record): it is
    // never rewritten in place, only with the whole file.
    bool fWideRecord = false;
    mutable OutgoingDraftFields fFields;

    friend class DraftTextFile;
};

}  // namespace varn
