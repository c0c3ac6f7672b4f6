// placeholder: RichEdit
#include "RichEdit.h"
