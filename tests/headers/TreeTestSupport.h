// Doubles for the tree tests: a subject analysis scripted per subject, and
// a primary list (never opened) whose trees have their tables.
#pragma once

#include "headers/CArticleHeader.h"
#include "headers/CArticleHeaderList.h"
#include "headers/CFileSetList.h"
#include "headers/CFileTree.h"
#include "headers/CThreadTree.h"
#include "headers/FileTreeAnalysis.h"
#include "headers/HeaderTrees.h"

#include "headers/HeaderServices.h"
#include "headers/HeaderTestSupport.h"
#include "support/ScratchFolder.h"

#include <map>
#include <memory>
#include <string>

namespace varn::test {

// The analysis of each subject the test names; any other subject is no
// file post.
class ScriptedAnalyzer : public FileTreeAnalyzer {
public:
    ScriptedAnalyzer() = default;

    bool Parse(CArticleHeader* header, FileTreeTexts& texts) override
    {
        ++parses;
        auto found = header->GetSubject() ? bySubject.find(header->GetSubject()) : bySubject.end();
        if (found == bySubject.end()) {
            texts = FileTreeTexts();
            return true;
        }
        texts = found->second;
        if (!texts.fileName.empty())
            header->SetFilename(texts.fileName.c_str());
        return true;
    }
    void EstablishFilename(CArticleHeader* header) override
    {
        auto found = header->GetSubject() ? bySubject.find(header->GetSubject()) : bySubject.end();
        if (found != bySubject.end() && !found->second.fileName.empty())
            header->SetFilename(found->second.fileName.c_str());
    }

    // A file post whose subject is the key.
    FileTreeTexts& File(const std::string& subject, const std::string& series, const std::string& fileSeries,
                        const std::string& fileName, std::int16_t kind = 40)
    {
        FileTreeTexts& texts = bySubject[subject];
        texts.filePost = true;
        texts.seriesText = series;
        texts.fileSeries = fileSeries;
        texts.fileName = fileName;
        texts.fileKind = kind;
        const std::size_t space = subject.find(' ');
        texts.firstWord = space == std::string::npos ? std::string() : subject.substr(0, space);
        return texts;
    }

    std::map<std::string, FileTreeTexts> bySubject;
    int parses = 0;

private:
    ScopedHeaderContext fScope{{.fileTreeAnalyzer = this}};
};

// A primary list of a subscription with the program's trees, never opened:
// headers are made in its pool and given to the trees directly.
struct TreeList {
    TreeList() : set(7, kSetTypeSubscription, (folder.Path() / "unused.lst").string())
    {
        list = std::make_unique<CArticleHeaderList>(&set, nullptr);
        set.list = list.get();
        Threads().CreateTables();
        Files().CreateTables();
    }

    CThreadTree& Threads() { return *dynamic_cast<CThreadTree*>(list->GetThreadTree()); }
    CFileTree& Files() { return *dynamic_cast<CFileTree*>(list->GetFileTree()); }
    CFileSetList& Sets() { return *dynamic_cast<CFileSetList*>(list->GetCollectionList()); }

    CArticleHeader* Header(const std::string& messageID, ProgramDate date = 1000, const std::string& subject = "",
                           const std::string& from = "Poster <poster@example.com>")
    {
        const std::string text = subject.empty() ? messageID : subject;
        return new (list.get()) CArticleHeader(list.get(), from.c_str(), text.c_str(), messageID.c_str(), 3, set.id,
                                               1, 100, 5000, date, "");
    }

    // Where the list's file would go if a test writes it.
    ScratchFolder folder;
    TestServices services;
    TestMessageSet set;
    std::unique_ptr<CArticleHeaderList> list;
};

}  // namespace varn::test
