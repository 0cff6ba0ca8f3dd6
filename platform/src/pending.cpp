// Placeholder until libixplatform lands; delete when implemented.
#include <ixplatform/bus.h>
#include <ixplatform/ixplatform.h>
