#pragma once
// A connection point for one outgoing interface, embedded in the object that fires it. Its
// AddRef and Release are the owner's; its IUnknown identity is its own (QueryInterface answers
// IUnknown and IConnectionPoint with the point itself). The sinks are kept in an array whose
// freed places are reused; a cookie is a place's index + 1.
//
// Also the enumerators that a container of connection points hands out.
#include <windows.h>
#include <ocidl.h>

#include <vector>

#include "kmrt/KMSimpleComObject.h"
#include "kmrt/KMUnique.h"

class ConnectionPoint final : public KMEmbeddedComObject<IConnectionPoint, IID_IConnectionPoint> {
 public:
  // `owner` carries the reference count; `container` is returned by GetConnectionPointContainer.
  ConnectionPoint(IUnknown* owner, IConnectionPointContainer* container, const IID& iid)
      : KMEmbeddedComObject(owner), container_(container), iid_(iid) {}
  ~ConnectionPoint() { ReleaseAll(); }
  ConnectionPoint(const ConnectionPoint&) = delete;
  ConnectionPoint& operator=(const ConnectionPoint&) = delete;

  // IConnectionPoint
  HRESULT STDMETHODCALLTYPE GetConnectionInterface(IID* iid) override;
  HRESULT STDMETHODCALLTYPE GetConnectionPointContainer(IConnectionPointContainer** container) override;
  HRESULT STDMETHODCALLTYPE Advise(IUnknown* sink, DWORD* cookie) override;
  HRESULT STDMETHODCALLTYPE Unadvise(DWORD cookie) override;
  HRESULT STDMETHODCALLTYPE EnumConnections(IEnumConnections** connections) override;

  const IID& Iid() const { return iid_; }
  // Number of places (advised or freed); Sink(i) is null for a freed place. Sinks may be
  // advised or unadvised while a sink is being called (COM dispatches incoming calls during
  // an outgoing one), so callers walk by index and re-read the count.
  size_t Places() const { return sinks_.size(); }
  IUnknown* Sink(size_t place) const { return place < sinks_.size() ? sinks_[place] : nullptr; }
  // Calls `call(Interface*)` for each advised sink, in place order, after querying it for the
  // point's interface (a sink that fails the query is skipped); the number of S_OK results.
  template <class Interface, class Call>
  int ForEachSink(Call call) const {
    int succeeded = 0;
    for (size_t place = 0; place < sinks_.size(); ++place) {
      IUnknown* sink = sinks_[place];
      if (sink == nullptr) continue;
      KMComRef<Interface> typed;
      if (FAILED(sink->QueryInterface(iid_, typed.ReceiveVoid())) || !typed) continue;
      if (call(typed.Get()) == S_OK) ++succeeded;
    }
    return succeeded;
  }
  // Releases every sink and frees the array.
  void ReleaseAll();

 private:
  IConnectionPointContainer* container_;
  IID iid_;
  std::vector<IUnknown*> sinks_;
};

// IEnumConnectionPoints over a fixed list of points (the container's).
HRESULT CreateConnectionPointEnumerator(IConnectionPoint* const* points, size_t count, IEnumConnectionPoints** result);
