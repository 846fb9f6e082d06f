#pragma once
// The launcher's use of the application module object: initialisation with the instance
// handle, termination, and the registry of message loops by thread.
#include <windows.h>

class MessageLoop;

void InitApplicationModule(HINSTANCE instance);
void TermApplicationModule();
bool AddModuleMessageLoop(MessageLoop* loop);      // for the current thread
void RemoveModuleMessageLoop();                    // of the current thread
