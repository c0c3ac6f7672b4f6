// placeholder: DocumentText
#include "DocumentText.h"
