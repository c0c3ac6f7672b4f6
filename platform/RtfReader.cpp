// placeholder: RtfReader
#include "RtfReader.h"
