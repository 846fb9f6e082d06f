#include "testbeds/com_probes/ProbeObjects.h"

TypeInfoHolder& ProbeDualHolder() {
  static TypeInfoHolder holder(&IID_IProbeDual);
  return holder;
}

TypeInfoHolder& ProbeHolder() {
  static TypeInfoHolder holder(&IID_IProbe);
  return holder;
}

TypeInfoHolder& ProbeTagHolder() {
  static TypeInfoHolder holder(&IID_IProbeTag);
  return holder;
}
