/*
 * Builds the find bar and turns its controls into calls on the finder, which holds the matches and
 * the current one. Typing or toggling the case item runs search(), the arrows run findNext() and
 * findPrevious(), and a toggled menu item first writes its value to the defaults. The enabled
 * state of the arrows is asked from the finder again after these actions and whenever a count
 * comes in through setMatches(). The finder and the defaults are held by reference, so both must
 * outlive the bar's use of them.
 */
#include "ui/display/MessageFindController.h"

#include "ui/common/UserDefaultsExtensions.h"
#include "ui/display/MessageFind.h"
#include "ui/display/MessageFinder.h"
#include "ui/kit/SearchField.h"
#include "ui/kit/SegmentedControl.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>

namespace varn::ui {

namespace {

constexpr const char* kIgnoreCaseKey = MessageFinder::kIgnoreCaseKey;

}  // namespace

MessageFindController::MessageFindController(MessageFinder& finder, UserDefaults& defaults, QWidget* parent)
    : QWidget(parent), fFinder(finder), fDefaults(defaults), fField(new kit::SearchField(this)),
      fArrows(new kit::SegmentedControl(this)), fCount(new QLabel(this)), fDone(new QPushButton(tr("Done"), this)),
      fMenu(new QMenu(this))
{
    setObjectName(QStringLiteral("MessageFindView"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(6, 3, 6, 3);
    layout->addWidget(fField, 1);
    layout->addWidget(fCount);
    layout->addWidget(fArrows);
    layout->addWidget(fDone);

    // The stored values go in before the toggled handlers are connected, so building the bar
    // neither writes the defaults nor starts a search.
    fIgnoreCase = fMenu->addAction(tr("Ignore Case"));
    fIgnoreCase->setCheckable(true);
    fIgnoreCase->setChecked(fDefaults.objectForKey(QString::fromLatin1(kIgnoreCaseKey)).toBool());
    fWrapAround = fMenu->addAction(tr("Wrap Around"));
    fWrapAround->setCheckable(true);
    fWrapAround->setChecked(fDefaults.objectForKey(QString::fromLatin1(MessageFinder::kWrapAroundKey)).toBool());
    fField->setSearchMenu(fMenu);
    fField->setSendMode(kit::SearchField::SendMode::WhileTyping);
    fField->setAction([this](const QString&) { search(); });

    fArrows->setSegmentCount(2);
    fArrows->setLabel(0, QStringLiteral("\u25C0"));
    fArrows->setLabel(1, QStringLiteral("\u25B6"));
    // The handler below tells the arrows apart by segment index, 0 or 1; the tags play no part in
    // it.
    fArrows->setTag(0, 3);
    fArrows->setTag(1, 2);
    fArrows->setOnActivated([this](int segment) {
        if (segment == 0)
            findPrevious();
        else
            findNext();
    });

    QObject::connect(fIgnoreCase, &QAction::toggled, this, [this](bool on) {
        fDefaults.setObjectForKey(QString::fromLatin1(kIgnoreCaseKey), on);
        search();   // the case rule changes the matches
    });
    QObject::connect(fWrapAround, &QAction::toggled, this, [this](bool on) {
        // The finder reads this key afresh whenever it is asked whether a step is possible, so the
        // value must be stored before updateArrows() asks.
        fDefaults.setObjectForKey(QString::fromLatin1(MessageFinder::kWrapAroundKey), on);
        updateArrows();   // only which arrows work
    });
    QObject::connect(fDone, &QPushButton::clicked, this, [this] {
        if (onDone)
            onDone();
    });
    fCount->hide();
    updateArrows();
}

MessageFindController::~MessageFindController() = default;

void MessageFindController::startWithRememberedText()
{
    const QString remembered = fDefaults.objectForKey(QString::fromLatin1(MessageFinder::kLastSearchKey)).toString();
    fField->setText(remembered);
    fField->setFocus();
    if (remembered.isEmpty()) {
        updateArrows();
        return;
    }
    search();
}

void MessageFindController::search()
{
    // A ticked item means caseSensitive is false.
    const bool caseSensitive = !fIgnoreCase->isChecked();
    fFinder.searchFor(fField->text(), true, caseSensitive, fWrapAround->isChecked(), [this](bool) { updateArrows(); });
}

void MessageFindController::findNext()
{
    fFinder.goToNextMatch();
    updateArrows();
}

void MessageFindController::findPrevious()
{
    fFinder.goToPreviousMatch();
    updateArrows();
}

void MessageFindController::setMatches(int matches)
{
    // Zero is not a hidden count: it shows as "Not Found".
    if (matches < 0) {
        fCount->hide();
    } else {
        fCount->setText(findCountText(matches));
        fCount->show();
    }
    updateArrows();
}

void MessageFindController::updateArrows()
{
    // Wrapping helps an arrow only when there are at least two matches.
    fArrows->setEnabledForSegment(0, fFinder.canGoToPreviousMatch());
    fArrows->setEnabledForSegment(1, fFinder.canGoToNextMatch());
}

}  // namespace varn::ui
