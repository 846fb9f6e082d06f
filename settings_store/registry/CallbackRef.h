#pragma once
// A non-owning reference to a callable, for callbacks that run only during the call they are
// passed to (enumerations). Never allocates and never throws.
#include <type_traits>
#include <utility>

namespace AUX::CAB {

template <class Signature>
class CallbackRef;

template <class Result, class... Args>
class CallbackRef<Result(Args...)> {
 public:
  template <class Callable, class = std::enable_if_t<!std::is_same_v<std::decay_t<Callable>, CallbackRef>>>
  CallbackRef(Callable&& callable) noexcept  // NOLINT: implicit on purpose
      : object_(const_cast<void*>(static_cast<const void*>(&callable))),
        call_([](void* object, Args... args) -> Result {
          return (*static_cast<std::remove_reference_t<Callable>*>(object))(std::forward<Args>(args)...);
        }) {}

  Result operator()(Args... args) const { return call_(object_, std::forward<Args>(args)...); }

 private:
  void* object_;
  Result (*call_)(void*, Args...);
};

}  // namespace AUX::CAB
