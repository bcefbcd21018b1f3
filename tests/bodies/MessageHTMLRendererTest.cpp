// The message page's HTML: templates filled in one pass, HTML parts made
// safe by allow-list, plain text with its quote levels, MIME parts found,
// and the renderer asking its delegate.  Article content is hostile input.
#include "bodies/HTMLSanitizer.h"
#include "bodies/HTMLTemplate.h"
#include "bodies/MessageHTMLRenderer.h"
#include "bodies/MessageParts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace varn {
namespace {

// setText values come out escaped and setHTML values as they are, so only markup that is already
// clean for output belongs in setHTML.
TEST(HTMLTemplate, KeysAndSectionsExpandOnceAndTextIsEscaped)
{
    TemplateValues values;
    values.setText("FROM", "A <a@b> & \"c\"");
    // The value looks like a key that does exist, so a second expansion pass would put the BODY
    // markup into the subject.
    values.setText("SUBJECT", "{{BODY}}");
    values.setHTML("BODY", "<p>x</p>");
    values.showSection("HASFROM");
    // A section shows only after showSection: HASSUBJECT stays hidden although SUBJECT has a
    // value. The nested rows need closing tags matched by depth; if the first one ended the hidden
    // NONE section, "cd" would come out instead of "d". An unknown key expands to nothing, and a
    // section never closed runs to the end of the template.
    const struct {
        const char* templ;
        const char* expanded;
    } cases[] = {
        {"{{#HASFROM}}<b>{{FROM}}</b>{{/HASFROM}}", "<b>A &lt;a@b&gt; &amp; &quot;c&quot;</b>"},
        {"{{#HASSUBJECT}}hidden{{/HASSUBJECT}}shown", "shown"},
        {"[{{SUBJECT}}]", "[{{BODY}}]"},   // a value is never read as a template
        {"{{BODY}}{{UNKNOWN}}", "<p>x</p>"},
        {"{{#HASFROM}}a{{#HASFROM}}b{{/HASFROM}}c{{/HASFROM}}d", "abcd"},
        {"{{#NONE}}a{{#NONE}}b{{/NONE}}c{{/NONE}}d", "d"},
        {"lone {{ brace", "lone {{ brace"},
        {"{{#HASFROM}}open to the end", "open to the end"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ExpandTemplate(c.templ, values), c.expanded) << c.templ;
}

TEST(HTMLSanitizer, OnlyAllowedElementsAttributesAndAddressesSurvive)
{
    // Stands in for the lookup of images inside the message. It knows one content ID and one
    // unique ID, and gets them without the "cid:" or "x-mailcore-image:" prefix.
    const auto resolve = [](const HTMLImageReference& reference) {
        if (reference.kind == HTMLImageReference::Kind::kContentID && reference.id == "pic@x")
            return std::string("x-varnholt://part/T/i2");
        if (reference.kind == HTMLImageReference::Kind::kUniqueID && reference.id == "3")
            return std::string("x-varnholt://part/T/i3");
        // An empty answer means the image is unknown, and the sanitizer then writes the tag
        // without a src.
        return std::string();
    };
    // Script, style and object lose their content too, while a form loses only its tags and keeps
    // its text. Entities are decoded before an address is judged, so the tab hidden in
    // "jav&#x09;ascript:" does not help it through. Relative links lose their href, but fragments
    // keep it. Output is well formed: attributes are quoted again, stray end tags vanish, and open
    // elements are closed, so the end tag of b closes the i inside it first.
    const struct {
        const char* html;
        const char* safe;
    } cases[] = {
        {"<p onclick=\"x()\" class=c>hi</p>", "<p class=\"c\">hi</p>"},
        {"a<script>alert(1)</script>b", "ab"},
        {"a<SCRIPT type=x>alert('</p>')</SCRIPT >b", "ab"},
        {"<iframe src=\"http://127.0.0.1/\"></iframe>x", "x"},
        {"<object data=x><embed src=y></object>z", "z"},
        {"<meta http-equiv=refresh content=\"0;url=http://x/\"><base href=\"http://x/\"><link rel=stylesheet href=y>t", "t"},
        {"<form action=http://x><input name=a>in</form>", "in"},
        {"<style>body{background:url(http://x/)}</style>s", "s"},
        {"<a href=\"javascript:alert(1)\">j</a>", "<a>j</a>"},
        {"<a href=\" jav&#x09;ascript:alert(1)\">j</a>", "<a>j</a>"},
        {"<a href='https://example.com/?a=1&amp;b=\"2\"'>l</a>", "<a href=\"https://example.com/?a=1&amp;b=&quot;2&quot;\">l</a>"},
        {"<a href=\"mailto:a@b\">m</a><a href=\"#top\">t</a><a href=\"../up\">u</a>",
         "<a href=\"mailto:a@b\">m</a><a href=\"#top\">t</a><a>u</a>"},
        {"<img src=\"http://127.0.0.1/track.gif\" alt=\"r\">", "<img alt=\"r\"/>"},
        {"<img src=\"file:///etc/passwd\">", "<img/>"},
        {"<img src=\"cid:pic@x\" onerror=\"x()\">", "<img src=\"x-varnholt://part/T/i2\"/>"},
        {"<img src=\"x-mailcore-image:3\">", "<img src=\"x-varnholt://part/T/i3\"/>"},
        {"<img src=\"cid:unknown\">", "<img/>"},
        {"<div style=\"color:red\">c</div><div style=\"background:url(x)\">d</div>",
         "<div style=\"color:red\">c</div><div>d</div>"},
        {"</div></body>after<div>open", "after<div>open</div>"},
        {"<b><i>x</b>y", "<b><i>x</i></b>y"},
        {"1 < 2 > 0 <!-- <script>x</script> --> ok", "1 &lt; 2 &gt; 0  ok"},
        {"<svg><script>x</script></svg>v", "v"},
        {"<p id=\"content\" title='a\"b'>q</p>", "<p title=\"a&quot;b\">q</p>"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SanitizeHTMLPart(c.html, resolve), c.safe) << c.html;
}

// A line break is written between lines of the same level; where the level changes, the blockquote
// tag takes its place. So "a" runs straight into the inner quote, "b" and "c" get a break between
// them, and "> >" counts as two levels like ">>". A quote that ends the text is closed before its
// final break.
TEST(PlainTextToHTML, QuoteLevelsNestAndTextIsEscaped)
{
    const struct {
        const char* text;
        const char* html;
    } cases[] = {
        {"hello\nworld\n", "hello<br/>world<br/>"},
        {"> a\n>> b\n> > c\nd <e>\n",
         "<blockquote type=\"cite\">a<blockquote type=\"cite\">b<br/>c</blockquote></blockquote>d &lt;e&gt;<br/>"},
        {"> a\n\n> b\nThanks\n",
         "<blockquote type=\"cite\">a</blockquote><br/><blockquote type=\"cite\">b</blockquote>Thanks<br/>"},
        {"x\r\n>y\r\n", "x<blockquote type=\"cite\">y</blockquote><br/>"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PlainTextToHTML(c.text), c.html) << c.text;
}


// A long text is laid out in blocks: a new one only after enough lines and
// between two unquoted lines, so no quote is cut, and the blocks together
// hold the text as one block would.
TEST(PlainTextToHTML, LongTextsComeInBlocksThatNeverCutAQuote)
{
    // Sized from the constant, so the test holds when the block length changes, as long as it
    // stays above 11.
    const int n = kPlainTextBlockLines;
    std::string text;
    for (int i = 0; i < n - 1; ++i)
        text += "line\n";
    text += "> quoted\n> quoted\n";   // lines n and n + 1: no cut inside
    // The lines total 2n - 9. The first block runs on to line n + 2, the first "after", because a
    // cut needs an unquoted line on both sides. That leaves n - 11 lines, too few for a third
    // block.
    for (int i = 0; i < n - 10; ++i)
        text += "after\n";
    const std::string blocks = PlainTextToHTMLBlocks(text);

    std::vector<std::string> inner;
    const std::string open = "<div class=\"plain-text\">";
    // Plain text has its angle brackets escaped, so the next closing div tag always belongs to the
    // block just found.
    for (std::size_t at = blocks.find(open); at != std::string::npos; at = blocks.find(open, at + 1)) {
        const std::size_t end = blocks.find("</div>", at);
        ASSERT_NE(end, std::string::npos);
        inner.push_back(blocks.substr(at + open.size(), end - at - open.size()));
    }
    ASSERT_EQ(inner.size(), 2u) << blocks;
    EXPECT_NE(inner[0].find("quoted</blockquote>after<br/>"), std::string::npos)
        << "the cut comes after the first unquoted pair past the limit";
    std::string joined;
    for (const std::string& block : inner)
        joined += block;
    // Joining the blocks must give the unsplit result exactly; a cut inside a quote would add
    // closing and opening tags.
    EXPECT_EQ(joined, PlainTextToHTML(text)) << "cut at line ends only";

    EXPECT_EQ(PlainTextToHTMLBlocks("short\n"), "<div class=\"plain-text\">short<br/></div>");
    // Even an empty text gets one block, so the page always has its plain-text element.
    EXPECT_EQ(PlainTextToHTMLBlocks(""), "<div class=\"plain-text\"></div>");
}
TEST(MessageParts, MultipartBodiesGiveTheirPartsDecoded)
{
    // A multipart/alternative nested in a multipart/mixed, with a different transfer encoding or
    // charset for nearly each leaf, so boundaries and decoding are tested together.
    const std::string mail =
        "From: =?UTF-8?B?w4RsZmU=?= <a@example.com>\r\n"
        "Subject: Re: Fwd: news\r\n"
        "Content-Type: multipart/mixed; boundary=\"outer\"\r\n\r\n"
        "--outer\r\nContent-Type: multipart/alternative; boundary=alt\r\n\r\n"
        "--alt\r\nContent-Type: text/plain; charset=iso-8859-1\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n"
        "caf=E9\r\n--alt\r\nContent-Type: text/html\r\n\r\n<p>caf&eacute;</p>\r\n--alt--\r\n"
        "--outer\r\nContent-Type: image/png; name=\"dot.png\"\r\nContent-ID: <dot@x>\r\n"
        "Content-Transfer-Encoding: base64\r\n\r\naGVsbG8=\r\n"
        "--outer--\r\n";
    const ParsedMessageParts parsed = ParseMessageParts(mail);
    EXPECT_EQ(parsed.from, "\xC3\x84lfe <a@example.com>");
    // Both reply and forward prefixes are removed, not just the first.
    EXPECT_EQ(ExtractedSubject(parsed.subject), "news");
    // Three leaves are in the mail but two parts come out, since only one of the alternatives is
    // kept.
    ASSERT_EQ(parsed.parts.size(), 2u);
    EXPECT_EQ(parsed.parts[0].mimeType, "text/html") << "the richer alternative";
    EXPECT_FALSE(parsed.parts[0].attachment);
    EXPECT_EQ(parsed.parts[1].filename, "dot.png");
    EXPECT_EQ(parsed.parts[1].data, "hello");
    // The lookup takes the ID with its angle brackets and returns a pointer into parsed.parts, so
    // the result is good only while parsed lives unchanged.
    EXPECT_EQ(parsed.partForContentID("<dot@x>"), &parsed.parts[1]);
    EXPECT_EQ(parsed.partForUniqueID("2"), &parsed.parts[1]);
    EXPECT_EQ(parsed.attachments().size(), 1u);

    const ParsedMessageParts latin = ParseMessageParts("Subject: x\r\n\r\ncaf\xE9\r\n");
    ASSERT_EQ(latin.parts.size(), 1u);
    EXPECT_EQ(latin.parts[0].data, "caf\xC3\xA9\r\n") << "text that is not UTF-8 is read as Latin-1";
}

TEST(MessageParts, ShownHeadersGoThroughTheHeaderDecoder)
{
    // White space between two encoded words is not part of the text, so the three words join up
    // although their charsets differ. In the From line the space stays, because a raw byte, read
    // as Latin-1, stands before it.
    const ParsedMessageParts parsed = ParseMessageParts(
        "Subject: =?ISO-8859-1?Q?Caf=E9?= =?ISO-8859-1?Q?cr=E8me?= =?KOI8-R?B?8NLJ18XU?=\r\n"
        "From: caf\xE9 =?utf-8?q?=C3=A9t=C3=A9?= <a@example.com>\r\n\r\nbody\r\n");
    // The literal is split because a hex escape takes every hex digit that follows; unsplit, the c
    // of "cr" would be read as part of \xA9.
    EXPECT_EQ(parsed.subject, "Caf\xC3\xA9" "cr\xC3\xA8me\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82");
    EXPECT_EQ(parsed.from, "caf\xC3\xA9 \xC3\xA9t\xC3\xA9 <a@example.com>");
}

// A delegate whose templates use made-up tags, so the test can read from the output which template
// each part went through and in what order.
class RendererProbe final : public HTMLRendererDelegate {
public:
    bool canPreviewPart(const MessagePart& part) override { return part.mimeType == "image/png"; }
    // The name alone hides the part; the renderer must then leave out its separator and template
    // as well.
    bool shouldShowPart(const MessagePart& part) override { return part.filename != "hidden.bin"; }
    std::optional<std::string> templateForMainHeader() override { return std::string("<h>{{FROM}}|{{SUBJECT}}</h>"); }
    std::optional<std::string> templateForImage(const MessagePart&) override
    {
        return std::string("<img src=\"{{URL}}\" title=\"{{FILENAME}}\"/>");
    }
    std::optional<std::string> templateForAttachment(const MessagePart&) override
    {
        return std::string("<att>{{FILENAME}}</att>");
    }
    std::optional<std::string> templateForAttachmentSeparator() override { return std::string("<sep/>"); }
    std::optional<std::string> templateForMessage() override { return std::string("[{{HEADER}}][{{BODY}}]"); }
    std::string urlForPart(const MessagePart& part) override { return "x-varnholt://part/T/" + part.uniqueID; }
    // The end mark shows when the filter runs: it lands before the bracket that closes BODY, so
    // the filter gets the body before the message template wraps it.
    std::string filteredHTMLForMessage(std::string html) override { return html + "<end/>"; }
};

TEST(MessageHTMLRenderer, PartsGoThroughTheDelegatesTemplatesAndNamesStayText)
{
    // Sender, subject and file name each carry template or HTML syntax, which has to arrive in the
    // page as plain characters.
    const std::string mail =
        "From: \"{{BODY}}\" <a@b>\r\nSubject: <script>x</script>\r\n"
        "Content-Type: multipart/mixed; boundary=b\r\n\r\n"
        "--b\r\nContent-Type: text/plain\r\n\r\n> quoted\r\nreply\r\n"
        "--b\r\nContent-Type: image/png; name=\"<img src=x onerror=y>.png\"\r\n\r\nPNG\r\n"
        "--b\r\nContent-Type: application/zip; name=\"z.zip\"\r\n\r\nPK\r\n"
        "--b\r\nContent-Type: application/octet-stream; name=\"hidden.bin\"\r\n\r\nX\r\n"
        "--b--\r\n";
    RendererProbe probe;
    const std::string html = RenderMessageHTML(ParseMessageParts(mail), probe);
    EXPECT_NE(html.find("<h>&quot;{{BODY}}&quot; &lt;a@b&gt;|&lt;script&gt;x&lt;/script&gt;</h>"), std::string::npos) << html;
    EXPECT_NE(html.find("<blockquote type=\"cite\">quoted</blockquote>reply"), std::string::npos) << html;
    // One unbroken string fixes the order: the previewed image with its name escaped inside the
    // attribute, one separator, the zip attachment, the filter's mark. Nothing from the hidden
    // fourth part may come between.
    EXPECT_NE(html.find("<img src=\"x-varnholt://part/T/2\" title=\"&lt;img src=x onerror=y&gt;.png\"/>"
                        "<sep/><att>z.zip</att><end/>]"),
              std::string::npos)
        << html;
    EXPECT_EQ(html.find("hidden.bin"), std::string::npos);
    EXPECT_EQ(html.find("<script>"), std::string::npos);
}

TEST(MessageHTMLRenderer, LinksAreMadeInTextOnly)
{
    // The callback gets each run of text outside tags, but not "d", which already sits in a link;
    // wrapping it would nest one link in another.
    const std::string html = TransformHTMLText("a<b title=\"t\">c</b><a href=\"h\">d</a>e",
                                               [](std::string_view text) { return "[" + std::string(text) + "]"; });
    EXPECT_EQ(html, "[a]<b title=\"t\">[c]</b><a href=\"h\">d</a>[e]");
}

}  // namespace
}  // namespace varn
