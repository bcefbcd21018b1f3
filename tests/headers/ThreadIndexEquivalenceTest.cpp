// The thread tree's Message-ID index and the list's lookup tables when a
// large batch is announced beforehand (MakeRoom sizes them once instead of
// letting them double): the same parents, the same placeholders and the
// same lookups as a tree and tables grown step by step, on a randomized
// corpus (References naming earlier posts in any order, Message-IDs no
// post carries, stray white space) and on the generated lines of a
// binaries group; and the parents are those a plain map of Message-IDs
// gives (the last of a post's References that names a post).
#include "GeneratedOverviewLines.h"
#include "TreeTestSupport.h"

#include "foundation/ProgramDate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

namespace varn::test {
namespace {

struct Post {
    std::string messageID;
    std::string references;
    std::string subject;
};

std::vector<Post> RandomPosts(std::size_t count, std::uint32_t seed)
{
    std::mt19937 random(seed);
    std::vector<Post> posts;
    std::size_t unknown = 0;
    for (std::size_t i = 0; i < count; ++i) {
        Post post;
        post.messageID = "<p" + std::to_string(i) + "." + std::to_string(random() % 1000) + "@random.example>";
        const int ancestors = int(random() % 9);
        for (int k = 0; k < ancestors; ++k) {
            if (!post.references.empty())
                post.references += ' ';
            // Mostly earlier posts (in any order), now and then a Message-ID
            // that no post carries (each named once).
            if (i > 0 && random() % 4 != 0)
                post.references += posts[random() % i].messageID;
            else
                post.references += "<gone" + std::to_string(unknown++) + "@random.example>";
        }
        if (random() % 7 == 0)
            post.references = " \t" + post.references + " \r\n";
        post.subject = "Topic " + std::to_string(random() % 50) + " (" + std::to_string(1 + random() % 3) + "/3)";
        posts.push_back(std::move(post));
    }
    return posts;
}

std::vector<Post> GeneratedPosts(std::size_t count, std::uint32_t seed)
{
    std::vector<Post> posts;
    for (OverviewLine& line : GeneratedOverviewLines(count, seed))
        posts.push_back({std::move(line.messageID), std::move(line.references), std::move(line.subject)});
    return posts;
}

// What a threaded list shows of each post: the Message-IDs of its entry's
// ancestors (placeholders included) up to the root, and the header its
// nearest ancestor with a header holds.
struct Threaded {
    std::vector<std::vector<std::string>> chains;
    std::vector<std::size_t> parents;  // index of the parent post, or npos
    std::vector<std::size_t> byMessageID;
    std::vector<std::size_t> byStrippedSubject;
    std::int32_t roots = 0;
};

Threaded Thread(const std::vector<Post>& posts, bool makeRoom)
{
    TreeList list;
    if (makeRoom)
        list.list->MakeRoom(posts.size());
    std::vector<CArticleHeader*> headers;
    std::unordered_map<const CArticleHeader*, std::size_t> index;
    for (std::size_t i = 0; i < posts.size(); ++i) {
        // A second announcement in the middle of the batch changes nothing.
        if (makeRoom && i == posts.size() / 2)
            list.list->MakeRoom(posts.size());
        CArticleHeader* header =
            list.Header(posts[i].messageID, ProgramDate(1000 + std::int32_t(i)), posts[i].subject);
        list.list->AddArticle(header);
        std::string references = posts[i].references;
        header->SetThreadTreeEntry(list.Threads().AddHeaderReferences(header, references.data()));
        headers.push_back(header);
        index.emplace(header, i);
    }
    Threaded out;
    out.roots = list.Threads().GetRootCount();
    for (std::size_t i = 0; i < posts.size(); ++i) {
        std::vector<std::string> chain;
        std::size_t parent = std::string::npos;
        const CThreadTreeEntry* entry = headers[i]->GetThreadTreeEntry();
        EXPECT_NE(entry, nullptr) << i;
        for (entry = entry ? entry->GetParent() : nullptr; entry; entry = entry->GetParent()) {
            chain.push_back(entry->GetMessageID());
            if (parent == std::string::npos && entry->GetHeader())
                parent = index.at(entry->GetHeader());
        }
        out.chains.push_back(std::move(chain));
        out.parents.push_back(parent);
        const CArticleHeader* found = list.list->FindByMessageID(posts[i].messageID);
        out.byMessageID.push_back(found ? index.at(found) : std::string::npos);
        std::string stripped;
        const CArticleHeader* same =
            headers[i]->GetStrippedSubject(stripped)
                ? list.list->FindByStrippedSubject(stripped, headers[i]->GetPartCount())
                : nullptr;
        out.byStrippedSubject.push_back(same ? index.at(same) : std::string::npos);
    }
    return out;
}

// The parent a plain map of Message-IDs gives: the last of the References
// that names a post.
std::vector<std::size_t> PlainParents(const std::vector<Post>& posts)
{
    std::unordered_map<std::string_view, std::size_t> byID;
    for (std::size_t i = 0; i < posts.size(); ++i)
        byID.emplace(posts[i].messageID, i);
    std::vector<std::size_t> parents;
    for (const Post& post : posts) {
        std::size_t parent = std::string::npos;
        std::string_view refs = post.references;
        while (!refs.empty() && parent == std::string::npos) {
            while (!refs.empty() && std::string_view(" \t\r\n").find(refs.back()) != std::string_view::npos)
                refs.remove_suffix(1);
            const std::size_t blank = refs.find_last_of(" \t");
            const std::string_view last = blank == std::string_view::npos ? refs : refs.substr(blank + 1);
            if (auto found = byID.find(last); found != byID.end())
                parent = found->second;
            refs = blank == std::string_view::npos ? std::string_view() : refs.substr(0, blank);
        }
        parents.push_back(parent);
    }
    return parents;
}

struct Corpus {
    const char* name;
    std::vector<Post> (*make)(std::size_t, std::uint32_t);
    std::size_t count;
    std::uint32_t seed;
};

TEST(ThreadIndexEquivalence, AnnouncedBatchesThreadAndFindAsBatchesGrownStepByStep)
{
    const Corpus corpora[] = {
        {"randomized", RandomPosts, 5000, 17},
        {"randomized", RandomPosts, 3000, 4242},
        {"generated", GeneratedPosts, 6000, 5},
    };
    for (const Corpus& corpus : corpora) {
        SCOPED_TRACE(std::string(corpus.name) + " " + std::to_string(corpus.seed));
        const std::vector<Post> posts = corpus.make(corpus.count, corpus.seed);
        const Threaded grown = Thread(posts, false);
        const Threaded announced = Thread(posts, true);
        EXPECT_EQ(announced.chains, grown.chains);
        EXPECT_EQ(announced.parents, grown.parents);
        EXPECT_EQ(announced.byMessageID, grown.byMessageID);
        EXPECT_EQ(announced.byStrippedSubject, grown.byStrippedSubject);
        EXPECT_EQ(announced.roots, grown.roots);
        EXPECT_EQ(grown.parents, PlainParents(posts));
        // Every post's Message-ID finds the post itself (they are unique).
        for (std::size_t i = 0; i < posts.size(); ++i)
            ASSERT_EQ(grown.byMessageID[i], i) << posts[i].messageID;
        std::size_t replies = 0;
        for (std::size_t parent : grown.parents)
            replies += parent != std::string::npos;
        EXPECT_GT(replies, 20u);
    }
}

// The height of an entry as its listed replies give it (worked out once
// per entry).
std::int32_t PlainHeight(const CThreadTreeEntry* entry, std::unordered_map<const CThreadTreeEntry*, std::int32_t>& known)
{
    if (auto found = known.find(entry); found != known.end())
        return found->second;
    std::int32_t height = 0;
    for (std::int32_t i = 0; i < entry->GetChildCount(); ++i)
        height = std::max(height, 1 + PlainHeight(entry->GetChild(i), known));
    known.emplace(entry, height);
    return height;
}

TEST(ThreadIndexEquivalence, HeightsAndReferenceTextsFollowTheAncestry)
{
    for (std::uint32_t seed : {3u, 99u}) {
        SCOPED_TRACE(seed);
        const std::vector<Post> posts = RandomPosts(3000, seed);
        TreeList list;
        std::vector<CArticleHeader*> headers;
        // One post with more replies than a parent lists.
        for (std::size_t i = 0; i < posts.size() + 1100; ++i) {
            const bool many = i >= posts.size();
            const std::string id = many ? "<many" + std::to_string(i) + "@random.example>" : posts[i].messageID;
            std::string references = many ? posts[7].messageID : posts[i].references;
            CArticleHeader* header = list.Header(id, ProgramDate(1000 + std::int32_t(i)), "Topic");
            list.list->AddArticle(header);
            header->SetThreadTreeEntry(list.Threads().AddHeaderReferences(header, references.data()));
            headers.push_back(header);
        }
        // Every entry on the way up from a header: its height is one more
        // than its highest listed reply's.
        std::unordered_map<const CThreadTreeEntry*, std::int32_t> known;
        for (CArticleHeader* header : headers)
            for (const CThreadTreeEntry* entry = header->GetThreadTreeEntry(); entry; entry = entry->GetParent())
                ASSERT_EQ(entry->GetSubtreeHeight(), PlainHeight(entry, known)) << entry->GetMessageID();
        EXPECT_EQ(headers[7]->GetThreadTreeEntry()->GetChildCount(), CThreadTree::kMaxListedReplies);

        // After the marks are reset a text names the whole ancestry, oldest
        // first; recording every text and resetting again gives the same
        // texts once more.
        auto texts = [&](bool record) {
            std::vector<std::string> out;
            for (CArticleHeader* header : headers)
                out.push_back(header->GetThreadTreeEntry()->GetReferencesText(100000, record));
            return out;
        };
        list.Threads().ResetRefFlags();
        const std::vector<std::string> full = texts(false);
        for (std::size_t i = 0; i < headers.size(); ++i) {
            std::vector<std::string> chain;
            for (const CThreadTreeEntry* entry = headers[i]->GetThreadTreeEntry()->GetParent(); entry;
                 entry = entry->GetParent())
                if (!entry->GetMessageID().empty())
                    chain.insert(chain.begin(), entry->GetMessageID());
            std::string expected;
            for (const std::string& id : chain)
                expected += (expected.empty() ? "" : " ") + id;
            ASSERT_EQ(full[i], expected) << i;
        }
        const std::vector<std::string> recorded = texts(true);
        EXPECT_NE(recorded, full);
        list.Threads().ResetRefFlags();
        EXPECT_EQ(texts(true), recorded);
    }
}

}  // namespace
}  // namespace varn::test
