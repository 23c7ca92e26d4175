#pragma once
// "Status": one line of progress text while a clock is programmed or its
// templates are moved. Callers show it, write to it and unload it.
#include <QWidget>
#include <string>

class QLabel;

namespace qv {

class status : public QWidget {
  public:
    // The one window, made on first use.
    static status& Instance();
    // Closes and releases the window; the next use makes a fresh one.
    static void Unload();

    explicit status(QWidget* parent = nullptr);

    // Shows text at once, also while the caller keeps the window thread busy.
    void DisplayString(const std::string& text);

    QLabel* Label1;
};

}  // namespace qv
