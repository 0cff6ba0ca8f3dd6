// Placeholder until the ipf module lands; delete when implemented.
#include "ipf/ipf.h"
uint32_t ixIpf_ContextSize(void) { return 0; }
uint32_t ixGetSingleIrisImage(IX_DEVICE *, IX_IRIS_IMAGE *) { return 1; }
uint32_t ixIpf_Single(IX_DEVICE *, IX_IRIS_IMAGE *) { return 1; }
