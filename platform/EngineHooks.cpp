// placeholder: EngineHooks
#include "EngineHooks.h"
