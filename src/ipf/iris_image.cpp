/*
 * The two entry points of the iris search and what surrounds them: the
 * checked search behind IxGetIrisImage with the cut-out of the iris image
 * and its quality figures, the lighter search run on every preview frame,
 * the cut-out itself and the result trace.
 *
 * Both entry points report through the caller's record: status 1 on entry,
 * 0 once findPupil succeeds. Sizes that cannot be searched (no context, an
 * image the fixed arrays cannot hold, an iris image larger than the input)
 * are refused before anything of the caller's is written beyond status and
 * the quality figures.
 */
#include <cstddef>
#include <cstring>

#include "ipf/ipf_context.h"

#include "acquire/acquire.h"
#include "core/trace.h"

uint32_t ixIpf_ContextSize(void)
{
    return static_cast<uint32_t>(sizeof(IX_IPF));
}

namespace {

void runSearch(IX_IPF *ipf, int32_t *result)
{
    calcBlockHistograms(ipf);
    calcGroupHistograms(ipf);
    calcGroupBorders(ipf);
    findIrisCandidates(ipf);
    ixIpf_TryCandidates(ipf, result);
}

/* Blocks the search grid of a width x height image needs. */
int64_t blocksNeeded(int32_t width, int32_t height)
{
    const int32_t size = width / 40;
    if (size < 1) return 0;
    const int64_t countX = (width - 8 * size) / size;
    const int64_t countY = (height - 8 * size) / size;
    return countX > 0 && countY > 0 ? countX * countY : 0;
}

/* Window start on one axis: centred on the pupil, slid inward at the edges. */
int32_t windowStart(int32_t imageSize, int32_t windowSize, int32_t border, int32_t centre)
{
    if (windowSize >= imageSize) return 0;
    int32_t start = border - windowSize / 2 + centre;
    if (start < 0) start = 0;
    else if (start + windowSize >= imageSize) start = imageSize - windowSize;
    return start;
}

}  // namespace

void cropIrisImage(const IX_IPF *ipf, uint8_t *pIrisImage, int32_t *result)
{
    const int32_t W = ipf->imageWidth, H = ipf->imageHeight;
    const int32_t w = ipf->irisImageWidth, h = ipf->irisImageHeight;
    if (pIrisImage == nullptr || ipf->pImage == nullptr || w < 1 || h < 1 || w > W || h > H) return;

    const int32_t x0 = windowStart(W, w, ipf->borderX, result[IX_RES_PUPIL_CENTER_X]);
    const int32_t y0 = windowStart(H, h, ipf->borderY, result[IX_RES_PUPIL_CENTER_Y]);

    /* Bottom-up like the input: the first row out is picture row y0 + h - 1. */
    for (int32_t r = 0; r < h; ++r) {
        const int32_t y = y0 + h - 1 - r;
        const uint8_t *src = ipf->pImage + static_cast<ptrdiff_t>(H - 1 - y) * W + x0;
        std::memcpy(pIrisImage + static_cast<ptrdiff_t>(r) * w, src, static_cast<size_t>(w));
    }

    result[IX_RES_X_OFFSET] = x0;
    result[IX_RES_Y_OFFSET] = y0;
    result[IX_RES_PUPIL_CENTER_X] += ipf->borderX - x0;
    result[IX_RES_IRIS_CENTER_X] += ipf->borderX - x0;
    result[IX_RES_PUPIL_CENTER_Y] += ipf->borderY - y0;
    result[IX_RES_IRIS_CENTER_Y] += ipf->borderY - y0;
}

void printIrisResults(const int32_t *result)
{
    if (result[IX_RES_STATUS] != 0) return;
    IxDbg(1, IX_W("  xOffset - %d\n"), result[IX_RES_X_OFFSET]);
    IxDbg(1, IX_W("  yOffset - %d\n"), result[IX_RES_Y_OFFSET]);
    IxDbg(1, IX_W("  pupilCenterX - %d\n"), result[IX_RES_PUPIL_CENTER_X]);
    IxDbg(1, IX_W("  pupilCenterY - %d\n"), result[IX_RES_PUPIL_CENTER_Y]);
    IxDbg(1, IX_W("  pupilRadius - %d\n"), result[IX_RES_PUPIL_RADIUS]);
    IxDbg(1, IX_W("  irisCenterX - %d\n"), result[IX_RES_IRIS_CENTER_X]);
    IxDbg(1, IX_W("  irisCenterY - %d\n"), result[IX_RES_IRIS_CENTER_Y]);
    IxDbg(1, IX_W("  irisRadius - %d\n"), result[IX_RES_IRIS_RADIUS]);
    IxDbg(1, IX_W("  quality_Focus - %d\n"), result[IX_RES_QUALITY_FOCUS]);
    IxDbg(1, IX_W("  quality_Saturation - %d\n"), result[IX_RES_QUALITY_SATURATION]);
    IxDbg(1, IX_W("  quality_SNRatio - %d\n"), result[IX_RES_QUALITY_SNRATIO]);
    IxDbg(1, IX_W("  quality_AvgGrayLevel - %d\n"), result[IX_RES_QUALITY_AVG_GRAY_LEVEL]);
    IxDbg(1, IX_W("  quality_Contrast - %d\n"), result[IX_RES_QUALITY_CONTRAST]);
    IxDbg(1, IX_W("  quality_OcclusionPct - %d\n"), result[IX_RES_QUALITY_OCCLUSION_PCT]);
}

uint32_t ixGetSingleIrisImage(IX_DEVICE *device, IX_IRIS_IMAGE *record)
{
    if (record == nullptr) return 1;
    int32_t *result = ixIrisResult(record);
    for (int32_t q = IX_RES_QUALITY_FOCUS; q <= IX_RES_QUALITY_OCCLUSION_PCT; ++q) result[q] = 0;
    result[IX_RES_STATUS] = 1;
    if (device == nullptr || device->pIpf == nullptr) return 1;
    IX_IPF *ipf = device->pIpf;

    const int32_t width = record->camImageWidth, height = record->camImageHeight;
    if (width != 320 && width != 640 && width != 1280) {
        IxDbg(1, IX_W("ixGetSingleIrisImage: invalid camImageWidth - %d\n"), width);
        return 1;
    }
    /* A 1280-wide image may be taller than 720, but not so tall that its
     * grid needs more blocks than the context holds (1888 rows and more). */
    if ((width == 320 && height != 180) || (width == 640 && height != 360) ||
        (width == 1280 && (height < 720 || blocksNeeded(width, height) > IX_IPF_MAX_BLOCKS))) {
        IxDbg(1, IX_W("ixGetSingleIrisImage: invalid camImageHeight - %d\n"), height);
        return 1;
    }
    /* An iris image that the input cannot fill (or an empty one) is refused
     * before the search, so neither the buffer nor the result fields are
     * written; its reason goes out only as a detail message. */
    if (record->pIrisImage != nullptr &&
        (record->irisImageWidth < 1 || record->irisImageHeight < 1 || record->irisImageWidth > width ||
         record->irisImageHeight > height)) {
        IxDbg(0, IX_W("ixGetSingleIrisImage: invalid iris image size - %d x %d\n"), record->irisImageWidth,
              record->irisImageHeight);
        return 1;
    }

    int32_t borderX = 0, borderY = 0;
    const uint32_t searchable = ixIpf_Setup(ipf, record, &borderX, &borderY);

    if (record->pIrisImage != nullptr) {
        ipf->borderX = borderX;
        ipf->borderY = borderY;
        IxDbg(1, IX_W("ixGetSingleIrisImage: getIrisImage\n"));
        if (searchable) runSearch(ipf, result);
        if (result[IX_RES_STATUS] == 0) cropIrisImage(ipf, record->pIrisImage, result);
    } else {
        IxDbg(1, IX_W("ixGetSingleIrisImage: pIrisImage == NULL\n"));
    }

    if (width == 1280) {
        Calc_Quality_Metrics(device, record->pIrisImage, record->irisImageWidth, record->irisImageHeight, result);
        printIrisResults(result);
    }

    if (result[IX_RES_STATUS] != 0) {
        IxDbg(1, IX_W("ixGetSingleIrisImage: iris not found\n"));
        return 1;
    }
    result[IX_RES_IRIS_RADIUS] *= 2;
    return 0;
}

uint32_t ixIpf_Single(IX_DEVICE *device, IX_IRIS_IMAGE *record)
{
    if (record == nullptr) return 1;
    IxDbg(0, IX_W("ixIpf_Single+\n"));
    IxDbg(0, IX_W("sizeof(IX_IPF): %d\n"), static_cast<int32_t>(sizeof(IX_IPF)));
    int32_t *result = ixIrisResult(record);
    result[IX_RES_STATUS] = 1;
    if (device == nullptr || device->pIpf == nullptr) return 1;
    IX_IPF *ipf = device->pIpf;

    int32_t borderX = 0, borderY = 0;
    const uint32_t searchable = ixIpf_Setup(ipf, record, &borderX, &borderY);
    IxDbg(0, IX_W("IxIpf: %d x %d\n"), ipf->imageWidth, ipf->imageHeight);
    ipf->borderX = borderX;
    ipf->borderY = borderY;

    if (searchable) runSearch(ipf, result);

    if (ipf->imageWidth == 1280) {
        IxDbg(0, IX_W("status - %d\n"), result[IX_RES_STATUS]);
        printIrisResults(result);
    }

    if (result[IX_RES_STATUS] == 0) {
        result[IX_RES_IRIS_RADIUS] *= 2;
        IxDbg(0, IX_W("ixIpf_Single-\n"));
        return 0;
    }
    IxDbg(0, IX_W("ixIpf_Single: %d\n"), result[IX_RES_STATUS]);
    return 1;
}
