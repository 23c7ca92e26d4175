#include "core/MessageBox.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGridLayout>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <utility>
#include <vector>

#include "core/DebugLog.h"
#include "core/FormBehavior.h"
#include "core/QtText.h"
#include "platform/classlib/WaitCount.h"
#include "platform/events/MessageLoop.h"

namespace qv {

namespace {

MessageBox::Handler& CurrentHandler() {
    static MessageBox::Handler handler;
    return handler;
}

bool stopped = false;

// The boxes on the screen now, innermost last; a stop closes them.
std::vector<QPointer<QMessageBox>>& OpenBoxes() {
    static std::vector<QPointer<QMessageBox>> boxes;
    return boxes;
}

void WriteToStandardError(const MessageBox::Request& request) {
    std::cerr << (request.title.empty() ? "qvcomm" : request.title) << ": " << request.prompt << std::endl;
    if (!stopped) return;
    // Nobody sees it now: what it said stays in the debug log.
    try {
        DebugLog::Write(DebugLog::Family::Debug, "", "Box not shown while stopping: " + request.title + ": " + request.prompt, {});
    } catch (...) {
    }
}

bool HaveScreen() {
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return false;
    if (BoxOnScreen::Recording()) return true;
    const QString platform = QGuiApplication::platformName();
    return platform != "offscreen" && platform != "minimal";
}

// Read at each box: a run in a test's own process arms it as a child's does.
const char* BoxRecordFile() {
    const char* file = std::getenv("QV_BOX_RECORD");
    return file && *file ? file : nullptr;
}

// One line of the record, whole or not at all (O_APPEND, a single write).
void AppendBoxRecord(std::string line) {
    const char* file = BoxRecordFile();
    if (!file) return;
    line += '\n';
    const int fd = ::open(file, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return;
    [[maybe_unused]] const ssize_t written = ::write(fd, line.data(), line.size());
    ::close(fd);
}

long long MonotonicNs() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

QMessageBox::Icon IconOf(int style) {
    switch (style & 0x70) {
        case MessageBox::Critical:
            return QMessageBox::Critical;
        case MessageBox::Question:
            return QMessageBox::Question;
        case MessageBox::Exclamation:
            return QMessageBox::Warning;
        case MessageBox::Information:
            return QMessageBox::Information;
        default:
            return QMessageBox::NoIcon;
    }
}

QString ButtonText(MessageBox::Result result) {
    switch (result) {
        case MessageBox::OK:
            return "OK";
        case MessageBox::Cancel:
            return "Cancel";
        case MessageBox::Abort:
            return "&Abort";
        case MessageBox::Retry:
            return "&Retry";
        case MessageBox::Ignore:
            return "&Ignore";
        case MessageBox::Yes:
            return "&Yes";
        case MessageBox::No:
            return "&No";
    }
    return {};
}

}  // namespace

MessageBox::Result MessageBox::ShowOnScreen(const Request& request) {
    if (stopped) {
        WriteToStandardError(request);
        return DefaultAnswer(request.style);
    }
    const QString title =
        request.title.empty() ? QString(MessageBox::kAppTitle) : ToQString(request.title);
    // No parent: the box blocks no window, so the main window's close still
    // reaches the program and ends the box as a stop does (StopAll).
    QWidget* over = QApplication::activeWindow();
    QMessageBox box(IconOf(request.style), title, ToQString(request.prompt), QMessageBox::NoButton);
    const auto results = MessageBox::Buttons(request.style);
    std::vector<std::pair<QPushButton*, MessageBox::Result>> buttons;
    for (const auto result : results) {
        // Roles only place the buttons; the answer comes from the button clicked.
        const auto role = result == MessageBox::Cancel ? QMessageBox::RejectRole : QMessageBox::AcceptRole;
        buttons.emplace_back(box.addButton(ButtonText(result), role), result);
    }
    const auto fallback = MessageBox::DefaultAnswer(request.style);
    for (const auto& [button, result] : buttons)
        if (result == fallback) box.setDefaultButton(button);
    // The frame shows the title only as far as the box is wide: under a short
    // prompt a long title was cut ("Quoriv... ations"). Room for the whole
    // title besides the frame's icon and buttons.
    if (auto* grid = qobject_cast<QGridLayout*>(box.layout())) {
        constexpr int kFrameControls = 160;
        const int width = QFontMetrics(QApplication::font("QWorkspaceTitleBar")).horizontalAdvance(title) +
                          kFrameControls;
        grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Minimum), grid->rowCount(), 0, 1,
                      grid->columnCount());
    }
    OpenBoxes().emplace_back(&box);
    // The window thread waits on the user here: a stop closes the box (StopAll).
    classlib::WaitScope wait("MessageBox::ShowOnScreen");
    // A close that comes while the box waits frees nothing its caller holds before it returns.
    const events::HandlerScope scope;
    FormBehavior::ExecKeepingCloses(box, over);
    std::erase_if(OpenBoxes(), [&](const QPointer<QMessageBox>& open) { return !open || open == &box; });
    for (const auto& [button, result] : buttons)
        if (box.clickedButton() == button) return result;
    // Closed by its frame: Cancel where the box has one, else its only button.
    for (const auto result : results)
        if (result == MessageBox::Cancel) return result;
    return results.size() == 1 ? results.front() : fallback;
}

namespace {

MessageBox::Result DefaultHandler(const MessageBox::Request& request) {
    if (HaveScreen() && !stopped) return MessageBox::ShowOnScreen(request);
    WriteToStandardError(request);
    return MessageBox::DefaultAnswer(request.style);
}

}  // namespace

void MessageBox::StopAll() {
    stopped = true;
    // Closed from inside their own loops: each exec returns when control gets back to it.
    for (const QPointer<QMessageBox>& box : std::vector(OpenBoxes()))
        if (box) box->reject();
}

bool MessageBox::Stopped() {
    return stopped;
}

void MessageBox::Resume() {
    stopped = false;
}

MessageBox::Result MessageBox::Show(const std::string& prompt, int style, const std::string& title) {
    const Request request{prompt, style, title};
    const BoxOnScreen onScreen(title.empty() ? kAppTitle : title, prompt);
    const Handler& handler = CurrentHandler();
    return handler ? handler(request) : DefaultHandler(request);
}

MessageBox::Handler MessageBox::SetHandler(Handler handler) {
    return std::exchange(CurrentHandler(), std::move(handler));
}

std::vector<MessageBox::Result> MessageBox::Buttons(int style) {
    switch (style & 0x7) {
        case OKCancel:
            return {OK, Cancel};
        case AbortRetryIgnore:
            return {Abort, Retry, Ignore};
        case YesNoCancel:
            return {Yes, No, Cancel};
        case YesNo:
            return {Yes, No};
        case RetryCancel:
            return {Retry, Cancel};
        default:
            return {OK};
    }
}

MessageBox::Result MessageBox::DefaultAnswer(int style) {
    const auto buttons = Buttons(style);
    const size_t index = (style & DefaultButton3) ? 2 : (style & DefaultButton2) ? 1 : 0;
    return index < buttons.size() ? buttons[index] : buttons.front();
}

void MessageBox::Beep() {
    if (HaveScreen()) QApplication::beep();
}

BoxOnScreen::BoxOnScreen(const std::string& title, const std::string& text) {
    static long boxes = 0;
    if (!Recording()) return;
    id_ = ++boxes;
    // One line a box: its own tabs and line ends are spaces.
    const auto plain = [](std::string words) {
        std::replace_if(words.begin(), words.end(), [](char c) { return c == '\t' || c == '\n' || c == '\r'; }, ' ');
        return words;
    };
    AppendBoxRecord("open\t" + std::to_string(id_) + "\t" + std::to_string(MonotonicNs()) + "\t" + plain(title) +
                    "\t" + plain(text));
}

BoxOnScreen::~BoxOnScreen() {
    if (id_ != 0) AppendBoxRecord("closed\t" + std::to_string(id_) + "\t" + std::to_string(MonotonicNs()));
}

bool BoxOnScreen::Recording() {
    return BoxRecordFile() != nullptr;
}

MessageBoxRecorder::MessageBoxRecorder(std::vector<MessageBox::Result> answers)
    : answers_(std::move(answers)) {
    previous_ = MessageBox::SetHandler([this](const MessageBox::Request& request) {
        shown_.push_back(request);
        if (answers_.empty()) return MessageBox::DefaultAnswer(request.style);
        const auto answer = answers_.front();
        answers_.erase(answers_.begin());
        return answer;
    });
}

MessageBoxRecorder::~MessageBoxRecorder() {
    MessageBox::SetHandler(std::move(previous_));
}

std::vector<std::string> MessageBoxRecorder::Prompts() const {
    std::vector<std::string> prompts;
    for (const auto& request : shown_) prompts.push_back(request.prompt);
    return prompts;
}

}  // namespace qv
