#pragma once
// Every message box of the program goes through MessageBox::Show, so a test or
// a headless run can answer it: a replaceable handler gets the request and
// returns the button pressed. The default handler shows a QMessageBox; with no
// screen to show it on (no QApplication, or the offscreen and minimal
// platforms) it writes the message to standard error and answers with the
// box's default button.
#include <functional>
#include <string>
#include <vector>

namespace qv {

class MessageBox {
  public:
    // The program's title: a box without a title of its own shows it, as the about box does.
    static constexpr const char* kAppTitle = "Quorivel Communications";
    // The runtime's style bits: one button set, one icon and one default button, added together.
    enum Style : int {
        OKOnly = 0,
        OKCancel = 1,
        AbortRetryIgnore = 2,
        YesNoCancel = 3,
        YesNo = 4,
        RetryCancel = 5,
        Critical = 16,
        Question = 32,
        Exclamation = 48,
        Information = 64,
        DefaultButton1 = 0,
        DefaultButton2 = 256,
        DefaultButton3 = 512,
    };
    // The button pressed.
    enum Result : int { OK = 1, Cancel = 2, Abort = 3, Retry = 4, Ignore = 5, Yes = 6, No = 7 };

    struct Request {
        std::string prompt;
        int style = OKOnly;
        // As given; the default handler shows the application's name for an empty title.
        std::string title;
    };
    using Handler = std::function<Result(const Request&)>;

    static Result Show(const std::string& prompt, int style = OKOnly, const std::string& title = "");
    // Installs a handler (an empty one restores the default); returns the one it replaces.
    static Handler SetHandler(Handler handler);
    // The buttons of a style in order, and the one a box answers when nobody presses one.
    static std::vector<Result> Buttons(int style);
    static Result DefaultAnswer(int style);
    // The system beep; nothing without a screen.
    static void Beep();

    // The program is stopping (End of the program, SIGTERM): every box on the
    // screen closes as if its frame were closed, and from now on a box is not
    // shown but answered with its default button and written to standard
    // error, so no box keeps a stopping program alive. Handlers a test
    // installed still get the boxes.
    static void StopAll();
    static bool Stopped();
    // Back to showing boxes (a test, or a window loaded again).
    static void Resume();
    // The default handler's on-screen box: a modal QMessageBox, also on the
    // offscreen platform (tests install it to have a box that really waits).
    static Result ShowOnScreen(const Request& request);
};

// A box or modal window on the screen, from its opening to its close. With
// QV_BOX_RECORD naming a file (the stop tests), each box of the program is a
// line there as it opens ("open<TAB>id<TAB>ns<TAB>title<TAB>text", the
// monotonic clock's nanoseconds) and another as it closes
// ("closed<TAB>id<TAB>ns"), and a message box waits as on a screen on the
// offscreen platform too: a box nobody would see, or that holds a stop up,
// shows in the record.
class BoxOnScreen {
  public:
    BoxOnScreen(const std::string& title, const std::string& text);
    ~BoxOnScreen();
    BoxOnScreen(const BoxOnScreen&) = delete;
    BoxOnScreen& operator=(const BoxOnScreen&) = delete;
    // Whether boxes are recorded now.
    static bool Recording();

  private:
    long id_ = 0;
};

// Answers the boxes of a scope with the given results in turn (then with each
// box's default button) and keeps what they said; the previous handler comes
// back at the end of the scope.
class MessageBoxRecorder {
  public:
    explicit MessageBoxRecorder(std::vector<MessageBox::Result> answers = {});
    ~MessageBoxRecorder();
    MessageBoxRecorder(const MessageBoxRecorder&) = delete;
    MessageBoxRecorder& operator=(const MessageBoxRecorder&) = delete;

    const std::vector<MessageBox::Request>& Shown() const { return shown_; }
    // The prompts alone, in order.
    std::vector<std::string> Prompts() const;

  private:
    std::vector<MessageBox::Result> answers_;
    std::vector<MessageBox::Request> shown_;
    MessageBox::Handler previous_;
};

}  // namespace qv
