// Doubles of the display tests: a page sink that keeps the pages in a
// scheme handler of its own (no Chromium), and a reader over a real stored
// article of a test set.
#pragma once

#include "bodies/CArticleObject.h"
#include "headers/CArticleHeader.h"
#include "headers/CArticleHeaderList.h"
#include "sets/CMessageSet.h"
#include "sets/SetsFixture.h"
#include "ui/common/UserDefaultsExtensions.h"
#include "ui/display/ArticleViewCommands.h"
#include "ui/display/ArticleViewController.h"
#include "ui/display/ReaderApplication.h"
#include "ui/display/MessageWebView.h"
#include "ui/kit/web/WebScheme.h"
#include "ui/support/UiTestEnvironment.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QUrl>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace varn::ui {

class DisplayRecordingSink final : public MessagePageSink {
public:
    QUrl reservePage(std::shared_ptr<kit::web::PageResources> resources) override
    {
        if (!shown.isEmpty())
            handler.revoke(shown);
        shown = handler.addPage(QByteArray(), std::move(resources));
        return shown;
    }
    void loadReservedPage(const QUrl& page, const QByteArray& html) override
    {
        handler.setPageHTML(page, html);
        pages.push_back(html);
    }
    void loadBlankPage() override
    {
        if (!shown.isEmpty())
            handler.revoke(shown);
        shown.clear();
        ++blanks;
    }
    void stopLoading() override { ++stops; }
    void findEnd() override { ++findEnds; }

    // What a request for the address is answered with (false: refused).
    bool serves(const QString& url, QByteArray* type = nullptr, QByteArray* data = nullptr)
    {
        QByteArray t;
        QByteArray d;
        const bool ok = handler.serve(QUrl(url), t, d);
        if (type != nullptr)
            *type = t;
        if (data != nullptr)
            *data = d;
        return ok;
    }
    QString lastPage() const { return pages.empty() ? QString() : QString::fromUtf8(pages.back()); }

    kit::web::SchemeHandler handler;
    QUrl shown;
    std::vector<QByteArray> pages;
    int blanks = 0;
    int stops = 0;
    int findEnds = 0;
};

// The application controller as the program registers it: the readers'
// menus, and the mailto: links it was given.
class DisplayApplicationDouble final : public ReaderApplication {
public:
    DisplayApplicationDouble() : fPrevious(setReaderApplication(this)) {}
    ~DisplayApplicationDouble() override { setReaderApplication(fPrevious); }
    const std::vector<MainMenuItem>& attachmentContextualMenu() const override
    {
        return ArticleViewCommands::attachmentMenuItems();
    }
    const std::vector<MainMenuItem>& articleViewContextualMenu() const override
    {
        return ArticleViewCommands::articleMenuItems();
    }
    void composeMailTo(const QUrl& url) override { mailTo.push_back(url); }

    std::vector<QUrl> mailTo;

private:
    ReaderApplication* fPrevious;
};

// A reader over real stored articles of a test set, with its own user
// defaults and a scripted Alt key.
class DisplayReaderFixture : public varn::test::SetsTest {
protected:
    DisplayReaderFixture()
    {
        Open();
        set = new (gMessageSets) CMessageSet(gMessageSets);
        set->SetType(kSetTypeArchive);
        set->setValue(kPropSetName, 'cstr', "Reading");
        gMessageSets->AddObject(set);
        set->IncrementOpenCount();
        folder = test::TestRoot() / ("reader-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        std::filesystem::create_directories(folder);
        reader.optionKeyIsDown = [this] { return option; };
    }
    ~DisplayReaderFixture() override
    {
        reader.setArticleObject(nullptr);
        set->DecrementOpenCount();
        platform::MainThreadQueue::Shared().RunPending();
    }

    CArticleObject* storedArticle(const std::string& text, HeaderReadState state = kStateUnread,
                                  HeaderContentState content = kContentBody)
    {
        CArticleHeaderList* list = set->GetHeaderList();
        list->BeginAddingHeaders();
        auto* header = new (list) CArticleHeader(list, "Poster <poster@example.com>", "Subject", "<a@example.com>", 3,
                                                 set->GetID(), list->GetCount() + 1, 10, 1234, 1000,
                                                 "news.example.com alt.test:1");
        list->AddHeader(header, "");
        list->EndAddingHeaders();
        auto* article = dynamic_cast<CArticleObject*>(header->FindOrCreateArticle());
        EXPECT_NE(article, nullptr);
        if (article != nullptr && !text.empty()) {
            EXPECT_TRUE(article->SaveTextFile(text.data(), text.size(), true));
        }
        header->SetState(state);
        header->SetContent(content);
        return article;
    }

    std::filesystem::path writeFile(const std::string& name, const QByteArray& bytes)
    {
        const std::filesystem::path path = folder / name;
        std::ofstream(path, std::ios::binary).write(bytes.constData(), bytes.size());
        return path;
    }

    static QByteArray jpegBytes(int width, int height)
    {
        QImage image(width, height, QImage::Format_RGB32);
        image.fill(Qt::red);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "JPEG");
        return bytes;
    }

    CMessageSet* set = nullptr;
    std::filesystem::path folder;
    MemoryUserDefaults defaults;
    bool option = false;
    ArticleViewController reader{&defaults};
};

}  // namespace varn::ui
