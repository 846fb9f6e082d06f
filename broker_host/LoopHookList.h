#pragma once
// Hooks that see every message of the host's main loop: {target object, method taking the MSG
// and returning bool}, called newest first until one returns true. Used on the main thread
// only, so it has no lock. A hook's target may be removed while hooks run (a hook that calls
// the client lets COM dispatch the client's Release of that target): such a node is only
// marked during the run and unlinked after it.
#include <windows.h>

#include <cstdint>
#include <cstring>

class LoopHookList {
 public:
  LoopHookList() = default;
  ~LoopHookList();
  LoopHookList(const LoopHookList&) = delete;
  LoopHookList& operator=(const LoopHookList&) = delete;

  template <class T>
  using Method = bool (T::*)(MSG*);

  // Pushes a hook at the head; always succeeds (an allocation failure ends the process).
  template <class T>
  void Add(T* target, Method<T> method) {
    Push(target, MethodKey::Of(method), &Call<T>);
  }

  // Remove's answer (a 32-bit value: 0 when a hook was removed, 1 when none matched).
  enum RemoveResult : int32_t { kRemoved = 0, kNotFound = 1 };
  // Unlinks and frees the first hook whose target and method both match.
  template <class T>
  RemoveResult Remove(T* target, Method<T> method) {
    return Unlink(target, MethodKey::Of(method));
  }

  // Calls the hooks from the newest; stops at the first that returns true and returns true.
  // False when none did or the list is empty.
  bool Dispatch(MSG* msg);

  bool Empty() const { return head_ == nullptr; }

 private:
  // The bytes of a member-function pointer, for equality and for the call thunk.
  struct MethodKey {
    unsigned char bytes[2 * sizeof(void*)] = {};
    template <class T>
    static MethodKey Of(Method<T> method) {
      static_assert(sizeof(method) <= sizeof(bytes));
      MethodKey key;
      std::memcpy(key.bytes, &method, sizeof(method));
      return key;
    }
    template <class T>
    Method<T> As() const {
      Method<T> method;
      std::memcpy(&method, bytes, sizeof(method));
      return method;
    }
    bool operator==(const MethodKey& other) const { return std::memcmp(bytes, other.bytes, sizeof(bytes)) == 0; }
  };
  using Thunk = bool (*)(void* target, const MethodKey& method, MSG* msg);

  struct Node {
    Node* next;
    void* target;
    MethodKey method;
    Thunk thunk;
    bool removed;  // removed while the list was being dispatched; unlinked afterwards

    bool Invoke(MSG* msg) const { return thunk(target, method, msg); }
    bool MatchesTarget(const void* other) const { return target == other; }
    bool MatchesTargetAndMethod(const void* other, const MethodKey& otherMethod) const {
      return !removed && target == other && method == otherMethod;
    }
  };

  template <class T>
  static bool Call(void* target, const MethodKey& method, MSG* msg) {
    return (static_cast<T*>(target)->*method.template As<T>())(msg);
  }

  void Push(void* target, const MethodKey& method, Thunk thunk);
  RemoveResult Unlink(const void* target, const MethodKey& method);
  void SweepRemoved();

  Node* head_ = nullptr;
  int dispatchDepth_ = 0;  // a hook's outgoing COM call may let a nested loop dispatch again
};
