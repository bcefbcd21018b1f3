// The find bar of a message view (the view "MessageFindView", built in
// code): a search field that searches as the user types, with "Ignore
// Case" ("MessageFindIC") and "Wrap Around" ("MessageFindWA") in its menu,
// previous and next arrows, the count and a Done button.  The last search
// text ("LastMessageSearchString") is shown and searched when the bar
// opens.
#pragma once

#include <QWidget>

#include <functional>

class QLabel;
class QMenu;
class QAction;
class QPushButton;

namespace varn::ui {

class MessageFinder;
class UserDefaults;

namespace kit {
class SearchField;
class SegmentedControl;
}

class MessageFindController final : public QWidget {
public:
    MessageFindController(MessageFinder& finder, UserDefaults& defaults, QWidget* parent = nullptr);
    ~MessageFindController() override;

    kit::SearchField* searchField() const { return fField; }
    kit::SegmentedControl* arrows() const { return fArrows; }
    QLabel* countLabel() const { return fCount; }
    QAction* ignoreCaseAction() const { return fIgnoreCase; }
    QAction* wrapAroundAction() const { return fWrapAround; }
    QPushButton* doneButton() const { return fDone; }

    // Shows the remembered text and searches it at once.
    void startWithRememberedText();
    // Searches the field's text (forwards).
    void search();
    void findNext();
    void findPrevious();
    // The count: hidden for -1, else "Not Found", "1 match", "N matches".
    void setMatches(int matches);
    void updateArrows();

    // Done: the find ends (the view hides the bar).
    std::function<void()> onDone;

private:
    MessageFinder& fFinder;
    UserDefaults& fDefaults;
    kit::SearchField* fField;
    kit::SegmentedControl* fArrows;
    QLabel* fCount;
    QPushButton* fDone;
    QMenu* fMenu;
    QAction* fIgnoreCase;
    QAction* fWrapAround;
};

}  // namespace varn::ui
