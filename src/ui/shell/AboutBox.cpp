// TAboutBox: layout, product picture and version texts of the about dialog.
#include "ui/shell/AboutBox.h"

#include "ui/shell/Version.h"

#include <QFrame>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>
#include <cmath>

namespace {
// The title is created on the first call, so it doesn't depend on the order in which static
// objects are initialised. The reference lets SetApplicationTitle change the one shared copy.
QString& TitleStore() {
    static QString title = Version::DefaultTitle;
    return title;
}
} // namespace

// Returns a copy: a caption set from it doesn't follow a later SetApplicationTitle and has to be
// fetched again.
QString ApplicationTitle() {
    return TitleStore();
}
void SetApplicationTitle(const QString& title) {
    TitleStore() = title;
}

// Present keeps its default of true, so the about box takes these values over into its labels.
VersionValues BuiltInVersion() {
    VersionValues v;
    v.ProductVersion = Version::ProductVersion;
    v.ProductName = Version::ProductName;
    v.LegalCopyright = Version::LegalCopyright;
    v.LegalTradeMarks = Version::LegalTradeMarks;
    v.Comments = Version::Comments;
    return v;
}

QString ProgramCaptionName(const QString& fileName) {
    const int dot = fileName.lastIndexOf('.');
    // Cuts a dot plus three characters: "zolt.exe" has 8 characters and its dot at 4, giving
    // "zolt". The size test keeps ".exe" from becoming empty. It also protects a three-letter name
    // without a dot, where lastIndexOf gives -1 and 3 - 4 is -1 too.
    if (fileName.size() > 4 && dot == fileName.size() - 4)
        return fileName.left(fileName.size() - 4);
    return fileName;
}

namespace {
// The product picture: a hexagonal actuator array beside the product name.
QPixmap ProductPicture() {
    QPixmap picture(252, 57);
    // A new pixmap has undefined contents, so it is filled before anything is drawn.
    picture.fill(QColor(242, 230, 189));
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    const double r = 5.0;
    // Ring 0 is the single centre hexagon, made possible by the max with 1; rings 1 and 2 add 6
    // and 12, which makes 19.
    for (int ring = 0; ring <= 2; ++ring)
        for (int k = 0; k < std::max(1, 6 * ring); ++k) {
            // Ring 0 is handled apart because its divisor 6 * ring is zero. In ring 1, k = 1 gives
            // 60 degrees and a centre near (35, 36.7).
            double angle = ring == 0 ? 0 : (2 * M_PI * k) / (6 * ring);
            QPointF c(30 + ring * 2 * r * std::cos(angle), 28 + ring * 2 * r * std::sin(angle));
            QPainterPath hex;
            for (int i = 0; i < 6; ++i) {
                QPointF v(c.x() + r * std::cos(M_PI / 3 * i), c.y() + r * std::sin(M_PI / 3 * i));
                i == 0 ? hex.moveTo(v) : hex.lineTo(v);
            }
            // Draws the sixth edge, from the last corner back to the first.
            hex.closeSubpath();
            p.fillPath(hex, QColor(225, 196, 104));
            p.drawPath(hex);
        }
    QFont font("serif", 20, QFont::Bold);
    p.setFont(font);
    // The outermost hexagon ends at x = 30 + 20 + 5 = 55, so text from x = 70 stays clear of the
    // array.
    p.drawText(QRect(70, 0, 180, 57), Qt::AlignVCenter | Qt::AlignLeft, "ZOLT");
    return picture;
}
} // namespace

// Builds the complete dialog with design texts first, then overwrites them from version. That is
// why a missing value needs no further handling.
TAboutBox::TAboutBox(const QString& programFileName, const VersionValues& version, QWidget* parent)
    : QDialog(parent) {
    setObjectName("AboutBox");
    const QString name = ProgramCaptionName(programFileName);
    setWindowTitle("About " + name + " Software");

    auto* panel = new QFrame(this);
    panel->setObjectName("AboutPanel");
    panel->setFrameStyle(QFrame::Panel | QFrame::Raised);
    auto* image = new QLabel(panel);
    image->setObjectName("AboutProgramImage");
    image->setPixmap(ProductPicture());
    image->setScaledContents(true);
    AboutProductName = new QLabel("Product Name", panel);
    AboutProductName->setObjectName("AboutProductName");
    QFont bold = AboutProductName->font();
    bold.setBold(true);
    bold.setPixelSize(13);
    AboutProductName->setFont(bold);
    AboutVersion = new QLabel("Version", panel);
    AboutVersion->setObjectName("AboutVersion");
    AboutCopyright = new QLabel("Copyright", panel);
    AboutCopyright->setObjectName("AboutCopyright");
    AboutWebSiteLabel = new QLabel("Web site", panel);
    AboutWebSiteLabel->setObjectName("AboutWebSiteLabel");
    AboutComments = new QLabel("Comments", panel);
    AboutComments->setObjectName("AboutComments");
    AboutComments->setWordWrap(true);
    AboutOKButton = new QPushButton("OK", this);
    AboutOKButton->setObjectName("AboutOKButton");
    AboutOKButton->setDefault(true);
    connect(AboutOKButton, &QPushButton::clicked, this, &QDialog::accept);

    auto* nameRow = new QHBoxLayout;
    nameRow->addWidget(AboutProductName);
    nameRow->addStretch();
    nameRow->addWidget(AboutVersion);
    auto* panelLayout = new QVBoxLayout(panel);
    panelLayout->addWidget(image);
    panelLayout->addLayout(nameRow);
    panelLayout->addWidget(AboutCopyright);
    panelLayout->addWidget(AboutWebSiteLabel);
    panelLayout->addWidget(AboutComments);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(panel);
    layout->addWidget(AboutOKButton, 0, Qt::AlignHCenter);
    resize(280, 186);

    // Without version information the caption is the bare program name, the labels keep their
    // design texts and the application title is left unchanged.
    if (!version.Present) {
        setWindowTitle(name);
        return;
    }
    if (!version.ProductVersion.isEmpty())
        AboutVersion->setText("Version " + version.ProductVersion);
    if (!version.ProductName.isEmpty())
        AboutProductName->setText(version.ProductName);
    if (!version.LegalCopyright.isEmpty())
        AboutCopyright->setText(version.LegalCopyright);
    if (!version.LegalTradeMarks.isEmpty())
        AboutWebSiteLabel->setText(version.LegalTradeMarks);
    if (!version.Comments.isEmpty())
        AboutComments->setText(version.Comments);
    // Built from the labels and not from version, so a missing value puts its design text in the
    // title. Name "ZOLT" and version "2.1" give "ZOLT Version 2.1". This happens on construction,
    // before the dialog is shown.
    SetApplicationTitle(AboutProductName->text() + " " + AboutVersion->text());
}
