/*
 * Stores the sinks of a connection point and builds the COM enumerators over sinks and points.
 * Advise keeps one counted pointer per sink, and Unadvise or ReleaseAll gives that reference back.
 * Enumeration works on a copy of the list with references of its own, so a sink unadvised during a
 * walk stays alive until the enumerator goes. An enumerator starts with a count of 0 and gets the
 * caller's reference just before it is handed out.
 */
#include "broker_host/ConnectionPoint.h"

#include <olectl.h>

#include <new>

#include "kmrt/KMErrorPolicy.h"
#include "kmrt/KMSimpleComObject.h"

namespace {

// An enumerator over a snapshot of items; each item is AddRef'd while the enumerator holds it
// and once more for every item handed out. T is IConnectionPoint* or CONNECTDATA.
template <class Enum, class T, const IID& kIid>
class SnapshotEnumerator final : public KMSimpleComObject<SnapshotEnumerator<Enum, T, kIid>, Enum, kIid> {
 public:
  explicit SnapshotEnumerator(std::vector<T> items)
      : KMSimpleComObject<SnapshotEnumerator, Enum, kIid>(0), items_(std::move(items)) {
    for (T& item : items_) Hold(item);
  }

  HRESULT STDMETHODCALLTYPE Next(ULONG wanted, T* out, ULONG* fetched) override {
    // COM lets the caller omit the fetched count only when asking for a single item, where the
    // return code alone tells whether one came.
    if (out == nullptr || (wanted > 1 && fetched == nullptr)) return E_POINTER;
    ULONG given = 0;
    while (given < wanted && next_ < items_.size()) {
      out[given] = items_[next_++];
      Hold(out[given]);
      ++given;
    }
    if (fetched != nullptr) *fetched = given;
    return given == wanted ? S_OK : S_FALSE;
  }
  // Stops at the end rather than past it: with 5 items and next_ at 3, Skip(4) finds 2 left, moves
  // next_ to 5 and returns S_FALSE.
  HRESULT STDMETHODCALLTYPE Skip(ULONG count) override {
    const size_t left = items_.size() - next_;
    next_ += count < left ? count : left;
    return count <= left ? S_OK : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE Reset() override {
    next_ = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Clone(Enum** result) override {
    if (result == nullptr) return E_POINTER;
    auto* clone = new (std::nothrow) SnapshotEnumerator(items_);
    *result = clone;
    if (clone == nullptr) return E_OUTOFMEMORY;
    // The constructor has already taken the clone's own references, so only the position is left
    // to copy.
    clone->next_ = next_;
    clone->AddRef();
    return S_OK;
  }

 private:
  friend KMSimpleComObject<SnapshotEnumerator, Enum, kIid>;
  ~SnapshotEnumerator() {
    for (T& item : items_) Drop(item);
  }
  static void Hold(IConnectionPoint* point) { point->AddRef(); }
  static void Drop(IConnectionPoint* point) { point->Release(); }
  static void Hold(CONNECTDATA& data) { data.pUnk->AddRef(); }
  static void Drop(CONNECTDATA& data) { data.pUnk->Release(); }

  std::vector<T> items_;
  size_t next_ = 0;
};

template <class Enum, class T, const IID& kIid>
HRESULT MakeEnumerator(std::vector<T> items, Enum** result) {
  if (result == nullptr) return E_POINTER;
  *result = nullptr;
  auto* enumerator = new (std::nothrow) SnapshotEnumerator<Enum, T, kIid>(std::move(items));
  if (enumerator == nullptr) return E_OUTOFMEMORY;
  enumerator->AddRef();
  *result = enumerator;
  return S_OK;
}

}  // namespace

HRESULT STDMETHODCALLTYPE ConnectionPoint::GetConnectionInterface(IID* iid) {
  if (iid == nullptr) return E_POINTER;
  *iid = iid_;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE ConnectionPoint::GetConnectionPointContainer(IConnectionPointContainer** container) {
  if (container == nullptr) return E_POINTER;
  container_->AddRef();
  *container = container_;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE ConnectionPoint::Advise(IUnknown* sink, DWORD* cookie) {
  if (cookie == nullptr) return E_POINTER;
  *cookie = 0;
  if (sink == nullptr) return E_POINTER;
  KMComRef<IUnknown> typed;
  const HRESULT hr = sink->QueryInterface(iid_, typed.ReceiveVoid());
  if (hr == E_NOINTERFACE) return CONNECT_E_CANNOTCONNECT;
  KM_RETURN_IF_FAILED(hr);
  // The first freed place is taken before the array grows: with places {A, null, C} the new sink
  // goes to index 1 and gets cookie 2. Cookie 0 thus never names a connection.
  size_t place = 0;
  while (place < sinks_.size() && sinks_[place] != nullptr) ++place;
  try {
    if (place == sinks_.size()) sinks_.push_back(nullptr);
  } catch (const std::bad_alloc&) {
    return CONNECT_E_ADVISELIMIT;
  }
  // The queried reference moves into the array only once a place exists; if growing the array
  // fails, typed still releases it.
  sinks_[place] = typed.Detach();
  *cookie = static_cast<DWORD>(place + 1);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE ConnectionPoint::Unadvise(DWORD cookie) {
  if (cookie == 0 || cookie > sinks_.size() || sinks_[cookie - 1] == nullptr) return CONNECT_E_NOCONNECTION;
  IUnknown* sink = sinks_[cookie - 1];
  // The place is emptied before Release, because the sink's own code may run there and call back
  // into this point.
  sinks_[cookie - 1] = nullptr;
  sink->Release();
  return S_OK;
}

HRESULT STDMETHODCALLTYPE ConnectionPoint::EnumConnections(IEnumConnections** connections) {
  std::vector<CONNECTDATA> items;
  for (size_t place = 0; place < sinks_.size(); ++place) {
    if (sinks_[place] != nullptr) items.push_back(CONNECTDATA{sinks_[place], static_cast<DWORD>(place + 1)});
  }
  return MakeEnumerator<IEnumConnections, CONNECTDATA, IID_IEnumConnections>(std::move(items), connections);
}

void ConnectionPoint::ReleaseAll() {
  std::vector<IUnknown*> sinks;
  // Swapping first leaves the point empty, so an Unadvise made from within a sink's Release finds
  // no connection and cannot release it twice.
  sinks.swap(sinks_);
  for (IUnknown* sink : sinks) {
    if (sink != nullptr) sink->Release();
  }
}

HRESULT CreateConnectionPointEnumerator(IConnectionPoint* const* points, size_t count, IEnumConnectionPoints** result) {
  std::vector<IConnectionPoint*> items(points, points + count);
  return MakeEnumerator<IEnumConnectionPoints, IConnectionPoint*, IID_IEnumConnectionPoints>(std::move(items), result);
}
