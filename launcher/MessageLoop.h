#pragma once
// The launcher's message loop: idle processing while no message waits, pre-translation
// filters (the last registered is asked first), then translation and dispatch.
#include <windows.h>

#include "kmrt/KMArray.h"
#include "platform/appmodule/AppModule.h"

namespace orvn::launcher {

class MessageFilter {
 public:
  // True when the message was handled and must not be dispatched.
  virtual bool PreTranslateMessage(MSG* message) = 0;

 protected:
  ~MessageFilter() = default;
};

class IdleHandler {
 public:
  // True while the handler has more to do.
  virtual bool OnIdle() = 0;

 protected:
  ~IdleHandler() = default;
};

class MessageLoop final : public AppMessageLoop {
 public:
  MessageLoop() = default;
  MessageLoop(const MessageLoop&) = delete;
  MessageLoop& operator=(const MessageLoop&) = delete;

  bool AddMessageFilter(MessageFilter* filter) { return filters_.Push(filter); }
  bool RemoveMessageFilter(MessageFilter* filter);
  bool AddIdleHandler(IdleHandler* handler) { return idleHandlers_.Push(handler); }
  bool RemoveIdleHandler(IdleHandler* handler);

  // Runs until the quit message; its exit code is returned.
  int Run() override;

  // Whether a message asks for idle processing again afterwards.
  static bool IsIdleMessage(const MSG& message);

 private:
  bool PreTranslateMessage(MSG* message);
  bool OnIdle();

  KMArray<MessageFilter*> filters_;
  KMArray<IdleHandler*> idleHandlers_;
};

}  // namespace orvn::launcher
