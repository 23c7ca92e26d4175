#pragma once
// The engine's "windows": a window is the address of a caller's sink, a
// function and its context. The engine calls it synchronously with every
// text it would have set as the window's text; 0 removes it. The status
// dialog is one more sink that receives dialog commands.
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct EngineWindow {
    void (*setText)(void* context, const char* text);
    void* context;
} EngineWindow;

// Dialog commands: 8 append `text` (repaint at once when `update`), 32 and
// 64 disable and enable Cancel, 128 the session is finished (hide Cancel,
// show OK), 1 close. The first command of a new dialog is 32: it starts with
// OK hidden and Cancel shown but disabled.
typedef struct EngineDialog {
    void (*command)(void* context, int command, const char* text, int update);
    void* context;
} EngineDialog;

// The caller's stop: asked while the engine waits for a byte or pauses;
// non-zero ends the wait as a user abort. In the older build it is the ESC
// key; in the newer one the caller's End, and the session then ends as after
// Engine_UserAbort. The caller may let its window run inside the query.
typedef struct EngineAbortQuery {
    int (*escapeHeld)(void* context);
    void* context;
} EngineAbortQuery;

// What command 8 carries to the older build's dialog procedure (lParam).
typedef struct EngineDialogText {
    const char* text;
    int update;
} EngineDialogText;

enum {
    kEngineDialogAppend = 8,
    kEngineDialogDisableCancel = 32,
    kEngineDialogEnableCancel = 64,
    kEngineDialogFinished = 128,
    kEngineDialogClose = 1,
};

#ifdef __cplusplus
}
#endif
