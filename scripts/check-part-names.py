#!/usr/bin/env python3
"""Lists which of the class and function names the design gives are not yet
defined as an identifier anywhere in src/.

A name counts as present when it occurs as a whole word in code (comments
and string literals are left out) of a .h or .cpp file under src/.
Exit status 0 always; the listing is the result.
Usage: scripts/check-part-names.py [--all]   (--all also lists the present ones)
"""
import pathlib
import re
import sys

NAMES = """
AddGroupWindowController ApplyFilters ArticleObjectFile ArticlesIDRead BeginMultiResponse
BuildFilterList CSocketErrorLog CharMapCaseInsensitive CharMapCaseSensitive ConstructTextURL
DateCell DeallocateFileSet DebugScanChunk DebugScanFile DoHTTPMethod DoLIST DownloadMode
EditSubscriptionPopover EncodeQP FNNotify GetMessageBuilder GetResponses GetReturnMessage
GetTickleSeconds GroupFilterView GroupInfoView GroupListKind HGet HandleIncomingData
ImageGalleryCell ImagePopUpButtonCell LocationsController MakeCommonHeaders MakeContentHeader
MakeDateHeader MakeFromHeader MakeHeaderContentType MakeMessageIDHeader MakeOptionalHeaders
MakePartialContentType MakeSegmentContentType MakeSubjectLine MakeUserAgentHeader
MessageScrollbarHighlighter NetworkErrorCode NewsgroupToken NoBackgroundNSScroller NoopServer
OPHighlightColor_focused OPHighlightColor_normal OPHighlightColor_selected OPHighlightColor_shaded
OnConnect OnConnectFailed OnException OnRead OnReconnect OnWrite PartStatus ReadChunkPart
RecipientToken RequestResource ResetServer RulesController SearchDownloadNZB SearchURLCell
SendBuffer SendHTTPCommandWithReply SendMessage SendQuit ServerStatus SetProgressArea
SetSearchButtonCell SetTickleSeconds SocketHandler THTTPSocket TMailSocket TNNTPSocket
TPOPConnection ThreadTextCell ToolbarPopupButton ToolbarPopupButtonCell ToolbarSegmentedCell
TrackerMessageCode UpdateGlobalProgress UpgradeToSSL VH_MessageColorMask VarnExtensions
WaitMultiResponse WaitSMTP_EHLOResponse WebFrameLoadDelegate WebResourceLoadDelegate WebUIDelegate
""".split()

COMMENT_OR_STRING = re.compile(
    r'//[^\n]*|/\*.*?\*/|"(?:\\.|[^"\\\n])*"|\'(?:\\.|[^\'\\\n])*\'', re.S)
WORD = re.compile(r'[A-Za-z_][A-Za-z0-9_]*')


def code_words(root):
    words = set()
    for path in root.rglob('*'):
        if path.suffix not in ('.h', '.cpp') or not path.is_file():
            continue
        text = path.read_text(encoding='utf-8', errors='replace')
        words.update(WORD.findall(COMMENT_OR_STRING.sub(' ', text)))
    return words


def main():
    root = pathlib.Path(__file__).resolve().parent.parent / 'src'
    words = code_words(root)
    missing = [name for name in NAMES if name not in words]
    if '--all' in sys.argv[1:]:
        for name in NAMES:
            print(('missing ' if name in missing else 'present ') + name)
    else:
        for name in missing:
            print(name)
    print(f'{len(NAMES) - len(missing)} of {len(NAMES)} names defined in src/; {len(missing)} missing',
          file=sys.stderr)
    return 0


if __name__ == '__main__':
    sys.exit(main())
