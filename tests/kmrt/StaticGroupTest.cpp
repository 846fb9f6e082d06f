// Start-up groups: initialisers run in group order, before ordinary C++ globals, and the
// runtime's own statics exist when main runs.
#include <gtest/gtest.h>

#include <string>

#include "kmrt/KMCommonFolder.h"
#include "kmrt/KMErrorFacilities.h"
#include "kmrt/KMStaticGroup.h"

namespace {

// Constant-initialised, so it is usable before any constructor has run.
char g_order[8] = {};
int g_steps = 0;

void Record(char step) {
  if (g_steps < 7) g_order[g_steps++] = step;
}

void LateGroup() { Record('L'); }
void EarlyGroup() { Record('E'); }
KM_STATIC_GROUP(0600, LateGroup)
KM_STATIC_GROUP(0100, EarlyGroup)

struct OrdinaryGlobal {
  OrdinaryGlobal() { Record('G'); }
} g_ordinary;

struct Counted {
  Counted() { ++constructed; }
  ~Counted() { ++destroyed; }
  static inline int constructed = 0;
  static inline int destroyed = 0;
};

TEST(KMStaticGroup, GroupsRunInOrderBeforeOrdinaryGlobals) { EXPECT_EQ(std::string(g_order), "ELG"); }

TEST(KMStaticObject, BuildsOnceAndDestroys) {
  static constinit KMStaticObject<Counted> object;
  object.Create();
  object.Get();
  object.Create();
  EXPECT_EQ(Counted::constructed, 1);
  object.Destroy();
  object.Destroy();
  EXPECT_EQ(Counted::destroyed, 1);
  object.Get();  // built again on demand
  EXPECT_EQ(Counted::constructed, 2);
  object.Destroy();
}

TEST(KMStaticGroup, RuntimeStaticsAreReadyAtMain) {
  KMString folder;
  KMCommonFolder::Get(folder);
  EXPECT_FALSE(folder.IsEmpty());
  EXPECT_EQ(folder.Text()[folder.Length() - 1], L'\\');
  EXPECT_EQ(KMRegisterErrorFacility(5, nullptr, 0, "Codecs"), S_OK);
}

}  // namespace
