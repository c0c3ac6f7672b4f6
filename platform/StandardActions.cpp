// placeholder: StandardActions
#include "StandardActions.h"
