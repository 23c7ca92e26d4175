#include "core/status.h"

#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

#include "core/FormBehavior.h"
#include "core/QtText.h"

namespace qv {

namespace {

QPointer<status>& TheInstance() {
    static QPointer<status> instance;
    return instance;
}

}  // namespace

status& status::Instance() {
    auto& instance = TheInstance();
    if (!instance) instance = new status;
    return *instance;
}

void status::Unload() {
    delete TheInstance().data();
}

status::status(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName("status");
    setWindowTitle("Status");
    Label1 = new QLabel("Connecting to Clock...", this);
    Label1->setObjectName("Label1");
    Label1->setAlignment(Qt::AlignCenter);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Label1);
    resize(320, 80);
    // Shown by its callers, over the main window rather than in the screen's corner.
    FormBehavior::CenterOnFirstShow(*this);
}

void status::DisplayString(const std::string& text) {
    Label1->setText(ToQString(text));
    // Painted now: the caller does not return to the message loop in between.
    repaint();
}

}  // namespace qv
