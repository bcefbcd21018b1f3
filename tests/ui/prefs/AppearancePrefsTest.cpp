// The Fonts & Colors pane: the font fields fit their fonts and the window
// follows, the sounds menu and its choices, the counts and themes.  The
// quote-level preview is a plain widget here, so no web view starts.
#include "PrefsTestSupport.h"

#include "foundation/LocalizedStrings.h"
#include "ui/display/ArticleStyle.h"
#include "ui/prefs/AppearancePrefsController.h"
#include "ui/prefs/PrefsController.h"
#include "ui/support/ScriptedDialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include <fstream>

namespace varn::ui::prefs::prefstest {
namespace {

// Opens the appearance pane over a sound tree made in the fixture's folder, works its controls and
// reads back widgets, stored defaults, notifications and recorded settings calls. The constructor
// lays down sound files and two small fonts before a test asks for the view, so the pane starts
// from known values. Answers to font and colour questions are queued before the call that asks
// them. One test goes through PrefsController instead, whose own pane works on the same defaults
// and the same scripted dialogs.
class AppearancePrefs : public PrefsFixture {
protected:
    AppearancePrefs()
    {
        // "Sent News" exists in two formats but is expected once in the menu, and "No News.wav"
        // covers a second extension.
        for (const char* name : {"New News.oga", "No News.wav", "Sent News.oga", "Sent News.wav", "Chime.oga"})
            Touch(folder / "ProgramSounds" / name);
        // The theme's sound lies one folder down, so the listing has to descend to find "bell",
        // and it has to pass over the text file beside it.
        Touch(folder / "Theme" / "stereo" / "bell.oga");
        Touch(folder / "Theme" / "readme.txt");
        // The label takes the parent it is given, so Qt deletes it together with the pane.
        appearance.setPreviewMaker([](QWidget* parent) { return new QLabel(QStringLiteral("preview"), parent); });
        // Both fonts start at 11 pixels, small enough for the fields to have their least height of
        // 22, from which the first test measures growth.
        setFontForKey(defaults, SmallFont(), QStringLiteral("ArticleListFont"));
        setFontForKey(defaults, SmallFont(), QStringLiteral("ArticleFont"));
    }
    // The destructor body runs before the members are destroyed, so the controller still exists
    // while its widgets are deleted.
    ~AppearancePrefs() override { delete appearance.view(); }
    // An output stream does not create folders, so the parents are made first. The temporary
    // stream closes at the end of its statement, which leaves the file complete on return.
    static void Touch(const std::filesystem::path& file)
    {
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file) << "x";
    }
    // Sized in pixels rather than points, so the height does not vary with the screen's
    // resolution.
    static QFont SmallFont()
    {
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(11);
        return font;
    }
    static QFont Font(int pixels)
    {
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(pixels);
        return font;
    }
    // The last folder is not created by this fixture, so the listing must also cope with a folder
    // that is missing.
    SoundFolders Sounds() const
    {
        return {folder / "ProgramSounds", {folder / "Theme"}, folder / "NoUserSounds"};
    }

    varn::test::ScriptedDialogs dialogs;
    RecordingSettings settings;
    // Declared after settings, whose address it takes. The sound files are made later, in the
    // constructor body, so they do not exist yet while this member is being built.
    AppearancePrefsController appearance{defaults, &settings, Sounds()};
};

TEST_F(AppearancePrefs, FontFieldsFitTheirFontsAndTheWindowFollows)
{
    QWidget* view = appearance.view();
    view->resize(700, 1200);
    appearance.paneShown();
    ASSERT_NE(appearance.preview(), nullptr);
    EXPECT_EQ(appearance.listFontField()->height(), 22);
    EXPECT_EQ(appearance.articleFontField()->height(), 22);
    // Baselines taken with both small fonts in place: every height expected below is one of these
    // plus what a field grew beyond 22.
    const int windowHeight = view->window()->height();
    const int labelTop = appearance.articleFontLabel()->y();

    // Counting starts after the pane is shown, so the numbers below stand for font choices alone.
    PrefsNotificationCount changed("FontsColorsChanged");
    // The answer must be queued before chooseFont asks. Argument 1 means the article font, 0 the
    // list font.
    dialogs.answerFont(Font(48));
    appearance.chooseFont(1);
    EXPECT_EQ(changed.count, 1);
    // A field is its font's height plus 2, but not under 22. If the 48-pixel font measured 56, the
    // field would be 58 and the window would grow by 58 - 22 = 36.
    const int text = QFontMetrics(Font(48)).height();
    EXPECT_EQ(appearance.articleFontField()->height(), text + 2);
    EXPECT_EQ(appearance.listFontField()->height(), 22);
    EXPECT_EQ(view->window()->height(), windowHeight + text + 2 - 22);

    // A large list font moves the article font's row down.
    dialogs.answerFont(Font(40));
    appearance.chooseFont(0);
    const int listGrowth = QFontMetrics(Font(40)).height() + 2 - 22;
    EXPECT_EQ(appearance.listFontField()->height(), 22 + listGrowth);
    EXPECT_EQ(appearance.articleFontLabel()->y(), labelTop + listGrowth);
    // The article field's top follows the list field's height: a list field of 49 would put it at
    // 61.
    EXPECT_EQ(appearance.articleFontField()->y(), appearance.listFontField()->height() + 12);

    // Small fonts again: both 22 px and the window as it was.
    dialogs.answerFont(SmallFont());
    appearance.chooseFont(0);
    dialogs.answerFont(SmallFont());
    appearance.chooseFont(1);
    EXPECT_EQ(appearance.listFontField()->height(), 22);
    EXPECT_EQ(appearance.articleFontField()->height(), 22);
    // Growing and shrinking must cancel out exactly, or the window would drift a little with each
    // change of font.
    EXPECT_EQ(view->window()->height(), windowHeight);
    dialogs.answerFont(std::nullopt);   // cancelled: nothing
    appearance.chooseFont(1);
    // Four answered questions, 48, 40 and twice the small font, make four notices; the cancelled
    // one adds none.
    EXPECT_EQ(changed.count, 4);
}

TEST_F(AppearancePrefs, TheSoundsMenuListsTheProgramsThenTheDesktopsSounds)
{
    const std::vector<SoundItem> sounds = availableSounds(Sounds());
    std::vector<std::string> titles;
    // A star marks tag 1, which the program's own sounds carry, so one list of strings checks
    // title, order and group together.
    for (const SoundItem& item : sounds)
        titles.push_back(item.title.toStdString() + (item.tag == 1 ? "*" : ""));
    // The empty title without a star is the separator between the two groups. "Chime" is expected
    // as the file names it, while the three news sounds appear under their localized titles.
    const std::vector<std::string> expected = {"Chime*", LocalizedString("New News") + "*",
                                               LocalizedString("No News") + "*", LocalizedString("Sent News") + "*",
                                               "", "bell"};
    EXPECT_EQ(titles, expected);
}

TEST_F(AppearancePrefs, ChoosingASoundPlaysTheProgramsFileAndStoresItsTitle)
{
    // Stored before view() is called, so the menu is filled while the default names a sound that
    // no file provides.
    defaults.setObjectForKey(QStringLiteral("NoNewsSound"), QStringLiteral("Gone Away"));
    appearance.view();
    EXPECT_EQ(appearance.soundPopup(1)->currentIndex(), -1);   // a title no longer there
    QComboBox* posting = appearance.soundPopup(2);
    const int sent = posting->findText(QString::fromStdString(LocalizedString("Sent News")));
    ASSERT_GE(sent, 0);
    // Emits the signal a user's choice would send; setting the current index from code does not
    // emit activated.
    posting->activated(sent);
    // Stops the test here if nothing was played, because back() on an empty container is
    // undefined.
    ASSERT_FALSE(sound.played.empty());
    // Both an .oga and a .wav file carry this title, so the check accepts either: rfind from
    // position 0 is a test for the prefix.
    EXPECT_EQ(std::filesystem::path(sound.played.back()).filename().string().rfind("Sent News.", 0), 0u);
    EXPECT_EQ(std::filesystem::path(sound.played.back()).parent_path(), folder / "ProgramSounds");
    // What is stored is the localized title, not a file name or path, which is how a stored title
    // can later match no menu item.
    EXPECT_EQ(defaults.objectForKey(QStringLiteral("PostSentSound")).toString().toStdString(),
              LocalizedString("Sent News"));
}

TEST_F(AppearancePrefs, CountsAndThemesAreStoredAndAnnounced)
{
    appearance.view();
    PrefsNotificationCount reload("ReloadSetTable");
    PrefsNotificationCount fonts("FontsColorsChanged");
    // A single choice must store the value, post both notifications and reach the settings object.
    appearance.dockCountPopup()->activated(2);
    EXPECT_EQ(defaults.objectForKey(QStringLiteral("CountInDockType")).toInt(), 2);
    EXPECT_EQ(reload.count, 1);
    EXPECT_EQ(fonts.count, 1);
    EXPECT_TRUE(settings.called("badge"));
    appearance.unReadInListChanged(1);
    EXPECT_EQ(defaults.objectForKey(QStringLiteral("CountInListType")).toInt(), 1);
    // 3 is not among the accepted values, so the 1 stored just before has to survive.
    appearance.unReadInListChanged(3);
    EXPECT_EQ(defaults.objectForKey(QStringLiteral("CountInListType")).toInt(), 1);

    PrefsNotificationCount expanded("ThemeExpandedChanged");
    appearance.themeExpandedChanged(0);
    // Nothing was stored for the theme before, and choosing 0 in that state must not cause a
    // redraw.
    EXPECT_FALSE(settings.called("redraw"));
    appearance.themeExpandedChanged(1);
    EXPECT_TRUE(settings.called("redraw"));
    EXPECT_EQ(defaults.objectForKey(QStringLiteral("FullSidebarTheme")).toInt(), 1);
    appearance.themeExpandedChanged(2);
    // Three calls were made since this counter began but two notices are expected, so one of the
    // calls has to pass without an announcement.
    EXPECT_EQ(expanded.count, 2);
    appearance.setDisplayCountRow(1);
    EXPECT_EQ(defaults.objectForKey(QStringLiteral("FilesDockType")).toInt(), 1);
}

TEST_F(AppearancePrefs, QuoteColoursAndSwitchesAreStoredShownAndAnnounced)
{
    setColorForKey(defaults, QColor(10, 20, 30), QStringLiteral("QuoteColor2"));
    appearance.view();
    // Reads the icon afresh on each call, so the same helper shows the colour both before and
    // after a click.
    auto swatch = [&](int level) {
        return appearance.quoteColorWell(level)->icon().pixmap(appearance.quoteColorWell(level)->iconSize()).toImage();
    };
    // A stored colour, or the reader's default for a level without one.
    EXPECT_EQ(swatch(2).pixelColor(4, 4), QColor(10, 20, 30));
    // name() gives the colour as #rrggbb text without alpha, the form the default is compared in.
    EXPECT_EQ(swatch(1).pixelColor(4, 4).name(), QString(defaultQuoteColorHex(1)));

    PrefsNotificationCount fonts("FontsColorsChanged");
    // The answer has an alpha of 40. QColor's comparison includes alpha, so the checks below pass
    // only if it was raised to 255 before storing.
    dialogs.answerColor(QColor(200, 0, 100, 40));
    appearance.quoteColorWell(3)->click();
    EXPECT_EQ(colorForKey(defaults, QStringLiteral("QuoteColor3")), QColor(200, 0, 100));   // opaque
    EXPECT_EQ(swatch(3).pixelColor(4, 4), QColor(200, 0, 100));
    EXPECT_EQ(fonts.count, 1);
    dialogs.answerColor(std::nullopt);   // cancelled: nothing
    appearance.quoteColorWell(1)->click();
    // Level 1 must stay unset after a cancel, so that it goes on showing the reader's default
    // instead of a stored copy of it.
    EXPECT_FALSE(colorForKey(defaults, QStringLiteral("QuoteColor1")).has_value());
    EXPECT_EQ(fonts.count, 1);

    // Each box's object name is also its key in the defaults, so one loop can check both.
    for (QCheckBox* box : {appearance.colorQuotedBox(), appearance.unreadInBoldBox()}) {
        box->click();
        EXPECT_TRUE(defaults.objectForKey(box->objectName()).toBool()) << box->objectName().toStdString();
        box->click();
        EXPECT_FALSE(defaults.objectForKey(box->objectName()).toBool());
    }
    // One colour choice plus two boxes clicked twice each: 1 + 4 = 5.
    EXPECT_EQ(fonts.count, 5);
}

TEST_F(AppearancePrefs, TheWindowShowsThePaneWithItsPreview)
{
    PrefsController prefs(defaults, &engine, &tester, &settings);
    // This controller has an appearance pane of its own, so the preview maker given to the
    // fixture's pane does not apply and is set again before the window is built.
    prefs.appearance().setPreviewMaker([](QWidget* parent) { return new QLabel(QStringLiteral("preview"), parent); });
    prefs.window();
    prefs.loadViewForIdentifier(QStringLiteral("TOOLBAR_FONTSCOLORS"));
    EXPECT_EQ(prefs.paneView(PrefsPane::kFontsColors), prefs.appearance().view());
    ASSERT_NE(prefs.appearance().preview(), nullptr);
    EXPECT_EQ(prefs.appearance().preview()->window(), prefs.window());

    // The pane grabbed with a 36-point article font.
    QFont large(QStringLiteral("DejaVu Sans"));
    large.setPointSize(36);
    dialogs.answerFont(large);
    prefs.appearance().chooseFont(1);
    prefs.showWindow();
    const QImage shot = varn::test::saveSmokeScreenshot(prefs.window(), "prefs-fonts-colors");
    EXPECT_FALSE(shot.isNull());
    EXPECT_EQ(prefs.appearance().articleFontField()->height(), QFontMetrics(large).height() + 2);
    prefs.window()->close();
}

}  // namespace
}  // namespace varn::ui::prefs::prefstest

namespace varn::ui::prefs::prefstest {
namespace {

// Each theme choice stores the theme it names: 0 the dark theme, 1 the
// light system look; a fresh profile shows the dark one chosen.
TEST_F(AppearancePrefs, ThemeChoicesStoreTheThemeTheyName)
{
    struct Case {
        const char* key;
        int tag;
        const char* title;
    };
    const Case cases[] = {{"FullSidebarTheme", 0, "Dark"}, {"FullSidebarTheme", 1, "Light"},
                          {"SidebarTheme", 0, "Dark"}, {"SidebarTheme", 1, "Light"}};
    QWidget* view = appearance.view();
    // The checked states are compared for all four buttons before any click, because a click
    // changes which button of a pair is checked.
    for (const Case& c : cases) {
        // A button's object name is its key followed by its tag, for example "SidebarTheme1".
        auto* radio = view->findChild<QRadioButton*>(QString::fromLatin1(c.key) + QString::number(c.tag));
        ASSERT_NE(radio, nullptr) << c.key << c.tag;
        EXPECT_EQ(radio->text(), QString::fromLatin1(c.title));
        EXPECT_EQ(radio->isChecked(), c.tag == 0) << c.key << c.tag;
    }
    for (const Case& c : cases) {
        // Tag 0 is clicked before tag 1 for each key, so the value read back has to change from 0
        // to 1 with the second click.
        view->findChild<QRadioButton*>(QString::fromLatin1(c.key) + QString::number(c.tag))->click();
        EXPECT_EQ(defaults.objectForKey(QString::fromLatin1(c.key)).toInt(), c.tag) << c.key << c.title;
    }
}

}  // namespace
}  // namespace varn::ui::prefs::prefstest
