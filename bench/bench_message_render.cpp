// Rendering a message's page: a 10 MB plain-text article (quote levels,
// escaping, links made of its addresses) and a 10 MB HTML part (made safe
// by allow-list, then the same links), each against one copy of its input
// in the same run; the counter "x_copy" is the rendering's time over the
// copy's.

#include "bodies/MessageHTMLRenderer.h"
#include "bodies/MessageParts.h"
#include "foundation/StringExtensions.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

namespace {

using namespace varn;

constexpr std::size_t kBodyBytes = 10u << 20;

// Adds the link step to HTML parts: the renderer hands over the filtered markup, and what this
// returns takes its place.
class BenchLinkingDelegate final : public HTMLRendererDelegate {
public:
    std::string filteredHTMLForMessage(std::string html) override
    {
        return TransformHTMLText(html, &stringByLinkifyingURLsAlt);
    }
};

// The empty line after the headers starts the body. The four lines then repeat in turn, covering
// two quote depths, characters to escape, ordinary text and a blank line. The size test counts the
// headers too, and the text ends with the first line that reaches kBodyBytes.
std::string PlainArticle()
{
    std::string text = "From: a@example.com\r\nSubject: Re: long\r\n\r\n";
    const char* lines[] = {"> quoted text with an address http://example.com/a?b=1 in it\r\n",
                           ">> deeper <quoted> & escaped text\r\n",
                           "plain reply text, nothing special in this line at all\r\n", "\r\n"};
    for (std::size_t i = 0; text.size() < kBodyBytes; ++i)
        text += lines[i % 4];
    return text;
}

std::string HTMLArticle()
{
    std::string text = "From: a@example.com\r\nSubject: html\r\nContent-Type: text/html\r\n\r\n<html><body>";
    // These mix markup that the filter has to judge, such as an event handler, a script, an image
    // address and an inline style, with ordinary formatting and an address to link.
    const char* pieces[] = {"<p class=\"x\" onclick=\"f()\">Text with http://example.com/ inside</p>",
                            "<script>alert(1)</script>", "<img src=\"http://127.0.0.1/t.gif\" alt=\"t\">",
                            "<div style=\"color:red\"><b>bold</b> &amp; <i>it</i></div>"};
    for (std::size_t i = 0; text.size() < kBodyBytes; ++i)
        text += pieces[i % 4];
    return text + "</body></html>\r\n";
}

// Times rendering and copying in the same iteration, so both meet the same machine load. Parsing
// the message counts as rendering. The time the library itself reports covers both steps, so
// x_copy is the figure to compare: 200 ms of rendering against a 2 ms copy gives 100.
void RunAgainstCopy(benchmark::State& state, const std::string& input)
{
    double renderSeconds = 0;
    double copySeconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        BenchLinkingDelegate delegate;
        std::string html = RenderMessageHTML(ParseMessageParts(input), delegate);
        benchmark::DoNotOptimize(html.data());
        const auto rendered = std::chrono::steady_clock::now();
        std::string copy = input;
        benchmark::DoNotOptimize(copy.data());
        // Makes the compiler treat the copied bytes as read, so that it cannot drop the copy being
        // timed.
        benchmark::ClobberMemory();
        const auto copied = std::chrono::steady_clock::now();
        renderSeconds += std::chrono::duration<double>(rendered - start).count();
        copySeconds += std::chrono::duration<double>(copied - rendered).count();
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(input.size()));
    state.counters["x_copy"] = copySeconds > 0 ? renderSeconds / copySeconds : 0;
}

void BM_RenderPlainText10MB(benchmark::State& state)
{
    // Static because the library may call this function several times while it settles on an
    // iteration count; the text is built once.
    static const std::string input = PlainArticle();
    RunAgainstCopy(state, input);
}
BENCHMARK(BM_RenderPlainText10MB)->Unit(benchmark::kMillisecond);

void BM_RenderHTMLPart10MB(benchmark::State& state)
{
    static const std::string input = HTMLArticle();
    RunAgainstCopy(state, input);
}
BENCHMARK(BM_RenderHTMLPart10MB)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
