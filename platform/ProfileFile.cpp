// placeholder: ProfileFile
#include "ProfileFile.h"
