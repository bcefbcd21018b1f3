// Helpers for the tests of the post-processing steps: headers whose files
// lie where the test wants them, small scripted stand-ins for the tools
// (shell scripts printing chosen lines and exiting with a chosen status),
// and running the real tools that make fixtures.
#pragma once

#include "headers/CollectionTestSupport.h"
#include "postprocess/ToolRunner.h"

#include "support/ScratchFolder.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace varn::test {

// A downloaded header of the collection's list whose file is file.
inline CArticleHeader* AddFile(Collection& c, const std::filesystem::path& file,
                               HeaderContentState content = kContentDecodedFile)
{
    CArticleHeader* header = c.File(file.filename().string(), content);
    auto article = std::make_unique<FakeArticle>();
    article->file = file;
    article->knows = file.filename().string();
    header->SetStoredArticle(article.get());
    c.articles.push_back(std::move(article));
    return header;
}

inline FakeArticle& ArticleOf(CArticleHeader* header)
{
    return *static_cast<FakeArticle*>(header->GetStoredArticle());
}

// A collection of the headers (each joins the collection).
inline CFileSet* MakeSet(Collection& c, const std::vector<CArticleHeader*>& headers)
{
    CFileSet* set = c.Set({});
    for (CArticleHeader* header : headers) {
        header->SetFileSet(set);
        set->AddHeader(header);
    }
    return set;
}

// An executable script at path running body; it records its arguments
// (one a line) in path + ".args" and its standard input in path + ".input".
inline std::filesystem::path WriteScript(const std::filesystem::path& path, const std::string& body)
{
    const std::string script = "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" + path.string() + ".args'\ncat > '" +
                               path.string() + ".input'\n" + body + "\n";
    WriteText(path, script);
    ::chmod(path.c_str(), 0755);
    return path;
}

// A stand-in tool printing the lines and exiting with status.
inline std::filesystem::path WriteTool(const std::filesystem::path& path, const std::vector<std::string>& lines,
                                       int status = 0)
{
    std::string body = "cat <<'END_OF_LINES'\n";
    for (const std::string& line : lines)
        body += line + "\n";
    body += "END_OF_LINES\nexit " + std::to_string(status);
    return WriteScript(path, body);
}

// Runs a real tool (par2, zip) with its output discarded; answers its exit
// status.
inline int RunQuietly(const std::vector<std::string>& arguments)
{
    return RunTool(
               arguments.front(), arguments, [](std::string_view) { return true; }, {})
        .exitStatus;
}

inline bool Has(const std::vector<std::string>& list, const std::string& item)
{
    return std::find(list.begin(), list.end(), item) != list.end();
}

}  // namespace varn::test
