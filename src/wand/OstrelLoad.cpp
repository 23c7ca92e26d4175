#include "wand/OstrelLoad.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <algorithm>

#include "core/FormBehavior.h"
#include "core/IMainWindow.h"
#include "core/MainWindow.h"
#include "core/StepErrors.h"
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
    cmdCancel = new QPushButton("Cancel", this);
    cmdCancel->setObjectName("cmdCancel");
    cmdCancel->setToolTip("Stop the download: nothing more is sent to the wand");

    auto* layout = new QGridLayout(this);
    layout->addWidget(Label1, 0, 0, 1, 2);
    layout->addWidget(Gauge1, 1, 0);
    layout->addWidget(PctComplete, 1, 1);
    layout->addWidget(Text1, 2, 0, 1, 2);
    layout->addWidget(cmdCancel, 3, 1);
    setMinimumWidth(440);
    FormBehavior::CenterOnFirstShow(*this);

    view.setLabel = [this](const std::string& text) { Label1->setText(ToQString(text)); };
    // The session calls it at each of the engine's texts: the window repaints even when the words stay.
    view.text1 = [this](const std::string& text) {
        const QString words = ToQString(text);
        if (Text1->text() == words) {
            Text1_Change();
            return;
        }
        Text1->setText(words);
        // The words are read from their start, the station first.
        Text1->setCursorPosition(0);
    };
    view.setProgress = [this](int percent) {
        Gauge1->setValue(std::clamp(percent, 0, 100));
        PctComplete->setText(QString::number(Gauge1->value()) + "%");
    };
    connect(Text1, &QLineEdit::textChanged, this, [this] { Text1_Change(); });
    connect(cmdCancel, &QPushButton::clicked, this, [this] { cmdCancel_Click(); });
    session_ = std::make_unique<WandLoadSession>(engine, std::move(view), std::move(folder));
}

void OstrelLoad::Run() {
    setWindowModality(Qt::NonModal);
    const InputOnlyTo input(*this);
    // A close that comes inside the session's waits frees nothing it holds before it returns.
    const events::HandlerScope scope;
    // The main window's status line says what a user can do meanwhile; its prompt comes back after.
    struct Status {
        IMainWindow* main = MainWindow::Get();
        std::string before;
        Status() {
            StepErrors::Quietly("Wand download status", [&] {
                if (!main) return;
                before = main->StatusCaption();
                main->SetStatusCaption(kStatusWhileRunning);
            });
        }
        ~Status() {
            StepErrors::Quietly("Wand download status", [&] {
                if (main && MainWindow::Get() == main && main->StatusCaption() == kStatusWhileRunning)
                    main->SetStatusCaption(before);
            });
        }
    } status;
    show();
    RunDownload();
}

void OstrelLoad::RunDownload() {
    running_ = true;
    struct Ended {
        OstrelLoad& window;
        ~Ended() {
            window.running_ = false;
            window.close();
        }
    } ended{*this};
    session_->RunDownload();
}

void OstrelLoad::Cancel(const std::string& by) {
    if (!running_) return;
    session_->Cancel(by);
    cmdCancel->setEnabled(false);
    Label1->setText("Stopping...");
}

void OstrelLoad::cmdCancel_Click() {
    Cancel("Cancel");
}

void OstrelLoad::reject() {
    // The window closes once the session has returned.
    if (running_) {
        Cancel("the close of its window");
        return;
    }
    QDialog::reject();
}

void OstrelLoad::keyPressEvent(QKeyEvent* event) {
    // Escape is the user's own stop: the row names it, not a close.
    if (running_ && event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        Cancel("Escape");
        return;
    }
    QDialog::keyPressEvent(event);
}

void OstrelLoad::Text1_Change() {
    events::DoEvents();
}

}  // namespace qv
