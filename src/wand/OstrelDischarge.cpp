/*
 * Builds a small search dialog whose Cancel button is locked until a checkbox is ticked, and which
 * accepts itself right after being shown. Pressing Cancel just sets a flag; it does not close the
 * dialog.
 */
#include "wand/OstrelDischarge.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "core/FormBehavior.h"

namespace qv {

OstrelDischarge::OstrelDischarge(QWidget* parent) : QDialog(parent) {
    setObjectName("OstrelDischarge");
    setWindowTitle("Searching for Scanners");
    Label1 = new QLabel("Searching for Scanners...", this);
    Label1->setObjectName("Label1");
    cmdCancel = new QPushButton("Cancel", this);
    cmdCancel->setObjectName("cmdCancel");
    cmdCancel->setEnabled(false);
    Check1 = new QCheckBox("Unlock Cancel Button", this);
    Check1->setObjectName("Check1");
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Label1);
    layout->addWidget(Check1);
    layout->addWidget(cmdCancel);
    // The clicked signal answers the user's click; setChecked from code would not unlock Cancel.
    connect(Check1, &QCheckBox::clicked, this, [this] { Check1_Click(); });
    connect(cmdCancel, &QPushButton::clicked, this, [this] { cmdCancel_Click(); });
    FormBehavior::CenterOnFirstShow(*this);
}

void OstrelDischarge::Check1_Click() {
    cmdCancel->setEnabled(Check1->isChecked());
}

// The zero timer lets the show event finish before accept hides the dialog. The dialog result is
// Accepted even if Cancel was pressed, so callers must ask Cancelled.
void OstrelDischarge::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // The discharge step does nothing; the dialog closes at once.
    QTimer::singleShot(0, this, [this] { accept(); });
}

}  // namespace qv
