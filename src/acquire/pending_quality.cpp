// Placeholder until the quality figures land; delete when implemented.
#include "acquire/acquire.h"
void Calc_Quality_Metrics(IX_DEVICE *, const uint8_t *, int32_t, int32_t, int32_t *) {}
void Get_Image_Metrics(const uint8_t *, int32_t, int32_t, int32_t *) {}
