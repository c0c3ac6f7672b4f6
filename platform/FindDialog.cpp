// placeholder: FindDialog
#include "FindDialog.h"
