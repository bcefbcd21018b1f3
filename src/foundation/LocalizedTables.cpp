// The built-in English data of the program's texts.  The list keys and the
// alert names are the program's own strings: callers, stored files and
// translations rely on them, so they must not be reworded.
#include "foundation/LocalizedTables.h"

namespace varn::localized {

namespace {

// Numbered string lists --------------------------------------------------

// names of data files, folders and standard boxes
constexpr const char* kList1000[] = {
    "MessageSetList",  // 1
    "UserData",  // 2
    "Groups",  // 3
    "Settings",  // 4
    "Accounts",  // 5
    "Messages",  // 6
    "Headers",  // 7
    "NZB",  // 8
    "Errors",  // 9
    "Conversion Log",  // 10
    "Errors",  // 11
    "iTunes",  // 12
    "iTunes Music Library.xml",  // 13
    "Sent",  // 14
    "Inbox",  // 15
    "Drafts",  // 16
    "Mail UIDL",  // 17
    "DraftsDisplayName",  // 18
    "SentDisplayName",  // 19
};

// the application folder name
constexpr const char* kList1009[] = {
    "Varnholt",  // 1
};

// default playlist names of the music export
constexpr const char* kList1037[] = {
    "Varnholt Audio",  // 1
    "Varnholt Video",  // 2
};

// news progress texts
constexpr const char* kList3210[] = {
    "NOSTRING",  // 1
    "Getting the full group list...",  // 2
    "Checking for new groups...",  // 3
    "Retrieving article headers...",  // 4
    "Retrieving article...",  // 5
    "Retrieving part...",  // 6
    "Downloading %d of %d",  // 7
    "Downloading %d of %d (part %d of %d)",  // 8
    "Downloading articles...",  // 9
    "%d connections, %d of %d articles retrieved, %s remaining",  // 10
    "1 connection, %d of %d articles retrieved, %s remaining",  // 11
};

// mail texts
constexpr const char* kList3220[] = {
    "Mail send failed (SMTP)",  // 1
    "NZB file received",  // 2
    "NZB files received",  // 3
    "Varnholt command received",  // 4
    "NZB file and command received",  // 5
    "Varnholt test email",  // 6
    "[[ This message was both posted and mailed: see\r   the 'To' and 'Newsgroups' headers for details. ]]\r\r",  // 7
    "[[ This message was both posted and mailed: see\r   the 'To,' 'Cc,' and 'Newsgroups' headers for details. ]]\r\r",  // 8
};

// mail check failure
constexpr const char* kList3221[] = {
    "Mail check failed (POP)",  // 1
};

// titles of error-log entries
constexpr const char* kList3222[] = {
    "Article has expired",  // 1
    "Posting failed",  // 2
    "Retrieve article failed",  // 3
    "Retrieve group list failed",  // 4
    "Check for new groups failed",  // 5
    "Check for new news failed",  // 6
    "Compacting header file failed",  // 7
    "Compacting data file failed",  // 8
    "Compacting database failed",  // 9
    "Search failed",  // 10
    "Search term unsupported",  // 11
    "Can not connect to server",  // 12
    "Rule save location can not be accessed",  // 13
};

// default button titles of alerts in the table "Alerts"
constexpr const char* kList5001[] = {
    "OK",  // 1
    "Delete",  // 2
    "Retrieve",  // 3
    "Setup",  // 4
    "Apply",  // 5
    "Stop",  // 6
    "Reset",  // 7
    "Post",  // 8
    "Save",  // 9
    "Subscribe",  // 10
    "Merge",  // 11
    "Compact",  // 12
    "Quit",  // 13
    "Clear",  // 14
    "Open",  // 15
    "Log out",  // 16
    "Assemble",  // 17
    "Search",  // 18
    "Close",  // 19
    "Join",  // 20
};

// titles of the button that discards changes in the table "Alerts"
constexpr const char* kList5002[] = {
    "Don't Save",  // 1
    "Discard",  // 2
    "Keep Running",  // 3
};

// status and progress texts
constexpr const char* kList6100[] = {
    "Preview: ",  // 1
    "%d articles did not contain any binary data.",  // 2
    "Printing failed",  // 3
    "No new news for subscription '%s'",  // 4
    "No more news is available for '%s'",  // 5
    "No new news",  // 6
    "Newsgroup: %s",  // 7
    "Subscription: %s (%s)",  // 8
    "Indexing groups...",  // 9
    "Saving article information...",  // 10
    "Connecting to server...",  // 11
    "News connection refused",  // 12
    "Posting: %s",  // 13
    "Attachment not found.",  // 14
    "Attachment could not be opened.",  // 15
    "Attachment: %s (part %d of %d)",  // 16
    "Attachment: %s",  // 17
    "Newsgroup: [secure]",  // 18
    "Newsgroups retrieved: %d",  // 19
    "Building group list...",  // 20
    "Sorting group list...",  // 21
    "Adding new groups...",  // 22
    "No new groups",  // 23
    "Loading headers...",  // 24
    "Loading subscription...",  // 25
    "Purging expired articles...",  // 26
    "Purging old articles...",  // 27
    "Saving header file...",  // 28
    "Assembling parts...",  // 29
    "Waiting for server...",  // 30
    "Failed to retrieve Newsgroups headers",  // 31
    "Failed to retrieve Xref headers",  // 32
    "Article corrupt",  // 33
    "%s (%s)",  // 34
    "POP Authentication Error",  // 35
};

// connection status texts
constexpr const char* kList6101[] = {
    "Idle",  // 1
    "Next scheduled connection: '%s'  %s",  // 2
    "Connection in progress...",  // 3
    "Retrieving %s headers...",  // 4
    "Retrieving headers...",  // 5
};

// font names, file names and error formats
constexpr const char* kList6103[] = {
    "Monaco",  // 1
    "Courier",  // 2
    "untitled",  // 3
    "Find Results",  // 4
    "None specified",  // 5
    "Geneva",  // 6
    nullptr,  // 7
    "%d days remaining",  // 8
    "Lucida Grande",  // 9
    "Browser",  // 10
    "MailErrorFormatString",  // 11
    "MailFolderErrorFormatString",  // 12
    "NewsErrorFormatString",  // 13
    "NZBErrorFormatString",  // 14
    "NZBParsingErrorFormatString",  // 15
    "Helvetica",  // 16
    nullptr,  // 17
    nullptr,  // 18
    "File assembly failed, parts missing",  // 19
    nullptr,  // 20
    "Invalid NZB file",  // 21
    "Unable to parse NZB file",  // 22
    nullptr,  // 23
    nullptr,  // 24
    nullptr,  // 25
    nullptr,  // 26
    "File assembly failed, access denied, possible sandbox violation",  // 27
    "Loading subscription headers failed",  // 28
    "Directory access denied",  // 29
};

// default names
constexpr const char* kList6104[] = {
    "untitled",  // 1
    "untitled.html",  // 2
};

// default label names
constexpr const char* kList6105[] = {
    "Label 1",  // 1
    "Label 2",  // 2
    "Label 3",  // 3
    "Label 4",  // 4
    "Label 5",  // 5
    "Label 6",  // 6
    "Label 7",  // 7
    "Label 8",  // 8
    "Label 9",  // 9
    "Label 10",  // 10
};

// scope texts of rules and locations
constexpr const char* kList6106[] = {
    "All subscriptions",  // 1
    "All mailboxes",  // 2
    "account: %s",  // 3
    "%d subscriptions",  // 4
    "%d mailboxes",  // 5
    "All archives",  // 6
    "%d accounts",  // 7
    "All mail accounts",  // 8
    "All news accounts",  // 9
    "All messages (mail and news)",  // 10
    "%d mail accounts",  // 11
    "%d news accounts",  // 12
};

// column titles and placeholder names
constexpr const char* kList6200[] = {
    "DisplayStringForIcon",  // 1
    "DisplayNameString",  // 2
    "DisplayDateString",  // 3
    "DisplayNewsgroupString",  // 4
    "DisplayAuthorString",  // 5
    "DisplaySubjectString",  // 6
    "DisplayLinesString",  // 7
    "DisplaySizeString",  // 8
    "DisplayLastCheckedString",  // 9
    "DisplayArticlesString",  // 10
    "DisplayNewString",  // 11
    "DisplayDBSizeString",  // 12
    "DisplaySummaryString",  // 13
    "DisplayAppliesToString",  // 14
    "DisplayCriteriaString",  // 15
    "DisplayGroupNameString",  // 16
    "DisplayAddressString",  // 17
    "DisplayLastConnectionString",  // 18
    "DisplayNextConnectionString",  // 19
    "DisplayLabelString",  // 20
    "DisplayAgeString",  // 21
    "DisplayRecipientString",  // 22
    "RecipientTypeString",  // 23
    "AccountNameString",  // 24
    "DescriptionString",  // 25
    "FilterActionString",  // 26
    "ArticleSetNameString",  // 27
    "DisplayMessagesString",  // 28
    "DisplayWordService",  // 29
    "DisplayTo",  // 30
    "FolderString",  // 31
    "SubscriptionString",  // 32
    "DisplayCountString",  // 33
    "AllNewsgroupsString",  // 34
    "AllAccountsString",  // 35
    "DaysRemainingString",  // 36
    "DisplayFileString",  // 37
    "NoneSpecifiedString",  // 38
    "ArchiveShiftedString",  // 39
    "SubShiftedString",  // 40
    "HeaderNameString",  // 41
    "SearchForString",  // 42
    "DisplayCollectionString",  // 43
    "GenericCollectionString",  // 44
    "GenericCollectionFormatString",  // 45
    "New Server",  // 46
    "New Alias",  // 47
    "New Signature",  // 48
    "Rule %@",  // 49
    "No Archives",  // 50
    "No Subscriptions",  // 51
    "No Servers",  // 52
    "No subscriptions with unread messages",  // 53
    "No watched threads with unread messages",  // 54
    "New Snippet",  // 55
};

// store read errors
constexpr const char* kList6201[] = {
    "Problem reading Accounts file",  // 1
    "Problem reading Settings file",  // 2
    "Problem reading saved nzb file",  // 3
    "Problem reading Outbox file",  // 4
    "Problem reading Mail UIDL file",  // 5
    "Problem reading Signatures file",  // 6
    "Problem reading Aliases file",  // 7
    "Problem reading Snippets file",  // 8
    "Problem reading Rules file",  // 9
    "Problem reading Schedules file",  // 10
    "Problem reading subscription list",  // 11
    "Problem reading custom colors defined in Rules",  // 12
    "Problem reading Locations file",  // 13
    "Problem reading Article Range file",  // 14
};

// size and part-count formats
constexpr const char* kList6202[] = {
    "%d KB",  // 1
    "%.1f MB",  // 2
    "--",  // 3
    " << %d parts, all available >>",  // 4
    " << %d of %d parts available >>",  // 5
    "[%d files]",  // 6
    "[1 file]",  // 7
    "---",  // 8
    " << %d of %d parts missing >>",  // 9
    "Not addressed",  // 10
    "%s (and 1 other)",  // 11
    "%s (and %d others)",  // 12
    " << expired from server >>",  // 13
    "EmojiMissing",  // 14
};

// download status texts
constexpr const char* kList6214[] = {
    "Queued",  // 1
    "Unqueued",  // 2
    "Paused",  // 3
    "Stopped",  // 4
    "Downloading",  // 5
    "Expired",  // 6
    "Error",  // 7
    "Complete",  // 8
    "%d Files",  // 9
    "%d Files, %d Queued (%s), %d Complete (%s)",  // 10
    "%d Files, %d Queued (%s)",  // 11
    "%d Files, %d Complete (%s)",  // 12
    "%d Files, All Complete (%s)",  // 13
    "%d Errors",  // 14
    "%d servers, %d connections, %s",  // 15
    "%d connections, %s",  // 16
    "%ds, %dc, %s",  // 17
    "%d conn, %s",  // 18
    "%d hr, %d min",  // 19
    "%d hours",  // 20
    "%d minutes",  // 21
    "%d minute",  // 22
    "%d seconds",  // 23
    "%d second",  // 24
    "- %d par2 files",  // 25
    "- %d rar files",  // 26
    "- %d zip files",  // 27
    "- %d split files",  // 28
    "- %d other files",  // 29
    "- %d %s files",  // 30
    "- %d files",  // 31
    "Par2: %s",  // 32
    "UnRar: %s",  // 33
    "UnZip: %s",  // 34
    "FileJoin: %s",  // 35
    "No Subscription Selected",  // 36
    "Not connected",  // 37
    "%d connections",  // 38
    "1 connection",  // 39
    "%d conn",  // 40
    " remaining",  // 41
    "Search",  // 42
    "%s queued",  // 43
    "NZB",  // 44
    "File",  // 45
    "Collection",  // 46
    "None selected",  // 47
    ", %d Failed",  // 48
};

// user-notification keys
constexpr const char* kList6215[] = {
    "NotifyFileDownloaded",  // 1
    "NotifySetComplete",  // 2
    "NotifySetComplete1",  // 3
    "NotifyAutoLoaded",  // 4
    "NotifyBandwidthYes",  // 5
    "NotifyBandwidthNo",  // 6
    "NotifyScheduleStart",  // 7
    "NotifyScheduleStop",  // 8
};

// post-processing status texts
constexpr const char* kList6216[] = {
    "par2 check",  // 1
    "par2 repair",  // 2
    "Downloading recovery blocks",  // 3
    "par2 check complete",  // 4
    "par2 repair complete",  // 5
    "par2 failed, need blocks",  // 6
    "par2 failed, repair required",  // 7
    "par2 complete, missing files ignored",  // 8
    "Invalid par2 file",  // 9
    "par2 failed, recovery file missing",  // 10
    "unRAR Status String",  // 11
    "unZIP Status String",  // 12
    "Joining split files",  // 13
    "unRar complete",  // 14
    "unRar failed",  // 15
    "unRar failed",  // 16
    "unZip complete",  // 17
    "unZip failed",  // 18
    "Joining split files complete",  // 19
    "Joining split files failed",  // 20
    "Files joined by par2",  // 21
};

// post-processing log texts
constexpr const char* kList6217[] = {
    "par2:",  // 1
    "unRAR:",  // 2
    "unZIP:",  // 3
    "fileJoin:",  // 4
    "par2: verifying files...",  // 5
    "par2: all files appear OK",  // 6
    "par2: repair required... waiting on recovery blocks",  // 7
    "par2: repair required... insufficient recovery blocks available",  // 8
    "par2: check complete... missing files ignored (per exclude settings)",  // 9
    "par2: invalid par2 file",  // 10
    "par2: recovery file missing",  // 11
    "par2: repairing files...",  // 12
    "par2: repair complete... all files appear OK",  // 13
    "par2: repair failed",  // 14
    "unRAR: extracting...",  // 15
    "unRAR: extraction complete",  // 16
    "unRAR: extraction failed, see log",  // 17
    "unZIP: extracting...",  // 18
    "unZIP: extraction complete",  // 19
    "unZIP: extraction failed",  // 20
    "fileJoin: assembling...",  // 21
    "fileJoin: assembly complete",  // 22
    "fileJoin: assembly failed",  // 23
    "fileJoin: appears to have been joined by par2",  // 24
    "unRAR: extraction failed, password incorrect",  // 25
};

// Ties each list number to a family and to its array. The row passes the bare array with no
// written count, so a text added at the end of a list needs no change here. A new array, however,
// does nothing until it has a row, because the arrays have internal linkage and other source files
// reach them through this table. Positions in a list count from 1, as the trailing remarks show,
// so a text must not be inserted or removed in the middle: that would shift the number of every
// text after it.
constexpr NumberedList kLists[] = {
    {1000, StringFamily::kNZB, kList1000},
    {1009, StringFamily::kNZB, kList1009},
    {1037, StringFamily::kPref, kList1037},
    {3210, StringFamily::kNNTP, kList3210},
    {3220, StringFamily::kNNTP, kList3220},
    {3221, StringFamily::kNNTP, kList3221},
    {3222, StringFamily::kNNTP, kList3222},
    {5001, StringFamily::kAlert, kList5001},
    {5002, StringFamily::kAlert, kList5002},
    {6100, StringFamily::kNNTP, kList6100},
    {6101, StringFamily::kNZB, kList6101},
    {6103, StringFamily::kMisc, kList6103},
    {6104, StringFamily::kStandard, kList6104},
    {6105, StringFamily::kStandard, kList6105},
    {6106, StringFamily::kNZB, kList6106},
    {6200, StringFamily::kDisplay, kList6200},
    {6201, StringFamily::kNZB, kList6201},
    {6202, StringFamily::kDisplay, kList6202},
    {6214, StringFamily::kStatus, kList6214},
    {6215, StringFamily::kNZB, kList6215},
    {6216, StringFamily::kPostProcessing, kList6216},
    {6217, StringFamily::kPostProcessing, kList6217},
};

// Numbered alerts ----------------------------------------------------------

constexpr AlertNameEntry kAlertNames[] = {
    {1, "MissingServerSettings"},
    {2, "ApplyFilterWarning"},
    {4, "SaveServer"},
    {5, "SaveServerChanges"},
    {6, "SaveAlias"},
    {7, "SaveAliasChanges"},
    {8, "SaveSignature"},
    {9, "SaveSignatureChanges"},
    {10, "CantCreateDataFolder"},
    {11, "ReallyStopDownload"},
    {12, "ArticleExpiredText"},
    {13, "CantDeleteItemsInUse"},
    {14, "DeleteAllArticles"},
    {15, "RetrieveGroupListNoGroups"},
    {16, "RetrieveGroupListAsk"},
    {17, "RetrieveGroupListConvert"},
    {18, "RetrieveGroupListWGroups"},
    {19, "TooManyGroupsInMessage"},
    {20, "ResetSubscription"},
    {21, "OnlyQuotedText"},
    {22, "TooMuchQuotedText"},
    {23, "CancelArticle"},
    {24, "SupersedeArticle"},
    {25, "ConfirmDeletingIgnoredArticles"},
    {26, "ConfirmMultiSubIgnoredArticles"},
    {27, "ConfirmDeletingReadArticles"},
    {28, "CantSupersedeMultiPart"},
    {29, "DeleteAllArchive"},
    {30, "FileSizeTooSmall"},
    {31, "EmptyApprovalString"},
    {32, "ApplySubSettings"},
    {33, "NoSubscriptions"},
    {34, "TooManyFollowups"},
    {35, "CCPosterAnyway"},
    {36, "ApplyFilterNow"},
    {37, "ApplyRulesToSet"},
    {39, "NoEmailAddress"},
    {40, "SuggestionSucceeded"},
    {41, "SuggestionFailed"},
    {42, "TechSupportSucceeded"},
    {43, "TechSupportFailed"},
    {44, "ClearSubscription"},
    {45, "ClearDrafts"},
    {46, "ClearSent"},
    {47, "ClearMailboxes"},
    {48, "ClearMultipleSets"},
    {52, "ArticleBeingPosted"},
    {54, "CantCreateArticlesFolder"},
    {55, "CantCreateSubsFolder"},
    {56, "CantCreateFolderFolder"},
    {57, "CantCreateStandardFolder"},
    {58, "CantCreateMessagesFolder"},
    {59, "CantCreateHeadersFolder"},
    {60, "CantCreateCacheFolder"},
    {61, "ConfirmClearErrors"},
    {62, "GetAllMessages"},
    {63, "UserPassNoAuth"},
    {64, "ConversionErrors"},
    {65, "ForceAssemble"},
    {66, "DeleteAccounts"},
    {67, "DeleteAliases"},
    {68, "DeleteSignatures"},
    {69, "VersionIsCurrent"},
    {70, "CantCheckVersion"},
    {71, "CantEditMessageWhileSending"},
    {72, "AliasNotResolved"},
    {73, "NoVarnholtFolder"},
    {74, "CantCreateVarnholtFolder"},
    {75, "CantCreateNZBFolder"},
    {76, "SaveNZB"},
    {77, "TooManyDownloads"},
    {78, "StopNZB"},
    {79, "ClearAllErrors"},
    {80, "CloseFeedbackWindow"},
    {81, "CloseSupportWindow"},
    {82, "StopAndDelete"},
    {83, "StopAndDeleteNZB"},
    {84, "NZBClearWarning"},
    {85, "NZBClearWDL"},
    {86, "ImageClearWarning"},
    {87, "ArticleClearWarning"},
    {89, "SaveNZBFileSet"},
    {90, "StopSelectedNZB"},
    {91, "DeleteSelectedNZBSets"},
    {92, "ConfirmDeleteSubscription"},
    {93, "ConfirmDeleteFolder"},
    {94, "StopAndDeleteSet"},
    {95, "StopAllNZB"},
    {96, "UnableToJoinSplitFiles"},
    {97, "JoinIncompleteSplitFiles"},
    {98, "DownloadMissingFiles"},
    {99, "DownloadMissingFile"},
};

// String tables ------------------------------------------------------------

// Default table: English texts of the list keys that are names rather than
// texts.  Keys that are their own text (and every file or folder name) have
// no entry.
constexpr LocalizedEntry kDefaultEntries[] = {
    // List 1000.
    {"DraftsDisplayName", "Drafts"},
    {"SentDisplayName", "Sent"},
    // List 3210: the placeholder entry that callers never show.
    {"NOSTRING", ""},
    // List 6103: captions of error-log entries.  Each is a line of its own:
    // the errors window puts an entry's details right after its caption.
    {"MailErrorFormatString", "%s (%s; error %s; %s)\n", "%s%s%s%s"},
    {"NewsErrorFormatString", "%s (%s; error %s; server %s; %s %s)\n", "%s%s%s%s%s%s"},
    {"NZBErrorFormatString", "%s (%s; error %s; server %s; %s)\n", "%s%s%s%s%s"},
    {"NZBParsingErrorFormatString", "%s (%s; parser status %d, line %d, position %d)\n", "%s%s%d%d%d"},
    // List 6200: column titles and placeholder names.
    {"DisplayStringForIcon", ""},
    {"DisplayNameString", "Name"},
    {"DisplayDateString", "Date"},
    {"DisplayNewsgroupString", "Newsgroup"},
    {"DisplayAuthorString", "Author"},
    {"DisplaySubjectString", "Subject"},
    {"DisplayLinesString", "Lines"},
    {"DisplaySizeString", "Size"},
    {"DisplayLastCheckedString", "Last Checked"},
    {"DisplayArticlesString", "Articles"},
    {"DisplayNewString", "New"},
    {"DisplayDBSizeString", "Database Size"},
    {"DisplaySummaryString", "Summary"},
    {"DisplayAppliesToString", "Applies To"},
    {"DisplayCriteriaString", "Criteria"},
    {"DisplayGroupNameString", "Group Name"},
    {"DisplayAddressString", "Address"},
    {"DisplayLastConnectionString", "Last Connection"},
    {"DisplayNextConnectionString", "Next Connection"},
    {"DisplayLabelString", "Label"},
    {"DisplayAgeString", "Age"},
    {"DisplayRecipientString", "Recipient"},
    {"RecipientTypeString", "Recipient Type"},
    {"AccountNameString", "Account Name"},
    {"DescriptionString", "Description"},
    {"FilterActionString", "Action"},
    {"ArticleSetNameString", "Set Name"},
    {"DisplayMessagesString", "Messages"},
    {"DisplayWordService", "Word Service"},
    {"DisplayTo", "To"},
    {"FolderString", "Folder"},
    {"SubscriptionString", "Subscription"},
    {"DisplayCountString", "Count"},
    {"AllNewsgroupsString", "All Newsgroups"},
    {"AllAccountsString", "All Accounts"},
    {"DaysRemainingString", "Days Remaining"},
    {"DisplayFileString", "File"},
    {"NoneSpecifiedString", "None specified"},
    {"ArchiveShiftedString", "Archives"},
    {"SubShiftedString", "Subscriptions"},
    {"HeaderNameString", "Header Name"},
    {"SearchForString", "Search For"},
    {"DisplayCollectionString", "Collection"},
    {"GenericCollectionString", "Collection"},
    {"GenericCollectionFormatString", "Files from %s", "%s"},
    // List 6202 and the matching suffix of expired articles.
    {"EmojiMissing", " (%d of %d parts missing)", "%d%d"},
    {"EmojiExpired", " (expired)"},
    // List 6215: texts of desktop notifications.
    {"NotifyFileDownloaded", "A file has finished downloading."},
    {"NotifySetComplete", "A download has finished."},
    {"NotifySetComplete1", "%s has finished downloading: %s", "%s%s"},
    {"NotifyAutoLoaded", "was loaded from the watch folder at"},
    {"NotifyBandwidthYes", "Bandwidth limits were turned on at"},
    {"NotifyBandwidthNo", "Bandwidth limits were turned off at"},
    {"NotifyScheduleStart", "A scheduled download started at"},
    {"NotifyScheduleStop", "A scheduled download stopped at"},
    // List 6216.
    {"unRAR Status String", "Extracting RAR archive"},
    {"unZIP Status String", "Expanding ZIP archive"},
    // The preferences window's help sheets.
    {"ServerDescriptionHelp", "The description is the name the server has in the program's lists and menus. It is not sent to the server."},
    {"ServerUsageHelp", "The primary server is tried first. A fill server is asked for the articles the others do not have. A backup server is used only when the others cannot be reached."},
    {"EmailCommandsHelp",
     "Mail to this program's mail account can start, stop, pause, resume and limit downloads, ask for the "
     "status, and bring NZB files. A command is a mail whose subject holds the keyword and one of: "
     "varnholt start, varnholt stop, varnholt pause, varnholt resume, varnholt limit, varnholt no limit, "
     "varnholt status. Before it acts on a command or a mailed NZB file the program requires the sender to be "
     "on the list of allowed senders and, for commands, the keyword in the subject and e-mail commands "
     "switched on. Changes take effect at the next mail check."},
    {"EmailCommandsNoSenders", "Allowed senders: none. No command and no mailed NZB file is acted on."},
    {"EmailCommandsNoKeyword", "Subject keyword: none set. Set one so that a subject must hold it."},
    {"EmailCommandsOn", "E-mail commands are on."},
    {"EmailCommandsOff", "E-mail commands are off: only NZB files from allowed senders are taken."},
    {"EmailConfirmationsOn", "Each command is confirmed by mail to the program mail address."},
    {"EmailConfirmationsOff", "Commands are not confirmed by mail."},
    // The errors window's count.
    {"Error_label", "error"},
    {"Errors_label", "errors"},
};

// Table "Errors": the messages of the error keys (LookupError).  The texts
// take no arguments; LookupError adds numbers and system texts itself.
constexpr LocalizedEntry kErrorsEntries[] = {
    {"kErrorCode_0", "No error."},
    {"kUnknownErrorCode", "Unknown error code "},
    // System codes.
    {"kMacErrorCode_neg34", "The disk is full."},
    {"kMacErrorCode_neg37", "The file name is not valid."},
    {"kMacErrorCode_neg38", "The file is not open."},
    {"kMacErrorCode_neg39", "The end of the file was reached unexpectedly."},
    {"kMacErrorCode_neg40", "A position before the start of the file was asked for."},
    {"kMacErrorCode_neg45", "The file is locked."},
    {"kMacErrorCode_neg49", "The file is already open for writing."},
    {"kMacErrorCode_neg54", "Permission to open the file was denied."},
    {"kMacErrorCode_neg61", "Permission to write the file was denied."},
    {"kMacErrorCode_neg108", "There is not enough memory."},
    {"kMacErrorCode_neg1302", "The item is not a file."},
    {"kMacErrorCode_neg5000", "Access was denied."},
    // Codes of commands exchanged with other programs.
    {"kAppleEventError_neg1700", "The data could not be converted to the type another program needs."},
    {"kAppleEventError_neg1701", "A required item of a command to another program was missing."},
    {"kAppleEventError_neg1702", "The data of a command to another program was damaged."},
    {"kAppleEventError_neg1703", "The data of a command to another program had the wrong type."},
    {"kAppleEventError_neg1704", "A command to another program was not valid."},
    {"kAppleEventError_neg1705", "A list item of a command to another program was not valid."},
    {"kAppleEventError_neg1706", "The other program needs a newer version of the command."},
    {"kAppleEventError_neg1707", "The message sent to another program was not a command."},
    {"kAppleEventError_neg1708", "The other program did not handle the command."},
    {"kAppleEventError_neg1712", "The other program did not answer in time."},
    {"kAppleEventError_neg1750", "The other program reported a scripting error."},
    // Socket error numbers.
    {"kSocketError_2", "A file or folder needed for the connection could not be found."},
    {"kSocketError_22", "The connection was given an invalid argument."},
    {"kSocketError_32", "The connection to the server was broken."},
    {"kSocketError_54", "The connection was reset by the server."},
    {"kCocoaNSError_260", "The file could not be opened because it does not exist."},
    {"kMiscellaneousError_528", "A part file is missing; the file could not be assembled completely."},
    // NNTP replies.
    {"kNNTPError_211", "The server answered with a group summary where another reply was expected."},
    {"kNNTPError_381", "The news server asks for a password."},
    {"kNNTPError_400", "The news service is not available."},
    {"kNNTPError_411", "The server does not carry this newsgroup."},
    {"kNNTPError_412", "No newsgroup has been selected."},
    {"kNNTPError_420", "No current article has been selected."},
    {"kNNTPError_421", "There is no next article in this newsgroup."},
    {"kNNTPError_422", "There is no previous article in this newsgroup."},
    {"kNNTPError_423", "The newsgroup has no article with that number."},
    {"kNNTPError_430", "The article is no longer available on the server."},
    {"kNNTPError_435", "The server does not want the article."},
    {"kNNTPError_436", "The article could not be transferred; try again later."},
    {"kNNTPError_437", "The server rejected the article."},
    {"kNNTPError_440", "Posting is not allowed on this server."},
    {"kNNTPError_441", "Posting failed."},
    {"kNNTPError_450", "The news server requires authorization for this command."},
    {"kNNTPError_452", "The news server rejected the authorization."},
    {"kNNTPError_480", "The news server requires a user name and password."},
    {"kNNTPError_481", "The news server rejected the user name or password."},
    {"kNNTPError_482", "The login commands were sent out of order."},
    {"kNNTPError_500", "The news server does not recognize the command."},
    {"kNNTPError_501", "The news server reported a syntax error in the command."},
    {"kNNTPError_502", "The news server denied access or does not permit the command."},
    {"kNNTPError_503", "The news server reported an internal fault or does not support the feature."},
    {"kNNTPError_550", "The news server refused the request."},
    // SMTP replies.
    {"kSMTPError_421", "The mail service is not available; the server is closing the connection."},
    {"kSMTPError_450", "The mailbox is not available; try again later."},
    {"kSMTPError_451", "The mail server reported a local error while processing the message."},
    {"kSMTPError_452", "The mail server has too little storage to accept the message now; try again later."},
    {"kSMTPError_454", "The mail server cannot accept the message now; try again later."},
    {"kSMTPError_500", "The mail server does not recognize the command."},
    {"kSMTPError_501", "The mail server reported a syntax error in the command's parameters."},
    {"kSMTPError_502", "The mail server does not support the command."},
    {"kSMTPError_504", "The mail server does not support the command's parameter."},
    {"kSMTPError_530", "The mail server requires a login (or a secure connection) before it accepts mail."},
    {"kSMTPError_535", "The mail server rejected the user name or password."},
    {"kSMTPError_550", "The mailbox is not available or the message was refused."},
    {"kSMTPError_551", "The recipient is not local to the mail server."},
    {"kSMTPError_552", "The message is larger than the mail server allows."},
    {"kSMTPError_553", "The mail server does not allow this mailbox name."},
    {"kSMTPError_554", "The mail server refused the message."},
    {"kSMTPError_555", "The mail server does not accept the parameters of the sender or recipient address."},
    {"kSMTPAuthError_504", "The mail server does not support the chosen login method."},
    {"kMiscellaneousTimeoutError", "The server did not answer in time."},
    // Header files.
    {"kArticleHeaderList_corr", "The header file is damaged and could not be read."},
    {"kArticleHeaderList_open", "The header file could not be opened."},
    {"kArticleHeaderList_writ", "The header file could not be written."},
    // Program faults.
    {"kPellmoorError_nilP", "An internal error occurred: a required object was missing."},
    {"kPellmoorError_Xnil", "An internal error occurred: a required object was missing."},
    {"kPellmoorError_Xmem", "There is not enough memory."},
    {"kPellmoorError_asrt", "An internal consistency check failed."},
    {"kPellmoorError_serv", "No usable server is available for this account."},
    {"kPellmoorError_serV", "No server is available for this download."},
    // Other four-character codes.
    {"kMiscellaneousError_NAth", "The server did not accept the login."},
    {"kMiscellaneousError_NZBp", "The NZB file could not be read."},
    {"kMiscellaneousError_SCfa", "The connection to the server could not be opened."},
    {"kMiscellaneousError_acor", "The article is damaged."},
    {"kMiscellaneousError_apOp", "The mail server refused the secure (APOP) login."},
    {"kMiscellaneousError_Binh", "The BinHex data could not be decoded."},
    {"kMiscellaneousError_MacB", "The MacBinary data could not be decoded."},
    {"kMiscellaneousError_new0", "The article overview could not be retrieved."},
    {"kMiscellaneousError_new1", "Some article headers could not be retrieved."},
    {"kMiscellaneousError_new2", "The article headers from the server were incomplete."},
    {"kMiscellaneousError_newH", "The server does not provide Xref headers."},
    {"kMiscellaneousError_xpt0", "The search could not be run on the server."},
    {"kMiscellaneousError_xpt1", "The server could not search some of the articles."},
    {"kMiscellaneousError_xpt2", "The search results from the server were incomplete."},
    {"kMiscellaneousError_xptH", "The server does not support searching this header."},
    {"kMiscellaneousError_yEnC", "The yEnc checksum does not match; the file may be damaged."},
    {"kMiscellaneousError_yEnL", "A yEnc line is damaged; the file may be damaged."},
    {"kMiscellaneousError_yEnS", "The decoded size does not match the yEnc size; the file may be damaged."},
    {"kMiscellaneousError_sslS", "The secure connection to the server was lost."},
    {"kMiscellaneousError_sslV", "The server's certificate could not be trusted, so the secure connection was refused."},
    {"kMiscellaneousError_prot", "The server sent a reply that does not follow the protocol."},
    {"kMiscellaneousError_sAdr",
     "The mail has no usable sender or recipient address. Set the sender under Send program mail from in the "
     "mail settings, and check the recipients."},
    {"kMiscellaneousError_sTLS",
     "The mail server offers no secure connection (STARTTLS), so nothing was sent. Turn the secure connection "
     "off or use the server's TLS port."},
    {"kMiscellaneousError_sClr",
     "The password would go unencrypted to the mail server, so nothing was sent. Use a secure connection or "
     "CRAM-MD5."},
};

// Table "Alerts": alert messages ("ALERTS_" + name) and explanations
// ("ALERTE_" + name).  Button titles are their own text.
constexpr LocalizedEntry kAlertsEntries[] = {
    {"CantCreateDataFolder", "The Varnholt data folder could not be created; check that your data folder can be written to."},
    {"ALERTS_MissingServerSettings", "The news server is not set up."},
    {"ALERTE_MissingServerSettings", "Enter the news server's address and login in the Servers preferences before using this command."},
    {"ALERTS_ApplyFilterWarning", "Apply the rule to existing articles?"},
    {"ALERTE_ApplyFilterWarning", "The rule's actions will be carried out on every article it matches."},
    {"ALERTS_SaveServer", "Save the changes to this server?"},
    {"ALERTE_SaveServer", "The server's settings have changed. Save them before leaving this pane?"},
    {"ALERTS_SaveServerChanges", "Save the new server?"},
    {"ALERTE_SaveServerChanges", "The new server has not been saved yet. Save it before leaving this pane?"},
    {"ALERTS_SaveAlias", "Save the changes to this identity?"},
    {"ALERTE_SaveAlias", "The identity's settings have changed. Save them before leaving?"},
    {"ALERTS_SaveAliasChanges", "Save the new identity?"},
    {"ALERTE_SaveAliasChanges", "The new identity has not been saved yet. Save it before leaving?"},
    {"ALERTS_SaveSignature", "Save the changes to this signature?"},
    {"ALERTS_SaveSignatureChanges", "Save the new signature?"},
    {"ALERTS_ReallyStopDownload", "Stop the download?"},
    {"ALERTE_ReallyStopDownload", "The download in progress will be stopped. Files that are not complete stay queued."},
    {"ALERTS_ArticleExpiredText", "The article has expired."},
    {"ALERTE_ArticleExpiredText", "The article is no longer available on any of your servers."},
    {"ALERTS_CantDeleteItemsInUse", "Some items are in use and cannot be deleted."},
    {"ALERTE_CantDeleteItemsInUse", "Wait until the downloads or the post-processing of these items have finished, then try again."},
    {"ALERTS_DeleteAllArticles", "Delete all articles?"},
    {"ALERTE_DeleteAllArticles", "Every article of this subscription and its downloaded text will be deleted. This cannot be undone."},
    {"ALERTS_RetrieveGroupListNoGroups", "The server's newsgroup list is empty."},
    {"ALERTE_RetrieveGroupListNoGroups", "Retrieve the list of newsgroups from the server now?"},
    {"ALERTS_RetrieveGroupListAsk", "Retrieve the list of newsgroups?"},
    {"ALERTE_RetrieveGroupListAsk", "The list of newsgroups has not been retrieved from this server yet. Retrieving it may take a few minutes."},
    {"ALERTS_RetrieveGroupListConvert", "Retrieve the list of newsgroups again?"},
    {"ALERTE_RetrieveGroupListConvert", "The saved newsgroup list has an old format. Retrieve it again from the server to use it."},
    {"ALERTS_RetrieveGroupListWGroups", "Retrieve the whole list of newsgroups again?"},
    {"ALERTE_RetrieveGroupListWGroups", "The full list will be downloaded from the server again. This may take a few minutes."},
    {"ALERTS_TooManyGroupsInMessage", "The message is posted to too many newsgroups."},
    {"ALERTE_TooManyGroupsInMessage", "Many servers refuse messages posted to a large number of newsgroups. Remove some of them."},
    {"ALERTS_ResetSubscription", "Reset this subscription?"},
    {"ALERTE_ResetSubscription",
     "The subscription forgets which articles it has fetched, so the next update fetches the headers again from "
     "the start. The articles it holds now stay."},
    {"ALERTS_OnlyQuotedText", "The message contains only quoted text."},
    {"ALERTE_OnlyQuotedText", "Add some text of your own before sending it."},
    {"ALERTS_TooMuchQuotedText", "The message contains mostly quoted text."},
    {"ALERTE_TooMuchQuotedText", "Consider removing some of the quoted text before sending it."},
    {"ALERTS_CancelArticle", "Cancel this article?"},
    {"ALERTE_CancelArticle", "A cancel message will be posted asking servers to remove the article. Not every server honours it."},
    {"ALERTS_SupersedeArticle", "Supersede this article?"},
    {"ALERTE_SupersedeArticle", "A new version of the article will be posted to replace the original."},
    {"ALERTS_ConfirmDeletingIgnoredArticles", "Delete the articles that are not queued?"},
    {"ALERTE_ConfirmDeletingIgnoredArticles", "Every article of this set that is not queued for download will be deleted."},
    {"ALERTS_ConfirmMultiSubIgnoredArticles", "Delete the articles that are not queued in every selected subscription?"},
    {"ALERTE_ConfirmMultiSubIgnoredArticles", "Every article that is not queued for download will be deleted from the selected subscriptions."},
    {"ALERTS_ConfirmDeletingReadArticles", "Delete the read articles?"},
    {"ALERTE_ConfirmDeletingReadArticles", "Every read article of this set will be deleted."},
    {"ALERTS_CantSupersedeMultiPart", "A multi-part article cannot be superseded."},
    {"ALERTE_CantSupersedeMultiPart", "Post the corrected article as a new message instead."},
    {"ALERTS_DeleteAllArchive", "Delete everything in this archive?"},
    {"ALERTE_DeleteAllArchive", "Every article of the archive and its stored text will be deleted. This cannot be undone."},
    {"ALERTS_FileSizeTooSmall", "The part size is too small."},
    {"ALERTE_FileSizeTooSmall", "Choose a larger part size for posting files."},
    {"ALERTS_EmptyApprovalString", "The approval text is empty."},
    {"ALERTE_EmptyApprovalString", "Enter the approval text for the moderated newsgroup, or turn approval off."},
    {"ALERTS_ApplySubSettings", "Apply these settings to every subscription?"},
    {"ALERTE_ApplySubSettings", "The settings will replace those of all your subscriptions."},
    {"ALERTS_NoSubscriptions", "There are no subscriptions."},
    {"ALERTE_NoSubscriptions", "Subscribe to a newsgroup first."},
    {"ALERTS_TooManyFollowups", "The follow-ups go to too many newsgroups."},
    {"ALERTE_TooManyFollowups", "Many servers refuse messages whose follow-ups name a large number of newsgroups. Remove some of them."},
    {"ALERTS_CCPosterAnyway", "Send a copy to the poster anyway?"},
    {"ALERTE_CCPosterAnyway", "The poster asked that replies go to the newsgroup only."},
    {"ALERTS_ApplyFilterNow", "Apply the rule now?"},
    {"ALERTE_ApplyFilterNow", "The rule will be applied to the articles of the sets it names."},
    {"ALERTS_ApplyRulesToSet", "Apply your rules to this set?"},
    {"ALERTE_ApplyRulesToSet", "Every enabled rule will be applied to the articles of this set."},
    {"ALERTS_NoEmailAddress", "No e-mail address is set."},
    {"ALERTE_NoEmailAddress", "Enter your e-mail address in the identity used for this message."},
    {"ALERTS_SuggestionSucceeded", "Thank you for your suggestion."},
    {"ALERTE_SuggestionSucceeded", "Your feedback has been sent."},
    {"ALERTS_SuggestionFailed", "Your suggestion could not be sent."},
    {"ALERTE_SuggestionFailed", "Check your internet connection and try again."},
    {"ALERTS_TechSupportSucceeded", "Your support request has been sent."},
    {"ALERTE_TechSupportSucceeded", "You will receive an answer by e-mail."},
    {"ALERTS_TechSupportFailed", "Your support request could not be sent."},
    {"ALERTE_TechSupportFailed", "Check your internet connection and try again."},
    {"ALERTS_ClearSubscription", "Delete all articles of this set?"},
    {"ALERTE_ClearSubscription", "Every article of the set and its downloaded text will be deleted."},
    {"ALERTS_ClearDrafts", "Delete all drafts?"},
    {"ALERTE_ClearDrafts", "Every draft in the Drafts box will be deleted."},
    {"ALERTS_ClearSent", "Delete all sent messages?"},
    {"ALERTE_ClearSent", "Every message in the Sent box will be deleted."},
    {"ALERTS_ClearMailboxes", "Delete all messages in these mailboxes?"},
    {"ALERTE_ClearMailboxes", "Every message of the selected mailboxes will be deleted."},
    {"ALERTS_ClearMultipleSets", "Delete all articles of the selected sets?"},
    {"ALERTE_ClearMultipleSets", "Every article of the selected sets and their downloaded texts will be deleted."},
    {"ALERTS_ArticleBeingPosted", "The message is being sent."},
    {"ALERTE_ArticleBeingPosted", "Wait until the message has been sent."},
    {"ALERTS_CantCreateArticlesFolder", "The articles folder could not be created."},
    {"ALERTE_CantCreateArticlesFolder", "Check that the data folder can be written to."},
    {"ALERTS_CantCreateSubsFolder", "The subscriptions folder could not be created."},
    {"ALERTE_CantCreateSubsFolder", "Check that the data folder can be written to."},
    {"ALERTS_CantCreateFolderFolder", "The folder could not be created."},
    {"ALERTE_CantCreateFolderFolder", "Check that the data folder can be written to."},
    {"ALERTS_CantCreateStandardFolder", "A standard folder could not be created."},
    {"ALERTE_CantCreateStandardFolder", "Check that the data folder can be written to."},
    {"ALERTS_CantCreateMessagesFolder", "The messages folder could not be created."},
    {"ALERTE_CantCreateMessagesFolder", "Check that the data folder can be written to."},
    {"ALERTS_CantCreateHeadersFolder", "The headers folder could not be created."},
    {"ALERTE_CantCreateHeadersFolder", "Check that the data folder can be written to."},
    {"ALERTS_CantCreateCacheFolder", "The cache folder could not be created."},
    {"ALERTE_CantCreateCacheFolder", "Check that your cache folder can be written to. Varnholt continues without it."},
    {"ALERTS_ConfirmClearErrors", "Clear the error log?"},
    {"ALERTE_ConfirmClearErrors", "Every entry of the error log will be deleted."},
    {"ALERTS_GetAllMessages", "Retrieve all messages?"},
    {"ALERTE_GetAllMessages", "Every message on the mail server will be retrieved, including those retrieved before."},
    {"ALERTS_UserPassNoAuth", "The server does not ask for a login."},
    {"ALERTE_UserPassNoAuth", "A user name and password are set, but the server did not ask for them."},
    {"ALERTS_ConversionErrors", "Some items could not be converted."},
    {"ALERTE_ConversionErrors", "See the conversion log for details."},
    {"ALERTS_ForceAssemble", "Assemble the file with parts missing?"},
    {"ALERTE_ForceAssemble", "The file will be incomplete and may not be usable."},
    {"ALERTS_DeleteAccounts", "Delete the selected servers?"},
    {"ALERTE_DeleteAccounts", "Their settings will be removed. This cannot be undone."},
    {"ALERTS_DeleteAliases", "Delete the selected identities?"},
    {"ALERTE_DeleteAliases", "Their settings will be removed. This cannot be undone."},
    {"ALERTS_DeleteSignatures", "Delete the selected signatures?"},
    {"ALERTS_VersionIsCurrent", "Varnholt is up to date."},
    {"ALERTE_VersionIsCurrent", "You are using the latest version."},
    {"ALERTS_CantCheckVersion", "The check for a newer version failed."},
    {"ALERTE_CantCheckVersion", "Check your internet connection and try again later."},
    {"ALERTS_CantEditMessageWhileSending", "The message is being sent."},
    {"ALERTE_CantEditMessageWhileSending", "A message cannot be edited while it is being sent."},
    {"ALERTS_AliasNotResolved", "The file could not be found."},
    {"ALERTE_AliasNotResolved", "It may have been moved or deleted."},
    {"ALERTS_NoVarnholtFolder", "The Varnholt data folder is missing."},
    {"ALERTE_NoVarnholtFolder", "Varnholt cannot start without its data folder."},
    {"ALERTS_CantCreateVarnholtFolder", "The Varnholt data folder could not be created."},
    {"ALERTE_CantCreateVarnholtFolder", "Check that your data folder can be written to."},
    {"ALERTS_CantCreateNZBFolder", "The NZB folder could not be created."},
    {"ALERTE_CantCreateNZBFolder", "Check that the data folder can be written to."},
    {"ALERTS_SaveNZB", "Keep the NZB file's items?"},
    {"ALERTE_SaveNZB", "The NZB set still has items queued for download."},
    {"ALERTS_TooManyDownloads", "Too many downloads are queued."},
    {"ALERTE_TooManyDownloads", "Wait until some of them have finished before adding more."},
    {"ALERTS_StopNZB", "Stop downloading this NZB set?"},
    {"ALERTE_StopNZB", "Its files stay queued and can be downloaded later."},
    {"ALERTS_ClearAllErrors", "Clear all errors?"},
    {"ALERTE_ClearAllErrors", "Every entry of the error log will be deleted."},
    {"ALERTS_CloseFeedbackWindow", "Close the feedback form?"},
    {"ALERTE_CloseFeedbackWindow", "The text you entered will be lost."},
    {"ALERTS_CloseSupportWindow", "Close the support form?"},
    {"ALERTE_CloseSupportWindow", "The text you entered will be lost."},
    {"ALERTS_StopAndDelete", "Stop the downloads and delete the items?"},
    {"ALERTE_StopAndDelete", "Some of the selected items are downloading. They will be stopped and deleted."},
    {"ALERTS_StopAndDeleteNZB", "Stop the downloads and delete the selected files?"},
    {"ALERTE_StopAndDeleteNZB", "Some of the selected files are downloading. They will be stopped and deleted."},
    {"ALERTS_NZBClearWarning", "Delete all files of this NZB set?"},
    {"ALERTE_NZBClearWarning", "Every file of the list will be deleted."},
    {"ALERTS_NZBClearWDL", "Stop the downloads and delete all files?"},
    {"ALERTE_NZBClearWDL", "Some files of this NZB set are downloading. They will be stopped and every file of the list deleted."},
    {"ALERTS_ImageClearWarning", "Delete the selected images?"},
    {"ALERTE_ImageClearWarning", "The images and their downloaded files will be deleted."},
    {"ALERTS_ArticleClearWarning", "Delete all articles?"},
    {"ALERTE_ArticleClearWarning", "Every article of the list will be deleted."},
    {"ALERTS_SaveNZBFileSet", "Delete the NZB set with queued files?"},
    {"ALERTE_SaveNZBFileSet", "The set still has files queued for download."},
    {"ALERTS_StopSelectedNZB", "Stop the downloads and delete the selected NZB sets?"},
    {"ALERTE_StopSelectedNZB", "Some of the selected sets are downloading. They will be stopped and deleted."},
    {"ALERTS_DeleteSelectedNZBSets", "Delete the selected NZB sets?"},
    {"ALERTE_DeleteSelectedNZBSets", "Some of the selected sets still have files queued for download."},
    {"ALERTS_ConfirmDeleteSubscription", "Delete this set?"},
    {"ALERTE_ConfirmDeleteSubscription", "The set, its articles and their downloaded texts will be deleted."},
    {"ALERTS_ConfirmDeleteFolder", "Delete this folder?"},
    {"ALERTE_ConfirmDeleteFolder", "The folder and every set in it will be deleted."},
    {"ALERTS_StopAndDeleteSet", "Stop downloading and delete this NZB set?"},
    {"ALERTE_StopAndDeleteSet", "The set is downloading. It will be stopped and deleted."},
    {"ALERTS_StopAllNZB", "Stop all downloads and quit?"},
    {"ALERTE_StopAllNZB", "Downloads are running. They will be stopped; queued files stay queued for the next start."},
    {"ALERTS_UnableToJoinSplitFiles", "The split files could not be joined."},
    {"ALERTE_UnableToJoinSplitFiles", "Some of the pieces are missing or damaged."},
    {"ALERTS_JoinIncompleteSplitFiles", "Join the split files although pieces are missing?"},
    {"ALERTE_JoinIncompleteSplitFiles", "The joined file will be incomplete."},
    {"ALERTS_DownloadMissingFiles", "Some files are missing."},
    {"ALERTE_DownloadMissingFiles", "Download the missing files again?"},
    {"ALERTS_DownloadMissingFile", "The file is missing."},
    {"ALERTE_DownloadMissingFile", "Download it again?"},
    {"ALERTS_ArchiveOnlyHeaders", "The articles were not archived."},
    {"ALERTE_ArchiveOnlyHeaders", "Only articles whose text has been downloaded can be archived."},
    {"ALERTS_ArchiveSomeHeaders", "Some articles were not archived."},
    {"ALERTE_ArchiveSomeHeaders", "%d of %d articles have no downloaded text and were not archived.", "%d%d"},
    {"ALERTS_DeleteRules", "Delete the selected rules?"},
    {"ALERTE_DeleteRules", "They will be removed. This cannot be undone."},
    {"ALERTS_DeleteSnippets", "Delete the selected snippets?"},
    {"ALERTE_DeleteSnippets", "They will be removed. This cannot be undone."},
    {"ALERTS_DownloadNZBAgain", "Download this NZB set again?"},
    {"ALERTE_DownloadNZBAgain", "Every file of the set will be queued and downloaded again."},
    {"ALERTS_EnterRARPassword", "The archive is protected by a password."},
    {"ALERTE_EnterRARPassword", "Enter the password to extract it."},
    {"ALERTS_UnRARPassword", "Password for the archives of this set"},
    {"ALERTE_UnRARPassword", "The password is used when the set's RAR archives are extracted."},
    {"ALERTS_IncorrectFollowup", "Follow-ups go to a newsgroup for files."},
    {"ALERTE_IncorrectFollowup", "Discussion should not be posted to a newsgroup meant for files."},
    {"ALERTS_LargePartSizes", "The part size is large."},
    {"ALERTE_LargePartSizes", "Many servers refuse parts larger than 1000 KB."},
    {"ALERTS_NewArchiveName", "Name of the new archive:"},
    {"ALERTE_NewArchiveName", ""},
    {"ALERTS_NewFolderName", "Name of the new folder:"},
    {"ALERTE_NewFolderName", ""},
    {"ALERTS_NewName", "New name:"},
    {"ALERTE_NewName", ""},
    {"ALERTS_NoAliasSetUp", "The message's identity no longer exists."},
    {"ALERTE_NoAliasSetUp", "Choose another identity for the message and send it again."},
    {"ALERTS_NoFilesSelected", "No files are selected."},
    {"ALERTE_NoFilesSelected", "Select articles with files first."},
    {"ALERTS_PellmoorMajorRelease", "A major new version of Varnholt is available."},
    {"ALERTE_PellmoorMajorRelease", "Would you like to get it now?"},
    {"ALERTS_PellmoorUpdated", "A new version of Varnholt is available."},
    {"ALERTE_PellmoorUpdated", "Would you like to get it now?"},
    {"ALERTS_SaveMessage", "Save the message?"},
    {"ALERTE_SaveMessage", "The message has not been saved. Your changes will be lost unless you save it."},
    {"ALERTS_SaveServerPortWarning", "Secure connection with port 119?"},
    {"ALERTE_SaveServerPortWarning", "Port 119 is normally used without a secure connection. Secure connections usually use port 563 or 443."},
    {"ALERTS_SaveServerSSLWarning", "Port for secure connections without a secure connection?"},
    {"ALERTE_SaveServerSSLWarning", "Ports 443 and 563 are normally used with a secure connection."},
    {"ALERTS_UnrecognizedNewsgroup", "A newsgroup is not known to the server."},
    {"ALERTE_UnrecognizedNewsgroup", "Check the spelling of the newsgroup names."},
    {"ALERTS_UnwelcomeEmail", "The poster does not want e-mail replies."},
    {"ALERTE_UnwelcomeEmail", "Send the message anyway?"},
    {"ALERTS_PasswordInClear", "The password is sent without a secure connection."},
    {"ALERTE_PasswordInClear", "Anyone on the network path can read it. Turn on the secure connection (TLS) if the server offers it."},
    {"ALERTS_FieldTooLong", "A setting is too long to be saved."},
    {"ALERTE_FieldTooLong", "A setting holds at most 255 bytes of text. Shorten it and save again."},
};

}  // namespace

// Hands out a view of the constant rows without copying them. The rows, their arrays and the texts
// have static storage, so the view and any pointer taken from it hold until the program ends, and
// nobody frees them. A reader must expect null items: list 6103 has nullptr at 7, 17, 18, 20 and
// 23 to 26. These keep the later numbers in place, so "Invalid NZB file" stays 21. Test an item
// for null before using it as a string or as a key.
std::span<const NumberedList> NumberedLists()
{
    // The span takes its length from the array's type, here 22 rows, so a new row is picked up by
    // itself. Texts with conversions carry no separate record of their arguments, so callers must
    // match the item they pick. In list 3210, item 10 takes three integers and a string, while
    // item 11 has "1 connection" written out and takes two integers and a string. Passing item
    // 10's arguments to item 11 would print the connection count as the number of articles
    // retrieved.
    return kLists;
}

// Gives the rows that turn an alert number into the name from which the keys of the table "Alerts"
// are built. Number 20, for example, gives "ResetSubscription", and with the prefixes that leads
// to "ALERTS_ResetSubscription" for the question and "ALERTE_ResetSubscription" for the
// explanation. A changed name here must therefore change in both keys as well, or the lookup finds
// no row. Number 10 differs: its text stands under the bare name "CantCreateDataFolder".
std::span<const AlertNameEntry> AlertNames()
{
    // The number is not an index. The rows ascend, but 3, 38, 49 to 51, 53 and 88 have no row, so
    // index 2 already holds number 4 and the last row, number 99, is at index 91. A reader has to
    // compare the number field and must be ready to find nothing. Keep the numbers unique and
    // ascending when adding a row, so that a search gives the same answer whichever way it runs.
    return kAlertNames;
}

// Gives the key and text pairs of the default table. A list item may be a key or already the text:
// list 1000 has "DraftsDisplayName" at 18, which this table turns into "Drafts", and also "Drafts"
// itself at 16, which has no row here. A reader must therefore treat a key without a row as an
// ordinary case. Some rows, such as the help sheets and "Error_label", belong to no numbered list
// and are reached by their key alone.
std::span<const LocalizedEntry> DefaultTableEntries()
{
    // Where a text takes arguments, the third string repeats its conversions in order.
    // "NZBParsingErrorFormatString" has two %s and three %d, recorded as "%s%s%d%d%d"; change both
    // together, since the record states which arguments the text expects. The rows are grouped by
    // use and not sorted by key, so a binary search over them would miss entries. Keys must match
    // the list items byte for byte, including spaces, as in "unRAR Status String". Long texts are
    // adjacent literals that join without a gap, so each piece before the last ends in its own
    // space.
    return kDefaultEntries;
}

// Gives the messages by error key. Most keys are a prefix for the kind of error followed by its
// code, and the prefix is needed because codes repeat between kinds: 421 means no next article
// under "kNNTPError_" but an unavailable service under "kSMTPError_". Even within mail, 504 has
// one text under "kSMTPError_" and another, about the login method, under "kSMTPAuthError_".
// Negative codes are spelled with "neg" in place of the minus sign, so -34 is found as
// "kMacErrorCode_neg34".
std::span<const LocalizedEntry> ErrorsTableEntries()
{
    // Keys must be compared with their case intact. "kPellmoorError_serv" and
    // "kPellmoorError_serV" differ only in the last letter, yet one speaks of an account and the
    // other of a download, so a comparison that ignores case would mix them up. The text of
    // "kUnknownErrorCode" ends in a space on purpose of layout: a number put after it reads
    // "Unknown error code 77" and not "Unknown error code77". Keep that space when editing. The
    // rows are grouped by kind and not sorted, so search them from end to end.
    return kErrorsEntries;
}

// Gives the texts of alerts, keyed by name and not by number. The table holds more names than the
// numbered rows do: "FieldTooLong", "SaveMessage" and "DeleteRules", for example, have no number
// and can be reached by name only. An explanation may also be absent: "SaveSignature",
// "SaveSignatureChanges" and "DeleteSignatures" have an "ALERTS_" row but no "ALERTE_" row, so a
// reader must cope with a message that stands alone. Read the text before reusing a name, since
// "StopAllNZB" asks about quitting too.
std::span<const LocalizedEntry> AlertsTableEntries()
{
    // One row takes arguments, "ALERTE_ArchiveSomeHeaders", recorded as "%d%d". The order matters
    // because both are integers and a swap would go unnoticed: first the articles left out, then
    // the total, so 3 and 10 give "3 of 10 articles have no downloaded text and were not
    // archived." The other rows are plain text. A percent sign added to one of them would need
    // care if the text is ever used as a format, and new conversions need the third string as
    // well.
    return kAlertsEntries;
}

}  // namespace varn::localized
