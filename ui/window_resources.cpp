#include "window_resources.h"

#include <QtGlobal>

// Q_INIT_RESOURCE must be called outside any namespace, from code in the library that holds the
// resources, since a static library's resources are not registered on their own.
void loadWindowResources() { Q_INIT_RESOURCE(resources); }
