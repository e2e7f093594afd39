/*
 * Registers the "updater" resource collection that is compiled into this library.
 */
#include "resources.h"

#include <QtGlobal>

void loadUpdaterResources() { Q_INIT_RESOURCE(updater); }
