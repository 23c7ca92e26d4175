/*
 * Runs a dialog that lists the files matching a pattern and hands back the chosen name. Display
 * fills the list through SetPattern, sizes and centres the window, waits for it to close and then
 * reads Choice. Choose is the one place that stores a name, so a window closed in another way
 * yields the empty text.
 */
#include "core/frmSelectFile.h"

#include <QApplication>
#include <QDir>
#include <QGridLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>

#include "core/FormBehavior.h"
#include "core/MessageBox.h"
#include "core/QtText.h"
#include "core/WidgetGeometry.h"

namespace qv {

std::string frmSelectFile::Display(const std::string& pattern, const std::filesystem::path& folder) {
    frmSelectFile window;
    window.SetPattern(pattern, folder);
    // The constructor's resize counts as an explicit size, which makes Center skip its own
    // adjustSize; fitting the window here lets Center work with the final size.
    window.adjustSize();
    WidgetGeometry::Center(window);
    const BoxOnScreen onScreen(FromQString(window.windowTitle()), pattern);
    // Blocks no other window: the main window's close still ends the program.
    FormBehavior::ExecKeepingCloses(window, QApplication::activeWindow());
    return window.Choice();
}

frmSelectFile::frmSelectFile(QWidget* parent) : QDialog(parent) {
    setObjectName("frmSelectFile");
    setWindowTitle("Select the Program File to Download");

    File1 = new QListWidget(this);
    File1->setObjectName("File1");
    Label1 = new QLabel(
        "If any data is still in the clock, Download Program will delete it. To continue, select the file, "
        "or click Cancel to quit...",
        this);
    Label1->setObjectName("Label1");
    Label1->setWordWrap(true);
    cmdOK = new QPushButton("OK", this);
    cmdOK->setObjectName("cmdOK");
    cmdOK->setDefault(true);
    cmdCancel = new QPushButton("Cancel", this);
    cmdCancel->setObjectName("cmdCancel");

    connect(cmdOK, &QPushButton::clicked, this, [this] { Choose(); });
    connect(File1, &QListWidget::itemDoubleClicked, this, [this] { Choose(); });
    connect(cmdCancel, &QPushButton::clicked, this, [this] {
        choice_.clear();
        reject();
    });

    auto* layout = new QGridLayout(this);
    layout->addWidget(File1, 0, 0, 3, 1);
    layout->addWidget(cmdOK, 0, 1);
    layout->addWidget(cmdCancel, 1, 1);
    layout->addWidget(Label1, 3, 0, 1, 2);
    layout->setRowStretch(2, 1);
    resize(440, 260);
}

void frmSelectFile::SetPattern(const std::string& pattern, const std::filesystem::path& folder) {
    const QDir dir(folder.empty() ? QDir::currentPath() : QString::fromStdString(folder.string()));
    File1->clear();
    // IgnoreCase here affects the sorting; the pattern ignores case because QDir::CaseSensitive is
    // not among the filters.
    const auto names = dir.entryList({ToQString(pattern)}, QDir::Files, QDir::Name | QDir::IgnoreCase);
    File1->addItems(names);
    // With no match nothing becomes current, and Choose then asks for a selection.
    if (File1->count() > 0) File1->setCurrentRow(0);
}

void frmSelectFile::Choose() {
    QListWidgetItem* item = File1->currentItem();
    // An item can be current without being highlighted, for example after a Ctrl+click deselects
    // it, so both are checked.
    if (!item || !item->isSelected()) {
        MessageBox::Show("Please select a file by highlighting it", MessageBox::Exclamation);
        return;
    }
    choice_ = FromQString(item->text());
    accept();
}

}  // namespace qv
