/*
 * Keeps hooks in a singly linked list and offers a message down it until one handles it.
 * Dispatches can nest, so a node removed meanwhile stays linked, and the walks still on the stack
 * keep valid next pointers.
 */
#include "broker_host/LoopHookList.h"

LoopHookList::~LoopHookList() {
  while (head_ != nullptr) {
    Node* node = head_;
    head_ = node->next;
    delete node;
  }
}

void LoopHookList::Push(void* target, const MethodKey& method, Thunk thunk) {
  head_ = new Node{head_, target, method, thunk, false};
}

LoopHookList::RemoveResult LoopHookList::Unlink(const void* target, const MethodKey& method) {
  for (Node** link = &head_; *link != nullptr; link = &(*link)->next) {
    Node* node = *link;
    if (!node->MatchesTargetAndMethod(target, method)) continue;
    if (dispatchDepth_ > 0) {
      node->removed = true;
    } else {
      *link = node->next;
      delete node;
    }
    return kRemoved;
  }
  return kNotFound;
}

void LoopHookList::SweepRemoved() {
  for (Node** link = &head_; *link != nullptr;) {
    Node* node = *link;
    if (node->removed) {
      *link = node->next;
      delete node;
    } else {
      link = &node->next;
    }
  }
}

bool LoopHookList::Dispatch(MSG* msg) {
  bool handled = false;
  ++dispatchDepth_;
  // A hook pushed by a running hook lands ahead of this node, so this walk does not reach it.
  for (Node* node = head_; node != nullptr && !handled; node = node->next) {
    if (!node->removed) handled = node->Invoke(msg);
  }
  // A nested dispatch drops the depth from 2 to 1 and frees nothing.
  if (--dispatchDepth_ == 0) SweepRemoved();
  return handled;
}
