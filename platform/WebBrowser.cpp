// placeholder: WebBrowser
#include "WebBrowser.h"
