// The article list's restriction and search: child lists of the set's
// full list made by the header list's filters, the default expansion of
// the first pass after binding, and the filter bar above the list.
#include "ui/lists/ThreadViewController.h"

#include "foundation/TextUtilities.h"
#include "headers/CArticleHeaderList.h"
#include "ui/common/UserDefaultsExtensions.h"
#include "ui/lists/ArticleFilterTables.h"
#include "ui/lists/ThreadFilterController.h"
#include "ui/lists/FilterBarParts.h"
#include "ui/kit/SearchField.h"

#include <QRect>

#include <QBoxLayout>

namespace varn::ui {

// The text is cut to kSearchByteLimit bytes before the check, so only the part that will be
// searched has to be valid UTF-8. An empty text gives an empty string, while nullopt means
// unusable bytes; restrictDisplay treats the two differently.
std::optional<std::string> ThreadViewController::searchBytes(std::string_view text)
{
    const std::size_t length = Utf8CutLength(text.data(), text.size(), kSearchByteLimit);
    const std::string_view cut = text.substr(0, length);
    if (!QUtf8StringView(cut.data(), static_cast<qsizetype>(cut.size())).isValidUtf8())
        return std::nullopt;
    return std::string(cut);
}

// Without the filter bar the restriction last applied stays current, so a
// data change re-applies it instead of an invalid one.
RestrictTag ThreadViewController::currentRestrictTag() const
{
    return fFilter ? fFilter->currentRestrictTag() : fAppliedRestriction;
}

SearchTag ThreadViewController::currentSearchTag() const
{
    return fFilter ? fFilter->currentSearchTag() : fAppliedSearchTag;
}

std::optional<QString> ThreadViewController::currentSearchString() const
{
    return fFilter ? fFilter->currentSearchString() : fAppliedSearchText;
}

bool ThreadViewController::hasRestriction() const
{
    const std::optional<QString> text = currentSearchString();
    return currentRestrictTag() != kRestrictAll || (text && !text->isEmpty());
}

void ThreadViewController::reRestrict(bool resort)
{
    restrictDisplay(currentRestrictTag(), currentSearchTag(), currentSearchString(), resort);
}

// Makes a child list from fFull and shows it, or falls back to displayAll when there is nothing to
// filter with: no full list, loading under way, a negative field, unusable bytes or a null result.
void ThreadViewController::restrictDisplay(RestrictTag restriction, SearchTag searchTag,
                                           const std::optional<QString>& text, bool resort)
{
    // Recorded before any fallback, so that a request made while loading is still the one
    // reRestrict repeats when there is no filter bar.
    fAppliedRestriction = restriction;
    fAppliedSearchTag = searchTag;
    fAppliedSearchText = text;
    std::optional<std::string> bytes;
    if (text) {
        const QByteArray utf8 = text->toUtf8();
        bytes = searchBytes(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
    } else {
        // A missing text becomes an empty string rather than nullopt, because the restriction
        // branch needs bytes to be set and must also run without a search.
        bytes = std::string();
    }
    const std::int32_t field = ArticleFilterTables::searchField(searchTag);
    const bool filesOnly = fViewIndex == 1;
    // After the first pass the stored expansion follows the new rows, and
    // the outline is rebuilt once, with it, at the end.
    fDeferOutlineReload = !fInitializeExpansion;
    // Clears the flag on every way out, including an exception. It refers to the member itself, so
    // applyExpansionAfterFilter may clear it earlier.
    struct EndDeferral {
        bool& deferring;
        ~EndDeferral() { deferring = false; }
    } endDeferral{fDeferOutlineReload};
    if (!fFull || fLoading) {
        displayAll(resort);
    } else if (restriction != kRestrictAll) {
        const std::optional<RestrictionTest> test = ArticleFilterTables::restrictionTest(restriction);
        std::unique_ptr<CArticleHeaderList> list;
        // Restriction and search text go into one call on fFull, not on the list now shown, so
        // successive filters don't narrow each other's results.
        if (test && field >= 0 && bytes)
            list = fFull->FindAllByTagValue(static_cast<std::uint32_t>(test->testTag), test->value,
                                            static_cast<std::int16_t>(field), *bytes, filesOnly);
        if (list)
            displayFiltered(std::move(list), resort);
        else
            displayAll(resort);
    } else if (bytes && !bytes->empty() && field >= 0) {
        if (std::unique_ptr<CArticleHeaderList> list =
                fFull->FindAllBySearchValue(static_cast<std::int16_t>(field), *bytes, filesOnly))
            displayFiltered(std::move(list), resort);
        else
            displayAll(resort);
    } else {
        displayAll(resort);
    }
    applyExpansionAfterFilter();
}

void ThreadViewController::displayAll(bool resort)
{
    updateHeadersForViewIndex();
    if (resort)
        resortCurrent();
    reloadOutline();
}

void ThreadViewController::displayFiltered(std::unique_ptr<CArticleHeaderList> list, bool resort)
{
    // Read before the move: the order in which a call's arguments are evaluated is unspecified, so
    // list could already be empty when get() ran.
    CArticleHeaderList* shown = list.get();
    changeDisplayedHeaders(shown, std::move(list));
    if (resort)
        resortCurrent();
    reloadOutline();
}

void ThreadViewController::applyExpansionAfterFilter()
{
    if (!fInitializeExpansion) {
        // The flag goes down before the reload it was holding back, and the series cache is
        // dropped first because the displayed list may have changed.
        if (fDeferOutlineReload) {
            fDeferOutlineReload = false;
            fSeriesCacheRoot = nullptr;
            fTable->reloadWithExpansionState();
            return;
        }
        fTable->setExpansionState(0, -1);
        return;
    }
    // Without a current list the flag stays set, so the default expansion waits for a pass that
    // has one.
    if (!fCurrent)
        return;
    fInitializeExpansion = false;
    const bool collapse = fDefaults.objectForKey(QString::fromLatin1(kCollapseByDefaultKey)).toBool();
    setGroupCollapse(collapse);
}

// ---- the filter bar ------------------------------------------------------------------------------

void ThreadViewController::showFilterView(bool show)
{
    auto* layout = static_cast<QBoxLayout*>(fPane->layout());
    if (show) {
        if (fFilter) {
            fFilter->view()->show();
            layout->activate();
            return;
        }
        fFilter = std::make_unique<ThreadFilterController>();
        fFilter->setThreadViewController(this, fTable);
        if (fStateKeeper)
            fFilter->setStateKeeper(fStateKeeper);
        // Once fFilter is assigned, the current tag and text are read from the bar, so it is
        // seeded with the applied values; otherwise opening it could lose the restriction in
        // force.
        fFilter->initControlsForCurrentRestriction(fAppliedRestriction, fAppliedSearchTag, fAppliedSearchText);
        layout->insertWidget(0, fFilter->view());
        fFilter->view()->show();
        layout->activate();
        fFilter->updateArticleCount(displayedArticleCount());
        return;
    }
    if (!fFilter)
        return;
    // Focus leaves the bar, and its view leaves the layout, before the controller goes. The
    // getters then fall back to the applied values, so the restriction stays in force.
    fTable->setFocus(Qt::OtherFocusReason);
    layout->removeWidget(fFilter->view());
    fFilter.reset();
    layout->activate();
}

// Keeps the controller, unlike showFilterView(false), so its settings stay current and
// showFilterView(true) just shows the view again.
void ThreadViewController::hideFilterView()
{
    if (fFilter) {
        fFilter->view()->hide();
        fPane->layout()->activate();
    }
}

bool ThreadViewController::advanceFocus()
{
    // With the article view shown, it takes the focus and hands it back to
    // the bar's search field (or the outline without a bar).
    if (fWindow && !fWindow->articleViewHidden()) {
        fWindow->focusArticleView(fFilter ? static_cast<QWidget*>(fFilter->searchField()) : fTable);
        return true;
    }
    if (!fFilter)
        return false;
    fFilter->focusSearchField();
    return true;
}

namespace {

// mapTo needs pane to be an ancestor of widget. A null pointer gives an empty rectangle, the same
// answer the callers give without a bar.
QRect ArtlistFrameIn(const QWidget* widget, const QWidget* pane)
{
    if (!widget || !pane)
        return {};
    return QRect(widget->mapTo(pane, QPoint(0, 0)), widget->size());
}

}  // namespace

QRect ThreadViewController::filterSearchRect() const
{
    return fFilter ? ArtlistFrameIn(fFilter->searchField(), fPane) : QRect();
}

QRect ThreadViewController::filterButtonRect() const
{
    return fFilter ? ArtlistFrameIn(fFilter->restrictButton(), fPane) : QRect();
}

}  // namespace varn::ui
