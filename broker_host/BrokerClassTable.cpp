#include "broker_host/BrokerClassTable.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "broker_host/BrokerInterfaces.h"
#include "broker_host/mail/MapiBrokerFactory.h"
#include "broker_host/twain/TwainBrokerFactory.h"

namespace broker_host {

namespace {

bool ByteOrderLess(const CLSID& a, const CLSID& b) { return std::memcmp(&a, &b, sizeof(CLSID)) < 0; }

// Sorted by the 16 bytes of the class id as they lie in memory.
const BrokerClassRow kBrokerClasses[] = {
    {&CLSID_MapiBroker, "CLSID_MapiBroker", &CreateMapiBrokerObject},    // 10 59 9C 12 ...
    {&CLSID_TwainBroker, "CLSID_TwainBroker", &CreateTwainBrokerObject}, // 3D BD 5B 75 ...
};

}  // namespace

const BrokerClassRow* FindBrokerClass(REFCLSID classId) {
  const auto end = std::end(kBrokerClasses);
  const auto found = std::lower_bound(std::begin(kBrokerClasses), end, classId,
                                      [](const BrokerClassRow& row, const CLSID& id) { return ByteOrderLess(*row.classId, id); });
  if (found == end || !IsEqualCLSID(*found->classId, classId)) return nullptr;
  return found;
}

}  // namespace broker_host
