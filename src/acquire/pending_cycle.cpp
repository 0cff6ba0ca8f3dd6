// Placeholder until the auto-acquire cycle lands; delete when implemented.
#include "acquire/acquire.h"
uint32_t Init_Auto_Acquire(IX_DEVICE *) { return 1; }
void Reset_Auto_Acquire(IX_DEVICE *) {}
void Uninit_Auto_Acquire(IX_DEVICE *) {}
void Test_Auto_Acquire_Single(IX_DEVICE *, IX_IRIS_IMAGE *) {}
int32_t Get_Image_Avg(IX_DEVICE *, const IX_IRIS_IMAGE *) { return 0; }
void Test_Illumination(IX_DEVICE *, int32_t) {}
