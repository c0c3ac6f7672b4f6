// placeholder: FileDialogs
#include "FileDialogs.h"
