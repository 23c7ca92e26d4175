/*
 * Shows the engine's messages in a single dialog driven by numbered commands. Command creates the
 * dialog on the disable-cancel command, and later commands append text, switch the buttons or
 * close it. Open holds the one pointer that Command and the accessors share, and it turns null by
 * itself when the dialog is deleted.
 */
#include "wand/EngineStatusWindow.h"

#include <QApplication>
#include <QDialog>
#include <QGridLayout>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>

#include "core/FormBehavior.h"
#include "core/QtText.h"
#include "wand_engine/EngineSinks.h"

namespace qv {

namespace {

class StatusDialog : public QDialog {
  public:
    // These flags give a title bar without a close box, so the buttons are the visible way to
    // close it.
    StatusDialog() : QDialog(nullptr, Qt::Dialog | Qt::WindowTitleHint | Qt::CustomizeWindowHint) {
        setObjectName("EngineStatusWindow");
        setWindowTitle("ENGINE DLL - Status Window");
        // Nobody else deletes the dialog: closing it schedules the deletion, and the QPointer in
        // Open then becomes null.
        setAttribute(Qt::WA_DeleteOnClose);
        edit = new QPlainTextEdit(this);
        edit->setObjectName("Edit101");
        edit->setReadOnly(true);
        edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        ok = new QPushButton("OK", this);
        ok->setObjectName("IDOK");
        cancel = new QPushButton("Cancel", this);
        cancel->setObjectName("IDCANCEL");
        auto* layout = new QGridLayout(this);
        layout->addWidget(edit, 0, 0, 1, 2);
        layout->setColumnStretch(0, 1);
        // OK and Cancel share one place: only one of them shows at a time.
        layout->addWidget(ok, 1, 1);
        layout->addWidget(cancel, 1, 1);
        ok->hide();
        cancel->setEnabled(false);
        resize(470, 400);
        connect(ok, &QPushButton::clicked, this, &QDialog::close);
        connect(cancel, &QPushButton::clicked, this, &QDialog::close);
        FormBehavior::CenterOnFirstShow(*this);
    }

    void Append(const std::string& text, bool update) {
        // textCursor returns a copy, so text is added at the end without moving the user's own
        // cursor or selection.
        QTextCursor cursor = edit->textCursor();
        cursor.movePosition(QTextCursor::End);
        // The engine ends its lines with CR LF; the box wants one line feed.
        QString added = ToQString(text);
        added.remove('\r');
        cursor.insertText(added);
        edit->verticalScrollBar()->setValue(edit->verticalScrollBar()->maximum());
        // Paints at once, without waiting for control to return to the event loop.
        if (update) repaint();
    }

    QPlainTextEdit* edit;
    QPushButton* ok;
    QPushButton* cancel;
};

QPointer<StatusDialog>& Open() {
    static QPointer<StatusDialog> dialog;
    return dialog;
}

}  // namespace

bool EngineStatusWindow::Available() {
    // The cast gives null both when no application exists and when it is one without widgets.
    return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
}

void EngineStatusWindow::Command(int command, const std::string& text, bool update) {
    // A reference, so the assignment below also changes what Window and the other accessors see.
    QPointer<StatusDialog>& dialog = Open();
    if (!Available()) return;
    if (!dialog && command == kEngineDialogDisableCancel) {
        dialog = new StatusDialog;
        dialog->show();
    }
    // Any other command without an open dialog is dropped, so appended text is lost unless the
    // disable-cancel command came first.
    if (!dialog) return;
    switch (command) {
        case kEngineDialogAppend:
            dialog->Append(text, update);
            break;
        case kEngineDialogDisableCancel:
            dialog->cancel->setEnabled(false);
            break;
        case kEngineDialogEnableCancel:
            dialog->cancel->setEnabled(true);
            break;
        case kEngineDialogFinished:
            // Cancel must go before OK appears, because both occupy the same grid cell.
            dialog->cancel->hide();
            dialog->ok->show();
            dialog->ok->setFocus();
            break;
        case kEngineDialogClose:
            dialog->close();
            break;
        default:
            break;
    }
}

QDialog* EngineStatusWindow::Window() {
    return Open().data();
}

QPlainTextEdit* EngineStatusWindow::Edit() {
    return Open() ? Open()->edit : nullptr;
}

QPushButton* EngineStatusWindow::OkButton() {
    return Open() ? Open()->ok : nullptr;
}

QPushButton* EngineStatusWindow::CancelButton() {
    return Open() ? Open()->cancel : nullptr;
}

}  // namespace qv
