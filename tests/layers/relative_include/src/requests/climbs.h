// An include that climbs out of its layer: the fence refuses it.
#include "../app/check.h"
