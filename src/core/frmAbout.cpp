#include "core/frmAbout.h"

#include <QApplication>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>

#include "core/InstallInformation.h"
#include "core/MessageBox.h"
#include "core/QtText.h"
#include "platform/classlib/Version.h"

namespace qv {

namespace {

// The parent owns the label and deletes it. Word wrap lets the longer texts break to the width of
// their grid cells.
QLabel* MakeLabel(QWidget* parent, const char* name, const QString& text) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setWordWrap(true);
    return label;
}

}  // namespace

frmAbout::frmAbout(QWidget* parent) : QDialog(parent) {
    setObjectName("frmAbout");
    const QString title = MessageBox::kAppTitle;
    setWindowTitle("About " + title);

    picIcon = new QLabel(this);
    picIcon->setObjectName("picIcon");
    QIcon icon = QApplication::windowIcon();
    // Without an application icon the label would get an empty pixmap, so the style's computer
    // icon stands in.
    if (icon.isNull()) icon = style()->standardIcon(QStyle::SP_ComputerIcon);
    picIcon->setPixmap(icon.pixmap(48, 48));
    picIcon->setAlignment(Qt::AlignTop);

    lblTitle = MakeLabel(this, "lblTitle", "Quorivel Communications");
    QFont big = lblTitle->font();
    // Sized from the label's own font rather than a fixed value: 9 points become 13.
    big.setPointSize(big.pointSize() + 4);
    big.setBold(true);
    lblTitle->setFont(big);
    lblDescription = MakeLabel(this, "lblDescription",
                               "Collects data from remote data collection devices and uploads employee "
                               "time clock information to the Quorivel time and attendance solution.");
    lblDescription->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    lblVersion = MakeLabel(this, "lblVersion", ToQString(VersionText()));
    lblDisclaimer =
        MakeLabel(this, "lblDisclaimer",
                  "Warning: this computer program is protected by copyright law and international "
                  "treaties. Unauthorized reproduction or distribution of this program, or any "
                  "portion of it, may result in severe civil and criminal penalties.");

    cmdOK = new QPushButton("OK", this);
    cmdOK->setObjectName("cmdOK");
    cmdOK->setDefault(true);
    cmdSysInfo = new QPushButton("&System Info...", this);
    cmdSysInfo->setObjectName("cmdSysInfo");
    connect(cmdOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(cmdSysInfo, &QPushButton::clicked, this, [this] { StartSysInfo(); });

    auto* layout = new QGridLayout(this);
    // The icon spans rows 0 to 2 beside the texts; the disclaimer spans rows 3 and 4 beside the
    // two stacked buttons.
    layout->addWidget(picIcon, 0, 0, 3, 1);
    layout->addWidget(lblTitle, 0, 1, 1, 2);
    layout->addWidget(lblVersion, 1, 1, 1, 2);
    layout->addWidget(lblDescription, 2, 1, 1, 2);
    layout->addWidget(lblDisclaimer, 3, 0, 2, 2);
    layout->addWidget(cmdOK, 3, 2);
    layout->addWidget(cmdSysInfo, 4, 2);
    layout->setColumnStretch(1, 1);
    layout->setRowStretch(2, 1);
    resize(520, 280);
}

std::string frmAbout::VersionText() {
    auto version = classlib::Version::TryParse(FromQString(QCoreApplication::applicationVersion()));
    // Reached when the application's version text does not parse; the components below are then
    // those of the default version.
    if (!version) version = classlib::Version::Parse(InstallInformation::kDefaultVersion);
    // A component below 0 prints as 0: major 4, minor 2 and build -1 give "Version 4.2.0".
    const auto part = [](int value) { return std::to_string(value < 0 ? 0 : value); };
    // The third component is the revision, as the program's version resource counts it.
    return "Version " + part(version->Major()) + "." + part(version->Minor()) + "." + part(version->Build());
}

void frmAbout::StartSysInfo() {
    MessageBox::Show("System Information Is Unavailable At This Time", MessageBox::OKOnly);
    // Back on OK, the box's default: a second Return closes the box, it does not open the note again.
    cmdOK->setFocus();
}

}  // namespace qv
