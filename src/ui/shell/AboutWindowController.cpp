/*
 * Builds the about window from two labels and a text browser stacked in one layout, and keeps
 * track of the shared instance. aboutController creates that window on demand and showCentred puts
 * it on screen. Closing it deletes it, so the next request builds a fresh one and reads the
 * credits again.
 */
#include "ui/shell/AboutWindowController.h"

#include "platform/ProgramResources.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QTextBrowser>
#include <QVBoxLayout>

namespace varn::ui {

namespace {

// A QPointer turns null by itself when its object is deleted, which is how aboutController notices
// that the window was closed.
QPointer<AboutWindowController> sAbout;

// A text browser that loads no resource at all (no images, no style
// sheets): the credits are text.
class InertTextBrowser : public QTextBrowser {
public:
    QVariant loadResource(int, const QUrl&) override { return {}; }
};

QString creditsHTML()
{
    QFile file(QString::fromStdString(platform::ResourcePath("Credits.html").string()));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // Reads at most 1048576 bytes (1 << 20); a longer file is cut off there. A file that cannot be
    // opened gives an empty text, so the box still appears, without credits.
    return QString::fromUtf8(file.read(1 << 20));
}

}  // namespace

AboutWindowController& AboutWindowController::aboutController()
{
    if (!sAbout) {
        sAbout = new AboutWindowController(QCoreApplication::applicationVersion(), QCoreApplication::applicationVersion());
        sAbout->setAttribute(Qt::WA_DeleteOnClose);
    }
    return *sAbout;
}

AboutWindowController::AboutWindowController(const QString& shortVersion, const QString& buildVersion)
    : fName(new QLabel), fVersion(new QLabel), fCredits(new InertTextBrowser)
{
    setObjectName(QStringLiteral("AboutWindow"));
    const QString name = QApplication::applicationDisplayName().isEmpty() ? QStringLiteral("Varnholt")
                                                                         : QApplication::applicationDisplayName();
    setWindowTitle(name);
    fName->setTextFormat(Qt::PlainText);
    fName->setText(name);
    fName->setAlignment(Qt::AlignHCenter);
    QFont bold = fName->font();
    bold.setBold(true);
    bold.setPixelSize(16);
    fName->setFont(bold);
    fVersion->setTextFormat(Qt::PlainText);
    fVersion->setText(QStringLiteral("Version %1 (%2)").arg(shortVersion, buildVersion));
    fVersion->setAlignment(Qt::AlignHCenter);
    // Credits are our own file, yet still shown without following links or
    // fetching images.
    fCredits->setOpenLinks(false);
    fCredits->setOpenExternalLinks(false);
    fCredits->setHtml(creditsHTML());
    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    // The three widgets were made without a parent; adding them to this layout makes content their
    // parent, and the window then takes over content.
    layout->addWidget(fName);
    layout->addWidget(fVersion);
    layout->addWidget(fCredits);
    setCentralWidget(content);
    resize(360, 300);
}

void AboutWindowController::showCentred()
{
    centerWhenShown();
    showWindow();
}

}  // namespace varn::ui
