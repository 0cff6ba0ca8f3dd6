// Placeholder until libixsim lands; delete when implemented.
#include <ixsim/ixsim.h>
