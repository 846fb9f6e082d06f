#pragma once
#include "launcher/CoreInterfaces.h"

// The stand-in's root object, with one reference for the caller.
ICoreInstance* NewStandInCore();
