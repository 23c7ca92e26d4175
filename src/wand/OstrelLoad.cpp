#include "wand/OstrelLoad.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QTimer>
#include <algorithm>

#include "core/FormBehavior.h"
#include "core/QtText.h"
#include "platform/events/MessageLoop.h"

namespace qv {

OstrelLoad::OstrelLoad(IWandEngine& engine, WandLoadSession::View view, std::filesystem::path folder,
                       QWidget* parent)
    : QDialog(parent) {
    setObjectName("OstrelLoad");
    setWindowTitle("Searching for Scanners...");
    Label1 = new QLabel("Scanning For Wands...", this);
    Label1->setObjectName("Label1");
    PctComplete = new QLabel("0%", this);
    PctComplete->setObjectName("PctComplete");
    Gauge1 = new QProgressBar(this);
    Gauge1->setObjectName("Gauge1");
    Gauge1->setRange(0, 100);
    Gauge1->setValue(0);
    Gauge1->setTextVisible(false);
    Text1 = new QLineEdit(this);
    Text1->setObjectName("Text1");
    Text1->setReadOnly(true);

    auto* layout = new QGridLayout(this);
    layout->addWidget(Label1, 0, 0, 1, 2);
    layout->addWidget(Gauge1, 1, 0);
    layout->addWidget(PctComplete, 1, 1);
    layout->addWidget(Text1, 2, 0, 1, 2);
    setMinimumWidth(360);
    FormBehavior::CenterOnFirstShow(*this);

    view.setLabel = [this](const std::string& text) { Label1->setText(ToQString(text)); };
    view.text1 = [this](const std::string& text) { Text1->setText(ToQString(text)); };
    connect(Text1, &QLineEdit::textChanged, this, [this] { Text1_Change(); });
    session_ = std::make_unique<WandLoadSession>(engine, std::move(view), std::move(folder));
}

void OstrelLoad::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (started_) return;
    started_ = true;
    QTimer::singleShot(0, this, [this] { events::RunGuarded([this] { RunDownload(); }); });
}

void OstrelLoad::RunDownload() {
    started_ = true;
    try {
        session_->RunDownload();
    } catch (...) {
        close();
        throw;
    }
    close();
}

void OstrelLoad::Text1_Change() {
    std::string caption;
    int value = 0;
    if (WandLoadSession::ReadProgress(FromQString(Text1->text()), caption, value)) {
        PctComplete->setText(ToQString(caption));
        Gauge1->setValue(std::clamp(value, 0, 100));
    }
    events::DoEvents();
}

}  // namespace qv
