#pragma once
// The wand engine's exported functions (libwandio32x.so), as a C interface.
// Texts are 8-bit and zero-terminated; results are 16-bit: 1 success,
// 0 failure, -1 user abort where told apart. Nothing is thrown.
//
// A "window" is the address of a caller's sink: a function and its context.
// The engine calls it synchronously with every text it would have set as the
// window's text; 0 removes the sink. The status dialog is one more sink that
// receives dialog commands.
#include <stdint.h>

#include "wand_engine/EngineSinks.h"

#ifdef __cplusplus
extern "C" {
#endif

int16_t Engine(const char* commandLine);
int16_t EngineCmd(const char* commandLine, EngineWindow* generic, EngineWindow* specific);
int16_t Engine_InitWandComm(const char* commandLine);
int16_t Engine_MasterCount(void);
int16_t Engine_MiniCount(int32_t master);
int16_t Engine_SetStation(int32_t master, int32_t station);
int16_t Engine_WakeResult(int32_t master, int32_t station);
int16_t Engine_CloseWandComm(void);
int16_t Engine_GetDLLVersion(uint8_t* major, uint8_t* minor, char* letter);
EngineWindow* Engine_RegisterGenericHWND(EngineWindow* window);
EngineWindow* Engine_RegisterSpecificHWND(EngineWindow* window);
EngineWindow* Engine_RegisterDebugHWND(EngineWindow* window);
int16_t Engine_WakeWand(void);
int16_t Engine_EndComm(void);
int16_t Engine_WandSetClock(int32_t gmt);
// The path, the wand-side name and the data name are upper-cased in the caller's buffer.
int16_t Engine_WandSendDataFile(char* path, char* wandName);
int16_t Engine_WandGetData(const char* outputFile, char* dataName);
int16_t Engine_WandClearData(const char* dataName);
int16_t Engine_WandSetID(const char* identifier);
int16_t Engine_WandGeneral(const char* command);
int16_t Engine_ResetToMonitor(void);
int16_t Engine_ResetToMonitorSoft(void);
int16_t Engine_SendApplication(const char* hexFile);
int16_t Engine_GetMonitorVersion(uint16_t* version);
int16_t Engine_SetDTRToggle(int16_t offTime, int16_t onTime, int16_t cycles, int16_t method);
int16_t Engine_GetSerialNumber(int32_t index, char* serialNumber);
void Engine_UserAbort(void);
// Added: the status dialog's sink (0 removes it). Without one the dialog
// cannot be created and the session runs without it.
EngineDialog* Engine_RegisterStatusDialog(EngineDialog* dialog);
// Added: the caller's stop, asked inside every wait (0 removes it).
EngineAbortQuery* Engine_RegisterAbortQuery(EngineAbortQuery* query);

#ifdef __cplusplus
}
#endif
